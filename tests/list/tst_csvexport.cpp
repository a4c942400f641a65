// File > Export list as CSV...: what a spreadsheet receives, read back by a real CSV
// reader (Python's csv module): the headings, the list's rows in its order, accents,
// quotes, line breaks inside notes, cells that would run as formulas; 100,000 rows;
// Cancel; and targets that cannot be written, where nothing may be lost.

#include "tests/history/EditingFixture.h"

#include "app/Commands.h"
#include "app/Progress.h"
#include "list/CsvExport.h"
#include "list/PatientGrid.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QScopeGuard>
#include <sys/stat.h>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QDialog>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QRadioButton>
#include <QTimer>
#include <QStandardPaths>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>

using editingtest::Fixture;

namespace {

// The heading row of an export of all fields, 23 cells. A cell's place in this list is its column
// in a record read back, which is why the round trip test finds the address at 7, the telephone at
// 9, the company at 12 and the notes at 22.
const QStringList kHeadings = {
    "Index",        "Last Name, 1st", "Last Name, 2nd",  "Name",        "Age",           "Status",
    "Date",         "Address",        "ZIP",             "Telephone",   "City",          "Profession",
    "Company",      "Past history",   "Habits",          "Present history", "Examination", "Other studies",
    "Diagnostic",   "Treatment",      "Evolution",       "Fee",         "Notes"};

// Reads the file as a spreadsheet would, with Python's csv module, and gives back
// whether it began with a byte-order mark, how many records it holds, the widths
// found, and the records asked for (negative: from the end).
const char* kReader = R"(
import csv, json, sys
path = sys.argv[1]
wanted = [int(a) for a in sys.argv[2:]]
with open(path, 'rb') as f:
    bom = f.read(3) == b'\xef\xbb\xbf'
with open(path, newline='', encoding='utf-8-sig') as f:
    records = list(csv.reader(f, dialect='excel', strict=True))
raw = open(path, 'rb').read()
out = {'bom': bom, 'count': len(records), 'widths': sorted({len(r) for r in records}),
       'crlfEnds': raw.endswith(b'\r\n'), 'records': [records[i] for i in wanted]}
json.dump(out, sys.stdout)
)";

// What the Python reader said of one file. When ok is false the other members keep their defaults,
// so a test has to check ok before it takes a record by number. widths holds the distinct record
// widths in rising order: a single entry means that all records have the same number of cells.
struct ReadBack {
    bool ok = false;
    bool bom = false;
    bool crlfEnds = false;
    int count = 0;
    QList<int> widths;
    QList<QStringList> records;
};

// Record 0 is the heading row, so the list's first row is record 1 and -1 is the last row. The
// records come back in the order asked for, not in file order. A number outside the file makes the
// script fail, and so gives ok = false rather than a shorter list.
ReadBack readBack(const QString& path, const QList<int>& wanted = {})
{
    // With -c, Python puts "-c" itself in sys.argv[0], so the path is argv[1] and the record
    // numbers follow from argv[2].
    QStringList arguments = {QStringLiteral("-c"), QString::fromUtf8(kReader), path};
    for (int i : wanted)
        arguments << QString::number(i);
    QProcess python;
    python.start(QStringLiteral("python3"), arguments);
    ReadBack r;
    // Three failures end here: python3 did not start, it ran longer than two minutes, or the
    // script raised. The reader is strict, so badly quoted CSV raises too and is told as a failure
    // instead of being read loosely.
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        qWarning() << "python3 failed:" << python.readAllStandardError();
        return r;
    }
    const QJsonObject o = QJsonDocument::fromJson(python.readAllStandardOutput()).object();
    r.ok = true;
    r.bom = o.value("bom").toBool();
    r.crlfEnds = o.value("crlfEnds").toBool();
    r.count = o.value("count").toInt();
    for (const QJsonValue& w : o.value("widths").toArray())
        r.widths << w.toInt();
    for (const QJsonValue& record : o.value("records").toArray()) {
        QStringList cells;
        for (const QJsonValue& cell : record.toArray())
            cells << cell.toString();
        r.records << cells;
    }
    return r;
}

