// File > Save History as PDF... and File > Save list as PDF...: the pages the
// printouts make, read back with poppler's pdftotext and compared with what the
// same command draws on the recording printer; the file's title and author; no
// printer needed; and Cancel of every long job (printouts and PDFs): the printer's
// job killed, no file left.

#include "PrintFixture.h"

#include "app/Progress.h"
#include "app/SaveFile.h"
#include "store/core/Database.h"

#include <QBuffer>

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <sys/stat.h>
#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QStandardPaths>

#include <algorithm>
#include <csignal>
#include <sys/resource.h>

using printtest::Fixture;

namespace {

// Gives the program's standard output. A program that can't start, runs past 120 seconds or exits
// with another code than 0 gives "(name failed: its error output)" instead, so the comparison in
// the calling test fails with the reason in its message.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitCode() != 0)
        return QStringLiteral("(%1 failed: %2)").arg(program, QString::fromLocal8Bit(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Takes one field from pdfinfo's "Key:   value" lines: "Pages:          2" asked for "Pages" gives
// "2". The colon belongs to the match, so a key never matches a longer one. The result is empty
// when no line has the key.
QString info(const QString& pdf, const QString& key)
{
    for (const QString& line : run(QStringLiteral("pdfinfo"), {pdf}).split(QLatin1Char('\n')))
        if (line.startsWith(key + QLatin1Char(':')))
            return line.mid(key.size() + 1).trimmed();
    return QString();
}

// What poppler complains of while reading the file (a cross-reference that points
// to the wrong place is repaired silently, but reported here).
QString complaints(const QString& pdf)
{
    // The text wanted here is what pdfinfo writes to its error output, which run() drops when the
    // exit code is 0; hence a process of its own.
    QProcess process;
    process.start(QStringLiteral("pdfinfo"), {pdf});
    process.waitForFinished(60000);
    return QString::fromLocal8Bit(process.readAllStandardError()).trimmed();
}

// The last cross-reference section is where the file says it is, and its one entry
// points at the object it names: the document information added after Qt wrote the file.
bool lastUpdateIsWellFormed(const QString& pdf)
{
    // Follows the chain a reader follows: the offset after "startxref" leads to the
    // cross-reference section, and the entry there leads to the object. An offset that is wrong by
    // a byte at either step gives false.
    QFile file(pdf);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = file.readAll();
    static const QRegularExpression tail(QStringLiteral("startxref\\s+(\\d+)\\s+%%EOF\\s*$"));
    // The trailer's end is short, so the last 64 bytes are enough. Latin-1 turns each byte into
    // one character, and so a binary file passes through the match without decoding errors.
    const QRegularExpressionMatch m = tail.match(QString::fromLatin1(bytes.right(64)));
    if (!m.hasMatch())
        return false;
    // The offset counts from the start of the file, and so serves directly as an index into bytes.
    const qsizetype xref = m.captured(1).toLongLong();
    // The section must start with one entry in use: the first number is the object's, the ten
    // digits its byte offset. "xref 12 1 0000034567 00000 n" demands that byte 34567 starts "12 0
    // obj".
    static const QRegularExpression section(QStringLiteral("^xref\\s+(\\d+) 1\\s+(\\d{10}) 00000 n"));
    const QRegularExpressionMatch s = section.match(QString::fromLatin1(bytes.mid(xref, 64)));
    return s.hasMatch() && bytes.mid(s.captured(2).toLongLong()).startsWith((s.captured(1) + QStringLiteral(" 0 obj")).toLatin1());
}

// A word as pdftotext found it. x and y are the left and top edges of its box, with y growing down
// the page; pages count from 1.
struct Word {
    QString text;
    double x; // points from the page's corner
    double y;
    int page;
};

QList<Word> wordsOf(const QString& pdf)
{
    // With -bbox pdftotext writes a tag for each page and one for each word. The page tags carry
    // no number that is read here: the page is counted as they go by.
    const QString html = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    static const QRegularExpression wordTag(
        QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"[0-9.]+\">([^<]*)</word>"));
    QList<Word> words;
    int page = 0;
    for (const QString& line : html.split(QLatin1Char('\n'))) {
        if (line.contains(QStringLiteral("<page ")))
            ++page;
        const QRegularExpressionMatch m = wordTag.match(line);
        if (m.hasMatch()) {
            QString text = m.captured(3);
            text.replace(QStringLiteral("&quot;"), QStringLiteral("\"")).replace(QStringLiteral("&lt;"), QStringLiteral("<"));
            // The ampersand is decoded last. A PDF that shows the text "&lt;" comes out as
            // "&amp;lt;" and must end as "&lt;"; decoding the ampersand first would make it "<".
            text.replace(QStringLiteral("&gt;"), QStringLiteral(">")).replace(QStringLiteral("&amp;"), QStringLiteral("&"));
            words << Word{text, m.captured(1).toDouble(), m.captured(2).toDouble(), page};
        }
    }
    return words;
}

// "page:word" for every word, sorted: what is on each page, wherever it stands.
QStringList pageWords(const QList<Word>& words)
{
    // Repeated words stay in the list, so a word drawn twice has to be found twice. Sorting takes
    // out the difference between the drawing order and pdftotext's reading order.
    QStringList out;
    for (const Word& w : words)
        out << QStringLiteral("%1:%2").arg(w.page).arg(w.text);
    out.sort();
    return out;
}

// The recording printer's side of the comparison, in the same "page:word" form. A drawn text can
// hold several words where pdftotext reports them one by one, so "Romero Herrero" on page 1
// becomes "1:Romero" and "1:Herrero".
QStringList pageWords(const QList<testsupport::PrintedText>& printed)
{
    QStringList out;
    // The recorder can hold several printouts; the one compared is the job of the last text drawn.
    // An empty record gives an empty list.
    const int job = printed.isEmpty() ? 0 : printed.last().job;
    for (const testsupport::PrintedText& p : printed)
        if (p.job == job)
            for (const QString& word : p.text.split(QRegularExpression(QStringLiteral("\\s+")), Qt::SkipEmptyParts))
                out << QStringLiteral("%1:%2").arg(p.page).arg(word);
    out.sort();
    return out;
}

// A progress window that presses Cancel by itself: cancelPressed() turns true once setValue() has
// been called cancelAfter times, and stays true.
struct FakeView : app::ProgressView {
    // Points at the test's own counter, because the view is handed over to Progress and the test
    // has no hold on it afterwards. The counter must outlive the view.
    int* shown;
    int cancelAfter;
    int values = 0;
    FakeView(int* shownCount, int cancelAfterValues) : shown(shownCount), cancelAfter(cancelAfterValues) {}
    void show(const QString&, int) override { ++*shown; }
    void setValue(int) override { ++values; }
    bool cancelPressed() override { return values >= cancelAfter; }
};

// How far a word's box may lie from the place given to the printer, in points. The printer's units
// are divided by 20 before comparing, so 2.5 points are 50 of those.
constexpr double kTolerancePoints = 2.5;

} // namespace

// Qt Test runs initTestCase once before the tests, and cleanup after each test and each data row,
// failed ones too. The tests share the fixture f, so each one loads or opens its own store first.
class TestPdfExport : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void savedFileIsTheOwnersAlone_data();
    void savedFileIsTheOwnersAlone();
    void cleanup();

