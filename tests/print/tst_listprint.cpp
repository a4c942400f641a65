// The printed patient list: the heading with its tabs, the six columns of each row,
// the page break at 15,600 twips, the list's filter and order, where the list stands
// afterwards, and what happens when the printer or the store fails.

#include "PrintFixture.h"

#include <QLabel>
#include <QSignalSpy>

using printtest::Fixture;
using testsupport::PrintedText;

namespace {

// Seven tabs part the titles, two of them in a row before and after Name, and the leading spaces
// in two titles belong to the text. The tests compare the heading as one string, so a changed tab
// or space fails them.
const QString kHeading = QStringLiteral("Index") + QChar(9) + QStringLiteral("Last Name, 1st") + QChar(9)
                         + QStringLiteral("   Last Name, 2nd") + QChar(9) + QChar(9) + QStringLiteral("Name") + QChar(9)
                         + QChar(9) + QStringLiteral("Telephone") + QChar(9) + QStringLiteral("     Date");

// Left edges of the columns in twips, in the order of the texts of a row: entry c belongs to text
// c. The second column, for example, has 3800 - 1440 = 2360 twips before the third begins.
const int kColumnX[] = {630, 1440, 3800, 6100, 7900, 9923};

// Three histories with known values for the six printed fields.
bool threeKnownHistories(const QString& file)
{
    // The rows cover different cases: accented values, a surname too wide for its column with
    // empty fields in the same row, and an ordinary row after it, which shows that the empty
    // fields did not shift what follows.
    return testsupport::execSql(
        file, QStringLiteral("UPDATE CONSULTA SET Apellido1 = 'García', Apellido2 = 'Núñez', Nombre = 'Ana', "
                             "\"Teléfono\" = '915 555 123', Fecha = '03/07/2024' WHERE \"Índice\" = 1;"
                             "UPDATE CONSULTA SET Apellido1 = 'Zubizarreta Olaizola y Arrigorriaga', Apellido2 = '', "
                             "Nombre = 'Íñigo', \"Teléfono\" = '', Fecha = '12/24/2023' WHERE \"Índice\" = 2;"
                             "UPDATE CONSULTA SET Apellido1 = 'Abad', Apellido2 = 'Ruiz', Nombre = 'Luis', "
                             "\"Teléfono\" = '600 100 200', Fecha = '01/02/2025' WHERE \"Índice\" = 3;"));
}

// The six texts of each printed row, in order, from the texts after the heading.
QList<QList<PrintedText>> rowsOf(const QList<PrintedText>& printed)
{
    // Groups by position alone. With 21 texts i takes 3, 9 and 15, which gives three rows. A last
    // group of fewer than six texts is dropped without notice, so a test that must rule out stray
    // texts compares printed.size() as well.
    QList<QList<PrintedText>> rows;
    // The empty line that begins the page, the heading, the blank line: then six texts a row.
    for (qsizetype i = 3; i + 5 < printed.size(); i += 6)
        rows << printed.mid(i, 6);
    return rows;
}

QStringList texts(const QList<PrintedText>& row)
{
    QStringList list;
    for (const PrintedText& p : row)
        list << p.text;
    return list;
}

} // namespace

// Drives the list printout through Fixture::printList and reads the result from a recording
// printer, the recorded messages and the list's data source. A test loads histories, arranges a
// failure if it needs one, prints, and then compares texts, counters and the current row.
class TestListPrint : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void headingAndColumns();
    void rowsInTheListsOrder();
    void emptyList();
    void oneRowStaysCurrent();
    void pageBreaks();
    void filteredAndArrangedList();
    void lastRowCurrentAndToldOnce();
    void longerThan32767Rows();
    void notUnderlinedAfterAnAbandonedHistory();

    void noPrinter();
    void printerFailureIsToldAndListGoesOn_data();
    void printerFailureIsToldAndListGoesOn();
    void storeFailureIsToldAndListGoesOn();