// A view that the test watches instead of a dialog, pressing Cancel when told.
struct FakeView : app::ProgressView {
    // The count lives in the test, because the view itself is handed over through a unique_ptr and
    // may be gone by the time the test looks at the count.
    int* shown;
    int cancelAfter;
    int values = 0;
    FakeView(int* shownCount, int cancelAfterValues) : shown(shownCount), cancelAfter(cancelAfterValues) {}
    void show(const QString&, int) override { ++*shown; }
    void setValue(int) override { ++values; }
    // A negative cancelAfter never cancels. With 5, the answer turns to true at the fifth setValue
    // and stays true, as a pressed button would.
    bool cancelPressed() override { return cancelAfter >= 0 && values >= cancelAfter; }
};

// Every call to the clock is 100 ms later than the one before: the dialog comes up
// at once, and the window's events are processed at every row.
void useSlowClock()
{
    // Shared, because the clock outlives this function and a copied std::function must go on
    // counting from the same number. The readings are 100, 200, 300 and so on, whatever timer is
    // passed in.
    auto ms = std::make_shared<qint64>(0);
    app::Progress::setElapsed([ms](const QElapsedTimer&) { return *ms += 100; });
}

// The raw bytes, with no decoding. A file that cannot be opened gives the same empty result as an
// empty file, so compare with text that is not empty where the file has to exist.
QByteArray contents(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

} // namespace

class TestCsvExport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void savedFileIsTheOwnersAlone_data();
    void savedFileIsTheOwnersAlone();
    void cleanup();

    void cells_data();
    void cells();
    void roundTripOfTheListAsItStands();
    void hundredThousandRows();
    void cancelLeavesNothing();
    void targetsThatCannotBeWritten_data();
    void targetsThatCannotBeWritten();
    void chosenFileIsReplacedWhole();
    void whichFields_data();
    void whichFields();
    void choiceKeptBetweenExports();
    void cancelWritesNothing_data();
    void cancelWritesNothing();

private:
    // One fixture serves all tests of the class: a test fills it with load() and cleanup() closes
    // it again, after each data row as well.
    Fixture f;
    // Exports to path, answering the question of which fields with keys typed into
    // it, as a user at the keyboard would: "down" and "up" move between the two
    // choices, "enter" takes the one chosen, "esc" cancels; "cancel" clicks Cancel.
    // Returns path; shown_ is the dialog seen and checked_ the choice it offered.
    QString exportTo(const QString& path, const QString& keys = QStringLiteral("down enter"))
    {
        // An export cancelled at the fields question leaves its path unused in the chooser.
        // Clearing first keeps that old path from answering this export's file dialog.
        f.env->fileChooser.answers.clear();
        f.env->fileChooser.answers << path;
        shown_.clear();
        offered_.clear();
        QObject guard; // no answer is left over for a later dialog
        // The command below blocks in the dialog's own event loop, so the answers have to be
        // queued before it starts and are run from inside that loop. The lambda refers to the
        // arguments of this call; with guard as its context, a timer that has not fired by the
        // return is dropped together with guard.
        QTimer::singleShot(0, &guard, [&] {
            // A key may close the dialog and even destroy it while the loop below still runs. The
            // QPointer turns null then, where a plain pointer would dangle.
            QPointer<QDialog> d = qobject_cast<QDialog*>(QApplication::activeModalWidget());
            if (!d || !d->isVisible())
                return;
            shown_ = d->objectName();
            d->activateWindow();
            // Keyboard focus belongs to the active window; before that QApplication::focusWidget()
            // may be null or name a widget of another window.
            if (!QTest::qWaitForWindowActive(d))
                return;
            // Read before the first key is sent, so it names the choice the dialog came up with
            // and not the one the keys lead to.
            offered_ = d->focusWidget() ? d->focusWidget()->objectName() : QString();
            for (const QString& key : keys.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
                if (!d || !d->isVisible())
                    return;
                // Asked again for each key, since Down and Up can carry the focus from one choice
                // to the other. With no focus widget the key goes to the dialog itself.
                QWidget* at = QApplication::focusWidget() ? QApplication::focusWidget() : static_cast<QWidget*>(d.data());
                // The word "cancel" is a mouse click; the others are keys. Any word not listed
                // here, "enter" included, is sent as Return.
                if (key == QLatin1String("cancel"))
                    QTest::mouseClick(d->findChild<QPushButton*>(QStringLiteral("Cancelar")), Qt::LeftButton);
                else
                    QTest::keyClick(at, key == QLatin1String("down")  ? Qt::Key_Down
                                        : key == QLatin1String("up")  ? Qt::Key_Up
                                        : key == QLatin1String("esc") ? Qt::Key_Escape
                                                                      : Qt::Key_Return);
            }
        });
        // Returns when the question, the file dialog and the writing are over, so callers can look
        // at the file and the messages straight away.
        app::runCommand(&app::Commands::exportListAsCsv);
        return path;
    }
    // Stays empty when no visible dialog was found, so comparing it with a name also proves that
    // the question was asked.
    QString shown_;
    QString offered_;
    // The texts of one column as the grid's model gives them, top to bottom. Without the window or
    // its grid the list is empty, which callers notice by its size.
    QStringList gridColumn(int column) const
    {
        auto* window = app::Forms::get<list::PatientListWindow>(app::FormId::PatientList);
        auto* grid = window ? window->findChild<list::PatientGrid*>() : nullptr;
        QStringList texts;
        if (!grid)
            return texts;
        for (int row = 0; row < grid->model()->rowCount(); ++row)
            texts << grid->model()->index(row, column).data().toString();
        return texts;
    }
};