    void historyAsPdfIsThePrintout();
    void listAsPdfIsThePrintout();
    void listAsPdfLeavesTheListWhereItWas();
    void continuedBoxesInThePdf();
    void cancelAbandonsEveryLongJob_data();
    void cancelAbandonsEveryLongJob();
    void folderThatCannotBeWritten();
    void historyPdfOfferedWherePrintIs();
    void fullDiskKeepsTheOlderFile();
    void changeRecordAsPdf();
    void documentsEndTheHistory();

private:
    Fixture f;
};

void TestPdfExport::initTestCase()
{
    // Needed once, before the first test opens a form. If a check in initTestCase fails, Qt Test
    // skips the tests instead of letting each fail on a missing tool.
    Fixture::registerForms();
    for (const char* tool : {"pdftotext", "pdfinfo"})
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                 "poppler-utils is needed (scripts/install-deps.sh)");
}

void TestPdfExport::cleanup()
{
    // The factory and the clock are set through static calls and outlast the test that set them.
    // The factory of the cancel test refers to a local variable of that test, so it must be gone
    // before another job runs; a failed check returns early, which is why this is done here.
    app::Progress::setViewFactory({});
    app::Progress::setElapsed({});
    f.close();
}

void TestPdfExport::historyAsPdfIsThePrintout()
{
    // Names with accents and an inner space go into the suggested file name and the title as well
    // as onto the page, so one history tests the three.
    QVERIFY(f.load(20, [](const QString& db) {
        return testsupport::setStored(db, 13, "Apellido1", QStringLiteral("Romero")) &&
               testsupport::setStored(db, 13, "Apellido2", QStringLiteral("Herrero")) &&
               testsupport::setStored(db, 13, "Nombre", QStringLiteral("Inés"));
    }));
    // Positions count from 0: row 12 is History 13, the one given the name above.
    f.goTo(12);
    QStringList notes;
    // Sixty numbered lines are more than the first page holds, so the comparison covers a page
    // break; the check for two pages further down keeps this true.
    for (int i = 1; i <= 60; ++i)
        notes << QStringLiteral("señal%1").arg(i);
    f.show(QStringLiteral("Observaciones"), notes.join(QStringLiteral("\r\n")));

    // The printout comes first, because the printer is taken away before the PDF is made. What it
    // drew is copied to stand as the model.
    Fixture::printHistory();
    const QList<testsupport::PrintedText> drawn = f.printer().printed;
    QVERIFY(!drawn.isEmpty());

    // Saved on a system with no printer at all.
    f.printer().installed = false;
    // The printout has already made calls to the printer, so the PDF is held to leave this count
    // unchanged, not to a count of 0.
    const int callsBefore = int(f.printer().calls.size());
    const QString pdf = f.env->path(QStringLiteral("copy.pdf"));
    // The file dialog is answered from this queue, so the path has to be in it before the command
    // runs.
    f.env->fileChooser.answers << pdf;
    app::runCommand(&app::Commands::saveHistoryAsPdf);
    QVERIFY2(f.prompts().isEmpty(), qPrintable(f.prompts().join(QLatin1Char('|'))));
    QCOMPARE(f.env->fileChooser.asked.size(), 1);
    QCOMPARE(f.env->fileChooser.asked[0].title, QStringLiteral("Save History as PDF"));
    QCOMPARE(f.env->fileChooser.asked[0].suggestedPath,
             QDir(app::defaultSaveFolder()).filePath(QStringLiteral("History 13 - Romero Herrero, Inés.pdf")));
    QCOMPARE(f.env->fileChooser.asked[0].filter, QStringLiteral("PDF files (*.pdf)"));
    QCOMPARE(f.printer().calls.size(), callsBefore); // the PDF has a printer of its own

    QCOMPARE(complaints(pdf), QString());
    QVERIFY(lastUpdateIsWellFormed(pdf));
    QCOMPARE(info(pdf, QStringLiteral("Title")), QStringLiteral("History 13 - Romero Herrero, Inés"));
    QVERIFY(!info(pdf, QStringLiteral("Author")).isEmpty());
    // The page of the last text drawn serves as the printout's page count.
    QCOMPARE(info(pdf, QStringLiteral("Pages")).toInt(), drawn.last().page);
    QVERIFY(drawn.last().page >= 2);

    const QList<Word> words = wordsOf(pdf);
    QCOMPARE(pageWords(words), pageWords(drawn));
    // The labels and short values stand where the printer was told to put them.
    for (const testsupport::PrintedText& p : drawn) {
        // pdftotext gives a box to each word, and only the first word of a text starts at the
        // text's own x.
        const QString first = p.text.section(QLatin1Char(' '), 0, 0, QString::SectionSkipEmpty);
        // Places are compared for the top of page 1 alone: 4080 is 204 points down. Texts below
        // that, or on later pages, are compared by page and word only.
        if (first.isEmpty() || p.y > 4080 || p.page != 1)
            continue;
        const auto at = std::find_if(words.begin(), words.end(), [&](const Word& w) {
            // A text drawn at x 1440 is expected at 72 points and passes between 69.5 and 74.5.
            // The same word can stand in several places, so the search goes on until both
            // coordinates fit.
            return w.page == 1 && w.text == first && qAbs(w.x - p.x / 20) < kTolerancePoints &&
                   qAbs(w.y - p.y / 20) < kTolerancePoints;
        });
        QVERIFY2(at != words.end(), qPrintable(QStringLiteral("%1 at %2, %3").arg(first).arg(p.x).arg(p.y)));
    }
}

