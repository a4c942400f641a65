// The printed history: the page's labels and values with their fonts and places,
// the long texts wrapped into their boxes, the stop limits, notes that run over the
// page, and what the print command does when the printer fails or is missing.

#include "PrintFixture.h"

#include <QAction>
#include <QPushButton>
#include <QRegularExpression>
#include <QSignalSpy>

#include <algorithm>

using printtest::Fixture;
using testsupport::PrintedText;

namespace {

// A history whose every field fits on one line.
struct Field {
    const char* control;
    const char* text;
};
const Field kShortHistory[] = {
    {"Índice", "13"},
    {"Apellido1", "García"},
    {"Apellido2", "Núñez"},
    {"Nombre", "María José"},
    {"Edad", "47"},
    {"EC", "Mar"},
    {"Fecha", "03/07/2024"},
    {"Dirección", "Calle Mayor 5"},
    {"CP", "28013"},
    {"Teléfono", "915 555 123"},
    {"Población", "Madrid"},
    {"Profesión", "Teacher"},
    {"Compañía", "Sanitas"},
    {"Antecedentes", "Asthma in childhood"},
    {"Tóxicos", "Non smoker"},
    {"Anamnesis", "Cough for two weeks"},
    {"Exploración", "Wheezing on both sides"},
    {"ExpSolic", "Chest X-ray"},
    {"Diagnóstico", "Bronchitis"},
    {"Tratamiento", "Inhaler twice a day"},
    {"Evolución", "Better after a week"},
    {"Honorarios", "60"},
    {"Observaciones", "Call in a month"},
};

// Where each long text is printed: its field's control, the top of its box and its
// stop limit, the position past which no new line is begun (0: none), in twips.
struct LongTextBox {
    const char* control;
    int top;
    int stop;
};
const LongTextBox kLongTextBoxes[] = {
    {"Antecedentes", 4560, 5500}, {"Tóxicos", 5700, 6350},       {"Anamnesis", 6550, 7770},
    {"Exploración", 7970, 9200},  {"ExpSolic", 9400, 10300},     {"Diagnóstico", 10500, 11150},
    {"Tratamiento", 11350, 12300}, {"Evolución", 12500, 14000},  {"Observaciones", 14200, 0},
};

QString u(const char* text) { return QString::fromUtf8(text); }

// n words "w001 w002 ..." joined by single spaces.
QString words(int n, const QString& stem = QStringLiteral("w"))
{
    QStringList list;
    for (int i = 1; i <= n; ++i)
        list << stem + QStringLiteral("%1").arg(i, 3, 10, QLatin1Char('0'));
    return list.join(QLatin1Char(' '));
}

// n lines "line 1" CR LF "line 2" ...
QString lines(int n, const QString& stem = QStringLiteral("line "))
{
    QStringList list;
    for (int i = 1; i <= n; ++i)
        list << stem + QString::number(i);
    return list.join(QStringLiteral("\r\n"));
}

} // namespace

class TestHistoryPrint : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void takePiece_data();
    void takePiece();

    void page_data();
    void page();
    void pageIsOneJob();
    void valuesAreWhatTheFormShows();
    void storedHistoryPrinted();
    void emptyAndLongShortValues();

    void lineBreaks_data();
    void lineBreaks();
    void wrapsAtBoxWidth();
    void firstWordWiderThanBox();
    void stopLimits_data();
    void stopLimits();
    void fullBoxOfLinesEndsWithItsLineInProgress();
    void longNotesGoOnNewPages_data();
    void longNotesGoOnNewPages();
    void cutBoxesContinue_data();
    void cutBoxesContinue();

    void noHistory();
    void noPrinter();
    void unsupportedSteps_data();
    void unsupportedSteps();
    void failedJobIsAbandonedAndTold_data();
    void failedJobIsAbandonedAndTold();
    void buttonAndMenuPrint();

private:
    Fixture f;
    bool openShort(int histories = 12);
    // The texts printed by one box: from its first line at its top to the next box's label.
    QList<PrintedText> boxLines(const QString& control) const;
    // The label printed on page 1 beside a box's top.
    QString page1Label(int top) const;
};

void TestHistoryPrint::initTestCase()
{
    Fixture::registerForms();
}

void TestHistoryPrint::cleanup()
{
    f.close();
}

bool TestHistoryPrint::openShort(int histories)
{
    if (!f.load(histories))
        return false;
    for (const Field& field : kShortHistory) {
        f.show(u(field.control), u(field.text));
        if (QTest::currentTestFailed())
            return false;
    }
    return true;
}

QList<PrintedText> TestHistoryPrint::boxLines(const QString& control) const
{
    // The box's lines are the texts at X 2650 printed after the label texts and
    // values, from the box's top on, until the next box starts at its own top.
    int index = -1;
    for (std::size_t i = 0; i < std::size(kLongTextBoxes); ++i)
        if (u(kLongTextBoxes[i].control) == control)
            index = int(i);
    const int top = kLongTextBoxes[index].top;
    const int nextTop = index + 1 < int(std::size(kLongTextBoxes)) ? kLongTextBoxes[index + 1].top : -1;
    QList<PrintedText> result;
    bool in = false;
    for (const PrintedText& p : f.printer().printed) {
        if (!in && p.x == 2650 && p.y == top && p.page == 1) {
            in = true;
        } else if (in && p.page == 1 && p.x == 2650 && p.y == nextTop) {
            break;
        }
        if (in)
            result << p;
    }
    return result;
}