void TestCsvExport::initTestCase()
{
    Fixture::registerForms();
    // A failure in initTestCase makes Qt Test skip the whole class, so a machine without Python
    // gives one clear message instead of a failure per test.
    QVERIFY2(!QStandardPaths::findExecutable(QStringLiteral("python3")).isEmpty(), "python3 reads the files back");
}

void TestCsvExport::cleanup()
{
    // Runs after failed tests too. The factory set by the cancel test refers to a local variable
    // of that test, so it must not stay in place once the test has returned; the slow clock would
    // likewise change the exports that follow.
    app::Progress::setViewFactory({});
    app::Progress::setElapsed({});
    f.close();
}

// The apostrophe and the quotes are two separate steps. A leading =, +, -, @, tab, carriage return
// or line feed gets an apostrophe in front; then a comma, semicolon, quote or line break puts the
// cell in quotes, with inner quotes doubled. So =1+2 becomes '=1+2 without quotes, while
// =HYPERLINK("x","y") needs both.
void TestCsvExport::cells_data()
{
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("cell");
    QTest::newRow("plain") << "Romero" << "Romero";
    QTest::newRow("accents") << "Peñaranda Núñez" << "Peñaranda Núñez";
    QTest::newRow("empty") << "" << "";
    QTest::newRow("comma") << "Romero, Inés" << "\"Romero, Inés\"";
    QTest::newRow("quotes") << "the \"good\" knee" << "\"the \"\"good\"\" knee\"";
    QTest::newRow("line break") << "first\r\nsecond" << "\"first\r\nsecond\"";
    QTest::newRow("lone line feed") << "a\nb" << "\"a\nb\"";
    QTest::newRow("formula =") << "=1+2" << "'=1+2";
    QTest::newRow("formula +") << "+34 600 000 000" << "'+34 600 000 000";
    QTest::newRow("formula -") << "-5" << "'-5";
    QTest::newRow("formula @") << "@SUM(A1)" << "'@SUM(A1)";
    QTest::newRow("formula tab") << "\tx" << "'\tx";
    QTest::newRow("formula and comma") << "=HYPERLINK(\"x\",\"y\")" << "\"'=HYPERLINK(\"\"x\"\",\"\"y\"\")\"";
    // The signs count at the start of a cell or of a part after a semicolon; elsewhere they are
    // ordinary text.
    QTest::newRow("sign inside") << "a=b-c" << "a=b-c";
    QTest::newRow("leading space kept") << " x" << " x";
    QTest::newRow("semicolon") << "Calle Mayor 1; 2º" << "\"Calle Mayor 1; 2º\"";
    // The text after a semicolon is treated as if it began a cell of its own. In the row below,
    // =a;b;@c;-d has four parts: the first, third and fourth get an apostrophe, b does not, and
    // one pair of quotes goes round the whole.
    QTest::newRow("formula after semicolon") << "Calle Mayor 1;=HYPERLINK(\"x\")"
                                             << "\"Calle Mayor 1;'=HYPERLINK(\"\"x\"\")\"";
    QTest::newRow("each part guarded") << "=a;b;@c;-d" << "\"'=a;b;'@c;'-d\"";
    // The carriage return causes both changes: as first character it brings the apostrophe, as a
    // line break it brings the quotes. The = behind it gets no apostrophe of its own.
    QTest::newRow("leading carriage return") << "\r=1+2" << "\"'\r=1+2\"";
    QTest::newRow("leading line feed") << "\n=1+2" << "\"'\n=1+2\"";
    // The length is given because fromUtf8 would otherwise stop at the NUL and the value would be
    // just "Ro".
    QTest::newRow("NUL dropped") << QString::fromUtf8("Ro\0mero", 7) << "Romero";
    // The NUL has to go before the first character is judged. Judged the other way round, the cell
    // would seem to start harmlessly and =1 would come out without its apostrophe.
    QTest::newRow("NUL before a formula") << QString::fromUtf8("\0=1", 3) << "'=1";
}