private:
    // Shared by the test functions and closed by cleanup, so a test has to load its own histories
    // first.
    Fixture f;
};

void TestListPrint::initTestCase()
{
    Fixture::registerForms();
}

void TestListPrint::cleanup()
{
    // Qt Test calls this after a failed test too, so one failure does not leave a loaded fixture
    // to the next test.
    f.close();
}

void TestListPrint::headingAndColumns()
{
    QVERIFY(f.load(3, threeKnownHistories));
    Fixture::printList();
    const QList<PrintedText>& printed = f.printer().printed;
    // Expected positions are worked out from line heights, not written as numbers, because the
    // height of a line depends on the font in use.
    const double line10 = printtest::lineHeightTwips(10);
    const double line12 = printtest::lineHeightTwips(12, true);

    // Three opening texts and three rows of six make 21. This comes first because the indexing
    // below relies on it.
    QCOMPARE(printed.size(), 3 + 3 * 6);
    // An empty 10-point line begins the page.
    QCOMPARE(printed[0].text, QString());
    QCOMPARE(printed[0].fontSize, 10.0);
    // The heading: 12-point bold at 500, 1000, its tabs kept for the printer to expand.
    const PrintedText& heading = printed[1];
    QCOMPARE(heading.text, kHeading);
    QCOMPARE(heading.text.count(QChar(9)), 7);
    QCOMPARE(heading.x, 500.0);
    QCOMPARE(heading.y, 1000.0);
    QCOMPARE(heading.fontSize, 12.0);
    QVERIFY(heading.bold);
    QVERIFY(!heading.underline);
    QCOMPARE(heading.fontName, QStringLiteral("Times New Roman"));
    // One blank 10-point line under it.
    QCOMPARE(printed[2].text, QString());
    QCOMPARE(printed[2].y, 1000 + line12);
    QCOMPARE(printed[2].fontSize, 10.0);
    QVERIFY(!printed[2].bold);

    const QList<QList<PrintedText>> rows = rowsOf(printed);
    QCOMPARE(rows.size(), 3);
    const QStringList expected[] = {
        {"1", "García", "Núñez", "Ana", "915 555 123", "03/07/2024"},
        // A value longer than its column runs into the next one, whole; an empty one prints nothing.
        {"2", "Zubizarreta Olaizola y Arrigorriaga", "", "Íñigo", "", "12/24/2023"},
        {"3", "Abad", "Ruiz", "Luis", "600 100 200", "01/02/2025"},
    };
    for (int r = 0; r < 3; ++r) {
        QCOMPARE(texts(rows[r]), expected[r]);
        // The first row stands below the heading and the blank line, and row 2 is two more
        // 10-point lines down. An empty field is still recorded at its own x, so c matches
        // kColumnX.
        const double y = 1000 + line12 + line10 + r * line10;
        for (int c = 0; c < 6; ++c) {
            const PrintedText& p = rows[r][c];
            QCOMPARE(p.x, double(kColumnX[c]));
            QCOMPARE(p.y, y);
            QCOMPARE(p.fontSize, 10.0);
            QVERIFY(!p.bold && !p.underline);
            QCOMPARE(p.fontName, QStringLiteral("Times New Roman"));
            QCOMPARE(p.page, 1);
        }
    }
    // Guards the test itself: in a font that made this name narrower than its 2360-twip column,
    // the overrun above would not have been put to the proof.
    QVERIFY(printtest::widthTwips(QStringLiteral("Zubizarreta Olaizola y Arrigorriaga")) > 3800 - 1440);

    testsupport::RecordingPrinter& printer = f.printer();
    // Compared as a whole list, so a NewPage, a second EndDoc or a KillDoc would fail here.
    QCOMPARE(printer.calls, QStringList({QStringLiteral("Copies=1"), QStringLiteral("EndDoc")}));
    QCOMPARE(printer.jobsEnded, 1);
    QCOMPARE(printer.jobNames, QStringList({QStringLiteral("Tavolmera patient list")}));
    QVERIFY(f.messages().shown.isEmpty());
}