// ---------------------------------------------------------------- pieces

void TestHistoryPrint::takePiece_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("piece");
    QTest::addColumn<QString>("rest");

    QTest::newRow("empty") << "" << "" << "";
    QTest::newRow("last word") << "word" << "word" << "";
    QTest::newRow("word and its space") << "two words" << "two " << "words";
    QTest::newRow("trailing space") << "end " << "end " << "";
    QTest::newRow("two spaces: a lone space") << " x" << " " << "x";
    QTest::newRow("text before a break") << "line\r\nnext" << "line" << "\r\nnext";
    QTest::newRow("break first") << "\r\nnext" << "\r" << "next";
    QTest::newRow("break alone") << "\r\n" << "\r" << "";
    QTest::newRow("carriage return last") << "\r" << "\r" << "";
    QTest::newRow("space before the break") << "a b\r\nc" << "a " << "b\r\nc";
    QTest::newRow("break before the space") << "ab\r\nc d" << "ab" << "\r\nc d";
    QTest::newRow("break and no space") << "ab\r\ncd" << "ab" << "\r\ncd";
    QTest::newRow("space right before the break") << "ab \r\ncd" << "ab " << "\r\ncd";
    QTest::newRow("two breaks") << "\r\n\r\nx" << "\r" << "\r\nx";
    QTest::newRow("tab is no break") << "tab\tstop here" << "tab\tstop " << "here";
    QTest::newRow("lone line feed is no break") << "lone\nfeed" << "lone\nfeed" << "";
    QTest::newRow("accents") << "Núñez Íñigo" << "Núñez " << "Íñigo";
    // A carriage return without its line feed loses no character of the text.
    QTest::newRow("carriage return without line feed") << "\rabc" << "\r" << "abc";
}

void TestHistoryPrint::takePiece()
{
    QFETCH(QString, text);
    QFETCH(QString, piece);
    QFETCH(QString, rest);
    QCOMPARE(print::takePiece(text), piece);
    QCOMPARE(text, rest);
}

// ---------------------------------------------------------------- the page

void TestHistoryPrint::page_data()
{
    QTest::addColumn<int>("step"); // 0-based place in the job: 0 is the empty line that begins the page
    QTest::addColumn<QString>("text");
    QTest::addColumn<double>("size");
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("underline");
    QTest::addColumn<int>("x");
    QTest::addColumn<int>("y");

    QTest::newRow("0 begins the page") << 0 << "" << 10.0 << true << true << 100 << 100;
    struct Row {
        const char* text;
        double size;
        bool bold;
        bool underline;
        int x;
        int y;
    };
    const Row rows[] = {
        {"Last Name 1st:", 12, true, true, 1000, 1320},
        {"Last name 2nd:", 12, true, true, 1000, 1920},
        {"Name:", 12, true, true, 1000, 2520},
        {"Index:", 10, true, true, 1000, 840},
        {"Age:", 10, true, true, 3000, 840},
        {"Status:", 10, true, true, 5600, 840},
        {"Date:", 10, true, true, 8000, 840},
        {"Profession:", 10, true, true, 6200, 2520},
        {"Address:", 10, true, true, 1000, 3120},
        {"ZIP:", 10, true, true, 8000, 3120},
        {"City:", 10, true, true, 1000, 3600},
        {"Company:", 10, true, true, 6500, 3600},
        {"Telephone:", 10, true, true, 1000, 4080},
        {"Fee:", 10, true, true, 6850, 4080},
        {"Past history:", 10, true, true, 1000, 4560},
        {"Habits:", 10, true, true, 1000, 5700},
        {"Present history:", 10, true, true, 1000, 6550},
        {"Examination:", 10, true, true, 1000, 7970},
        {"Other Studies:", 10, true, true, 1000, 9400},
        {"Diagnostic:", 10, true, true, 1000, 10500},
        {"Treatment:", 10, true, true, 1000, 11350},
        {"Evolution:", 10, true, true, 1000, 12500},
        {"Notes:", 10, true, true, 1000, 14200},
        {"13", 10, false, false, 1900, 840},
        {"47", 10, false, false, 3900, 840},
        {"Mar", 10, false, false, 6800, 840},
        {"03/07/2024", 10, false, false, 8950, 840},
        {"García", 12, true, false, 2900, 1320},
        {"Núñez", 12, true, false, 2900, 1920},
        {"María José", 12, true, false, 2500, 2520},
        {"Teacher", 10, false, false, 7500, 2520},
        {"Calle Mayor 5", 10, false, false, 2200, 3120},
        {"28013", 10, false, false, 8600, 3120},
        {"Madrid", 10, false, false, 2200, 3600},
        {"Sanitas", 10, false, false, 7900, 3600},
        {"915 555 123", 10, false, false, 2200, 4080},
        {"60", 10, false, false, 7900, 4080},
        {"Asthma in childhood", 10, false, false, 2650, 4560},
        {"Non smoker", 10, false, false, 2650, 5700},
        {"Cough for two weeks", 10, false, false, 2650, 6550},
        {"Wheezing on both sides", 10, false, false, 2650, 7970},
        {"Chest X-ray", 10, false, false, 2650, 9400},
        {"Bronchitis", 10, false, false, 2650, 10500},
        {"Inhaler twice a day", 10, false, false, 2650, 11350},
        {"Better after a week", 10, false, false, 2650, 12500},
        {"Call in a month", 10, false, false, 2650, 14200},
    };
    int step = 1;
    for (const Row& r : rows) {
        QTest::addRow("%d %s", step, r.text) << step << u(r.text) << r.size << r.bold << r.underline << r.x << r.y;
        ++step;
    }
}