void TestCsvExport::cells()
{
    QFETCH(QString, value);
    QFETCH(QString, cell);
    QCOMPARE(list::csvCell(value), cell);
}

void TestCsvExport::roundTripOfTheListAsItStands()
{
    const QString notes = QStringLiteral("Controls every 6 months.\r\nSays: \"no pain\", none at all.\r\n\r\nEnd");
    // The callback changes the stored histories by the path of the database. History 13 gets a
    // value for each difficulty: line breaks and quotes, a leading +, a leading = and a null;
    // history 10 gets a comma.
    QVERIFY(f.load(30, [&](const QString& db) {
        return testsupport::setStored(db, 13, "Apellido1", QStringLiteral("Romero")) &&
               testsupport::setStored(db, 13, "Apellido2", QStringLiteral("Herrero")) &&
               testsupport::setStored(db, 13, "Nombre", QStringLiteral("Inés")) &&
               testsupport::setStored(db, 13, "Observaciones", notes) &&
               testsupport::setStored(db, 13, "Teléfono", QStringLiteral("+34 611 222 333")) &&
               testsupport::setStored(db, 13, "Dirección", QStringLiteral("=cmd|' /C calc'!A0")) &&
               testsupport::setStored(db, 13, "Compañía", std::nullopt) &&
               testsupport::setStored(db, 10, "Población", QStringLiteral("A Coruña, Galicia"));
    }));
    // The list as the user left it: filtered and in an order of its own.
    store::DataSource& list = Fixture::source2();
    // Of the indexes 1 to 30, those beginning with 1 are 1 and 10 to 19. The falling order by
    // surname gives the export an order it could not get right by writing the rows as stored.
    list.setRecordSource(
        QStringLiteral("SELECT * FROM CONSULTA WHERE [Índice] Like '1*' ORDER BY CONSULTA.Apellido1 DESC;"));
    list.refresh();
    // With 11 rows this is position 9, the last but one. An export that walked the list's own
    // cursor and left it at either end would be noticed.
    const int position = list.rowSet().count() - 2;
    list.rowSet().setPosition(position);
    const QStringList shownIndexes = gridColumn(0);
    QCOMPARE(shownIndexes.size(), 11); // 1 and 10 to 19

    const QString path = exportTo(f.env->path(QStringLiteral("list.csv")));
    QCOMPARE(f.prompts(), QStringList());
    QCOMPARE(list.rowSet().position(), position); // the list stays where it was

    QList<int> wanted = {0};
    for (int i = 1; i <= 11; ++i)
        wanted << i;
    const ReadBack r = readBack(path, wanted);
    QVERIFY(r.ok);
    QVERIFY(r.bom);
    QVERIFY(r.crlfEnds);
    // The 11 rows and the heading row. Line breaks inside the notes must not add records.
    QCOMPARE(r.count, 12);
    QCOMPARE(r.widths, QList<int>{23});
    QCOMPARE(r.records[0], kHeadings);
    QStringList indexes;
    for (int i = 1; i <= 11; ++i)
        indexes << r.records[i][0];
    QCOMPARE(indexes, shownIndexes);

    // The row in the grid plus one, because record 0 holds the headings.
    const QStringList& ines = r.records[1 + int(shownIndexes.indexOf(QStringLiteral("13")))];
    QCOMPARE(ines[1], QStringLiteral("Romero"));
    QCOMPARE(ines[2], QStringLiteral("Herrero"));
    QCOMPARE(ines[3], QStringLiteral("Inés"));
    QCOMPARE(ines[22], notes); // line breaks and quotes kept inside the cell
    QCOMPARE(ines[9], QStringLiteral("'+34 611 222 333"));
    QCOMPARE(ines[7], QStringLiteral("'=cmd|' /C calc'!A0"));
    // The company was stored as null and reads back as an empty cell, not as a word for null.
    QCOMPARE(ines[12], QString());
    QCOMPARE(r.records[1 + int(shownIndexes.indexOf(QStringLiteral("10")))][10], QStringLiteral("A Coruña, Galicia"));
}