void TestPdfExport::listAsPdfIsThePrintout()
{
    // 150 rows fill at least three pages, which is checked below. Row 7 gets accented letters to
    // show that they can be read back as text.
    QVERIFY(f.load(150, [](const QString& db) {
        return testsupport::setStored(db, 7, "Apellido1", QStringLiteral("Núñez")) &&
               testsupport::setStored(db, 7, "Nombre", QStringLiteral("José María"));
    }));
    Fixture::printList();
    const QList<testsupport::PrintedText> drawn = f.printer().printed;

    f.printer().installed = false;
    const QString pdf = f.env->path(QStringLiteral("list.pdf"));
    {
        QFile old(pdf); // the user agreed to replace it in the save dialog
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older file");
    }
    f.env->fileChooser.answers << pdf;
    app::runCommand(&app::Commands::saveListAsPdf);
    QVERIFY2(f.prompts().isEmpty(), qPrintable(f.prompts().join(QLatin1Char('|'))));
    QCOMPARE(QFileInfo(f.env->fileChooser.asked[0].suggestedPath).fileName(), QStringLiteral("Patient list.pdf"));
    QCOMPARE(complaints(pdf), QString());
    QVERIFY(lastUpdateIsWellFormed(pdf));
    QCOMPARE(info(pdf, QStringLiteral("Title")), QStringLiteral("Patient list"));
    QVERIFY(!info(pdf, QStringLiteral("Author")).isEmpty());
    QCOMPARE(info(pdf, QStringLiteral("Pages")).toInt(), drawn.last().page);
    QVERIFY(drawn.last().page >= 3);
    const QStringList words = pageWords(wordsOf(pdf));
    QCOMPARE(words, pageWords(drawn));
    QVERIFY(words.contains(QStringLiteral("1:Núñez")));
    // The filter keeps names that contain ".pdf" anywhere, so a working file named after the
    // target, with something added, would be caught too.
    QStringList files = f.env->fileNames();
    QCOMPARE(files.filter(QStringLiteral(".pdf")), QStringList{QStringLiteral("list.pdf")}); // nothing left beside it
}