void TestHistoryPrint::page()
{
    QFETCH(int, step);
    QFETCH(QString, text);
    QFETCH(double, size);
    QFETCH(bool, bold);
    QFETCH(bool, underline);
    QFETCH(int, x);
    QFETCH(int, y);

    QVERIFY(openShort());
    Fixture::printHistory();
    const QList<PrintedText>& printed = f.printer().printed;
    QCOMPARE(printed.size(), 47); // the empty line, 23 labels, 14 short values, 9 one-line boxes
    const PrintedText& p = printed.at(step);
    QCOMPARE(p.text, text);
    QCOMPARE(p.fontName, QStringLiteral("Times New Roman"));
    QCOMPARE(p.fontSize, size);
    QCOMPARE(p.bold, bold);
    QCOMPARE(p.underline, underline);
    QCOMPARE(p.x, double(x));
    QCOMPARE(p.y, double(y));
    QCOMPARE(p.page, 1);
}

void TestHistoryPrint::pageIsOneJob()
{
    QVERIFY(openShort());
    Fixture::printHistory();
    testsupport::RecordingPrinter& printer = f.printer();
    QCOMPARE(printer.calls, QStringList({QStringLiteral("Copies=1"), QStringLiteral("EndDoc")}));
    QCOMPARE(printer.jobsEnded, 1);
    QCOMPARE(printer.jobsKilled, 0);
    QCOMPARE(printer.jobNames, QStringList({QStringLiteral("Tavolmera history 13")}));
    QVERIFY(f.messages().shown.isEmpty());

    // A second command is a second job.
    Fixture::printHistory();
    QCOMPARE(printer.jobsEnded, 2);
    QCOMPARE(printer.jobNames.size(), 2);
}

void TestHistoryPrint::valuesAreWhatTheFormShows()
{
    QVERIFY(f.load(12));
    f.source1().rowSet().setPosition(4);
    const store::HistoryRecord stored = f.source1().rowSet().currentRecord();
    // Shown but never stored: the printout takes the control's text.
    f.show(QStringLiteral("Apellido1"), QStringLiteral("Shown Only"));
    f.show(QStringLiteral("EC"), QStringLiteral("Wid"));
    f.show(QStringLiteral("ExpSolic"), QStringLiteral("Blood count"));
    QSignalSpy moved(&f.source1(), &store::DataSource::repositioned);

    Fixture::printHistory();
    // Looked up by place: first surname, status, other studies.
    const auto at = [&](int x, int y) {
        for (const PrintedText& p : f.printer().printed)
            if (p.x == x && p.y == y)
                return p.text;
        return QStringLiteral("(nothing printed there)");
    };
    QCOMPARE(at(2900, 1320), QStringLiteral("Shown Only"));
    QCOMPARE(at(6800, 840), QStringLiteral("Wid"));
    QCOMPARE(at(2650, 9400), QStringLiteral("Blood count"));

    // Printing changes nothing: the row, the store and the controls stay.
    QCOMPARE(moved.count(), 0);
    QCOMPARE(f.source1().rowSet().position(), 4);
    QCOMPARE(f.source1().rowSet().currentRecord(), stored);
    QCOMPARE(app::boundText(f.get(QStringLiteral("Apellido1"))), QStringLiteral("Shown Only"));
}

void TestHistoryPrint::storedHistoryPrinted()
{
    // The demo history as the form shows it after opening: every short value beside
    // its label, the first row's Índice in the job's name.
    QVERIFY(f.load(12));
    const store::HistoryRecord stored = f.source1().rowSet().currentRecord();
    Fixture::printHistory();
    const QList<PrintedText>& printed = f.printer().printed;
    struct Expect {
        int pos;
        int x;
        int y;
    };
    const Expect values[] = {{0, 1900, 840}, {1, 2900, 1320}, {4, 3900, 840},  {9, 2200, 4080},
                             {6, 8950, 840}, {3, 2500, 2520}, {21, 7900, 4080}};
    for (const Expect& e : values) {
        const auto it = std::find_if(printed.begin(), printed.end(),
                                     [&](const PrintedText& p) { return p.x == e.x && p.y == e.y; });
        QVERIFY2(it != printed.end(), qPrintable(QString::number(e.pos)));
        QCOMPARE(it->text, stored[std::size_t(e.pos)].text());
    }
    QCOMPARE(f.printer().jobNames, QStringList({QStringLiteral("Tavolmera history ") + stored[0].text()}));
}