void TestCsvExport::hundredThousandRows()
{
    QVERIFY(f.load(100000, {}, 120));
    // Taken from the list before the export, so the file is compared with what the list held and
    // not with a fixed guess about its order.
    const QStringList firstAndLast = {Fixture::source2().rowSet().valueAt(0, 0).text(),
                                      Fixture::source2().rowSet().valueAt(99999, 0).text()};
    QElapsedTimer took;
    took.start();
    const QString path = exportTo(f.env->path(QStringLiteral("all.csv")));
    qInfo("100,000 rows exported in %lld ms, %lld bytes", took.elapsed(), QFileInfo(path).size());
    QCOMPARE(f.prompts(), QStringList());
    // Record 1 is the first row under the headings and -1 the last, which shows that neither end
    // was cut off without sending 100,000 records back as JSON.
    const ReadBack r = readBack(path, {1, -1});
    QVERIFY(r.ok);
    QCOMPARE(r.count, 100001);
    QCOMPARE(r.widths, QList<int>{23});
    QCOMPARE((QStringList{r.records[0][0], r.records[1][0]}), firstAndLast);
}

void TestCsvExport::cancelLeavesNothing()
{
    QVERIFY(f.load(40));
    const QString path = f.env->path(QStringLiteral("list.csv"));
    // An older export already stands at the path, so the cancel has to keep its bytes as well as
    // leave no new file.
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("kept as it was\r\n");
    old.close();
    const QStringList before = f.env->fileNames();

    int shown = 0;
    // Cancel is pressed at the fifth progress value, well before the end of 40 rows, so the export
    // is stopped with part of its work done.
    app::Progress::setViewFactory([&shown] { return std::make_unique<FakeView>(&shown, 5); });
    useSlowClock();
    exportTo(path);
    // Without this check the test could pass with no progress view ever shown, and so with nothing
    // cancelled.
    QCOMPARE(shown, 1);
    QCOMPARE(f.prompts(), QStringList()); // the user cancelled: nothing more to say
    QCOMPARE(f.env->fileNames(), before);  // no partial file beside it
    QCOMPARE(contents(path), QByteArray("kept as it was\r\n"));
}

void TestCsvExport::targetsThatCannotBeWritten_data()
{
    QTest::addColumn<QString>("target"); // in the test's folder
    QTest::addColumn<bool>("fullDisk");
    QTest::addColumn<QString>("said");
    QTest::newRow("folder missing") << "no such folder/list.csv" << false << "does not exist";
    // Datos.dat exists but is a file, so a path that goes through it has no folder to write in and
    // is told in the same words as a missing one.
    QTest::newRow("a file, not a folder") << "Datos.dat/list.csv" << false << "does not exist";
    QTest::newRow("disk full") << "list.csv" << true << "could not be written";
}