void TestListPrint::rowsInTheListsOrder()
{
    // Twelve histories, the list as it opens: by Índice.
    QVERIFY(f.load(12));
    Fixture::printList();
    const QList<QList<PrintedText>> rows = rowsOf(f.printer().printed);
    QCOMPARE(rows.size(), 12);
    // Rows count from 0 and Índice from 1. Twelve rows reach two digits, so a sort by text, which
    // puts 10 before 2, would show.
    for (int r = 0; r < 12; ++r)
        QCOMPARE(rows[r][0].text, QString::number(r + 1));
}

void TestListPrint::emptyList()
{
    QVERIFY(f.load(0));
    // Attached after the load, so the signals of opening the list are not counted.
    QSignalSpy moved(&f.source2(), &store::DataSource::repositioned);
    Fixture::printList();
    testsupport::RecordingPrinter& printer = f.printer();
    // The opening line, the heading and the blank line are printed even when there are no rows.
    QCOMPARE(printer.printed.size(), 3);
    QCOMPARE(printer.printed[1].text, kHeading);
    QCOMPARE(printer.calls.count(QStringLiteral("NewPage")), 0);
    QCOMPARE(printer.jobsEnded, 1);
    QCOMPARE(moved.count(), 0);
    QVERIFY(f.messages().shown.isEmpty());
}

void TestListPrint::oneRowStaysCurrent()
{
    QVERIFY(f.load(1));
    Fixture::printList();
    QCOMPARE(rowsOf(f.printer().printed).size(), 1);
    QCOMPARE(f.source2().rowSet().position(), 0);
    QCOMPARE(f.data2()->caption(), QStringLiteral("History 1 of 1"));
}

void TestListPrint::pageBreaks()
{
    // The list has to be long enough for at least two page breaks; the check on page below makes
    // sure that it was.
    QVERIFY(f.load(150, {}, 20));
    Fixture::printList();
    testsupport::RecordingPrinter& printer = f.printer();
    const double line10 = printtest::lineHeightTwips(10);
    const double line12 = printtest::lineHeightTwips(12, true);

    const QList<QList<PrintedText>> rows = rowsOf(printer.printed);
    QCOMPARE(rows.size(), 150);
    // Rows go down the page; once the position after a row has reached 15600 the
    // next row is printed at 1000 on a new page.
    double y = 1000 + line12 + line10;
    int page = 1;
    for (int r = 0; r < rows.size(); ++r) {
        for (const PrintedText& p : rows[r]) {
            // QCOMPARE on doubles allows a small relative difference, so the rounding gathered by
            // adding line10 over and over does no harm.
            QCOMPARE(p.y, y);
            QCOMPARE(p.page, page);
        }
        QCOMPARE(rows[r][0].text, QString::number(r + 1));
        y += line10;
        if (y >= 15600) {
            y = 1000;
            ++page;
        }
    }
    QVERIFY(page >= 3);
    // page starts at 1 and grows by one at a break, so page - 1 is the number of breaks.
    QCOMPARE(printer.calls.count(QStringLiteral("NewPage")), page - 1);
    // The heading stands on the first page only.
    QCOMPARE(printer.texts().count(kHeading), 1);
    for (const PrintedText& p : printer.printed)
        if (p.page > 1)
            QVERIFY(!p.bold && p.fontSize == 10.0);
    QCOMPARE(printer.jobsEnded, 1);
}