void TestPdfExport::listAsPdfLeavesTheListWhereItWas()
{
    QVERIFY(f.load(30));
    // The form and the list stand on different rows, 4 and 7, so that a move of either one, or a
    // mix-up of the two, changes something checked below.
    f.goTo(4);
    const QString shownName = app::boundText(f.get(QStringLiteral("Apellido1")));
    const QString formCaption = f.caption();
    store::DataSource& list = Fixture::source2();
    // Counted from 0, so the caption says 8.
    const int position = 7;
    list.rowSet().setPosition(position);
    const QString listCaption = Fixture::data2()->caption();
    QCOMPARE(listCaption, QStringLiteral("History 8 of 30"));
    // The spies start after the moves made above, so a count of 0 speaks for the export alone.
    // They also catch a list that walks its rows and then returns, which the position by itself
    // would not show.
    QSignalSpy listMoved(&list, &store::DataSource::repositioned);
    QSignalSpy formMoved(&f.source(), &store::DataSource::repositioned);

    f.env->fileChooser.answers << f.env->path(QStringLiteral("list.pdf"));
    app::runCommand(&app::Commands::saveListAsPdf);
    QVERIFY2(f.prompts().isEmpty(), qPrintable(f.prompts().join(QLatin1Char('|'))));
    QVERIFY(QFile::exists(f.env->path(QStringLiteral("list.pdf"))));
    // Every row is in the file, the last one too, and the list has not moved.
    const QStringList words = pageWords(wordsOf(f.env->path(QStringLiteral("list.pdf"))));
    QVERIFY(words.contains(QStringLiteral("1:") + list.rowSet().valueAt(29, 1).text().section(QLatin1Char(' '), 0, 0)));
    QCOMPARE(list.rowSet().position(), position);
    QCOMPARE(Fixture::data2()->caption(), listCaption);
    QCOMPARE(listMoved.count(), 0);
    QCOMPARE(f.rows().position(), 4);
    QCOMPARE(f.caption(), formCaption);
    QCOMPARE(app::boundText(f.get(QStringLiteral("Apellido1"))), shownName);
    QCOMPARE(formMoved.count(), 0);

    // Printing the list walks it and leaves it on its last row.
    Fixture::printList();
    QCOMPARE(list.rowSet().position(), 29);
    QCOMPARE(Fixture::data2()->caption(), QStringLiteral("History 30 of 30"));
    QCOMPARE(f.rows().position(), 4);
}