void TestHistoryPrint::emptyAndLongShortValues()
{
    QVERIFY(openShort());
    f.show(QStringLiteral("Apellido2"), QString());
    const QString address = QStringLiteral("Avenida de la Constitución 127, escalera B, piso 4º, puerta 12, "
                                           "urbanización Los Álamos, junto al centro de salud");
    f.show(QStringLiteral("Dirección"), address);
    Fixture::printHistory();
    const QList<PrintedText>& printed = f.printer().printed;
    // The label stands; nothing beside it.
    QCOMPARE(printed[2].text, QStringLiteral("Last name 2nd:"));
    QCOMPARE(printed[29].text, QString());
    QCOMPARE(printed[29].x, 2900.0);
    QCOMPARE(printed[29].y, 1920.0);
    // A short value is printed whole on its one line, past the page's width if need be.
    QCOMPARE(printed[32].text, address);
    QCOMPARE(printed[32].x, 2200.0);
    QCOMPARE(printed[32].y, 3120.0);
    QCOMPARE(printed[33].y, 3120.0); // the ZIP code on the same line
}

// ---------------------------------------------------------------- long texts

void TestHistoryPrint::lineBreaks_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("expected");

    QTest::newRow("one line") << "Inhaler twice a day" << QStringList{"Inhaler twice a day"};
    QTest::newRow("empty field: one empty line") << "" << QStringList{""};
    QTest::newRow("two lines") << "First line\r\nsecond line" << QStringList{"First line", "second line"};
    QTest::newRow("second line one word") << "First line\r\nsecond" << QStringList{"First line", "second"};
    QTest::newRow("one word each") << "first\r\nsecond" << QStringList{"first", "second"};
    QTest::newRow("two breaks in a row") << "above\r\n\r\nbelow" << QStringList{"above", "", "below"};
    QTest::newRow("starts with a break") << "\r\nafter" << QStringList{"", "after"};
    QTest::newRow("ends with a break") << "last line\r\n" << QStringList{"last line", ""};
    QTest::newRow("space before the break") << "word \r\nnext" << QStringList{"word ", "next"};
    QTest::newRow("two spaces kept") << "two  spaces" << QStringList{"two  spaces"};
    // A word too wide for the box right before a break: the width test comes first,
    // so the break starts the line after the word.
    const QString wide(60, QLatin1Char('W'));
    QTest::newRow("wide word before a break") << wide + QStringLiteral("\r\nnext")
                                              << QStringList{"", wide, "\rnext"};
}

void TestHistoryPrint::lineBreaks()
{
    QFETCH(QString, text);
    QFETCH(QStringList, expected);

    QVERIFY(openShort());
    f.show(QStringLiteral("Tratamiento"), text);
    Fixture::printHistory();
    const QList<PrintedText> box = boxLines(QStringLiteral("Tratamiento"));
    const double line = printtest::lineHeightTwips();
    QStringList got;
    for (const PrintedText& p : box)
        got << p.text;
    QCOMPARE(got, expected);
    for (int i = 0; i < box.size(); ++i) {
        QCOMPARE(box[i].x, 2650.0);
        QCOMPARE(box[i].y, 11350 + i * line);
        QCOMPARE(box[i].fontSize, 10.0);
        QVERIFY(!box[i].bold && !box[i].underline);
    }
}

void TestHistoryPrint::wrapsAtBoxWidth()
{
    // A long text without breaks in the notes (no stop limit): consecutive lines at
    // X 2650, each as many whole words as fit in 8675 twips, ending with its space.
    QVERIFY(openShort());
    const QString text = words(60);
    f.show(QStringLiteral("Observaciones"), text);
    Fixture::printHistory();
    const QList<PrintedText> box = boxLines(QStringLiteral("Observaciones"));
    QVERIFY2(box.size() >= 3, qPrintable(QString::number(box.size())));
    const double line = printtest::lineHeightTwips();
    QString joined;
    for (int i = 0; i < box.size(); ++i) {
        const QString& t = box[i].text;
        joined += t;
        QCOMPARE(box[i].x, 2650.0);
        QCOMPARE(box[i].y, 14200 + i * line);
        QVERIFY2(printtest::widthTwips(t) <= 8675, qPrintable(t));
        if (i + 1 < box.size()) {
            QVERIFY2(t.endsWith(QLatin1Char(' ')), qPrintable(t));
            // The next line's first piece (its word and the space after it) would
            // not have fitted.
            const QString& next = box[i + 1].text;
            const qsizetype space = next.indexOf(QLatin1Char(' '));
            const QString piece = space >= 0 ? next.left(space + 1) : next;
            QVERIFY2(printtest::widthTwips(t + piece) > 8675, qPrintable(t + piece));
        }
    }
    QCOMPARE(joined, text);
}

void TestHistoryPrint::firstWordWiderThanBox()
{
    QVERIFY(openShort());
    const QString wide(60, QLatin1Char('W'));
    QVERIFY(printtest::widthTwips(wide) > 8675);
    f.show(QStringLiteral("Diagnóstico"), wide + QStringLiteral(" after it"));
    Fixture::printHistory();
    const QList<PrintedText> box = boxLines(QStringLiteral("Diagnóstico"));
    QStringList got;
    for (const PrintedText& p : box)
        got << p.text;
    // An empty first line; the word alone on the second, running past the limit.
    QCOMPARE(got, QStringList({QString(), wide + QLatin1Char(' '), QStringLiteral("after it")}));
    QCOMPARE(box[1].y, 10500 + printtest::lineHeightTwips());
}