void TestListPrint::filteredAndArrangedList()
{
    // Leaves exactly two surnames that begin with Qui, since the third statement renames whatever
    // else would match the filter. Adela is number 9 and Zoe number 4, so sorting by Nombre
    // reverses the order by Índice and the test can tell the two apart.
    QVERIFY(f.load(12, [](const QString& file) {
        return testsupport::execSql(file, QStringLiteral("UPDATE CONSULTA SET Apellido1 = 'Quintana', Nombre = 'Zoe' "
                                                       "WHERE \"Índice\" = 4;"
                                                       "UPDATE CONSULTA SET Apellido1 = 'Quiroga', Nombre = 'Adela' "
                                                       "WHERE \"Índice\" = 9;"
                                                       "UPDATE CONSULTA SET Apellido1 = 'Sanz' WHERE Apellido1 LIKE 'Qui%' "
                                                       "AND \"Índice\" NOT IN (4, 9);"));
    }));
    store::DataSource& source = f.source2();
    // The list's statement takes * as its wildcard, where the SQL given to execSql above takes %.
    // The refresh comes before printing so that the list holds the filtered rows.
    source.setRecordSource(QStringLiteral(
        "SELECT * FROM CONSULTA WHERE [Apellido1] Like 'Qui*' ORDER BY CONSULTA.Nombre ASC;"));
    source.refresh();
    Fixture::printList();
    const QList<QList<PrintedText>> rows = rowsOf(f.printer().printed);
    QCOMPARE(rows.size(), 2);
    QCOMPARE(rows[0][0].text, QStringLiteral("9"));
    QCOMPARE(rows[0][1].text, QStringLiteral("Quiroga"));
    QCOMPARE(rows[0][3].text, QStringLiteral("Adela"));
    QCOMPARE(rows[1][0].text, QStringLiteral("4"));
    QCOMPARE(rows[1][3].text, QStringLiteral("Zoe"));
    // The list's statement is left as it was.
    QCOMPARE(source.recordSource(),
             QStringLiteral("SELECT * FROM CONSULTA WHERE [Apellido1] Like 'Qui*' ORDER BY CONSULTA.Nombre ASC;"));
    QCOMPARE(f.data2()->caption(), QStringLiteral("History 2 of 2"));
}

void TestListPrint::lastRowCurrentAndToldOnce()
{
    QVERIFY(f.load(12));
    QSignalSpy moved(&f.source2(), &store::DataSource::repositioned);
    // Taken before printing, to compare afterwards: the history form has a data source of its own,
    // apart from the list's.
    const QString historyFormCaption = history::historyForm()->dataControl()->caption();
    Fixture::printList();
    // Positions count from 0 and captions from 1, so position 11 reads as 12 of 12.
    QCOMPARE(f.source2().rowSet().position(), 11);
    QCOMPARE(f.data2()->caption(), QStringLiteral("History 12 of 12"));
    // The grid and the caption hear of one move, not one for each row.
    QCOMPARE(moved.count(), 1);
    // The history form is not touched.
    QCOMPARE(history::historyForm()->dataControl()->caption(), historyFormCaption);
    QCOMPARE(history::historyForm()->dataControl()->source().rowSet().position(), 0);
}

void TestListPrint::longerThan32767Rows()
{
    // 33,000 rows, past the largest signed 16-bit number: a row counter of that size would
    // overflow before the end.
    const int count = 32767 + 233;
    QVERIFY(f.load(count, {}, 0));
    Fixture::printList();
    const QList<PrintedText>& printed = f.printer().printed;
    QCOMPARE(printed.size(), 3 + count * 6);
    // Index 3 + 32767 * 6 = 196605 is the first text of the first row beyond that limit.
    QCOMPARE(printed[3 + 32767 * 6].text, QStringLiteral("32768"));
    QCOMPARE(printed[printed.size() - 6].text, QString::number(count));
    QCOMPARE(f.data2()->caption(), QStringLiteral("History %1 of %1").arg(count));
    QCOMPARE(f.printer().jobsEnded, 1);
}