void TestPdfExport::continuedBoxesInThePdf()
{
    QVERIFY(f.load(5));
    // Two boxes get more lines than they hold on page 1: the fourth diagnosis and the fifteenth
    // visit must be found on page 2. The remaining boxes get one word each, so the notice names
    // just these two.
    QStringList diagnoses = {QStringLiteral("Asthma"), QStringLiteral("Chronic bronchitis"),
                             QStringLiteral("Hypertension"), QStringLiteral("Type 2 diabetes")};
    QStringList visits;
    for (int i = 1; i <= 15; ++i)
        visits << QStringLiteral("visit%1 better").arg(i);
    f.show(QStringLiteral("Diagnóstico"), diagnoses.join(QStringLiteral("\r\n")));
    f.show(QStringLiteral("Evolución"), visits.join(QStringLiteral("\r\n")));
    for (const char* control : {"Antecedentes", "Tóxicos", "Anamnesis", "Exploración", "ExpSolic", "Tratamiento",
                                "Observaciones"})
        f.show(QString::fromUtf8(control), QStringLiteral("short"));
    Fixture::printHistory();
    const QList<testsupport::PrintedText> drawn = f.printer().printed;

    const QString pdf = f.env->path(QStringLiteral("history.pdf"));
    f.env->fileChooser.answers << pdf;
    app::runCommand(&app::Commands::saveHistoryAsPdf);
    QVERIFY2(f.prompts().isEmpty(), qPrintable(f.prompts().join(QLatin1Char('|'))));
    QCOMPARE(info(pdf, QStringLiteral("Pages")), QStringLiteral("2"));
    QCOMPARE(pageWords(wordsOf(pdf)), pageWords(drawn)); // the same pages as the printout

    // As a reader finds it: page 1 says what goes on; page 2 has the rest of both.
    const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-layout"), pdf, QStringLiteral("-")});
    // pdftotext ends each page with a form feed, so two pages give three pieces, the last one
    // empty.
    const QStringList pages = text.split(QLatin1Char('\f'));
    QVERIFY(pages.size() >= 2);
    QVERIFY2(pages[0].contains(QStringLiteral("Continued on the next page: Diagnostic, Evolution.")), qPrintable(pages[0]));
    QVERIFY(!pages[0].contains(QStringLiteral("diabetes")));
    QVERIFY(!pages[0].contains(QStringLiteral("visit15")));
    QVERIFY2(pages[1].contains(QStringLiteral("Diagnostic (continued)")), qPrintable(pages[1]));
    QVERIFY(pages[1].contains(QStringLiteral("Evolution (continued)")));
    QVERIFY(pages[1].contains(QStringLiteral("Type 2 diabetes")));
    // The continued boxes follow the order in which the notice on page 1 names them.
    QVERIFY(pages[1].indexOf(QStringLiteral("Diagnostic (continued)")) < pages[1].indexOf(QStringLiteral("Evolution (continued)")));
    // Every diagnosis and every visit once, across the two pages, in order.
    QString all = pages[0] + pages[1];
    // Each search starts where the last visit was found, so a visit out of order is not found. The
    // count beside it catches one printed on both pages.
    qsizetype from = 0;
    for (const QString& visit : visits) {
        const QString word = visit.section(QLatin1Char(' '), 0, 0) + QLatin1Char(' '); // "visit1 ", not "visit10"
        const qsizetype at = all.indexOf(word, from);
        QVERIFY2(at >= 0, qPrintable(visit));
        QCOMPARE(all.count(word), 1);
        from = at;
    }
    for (const QString& diagnosis : diagnoses)
        QVERIFY2(all.count(diagnosis) == 1, qPrintable(diagnosis));

    // The line at the foot of page 1 stands below every other word there, on the sheet.
    const QList<Word> words = wordsOf(pdf);
    const auto foot = std::find_if(words.begin(), words.end(),
                                   [](const Word& w) { return w.page == 1 && w.text == QStringLiteral("Continued"); });
    QVERIFY(foot != words.end());
    // pdfinfo gives the size as "612 x 792 pts"; split at the spaces, piece 2 is the height, 792.
    const double pageHeight = info(pdf, QStringLiteral("Page size")).section(QLatin1Char(' '), 2, 2).toDouble();
    // y is the top of the word, so 12 points are added for its height before comparing with the
    // edge of the sheet.
    QVERIFY2(foot->y + 12 < pageHeight, qPrintable(QStringLiteral("%1 of %2").arg(foot->y).arg(pageHeight)));
    for (const Word& w : words)
        if (w.page == 1 && qAbs(w.y - foot->y) > 1)
            QVERIFY2(w.y + 10 <= foot->y, qPrintable(QStringLiteral("%1 at %2").arg(w.text).arg(w.y)));
}

void TestPdfExport::cancelAbandonsEveryLongJob_data()
{
    // The text is the key into the test's table of commands; a name that is missing there makes
    // at() throw.
    QTest::addColumn<QString>("job");
    QTest::newRow("print the history") << "printHistory";
    QTest::newRow("print the list") << "printList";
    QTest::newRow("history as PDF") << "saveHistoryAsPdf";
    QTest::newRow("list as PDF") << "saveListAsPdf";
}