void TestCsvExport::targetsThatCannotBeWritten()
{
    QFETCH(QString, target);
    QFETCH(bool, fullDisk);
    QFETCH(QString, said);
    QVERIFY(f.load(400, {}, 2000));
    const QString path = f.env->path(target);
    const QByteArray old = "kept as it was\r\n";
    // The block closes the file and flushes it before the names are listed and before the limit is
    // set.
    if (fullDisk) {
        QFile kept(path);
        QVERIFY(kept.open(QIODevice::WriteOnly));
        kept.write(old);
    }
    const QStringList before = f.env->fileNames();

    // A full disk, for this process: no file may grow past 64 KB.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    if (fullDisk) {
        // By default SIGXFSZ ends the process at the first write past the limit. Ignored, it lets
        // that write fail with an error, which the export can report as it would a full disk.
        std::signal(SIGXFSZ, SIG_IGN);
        // Just the soft limit is lowered. The hard one stays as it was, so the process may raise
        // the soft limit again afterwards without special rights.
        rlimit small = saved;
        small.rlim_cur = 64 * 1024;
        QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    }
    exportTo(path);
    // Put back before the checks: a failed QCOMPARE returns at once, and the limit would then hold
    // for the tests that follow.
    if (fullDisk)
        ::setrlimit(RLIMIT_FSIZE, &saved);

    QCOMPARE(f.prompts().size(), 1);
    QVERIFY2(f.prompts()[0].startsWith(QStringLiteral("The list was not exported.\r\n")), qPrintable(f.prompts()[0]));
    QVERIFY2(f.prompts()[0].contains(said), qPrintable(f.prompts()[0]));
    QCOMPARE(f.env->messages.shown[0].style, app::kStyleCritical);
    // Equal names mean that no partial or temporary file was left in the folder, the full disk
    // included.
    QCOMPARE(f.env->fileNames(), before);
    if (fullDisk)
        QCOMPARE(contents(path), old);
}