void TestHistoryPrint::stopLimits_data()
{
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("stop");
    for (const LongTextBox& b : kLongTextBoxes)
        if (b.stop)
            QTest::newRow(b.control) << u(b.control) << b.top << b.stop;
}

void TestHistoryPrint::stopLimits()
{
    QFETCH(QString, control);
    QFETCH(int, top);
    QFETCH(int, stop);

    QVERIFY(openShort());
    const QString text = words(300);
    f.show(control, text);
    Fixture::printHistory();
    const QList<PrintedText> box = boxLines(control);
    const double line = printtest::lineHeightTwips();

    // Lines go down from the top until the position reaches the limit; then one more.
    int full = 0;
    while (top + full * line < stop)
        ++full;
    QCOMPARE(box.size(), full + 1);
    QString joined;
    for (int i = 0; i < box.size(); ++i) {
        QCOMPARE(box[i].y, top + i * line);
        QCOMPARE(box[i].x, 2650.0);
        joined += box[i].text;
    }
    QVERIFY(box.last().y >= stop);
    QVERIFY(box[box.size() - 2].y < stop);
    // The one more line is the line that was being built: the word that did not
    // fit on the last full line. The rest of the text is not printed.
    QCOMPARE(box.last().text.count(QLatin1Char(' ')), 1);
    QVERIFY(text.startsWith(joined));
    QVERIFY(joined.size() < text.size());
    // The rest of the text is printed nowhere on page 1 (it goes on after it).
    const QString nextWord = text.mid(joined.size()).section(QLatin1Char(' '), 0, 0);
    for (const PrintedText& p : f.printer().printed)
        QVERIFY2(p.page > 1 || !p.text.contains(nextWord), qPrintable(p.text));
}

void TestHistoryPrint::fullBoxOfLinesEndsWithItsLineInProgress()
{
    // Short lines that fill Past history: printed while the position is above 5500;
    // the last break has just ended a line, so the one more line is empty.
    QVERIFY(openShort());
    f.show(QStringLiteral("Antecedentes"), lines(30));
    Fixture::printHistory();
    const QList<PrintedText> box = boxLines(QStringLiteral("Antecedentes"));
    const double line = printtest::lineHeightTwips();
    int full = 0;
    while (4560 + full * line < 5500)
        ++full;
    QStringList expected;
    for (int i = 1; i <= full; ++i)
        expected << QStringLiteral("line %1").arg(i);
    expected << QString();
    QStringList got;
    for (const PrintedText& p : box)
        got << p.text;
    QCOMPARE(got, expected);
    QCOMPARE(box.last().y, 4560 + full * line);
}

void TestHistoryPrint::longNotesGoOnNewPages_data()
{
    QTest::addColumn<QString>("notes");
    QTest::addColumn<int>("pages"); // at least
    QTest::newRow("two pages of lines") << lines(40, QStringLiteral("note ")) << 2;
    QTest::newRow("four pages of lines") << lines(200, QStringLiteral("note ")) << 4;
    QTest::newRow("two pages of words") << words(500, QStringLiteral("n")) << 2;
}

void TestHistoryPrint::longNotesGoOnNewPages()
{
    QFETCH(QString, notes);
    QFETCH(int, pages);

    QVERIFY(openShort());
    f.show(QStringLiteral("Observaciones"), notes);
    // Evolution fills its box to the limit and no further: nothing above the notes
    // goes on after page 1 (cutBoxesContinue has the notes with boxes that do).
    f.show(QStringLiteral("Evolución"), lines(7, QStringLiteral("evolution ")));
    Fixture::printHistory();
    testsupport::RecordingPrinter& printer = f.printer();
    const double line = printtest::lineHeightTwips();

    // The notes: from 14200 on the first page while the position is above 15600,
    // then from 1000 on each new page at the box's left margin.
    QList<PrintedText> notes14200;
    bool in = false;
    for (const PrintedText& p : printer.printed) {
        in = in || (p.x == 2650 && p.y == 14200);
        if (in)
            notes14200 << p;
    }
    QString joined;
    QStringList got;
    double expectedY = 14200;
    int page = 1;
    for (const PrintedText& p : notes14200) {
        if (expectedY >= 15600) {
            ++page;
            expectedY = 1000;
        }
        QCOMPARE(p.page, page);
        QCOMPARE(p.y, expectedY);
        QCOMPARE(p.x, 2650.0);
        expectedY += line;
        got << p.text;
    }
    QVERIFY2(page >= pages, qPrintable(QString::number(page)));
    QCOMPARE(printer.calls.count(QStringLiteral("NewPage")), page - 1);
    // Nothing of the notes is lost.
    if (notes.contains(QLatin1Char('\r')))
        QCOMPARE(got.join(QStringLiteral("\r\n")), notes);
    else
        QCOMPARE(got.join(QString()), notes);
    // The evolution box above ends within its place.
    const QList<PrintedText> evolution = boxLines(QStringLiteral("Evolución"));
    QCOMPARE(evolution.size(), 7);
    QVERIFY(evolution.last().y < 14200);
    QCOMPARE(printer.jobsEnded, 1);
}