void TestPdfExport::cancelAbandonsEveryLongJob()
{
    QFETCH(QString, job);
    QVERIFY(f.load(60));
    const QString pdf = f.env->path(QStringLiteral("out.pdf"));
    f.env->fileChooser.answers << pdf;
    // Taken after the load, so the store's own files are in it and whatever comes on top was made
    // by the job.
    const QStringList before = f.env->fileNames();

    int shown = 0;
    // Cancel is pressed from the third value on, so the job has already begun its work when it is
    // told to stop.
    app::Progress::setViewFactory([&shown] { return std::make_unique<FakeView>(&shown, 3); });
    // A clock that moves 100 ms each time it is read: 100, 200, 300. What Progress decides by
    // elapsed time then doesn't depend on the machine's speed. The shared pointer keeps one count
    // for all copies of the function, alive as long as Progress holds it.
    auto ms = std::make_shared<qint64>(0);
    app::Progress::setElapsed([ms](const QElapsedTimer&) { return *ms += 100; });

    using C = app::Commands;
    // The commands are std::function members of app::Commands, so the table holds pointers to
    // members, the form runCommand takes.
    const std::map<QString, std::function<void()> C::*> entries = {
        {QStringLiteral("printHistory"), &C::printHistory},
        {QStringLiteral("printList"), &C::printList},
        {QStringLiteral("saveHistoryAsPdf"), &C::saveHistoryAsPdf},
        {QStringLiteral("saveListAsPdf"), &C::saveListAsPdf},
    };
    app::runCommand(entries.at(job));

    QCOMPARE(shown, 1);
    QCOMPARE(f.prompts(), QStringList()); // cancelled by the user: nothing to tell
    QCOMPARE(f.env->fileNames(), before);  // no PDF, no part of one
    if (job.startsWith(QStringLiteral("print"))) {
        // One job killed and none ended: a cancelled printout must not also be closed as a
        // finished one. KillDoc being the last call shows that nothing is drawn after it.
        QCOMPARE(f.printer().jobsKilled, 1);
        QCOMPARE(f.printer().jobsEnded, 0);
        QCOMPARE(f.printer().calls.last(), QStringLiteral("KillDoc"));
    } else {
        QVERIFY(f.printer().calls.isEmpty()); // the PDF has a printer of its own
    }
}

void TestPdfExport::folderThatCannotBeWritten()
{
    QVERIFY(f.load(5));
    // Compared again at the end: a failed save must leave neither a file nor a newly made folder.
    const QStringList before = f.env->fileNames();
    // Two unusable folders, the name Datos.dat taken as a folder and one that was never made. The
    // answers are used in order, the first by the history and the second by the list.
    f.env->fileChooser.answers << f.env->path(QStringLiteral("Datos.dat/copy.pdf"))
                               << f.env->path(QStringLiteral("gone/list.pdf"));
    app::runCommand(&app::Commands::saveHistoryAsPdf);
    app::runCommand(&app::Commands::saveListAsPdf);
    const QStringList prompts = f.prompts();
    QCOMPARE(prompts.size(), 2);
    QVERIFY2(prompts[0].startsWith(QStringLiteral("The History was not saved as PDF.\r\nThe folder ")), qPrintable(prompts[0]));
    QVERIFY2(prompts[1].startsWith(QStringLiteral("The patient list was not saved as PDF.\r\nThe folder ")),
             qPrintable(prompts[1]));
    QVERIFY(prompts[1].contains(QStringLiteral("does not exist")));
    QCOMPARE(f.env->messages.shown[0].style, app::kStyleCritical);
    QCOMPARE(f.env->fileNames(), before);
}

void TestPdfExport::historyPdfOfferedWherePrintIs()
{
    QVERIFY(f.open(5));
    QAction* pdf = f.item(QStringLiteral("ArchivoGuardarPDF"));
    QVERIFY(pdf);
    // Checked before the edit starts, so that the item being disabled afterwards can be put down
    // to the edit.
    QVERIFY(pdf->isEnabled());
    f.startEdit();
    QVERIFY(!f.item(QStringLiteral("ArchivoImprimir"))->isEnabled());
    QVERIFY(!pdf->isEnabled()); // a history half edited is not copied out
}

void TestPdfExport::fullDiskKeepsTheOlderFile()
{
    QVERIFY(f.load(30));
    const QString pdf = f.env->path(QStringLiteral("list.pdf"));
    {
        QFile old(pdf);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.write("an older file");
    }
    // The older list.pdf is in this list, so the comparison at the end asks for two things: it is
    // still there, and no unfinished file has joined it.
    const QStringList before = f.env->fileNames();
    f.env->fileChooser.answers << pdf;

    // A full disk, for this process: no file may grow past 8 KB.
    rlimit saved{};
    ::getrlimit(RLIMIT_FSIZE, &saved);
    // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it lets
    // the write fail with an error, as it does on a full disk.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit small = saved;
    // Lowers the soft limit and keeps the hard one, since a process without privileges can't raise
    // its hard limit again.
    small.rlim_cur = 8 * 1024;
    QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
    // The limit covers the whole process, so it is lifted right after the command and before the
    // checks: a check that fails returns from the function and would leave the limit on for the
    // tests that follow.
    app::runCommand(&app::Commands::saveListAsPdf);
    ::setrlimit(RLIMIT_FSIZE, &saved);

    QCOMPARE(f.prompts().size(), 1);
    QVERIFY2(f.prompts()[0].startsWith(QStringLiteral("The patient list was not saved as PDF.\r\nThe file ")),
             qPrintable(f.prompts()[0]));
    QVERIFY(f.prompts()[0].contains(QStringLiteral("the disk may be full")));
    QCOMPARE(f.env->fileNames(), before);
    QFile kept(pdf);
    QVERIFY(kept.open(QIODevice::ReadOnly));
    // The content is compared too, since a file opened for writing and then abandoned would keep
    // its name but lose its bytes.
    QCOMPARE(kept.readAll(), QByteArray("an older file"));
}