void TestCsvExport::chosenFileIsReplacedWhole()
{
    // The save dialog has asked before replacing; the scripted chooser stands for the
    // user who said yes.
    QVERIFY(f.load(5));
    const QString path = f.env->path(QStringLiteral("list.csv"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    // Much longer than the CSV of five rows, so writing over the start without cutting the rest
    // would leave a long tail of x.
    old.write(QByteArray(100000, 'x'));
    old.close();
    exportTo(path, QStringLiteral("enter"));
    QCOMPARE(f.env->fileChooser.asked.size(), 1);
    QCOMPARE(f.env->fileChooser.asked[0].title, QStringLiteral("Export list as CSV"));
    QCOMPARE(QFileInfo(f.env->fileChooser.asked[0].suggestedPath).fileName(), QStringLiteral("Patient list.csv"));
    QCOMPARE(f.env->fileChooser.asked[0].filter, QStringLiteral("CSV files (*.csv)"));
    const ReadBack r = readBack(path);
    QVERIFY(r.ok);
    QCOMPARE(r.count, 6);
    // Looks for a run of 51 x, which the old file is full of.
    QVERIFY(!contents(path).contains('x' + QByteArray(50, 'x')));
}

// ---------------------------------------------------------------- which fields

namespace {

// History 13 as the test stores it; Diagnóstico and Evolución are clinical data.
bool knownHistory(const QString& db)
{
    // The chain stops at the first value that cannot be stored and the callback then returns
    // false.
    return testsupport::setStored(db, 13, "Apellido1", QStringLiteral("Romero")) &&
           testsupport::setStored(db, 13, "Apellido2", QStringLiteral("Herrero")) &&
           testsupport::setStored(db, 13, "Nombre", QStringLiteral("Inés")) &&
           testsupport::setStored(db, 13, "Dirección", QStringLiteral("Calle Mayor 5")) &&
           testsupport::setStored(db, 13, "CP", QStringLiteral("28013")) &&
           testsupport::setStored(db, 13, "Población", QStringLiteral("Madrid")) &&
           testsupport::setStored(db, 13, "Teléfono", QStringLiteral("611 222 333")) &&
           testsupport::setStored(db, 13, "Edad", QStringLiteral("47")) &&
           testsupport::setStored(db, 13, "Diagnóstico", QStringLiteral("Major depressive episode")) &&
           testsupport::setStored(db, 13, "Evolución", QStringLiteral("Sertraline raised to 100 mg"));
}

// A selection from kHeadings in the same order; the columns close up, so ZIP is column 5 here and
// column 8 among all fields.
const QStringList kContactHeadings = {"Index", "Last Name, 1st", "Last Name, 2nd", "Name",
                                      "Address", "ZIP", "Telephone", "City"};

} // namespace

void TestCsvExport::whichFields_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QStringList>("header");
    QTest::addColumn<QStringList>("known"); // "heading=value" of history 13
    QTest::addColumn<bool>("clinical");     // whether its clinical notes are in the file

    const QStringList contact = {"Index=13", "Last Name, 1st=Romero", "Last Name, 2nd=Herrero", "Name=Inés",
                                 "Address=Calle Mayor 5", "ZIP=28013", "Telephone=611 222 333", "City=Madrid"};
    QTest::newRow("contact fields, the default: Enter") << "enter" << kContactHeadings << contact << false;
    QTest::newRow("contact fields: Down, Up, Enter") << "down up enter" << kContactHeadings << contact << false;
    // The one row where clinical is true: it adds the age and both clinical texts to the eight
    // contact values.
    QTest::newRow("all 23 fields: Down, Enter")
        << "down enter" << kHeadings
        << (QStringList(contact) << "Age=47" << "Diagnostic=Major depressive episode"
                                 << "Evolution=Sertraline raised to 100 mg")
        << true;
}

void TestCsvExport::whichFields()
{
    QFETCH(QString, keys);
    QFETCH(QStringList, header);
    QFETCH(QStringList, known);
    QFETCH(bool, clinical);

    QVERIFY(f.load(20, knownHistory));
    const int position = 5;
    Fixture::source2().rowSet().setPosition(position);
    const QString path = exportTo(f.env->path(QStringLiteral("mailing.csv")), keys);
    QCOMPARE(shown_, QStringLiteral("ExportarCSV"));
    // Earlier tests of this class take all fields, so this also asks that their choice does not
    // carry over into a newly loaded fixture.
    QCOMPARE(offered_, QStringLiteral("CamposContacto")); // the first showing offers the contact fields
    QCOMPARE(f.prompts(), QStringList());
    QCOMPARE(Fixture::source2().rowSet().position(), position);

    QList<int> all;
    for (int i = 0; i <= 20; ++i)
        all << i;
    const ReadBack r = readBack(path, all);
    QVERIFY(r.ok);
    QCOMPARE(r.count, 21);
    QCOMPARE(r.widths, QList<int>{int(header.size())});
    QCOMPARE(r.records[0], header);
    // Searched by index, so the test does not depend on the list's order. The heading row is
    // skipped, and value(0) gives an empty text for a record without cells where [0] would fail.
    const auto ines = std::find_if(r.records.begin() + 1, r.records.end(),
                                   [](const QStringList& record) { return record.value(0) == QStringLiteral("13"); });
    QVERIFY(ines != r.records.end());
    const QStringList& row = *ines;
    for (const QString& pair : known) {
        // "ZIP=28013" gives the heading ZIP and, two lines down, the value 28013; that second
        // section runs to the end, so a value could itself contain =. A heading missing from the
        // file has index -1, for which value() returns an empty text, and the comparison fails.
        const QString heading = pair.section(QLatin1Char('='), 0, 0);
        QCOMPARE(row.value(header.indexOf(heading)), pair.section(QLatin1Char('='), 1));
    }
    // The whole file is searched, not a column, so a clinical text that landed under a wrong
    // heading is found too.
    const QByteArray bytes = contents(path);
    QCOMPARE(bytes.contains("Major depressive episode"), clinical);
    QCOMPARE(bytes.contains("Sertraline"), clinical);
}

void TestCsvExport::choiceKeptBetweenExports()
{
    QVERIFY(f.load(10));
    const QString path = f.env->path(QStringLiteral("list.csv"));
    // Gives -1 for a file that could not be read, which matches neither 23 nor 8. The lambda reads
    // the file anew at each call.
    const auto width = [&] {
        const ReadBack r = readBack(path);
        return r.ok ? r.widths.value(0) : -1;
    };
    exportTo(path, QStringLiteral("down enter"));
    QCOMPARE(width(), 23);
    // Offered again as it was last taken.
    exportTo(path, QStringLiteral("enter"));
    QCOMPARE(offered_, QStringLiteral("CamposTodos"));
    QCOMPARE(width(), 23);
    // A choice changed and then cancelled is not kept.
    QVERIFY(QFile::remove(path));
    // The file was removed just before, so its absence afterwards shows that the cancelled export
    // wrote nothing, and the next export must still offer all fields.
    exportTo(path, QStringLiteral("up esc"));
    QVERIFY(!QFile::exists(path));
    exportTo(path, QStringLiteral("enter"));
    QCOMPARE(offered_, QStringLiteral("CamposTodos"));
    QCOMPARE(width(), 23);
    // From here the kept choice goes the other way: taking the contact fields gives 8 columns, and
    // the next showing offers them again.
    exportTo(path, QStringLiteral("up enter"));
    QCOMPARE(width(), 8);
    exportTo(path, QStringLiteral("enter"));
    QCOMPARE(offered_, QStringLiteral("CamposContacto"));
    QCOMPARE(width(), 8);
    QCOMPARE(f.prompts(), QStringList());
}

void TestCsvExport::cancelWritesNothing_data()
{
    QTest::addColumn<QString>("keys");
    QTest::newRow("Esc") << "esc";
    QTest::newRow("Esc after a choice") << "down esc";
    QTest::newRow("Cancel") << "cancel";
}

void TestCsvExport::cancelWritesNothing()
{
    QFETCH(QString, keys);
    QVERIFY(f.load(10));
    const QStringList before = f.env->fileNames();
    exportTo(f.env->path(QStringLiteral("list.csv")), keys);
    QCOMPARE(shown_, QStringLiteral("ExportarCSV"));
    // The fields are asked for first and the file second, so a cancel at the first question must
    // end the command before the chooser is reached.
    QVERIFY(f.env->fileChooser.asked.isEmpty()); // no file is even offered
    QCOMPARE(f.env->fileNames(), before);
    QCOMPARE(f.prompts(), QStringList());
}

// The names and notes of patients go to the owner alone, whatever the umask or the
// file the user chose to replace allowed.
void TestCsvExport::savedFileIsTheOwnersAlone_data()
{
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("existing"); // the bits of a file it replaces; -1 for none
    // Twelve rows. Umask 077 alone would already give a new file 0600; under 0 a plainly created
    // file would be open to all, and 0644 or 0660 would stay if the replaced file's bits were
    // kept.
    for (const int umask : {022, 002, 077, 0})
        for (const int existing : {-1, 0644, 0660})
            QTest::addRow("umask %03o, %s", umask,
                          existing < 0 ? "a new file" : qPrintable(QString::number(existing, 8).prepend(QLatin1String("replacing 0"))))
                << umask << existing;
}

void TestCsvExport::savedFileIsTheOwnersAlone()
{
    QFETCH(int, umask);
    QFETCH(int, existing);
    const mode_t before = ::umask(mode_t(umask));
    // The umask belongs to the whole process, and a failed check returns from the middle of the
    // test. The guard restores it on each of those ways out.
    const auto putBack = qScopeGuard([before] { ::umask(before); });
    QVERIFY(f.load(5));
    const QString path = f.env->path(QStringLiteral("list.csv"));
    if (existing >= 0) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();
        // Set with chmod because the umask trims the bits a file is created with but not those
        // given to it afterwards, so 0660 is really 0660 even under 077.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(existing)), 0);
    }
    exportTo(path, QStringLiteral("enter"));
    // Five histories and the headings. A file that could not be read would give a count of 0, so
    // ok needs no check of its own here.
    QCOMPARE(readBack(path).count, 6);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask removes the file type and keeps the permission bits along with setuid, setgid and
    // sticky, none of which may be set either.
    QCOMPARE(int(st.st_mode & 07777), 0600);
}

QTEST_MAIN(TestCsvExport)
#include "tst_csvexport.moc"