// ---------------------------------------------------------------- boxes continued

namespace {

// The printed words of a text, in order: what a reader finds of it across the pages.
QStringList wordsOf(const QString& text)
{
    static const QRegularExpression blanks(QStringLiteral("\\s+"));
    return text.split(blanks, Qt::SkipEmptyParts);
}

const char* const kContinuedLine = "Continued on the next page: ";

} // namespace

QString TestHistoryPrint::page1Label(int top) const
{
    for (const PrintedText& p : f.printer().printed)
        if (p.page == 1 && p.x == 1000 && p.y == top)
            return p.text;
    return QString();
}

void TestHistoryPrint::cutBoxesContinue_data()
{
    QTest::addColumn<QStringList>("controls"); // the long fields given a text of their own
    QTest::addColumn<QStringList>("texts");
    QTest::addColumn<QStringList>("continued"); // the boxes named at the foot of page 1, in order
    QTest::addColumn<int>("pages");             // at least

    // Four diagnoses, one a line: three fit above the stop limit.
    const QString diagnoses = QStringLiteral("Asthma\r\nChronic bronchitis\r\nHypertension\r\nType 2 diabetes");
    QTest::newRow("four diagnoses") << QStringList{"Diagnóstico"} << QStringList{diagnoses}
                                    << QStringList{"Diagnostic"} << 2;
    QTest::newRow("fifteen evolution lines")
        << QStringList{"Evolución"} << QStringList{lines(15, QStringLiteral("visit "))} << QStringList{"Evolution"} << 2;
    QTest::newRow("words without breaks")
        << QStringList{"Anamnesis"} << QStringList{words(200, QStringLiteral("story"))}
        << QStringList{"Present history"} << 2;
    QTest::newRow("several boxes at once")
        << QStringList{"Antecedentes", "Diagnóstico", "Evolución", "ExpSolic"}
        << QStringList{words(120, QStringLiteral("past")), diagnoses, lines(15, QStringLiteral("visit ")),
                       lines(9, QStringLiteral("study "))}
        << QStringList{"Past history", "Other Studies", "Diagnostic", "Evolution"} << 2;
    QTest::newRow("longer than a whole continuation page")
        << QStringList{"Exploración", "Tratamiento"}
        << QStringList{lines(150, QStringLiteral("finding ")), lines(8, QStringLiteral("dose "))}
        << QStringList{"Examination", "Treatment"} << 3;
    // With boxes to continue the notes end above the line that names them, and go on
    // with them.
    QTest::newRow("long notes with a cut box")
        << QStringList{"Tóxicos", "Observaciones"}
        << QStringList{lines(6, QStringLiteral("habit ")), lines(40, QStringLiteral("note "))}
        << QStringList{"Habits", "Notes"} << 2;
    QTest::newRow("short notes with a cut box")
        << QStringList{"Tratamiento", "Observaciones"}
        << QStringList{words(150, QStringLiteral("dose")), QStringLiteral("Call in a month")}
        << QStringList{"Treatment"} << 2;
    // Nothing of the text is left over but line breaks: nothing to continue.
    QTest::newRow("only line breaks left over")
        << QStringList{"Diagnóstico"} << QStringList{QStringLiteral("one\r\ntwo\r\nthree\r\n\r\n\r\n\r\n")}
        << QStringList{} << 1;
    QTest::newRow("nothing cut") << QStringList{} << QStringList{} << QStringList{} << 1;
}