void TestListPrint::notUnderlinedAfterAnAbandonedHistory()
{
    QVERIFY(f.load(3));
    // The history's job fails among its underlined labels.
    f.printer().failOn(QStringLiteral("Print"), app::kErrPrinter, 3);
    Fixture::printHistory();
    QCOMPARE(f.printer().jobsKilled, 1);
    // Without this the test would prove nothing: the job has to break off while underlining is on.
    QVERIFY(f.printer().printed.last().underline);
    // A count this large is not reached, which switches the failure off.
    f.printer().failOn(QStringLiteral("Print"), app::kErrPrinter, 1 << 30);
    f.messages().shown.clear();

    Fixture::printList();
    QCOMPARE(f.printer().jobsEnded, 1);
    // The abandoned history recorded three texts; what follows them belongs to the list.
    const QList<PrintedText> list = f.printer().printed.mid(3);
    QCOMPARE(list.size(), 3 + 3 * 6);
    for (const PrintedText& p : list)
        QVERIFY2(!p.underline, qPrintable(p.text));
}

void TestListPrint::noPrinter()
{
    QVERIFY(f.load(3));
    f.printer().installed = false;
    Fixture::printList();
    QCOMPARE(f.messages().shown.size(), 1);
    QVERIFY(f.messages().shown[0].prompt.startsWith(QStringLiteral("No printer is installed.\r\n")));
    // The missing printer is noticed before the job is named, a property is set or the walk
    // begins, so the list still stands on its first row.
    QVERIFY(f.printer().printed.isEmpty());
    QVERIFY(f.printer().calls.isEmpty());
    QVERIFY(f.printer().jobNames.isEmpty());
    QCOMPARE(f.source2().rowSet().position(), 0);
}

void TestListPrint::printerFailureIsToldAndListGoesOn_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("code");
    // Calls of the operation that succeed before the failure; with 0 the first one fails.
    QTest::addColumn<int>("afterCalls");
    QTest::addColumn<int>("currentRow"); // 0-based, where the list stands afterwards; -1: the first page's last
    QTest::addColumn<int>("moves");      // what the grid and the caption hear

    // 3 + 6 * 40 + 2 = 245 texts go through: the opening three, rows 0 to 39 and two fields of row
    // 40. The failure falls on that row's third field, so the walk stops at position 40.
    QTest::newRow("Print half way") << "Print" << 482 << 3 + 6 * 40 + 2 << 40 << 1;
    // Where page one ends depends on the line height, so no fixed row can be given here.
    QTest::newRow("NewPage") << "NewPage" << 482 << 0 << -1 << 1;
    // By the time the job is ended the 100 rows have been walked, hence position 99.
    QTest::newRow("EndDoc") << "EndDoc" << 482 << 0 << 99 << 1;
    // Copies and FontName are set before the walk begins, so in these two cases the list neither
    // moves nor announces a move.
    QTest::newRow("Copies rejected by the driver") << "Copies" << 483 << 0 << 0 << 0;
    QTest::newRow("FontName unsupported") << "FontName" << 438 << 0 << 0 << 0;
}