// The names and notes of patients go to the owner alone, whatever the umask or the
// file the user chose to replace allowed.
void TestPdfExport::savedFileIsTheOwnersAlone_data()
{
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("existing"); // the bits of a file it replaces; -1 for none
    // A file created with the usual 0666 gets 0644 under umask 022, 0664 under 002 and 0666 under
    // 0. Of the four, 077 alone would give 0600 by itself. With three starting states this makes
    // twelve rows.
    for (const int umask : {022, 002, 077, 0})
        for (const int existing : {-1, 0644, 0660})
            QTest::addRow("umask %03o, %s", umask,
                          existing < 0 ? "a new file" : qPrintable(QString::number(existing, 8).prepend(QLatin1String("replacing 0"))))
                << umask << existing;
}

void TestPdfExport::savedFileIsTheOwnersAlone()
{
    QFETCH(int, umask);
    QFETCH(int, existing);
    // The umask belongs to the process, so the guard puts it back even when a check returns early.
    // The local variable hides the system call's name, hence the "::".
    const mode_t before = ::umask(mode_t(umask));
    const auto putBack = qScopeGuard([before] { ::umask(before); });
    QVERIFY(f.load(5));
    const QString path = f.env->path(QStringLiteral("list.pdf"));
    if (existing >= 0) {
        QFile old(path);
        QVERIFY(old.open(QIODevice::WriteOnly));
        old.close();
        // Set outright, because the umask also cuts the bits of a file created here: under 077 the
        // case 0660 would otherwise start out as 0600 and test nothing.
        QCOMPARE(::chmod(QFile::encodeName(path).constData(), mode_t(existing)), 0);
    }
    f.env->fileChooser.answers << path;
    app::runCommand(&app::Commands::saveListAsPdf);
    // The file being replaced is empty, so its size shows that the command really wrote a new one
    // before the bits are looked at.
    QVERIFY(QFileInfo(path).size() > 1000);
    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(path).constData(), &st), 0);
    // The mask 07777 takes in the set-user, set-group and sticky bits, so none of these may be set
    // either.
    QCOMPARE(int(st.st_mode & 07777), 0600);
}

// The record of a history's changes for a patient's or a court's request: every
// entry with each value before and after, in full, private to its owner.
void TestPdfExport::changeRecordAsPdf()
{
    QVERIFY(f.open(3));
    store::RowSet& rows = f.rows();
    // Each edit and update pair makes one entry, two in all. The first value is the "after" of
    // entry one and the "before" of entry two, so it must appear in both roles.
    rows.edit();
    rows.setField("Diagnóstico", QStringLiteral("Fractura de tibia"));
    rows.update();
    rows.edit();
    rows.setField("Diagnóstico", QStringLiteral("Esguince de tobillo"));
    rows.update();
    const QString pdf = f.env->path(QStringLiteral("changes.pdf"));
    f.env->fileChooser.answers << pdf;
    // This command takes the number of the history, so it is called directly and not through
    // runCommand.
    app::commands().saveChangesAsPdf(1);
    QVERIFY2(f.prompts().isEmpty(), qPrintable(f.prompts().join(QLatin1Char('|'))));
    QCOMPARE(f.env->fileChooser.asked.size(), 1);
    QVERIFY2(QFileInfo(f.env->fileChooser.asked[0].suggestedPath).fileName().startsWith(QLatin1String("Changes of History 1 - ")),
             qPrintable(f.env->fileChooser.asked[0].suggestedPath));
    QCOMPARE(complaints(pdf), QString());
    struct stat st {};
    QVERIFY(::stat(QFile::encodeName(pdf).constData(), &st) == 0);
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    const QString text = run(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    QVERIFY2(text.contains(QLatin1String("Changes of History 1")), qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("The change record is whole: 2 entries")), qPrintable(text));
    // Oldest first.
    const qsizetype first = text.indexOf(QLatin1String("After: Fractura de tibia"));
    const qsizetype second = text.indexOf(QLatin1String("After: Esguince de tobillo"));
    QVERIFY2(first >= 0 && second > first, qPrintable(text));
    QVERIFY2(text.contains(QLatin1String("Before: Fractura de tibia")), qPrintable(text));
}