void TestHistoryPrint::cutBoxesContinue()
{
    QFETCH(QStringList, controls);
    QFETCH(QStringList, texts);
    QFETCH(QStringList, continued);
    QFETCH(int, pages);

    QVERIFY(openShort());
    for (qsizetype i = 0; i < controls.size(); ++i)
        f.show(controls[i], texts[i]);
    Fixture::printHistory();
    testsupport::RecordingPrinter& printer = f.printer();
    const QList<PrintedText>& printed = printer.printed;
    QCOMPARE(printer.jobsEnded, 1);
    QVERIFY(f.messages().shown.isEmpty());
    const double line = printtest::lineHeightTwips();
    const int lastPage = printed.last().page;
    QVERIFY2(lastPage >= pages, qPrintable(QString::number(lastPage)));
    QCOMPARE(printer.calls.count(QStringLiteral("NewPage")), lastPage - 1);

    // Page 1 begins as the one laid-out page always does: labels and short values at
    // their places, each box from its top.
    for (int i = 0; i < 47; ++i)
        QCOMPARE(printed[i].page, 1);
    QCOMPARE(printed[1].text, QStringLiteral("Last Name 1st:"));
    QCOMPARE(printed[23].text, QStringLiteral("Notes:"));
    QCOMPARE(printed[23].y, 14200.0);

    const QList<PrintedText> footLines = [&] {
        QList<PrintedText> found;
        for (const PrintedText& p : printed)
            if (p.text.startsWith(QLatin1String(kContinuedLine)))
                found << p;
        return found;
    }();
    if (continued.isEmpty()) {
        // Today's single page, nothing added: its 47 texts, the notes' line last.
        QCOMPARE(lastPage, 1);
        QCOMPARE(footLines.size(), 0);
        if (controls.isEmpty()) {
            QCOMPARE(printed.size(), 47);
            QCOMPARE(printed.last().text, QStringLiteral("Call in a month"));
        }
        for (const PrintedText& p : printed)
            QVERIFY2(!p.text.contains(QStringLiteral("(continued)")), qPrintable(p.text));
        return;
    }

    // The foot of page 1 names the boxes that go on, below everything else there,
    // and on the sheet (Letter is 15,840 twips long).
    QCOMPARE(footLines.size(), 1);
    const PrintedText& foot = footLines[0];
    QCOMPARE(foot.text, QLatin1String(kContinuedLine) + continued.join(QStringLiteral(", ")) + QLatin1Char('.'));
    QCOMPARE(foot.page, 1);
    QCOMPARE(foot.x, 1000.0);
    QCOMPARE(foot.fontName, QStringLiteral("Times New Roman"));
    QVERIFY(foot.y + line <= 15840 - 200);
    for (const PrintedText& p : printed)
        if (p.page == 1 && !p.text.startsWith(QLatin1String(kContinuedLine))) {
            // A box's line that runs to its stop limit may touch the next label (the
            // page's own layout); nothing reaches the foot line.
            QVERIFY2(p.y + printtest::lineHeightTwips(p.fontSize, p.bold) <= foot.y,
                     qPrintable(QStringLiteral("%1 at %2").arg(p.text).arg(p.y)));
        }

    // Every box goes on, in the order of the page, under its own label in the labels'
    // type; its lines in the type of page 1, where its lines on page 1 stand.
    QStringList labels;
    for (const PrintedText& p : printed)
        if (p.text.endsWith(QStringLiteral(" (continued)"))) {
            labels << p.text;
            QVERIFY(p.page >= 2);
            QCOMPARE(p.x, 1000.0);
            QCOMPARE(p.fontSize, 10.0);
            QVERIFY(p.bold && p.underline);
        }
    QStringList expectedLabels;
    for (const QString& name : continued)
        expectedLabels << name + QStringLiteral(" (continued)");
    QCOMPARE(labels, expectedLabels);
    // The first continued label opens page 2.
    const auto firstLabel = std::find_if(printed.begin(), printed.end(),
                                         [](const PrintedText& p) { return p.text.endsWith(QStringLiteral(" (continued)")); });
    QCOMPARE(firstLabel->page, 2);
    QCOMPARE(firstLabel->y, 1000.0);

    // Each long text is all there, every word once and in order: its lines on page 1
    // (from its box's top to the next box, or to the foot line), then those under its
    // continued label (to the next label or the end).
    for (const LongTextBox& b : kLongTextBoxes) {
        const QString control = u(b.control);
        const QString text = app::boundText(f.get(control));
        const int index = int(&b - kLongTextBoxes);
        const int nextTop = index + 1 < int(std::size(kLongTextBoxes)) ? kLongTextBoxes[index + 1].top : -1;
        QString got;
        bool in = false;
        for (const PrintedText& p : printed) {
            if (p.page != 1 || p.x != 2650)
                continue;
            if (!in && p.y == b.top)
                in = true;
            else if (in && p.y == nextTop)
                break;
            if (in)
                got += p.text + QLatin1Char(' ');
        }
        // The label the page prints for the box: "Diagnostic:" goes on as "Diagnostic (continued)".
        const QString label = page1Label(b.top);
        QVERIFY2(label.endsWith(QLatin1Char(':')), qPrintable(label));
        const QString continuedLabel = label.chopped(1) + QStringLiteral(" (continued)");
        in = false;
        for (const PrintedText& p : printed) {
            if (p.text == continuedLabel) {
                in = true;
                continue;
            }
            if (in && p.x != 2650)
                break;
            if (in) {
                QVERIFY(p.page >= 2);
                QCOMPARE(p.fontSize, 10.0);
                QVERIFY(!p.bold && !p.underline);
                QVERIFY2(p.y < 15600, qPrintable(QString::number(p.y)));
                got += p.text + QLatin1Char(' ');
            }
        }
        QCOMPARE(wordsOf(got), wordsOf(text));
    }

    // A continuation longer than a page goes on from the top of the next, line under
    // line.
    for (qsizetype i = 1; i < printed.size(); ++i) {
        const PrintedText& p = printed[i];
        const PrintedText& before = printed[i - 1];
        if (p.page < 2 || p.x != 2650 || before.x != 2650)
            continue;
        if (p.page == before.page)
            QCOMPARE(p.y, before.y + line);
        else
            QCOMPARE(p.y, 1000.0);
    }
}

// ---------------------------------------------------------------- failures

void TestHistoryPrint::noHistory()
{
    QVERIFY(f.load(0));
    Fixture::printHistory();
    QCOMPARE(f.messages().shown.size(), 1);
    QCOMPARE(f.messages().shown[0].prompt, QStringLiteral("There is no History to print"));
    QCOMPARE(f.messages().shown[0].style, 0);
    QCOMPARE(f.messages().shown[0].title, QString());
    QVERIFY(f.printer().printed.isEmpty());
    QCOMPARE(f.printer().jobsEnded, 0);
    QCOMPARE(f.printer().jobsKilled, 0);
    QVERIFY(f.printer().jobNames.isEmpty());
}