void TestListPrint::printerFailureIsToldAndListGoesOn()
{
    QFETCH(QString, operation);
    QFETCH(int, code);
    QFETCH(int, afterCalls);
    QFETCH(int, currentRow);
    QFETCH(int, moves);

    // A hundred rows run past the first page, as the NewPage case needs.
    QVERIFY(f.load(100, {}, 20));
    QSignalSpy moved(&f.source2(), &store::DataSource::repositioned);
    testsupport::RecordingPrinter& printer = f.printer();
    printer.failOn(operation, code, afterCalls);
    Fixture::printList();

    // A failed job is killed and does not count as ended, even when EndDoc itself is what failed.
    QCOMPARE(printer.jobsKilled, 1);
    QCOMPARE(printer.jobsEnded, 0);
    QVERIFY(!printer.jobOpen);
    QCOMPARE(f.messages().shown.size(), 1);
    QCOMPARE(f.messages().shown[0].prompt,
             QStringLiteral("The patient list was not printed.\r\nThe printer refused ") + operation);
    QCOMPARE(f.messages().shown[0].style, 16);

    // The list is usable: the caption tells the row the walk stopped on.
    store::RowSet& rows = f.source2().rowSet();
    if (currentRow >= 0) {
        QCOMPARE(rows.position(), currentRow);
    } else {
        // The row whose position reached 15600 on the first page.
        const double line10 = printtest::lineHeightTwips(10);
        // Follows the same rule as pageBreaks. With a 300-twip heading line and 240-twip rows, row
        // 0 would be at 1540; row 57 leaves 15460 and the page goes on, row 58 leaves 15700 and
        // ends it, so last would be 58.
        int last = 0;
        for (double y = 1000 + printtest::lineHeightTwips(12, true) + line10; y + line10 < 15600; y += line10)
            ++last;
        QCOMPARE(rows.position(), last);
    }
    QCOMPARE(f.data2()->caption(), QStringLiteral("History %1 of 100").arg(rows.position() + 1));
    QCOMPARE(moved.count(), moves);
    QVERIFY(!f.env->endedWith.has_value());
    // A move made after the failure has to reach the caption again; a walk that left the
    // announcements switched off would be caught here.
    rows.moveFirst();
    QCOMPARE(f.data2()->caption(), QStringLiteral("History 1 of 100"));

    // And it prints again once the printer is well.
    printer.failOn(operation, code, 1 << 30);
    f.messages().shown.clear();
    Fixture::printList();
    QCOMPARE(printer.jobsEnded, 1);
    QVERIFY(f.messages().shown.isEmpty());
}

void TestListPrint::storeFailureIsToldAndListGoesOn()
{
    QVERIFY(f.load(20));
    QSignalSpy moved(&f.source2(), &store::DataSource::repositioned);
    // Another program takes the table away under the open list: the second row
    // cannot be read.
    const QString file = f.env->path(QStringLiteral("Datos.dat"));
    QVERIFY(testsupport::execSql(file, QStringLiteral("ALTER TABLE CONSULTA RENAME TO Elsewhere")));
    Fixture::printList();
    testsupport::RecordingPrinter& printer = f.printer();
    QCOMPARE(printer.jobsKilled, 1);
    QCOMPARE(printer.jobsEnded, 0);
    QCOMPARE(f.messages().shown.size(), 1);
    const QString prompt = f.messages().shown[0].prompt;
    QVERIFY2(prompt.startsWith(QStringLiteral("The patient list was not printed.\r\n")), qPrintable(prompt));
    QVERIFY2(prompt.contains(QStringLiteral("Datos.dat")), qPrintable(prompt));
    QCOMPARE(f.messages().shown[0].style, 16);
    QVERIFY(!f.env->endedWith.has_value());
    QCOMPARE(moved.count(), 1);
    // Which row the walk stopped on is left open; the caption has to agree with the position,
    // whatever it is.
    QCOMPARE(f.data2()->caption(),
             QStringLiteral("History %1 of 20").arg(f.source2().rowSet().position() + 1));

    // The list goes on once the table is back.
    QVERIFY(testsupport::execSql(file, QStringLiteral("ALTER TABLE Elsewhere RENAME TO CONSULTA")));
    // The refresh reads the table again and brings the list back to its first row; the row it had
    // stopped on is not kept.
    f.source2().refresh();
    QCOMPARE(f.data2()->caption(), QStringLiteral("History 1 of 20"));
    f.messages().shown.clear();
    Fixture::printList();
    // The count is 1, not 2, since the first attempt was killed.
    QCOMPARE(printer.jobsEnded, 1);
    QVERIFY(f.messages().shown.isEmpty());
}

// The class is declared in a .cpp file, so the moc output has to be included after it.
QTEST_MAIN(TestListPrint)
#include "tst_listprint.moc"