// A history with documents: the printout and the PDF end with their list on a page
// of their own, page 1 as it was; the PDF takes the pictures too when asked.
void TestPdfExport::documentsEndTheHistory()
{
    QVERIFY(f.load(3));
    Fixture::printHistory();
    // The printout before any document is added: its last page tells where the list of documents
    // has to start.
    const QList<testsupport::PrintedText> without = f.printer().printed;

    // An odd size for a page but easy to find again: pdfimages must report 300 by 200.
    QImage photo(300, 200, QImage::Format_RGB32);
    photo.fill(Qt::darkGreen);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    photo.save(&buffer, "PNG");
    store::NewDocument lab;
    lab.name = QStringLiteral("hemograma.pdf");
    lab.kind = QStringLiteral("application/pdf");
    // A document that isn't a picture: it gets its line in the list but no page, which the page
    // count below depends on.
    lab.bytes = "%PDF-1.4 not drawn";
    lab.description = QStringLiteral("Blood count");
    lab.date = QDate(2026, 12, 30);
    store::NewDocument lesion;
    // Left without date and description, so its last two cells in the list are expected empty.
    lesion.name = QStringLiteral("lesion.png");
    lesion.kind = QStringLiteral("image/png");
    lesion.bytes = png;
    // The key of the history on show, read from the first column, so the documents go to the same
    // history that is printed.
    const qint64 indice = f.source1().shownRow().values[0].text().toLongLong();
    auto db = store::Database::open(f.storeFile(), false);
    db->documents()->add(indice, {lab, lesion}, {});

    // Cleared so that the record holds the second printout alone; the loops below go through it
    // without looking at the job number.
    f.printer().printed.clear();
    Fixture::printHistory();
    const QList<testsupport::PrintedText> with = f.printer().printed;
    QList<testsupport::PrintedText> page1;
    for (const testsupport::PrintedText& p : with)
        if (p.page <= without.last().page)
            page1 << p;
    QCOMPARE(page1.size(), without.size()); // all of the history as before
    QStringList last;
    for (const testsupport::PrintedText& p : with)
        if (p.page == without.last().page + 1)
            last << p.text;
    // The texts in drawing order: the heading, three column titles, then name, date and
    // description for each document. The day 30 makes it plain that the month comes first.
    QCOMPARE(last, (QStringList{QStringLiteral("Documents"), QStringLiteral("Name"), QStringLiteral("Date"),
                                QStringLiteral("Description"), QStringLiteral("hemograma.pdf"),
                                QStringLiteral("12/30/2026"), QStringLiteral("Blood count"),
                                QStringLiteral("lesion.png"), QString(), QString()}));

    // The PDF, pictures asked for: the list, then the photograph on a page of its own.
    const QString pdf = f.env->path(QStringLiteral("with-pictures.pdf"));
    f.env->fileChooser.answers << pdf;
    // The question about the pictures comes up while the command runs, so its answer is queued
    // beforehand, like the path.
    f.messages().enqueue(app::kAnswerYes);
    app::runCommand(&app::Commands::saveHistoryAsPdf);
    QVERIFY2(f.prompts().last().startsWith(QLatin1String("Put the pictures of this History's documents in the PDF")),
             qPrintable(f.prompts().join(QLatin1Char('|'))));
    // One page for the list and one for the photograph: a history of 1 page makes a PDF of 3.
    QCOMPARE(info(pdf, QStringLiteral("Pages")).toInt(), without.last().page + 2);
    // Starts reading at the list's page, so the names can't be found in the history itself.
    const QString text = run(QStringLiteral("pdftotext"), {QStringLiteral("-f"), QString::number(without.last().page + 1),
                                                          pdf, QStringLiteral("-")});
    QVERIFY2(text.contains(QLatin1String("hemograma.pdf")) && text.contains(QLatin1String("Blood count")), qPrintable(text));
    const QString images = run(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    // The listing has a row for each image, beginning with page, number, type, width and height.
    // The photograph has to be on the page after the list.
    QVERIFY2(images.contains(QRegularExpression(
                 QStringLiteral("\\n\\s*%1\\s+\\d+\\s+image\\s+300\\s+200\\s").arg(without.last().page + 2))),
             qPrintable(images));

    // Not asked for: the list alone.
    f.env->fileChooser.answers << pdf;
    // The same path is used again, so the page count read next belongs to the new file, one page
    // shorter than the one it replaced.
    f.messages().enqueue(app::kAnswerNo);
    app::runCommand(&app::Commands::saveHistoryAsPdf);
    QCOMPARE(info(pdf, QStringLiteral("Pages")).toInt(), without.last().page + 1);
}

QTEST_MAIN(TestPdfExport)
#include "tst_pdfexport.moc"