void TestHistoryPrint::noPrinter()
{
    QVERIFY(openShort());
    f.printer().installed = false;
    Fixture::printHistory();
    QCOMPARE(f.messages().shown.size(), 1);
    const QString prompt = f.messages().shown[0].prompt;
    QVERIFY2(prompt.startsWith(QStringLiteral("No printer is installed.\r\n")), qPrintable(prompt));
    QVERIFY2(prompt.contains(QStringLiteral("add a printer")), qPrintable(prompt));
    // No job is begun: nothing set, printed, sent or abandoned.
    QVERIFY(f.printer().printed.isEmpty());
    QVERIFY(f.printer().calls.isEmpty());
    QVERIFY(f.printer().jobNames.isEmpty());
}

void TestHistoryPrint::unsupportedSteps_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("code");
    QTest::addColumn<int>("afterCalls");
    QTest::addColumn<int>("printedTexts"); // what comes out with EndDoc

    // A setting the driver rejects is passed over: the whole page comes out.
    QTest::newRow("Copies 483") << "Copies" << 483 << 0 << 47;
    QTest::newRow("Copies 438") << "Copies" << 438 << 0 << 47;
    QTest::newRow("FontName 483") << "FontName" << 483 << 0 << 47;
    // Inside the layout the rest of the page is given up; what was printed is sent.
    QTest::newRow("Print 438 at the 11th text") << "Print" << 438 << 10 << 10;
    QTest::newRow("FontUnderline 483 at once") << "FontUnderline" << 483 << 0 << 0;
    QTest::newRow("TextWidth 483") << "TextWidth" << 483 << 0 << 38;
}

void TestHistoryPrint::unsupportedSteps()
{
    QFETCH(QString, operation);
    QFETCH(int, code);
    QFETCH(int, afterCalls);
    QFETCH(int, printedTexts);

    QVERIFY(openShort());
    f.printer().failOn(operation, code, afterCalls);
    Fixture::printHistory();
    testsupport::RecordingPrinter& printer = f.printer();
    QCOMPARE(printer.printed.size(), printedTexts);
    QCOMPARE(printer.calls.count(QStringLiteral("EndDoc")), 1);
    QCOMPARE(printer.jobsEnded, printedTexts > 0 ? 1 : 0);
    QCOMPARE(printer.jobsKilled, 0);
    QVERIFY(f.messages().shown.isEmpty());
}

void TestHistoryPrint::failedJobIsAbandonedAndTold_data()
{
    QTest::addColumn<QString>("operation");
    QTest::addColumn<int>("afterCalls");
    QTest::addColumn<int>("printedTexts");

    QTest::newRow("Copies") << "Copies" << 0 << 0;
    QTest::newRow("Print at the 6th text") << "Print" << 5 << 5;
    QTest::newRow("NewPage of long notes") << "NewPage" << 0 << -1;
    QTest::newRow("EndDoc") << "EndDoc" << 0 << 47;
}

void TestHistoryPrint::failedJobIsAbandonedAndTold()
{
    QFETCH(QString, operation);
    QFETCH(int, afterCalls);
    QFETCH(int, printedTexts);

    QVERIFY(openShort());
    if (operation == QStringLiteral("NewPage"))
        f.show(QStringLiteral("Observaciones"), lines(40));
    f.printer().failOn(operation, app::kErrPrinter, afterCalls);
    Fixture::printHistory();
    testsupport::RecordingPrinter& printer = f.printer();
    if (printedTexts >= 0)
        QCOMPARE(printer.printed.size(), printedTexts);
    QCOMPARE(printer.jobsKilled, 1);
    QCOMPARE(printer.jobsEnded, 0);
    QVERIFY(!printer.jobOpen);
    QCOMPARE(printer.calls.last(), QStringLiteral("KillDoc"));
    QCOMPARE(f.messages().shown.size(), 1);
    const testsupport::ShownMessage& m = f.messages().shown[0];
    QCOMPARE(m.prompt, QStringLiteral("The History was not printed.\r\nThe printer refused ") + operation);
    QCOMPARE(m.style, 16);

    // The next print goes through.
    printer.failOn(operation, app::kErrPrinter, 1 << 30);
    f.messages().shown.clear();
    Fixture::printHistory();
    QCOMPARE(printer.jobsEnded, 1);
    QVERIFY(f.messages().shown.isEmpty());
}

void TestHistoryPrint::buttonAndMenuPrint()
{
    QVERIFY(openShort());
    f.form->show();
    QVERIFY(QTest::qWaitForWindowExposed(f.form));
    auto* button = f.get<QPushButton>(QStringLiteral("cmdImprimirHistoria"));
    QVERIFY(button && button->isVisible());
    QTest::mouseClick(button, Qt::LeftButton);
    QCOMPARE(f.printer().jobsEnded, 1);

    auto* item = f.get<QAction>(QStringLiteral("ArchivoImprimir"));
    QVERIFY(item);
    item->trigger();
    QCOMPARE(f.printer().jobsEnded, 2);
    QCOMPARE(f.printer().texts().value(1), QStringLiteral("Last Name 1st:"));
}

QTEST_MAIN(TestHistoryPrint)
#include "tst_historyprint.moc"
