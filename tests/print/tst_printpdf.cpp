// Both printouts through Qt's print support into a real PDF file, read back with
// poppler's tools: the texts, where they stand on the page (measured from the
// paper's corner), the font, the job's title and the number of pages.

#include "PrintFixture.h"

#include "app/QtServices.h"

#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>

using printtest::Fixture;

namespace {

// One word of the page text. Only the left and top edges are kept, so checks on a word's right
// side have to allow for its width themselves.
struct Word {
    QString text;
    double xMin; // points from the page's left edge
    double yMin; // points from the page's top edge
    int page;    // 1-based
};

// Runs a tool to its end and gives back its output as UTF-8. A tool that can't start, takes over
// 60 seconds or exits with an error yields a parenthesised message instead, which then shows up as
// the actual value in a failed comparison.
QString run(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    if (!process.waitForFinished(60000) || process.exitCode() != 0)
        return QStringLiteral("(%1 failed: %2)").arg(program, QString::fromLocal8Bit(process.readAllStandardError()));
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The words of the PDF with their boxes (pdftotext -bbox).
QList<Word> wordsOf(const QString& pdf)
{
    // The final "-" sends the result to standard output, where run picks it up, so no file is left
    // behind.
    const QString html = run(QStringLiteral("pdftotext"), {QStringLiteral("-bbox"), pdf, QStringLiteral("-")});
    QList<Word> words;
    // Each page tag raises this before that page's words are read, so the first page is 1.
    int page = 0;
    static const QRegularExpression pageTag(QStringLiteral("<page "));
    // A word counts only when its whole element is on one line with the attributes in this order.
    // xMax and yMax are matched but not captured, which makes the text group 3.
    static const QRegularExpression wordTag(
        QStringLiteral("<word xMin=\"([0-9.]+)\" yMin=\"([0-9.]+)\" xMax=\"[0-9.]+\" yMax=\"[0-9.]+\">([^<]*)</word>"));
    for (const QString& line : html.split(QLatin1Char('\n'))) {
        if (line.contains(pageTag))
            ++page;
        const QRegularExpressionMatch m = wordTag.match(line);
        if (m.hasMatch()) {
            QString text = m.captured(3);
            // Only the ampersand is turned back; other entities stay escaped in the word's text.
            text.replace(QStringLiteral("&amp;"), QStringLiteral("&"));
            words << Word{text, m.captured(1).toDouble(), m.captured(2).toDouble(), page};
        }
    }
    return words;
}

// Gives the first word on the page equal to the whole text, or nullptr. The pointer goes into the
// caller's list, so that list must outlive it and stay unchanged.
const Word* find(const QList<Word>& words, const QString& text, int page = 1)
{
    for (const Word& w : words)
        if (w.text == text && w.page == page)
            return &w;
    return nullptr;
}

// Takes the value after "key:" from pdfinfo's output, without its padding. A key that isn't there
// gives an empty string.
QString info(const QString& pdf, const QString& key)
{
    const QString out = run(QStringLiteral("pdfinfo"), {pdf});
    for (const QString& line : out.split(QLatin1Char('\n')))
        if (line.startsWith(key + QLatin1Char(':')))
            return line.mid(key.size() + 1).trimmed();
    return QString();
}

// The top of a text printed at Y twips, as pdftotext reports it: the text's box
// starts at Y, and Y / 20 is that in points.
constexpr double kTolerancePoints = 2.5;

} // namespace

class TestPrintPdf : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void historyOnPaper();
    void listOnPaper();

private:
    // Closed and loaded anew around each test, so one test's histories never reach the next.
    Fixture f;
    std::unique_ptr<app::QtPrinter> printer;
    QString pdf;
    bool openWithPdfPrinter(int histories, const std::function<bool(const QString&)>& prepare = {});
};

void TestPrintPdf::initTestCase()
{
    Fixture::registerForms();
    // Checked up front: a failure here keeps the tests from running and names the cause, where a
    // missing tool would otherwise look like wrong page content.
    for (const char* tool : {"pdftotext", "pdfinfo", "pdffonts"})
        QVERIFY2(!QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty(),
                 "poppler-utils is needed (scripts/install-deps.sh)");
}

void TestPrintPdf::cleanup()
{
    // The fixture closes first because its environment was given a plain pointer to the printer,
    // which is owned here.
    f.close();
    printer.reset();
}

// Reports failure by its result, since QVERIFY can return only from a void function; callers wrap
// the call in QVERIFY.
bool TestPrintPdf::openWithPdfPrinter(int histories, const std::function<bool(const QString&)>& prepare)
{
    if (!f.load(histories, prepare, 40))
        return false;
    pdf = f.env->path(QStringLiteral("out.pdf"));
    printer = std::make_unique<app::QtPrinter>();
    printer->setOutputFileName(pdf);
    // The print calls take no printer, so this must come before them for the output to land in the
    // PDF.
    f.env->usePrinter(printer.get());
    return true;
}

void TestPrintPdf::historyOnPaper()
{
    QVERIFY(openWithPdfPrinter(12));
    f.show(QStringLiteral("Apellido1"), QStringLiteral("García"));
    f.show(QStringLiteral("Profesión"), QStringLiteral("Teacher"));
    QStringList notes;
    // Forty separate lines, each a single distinct word, so that every one can be looked up in the
    // PDF.
    for (int i = 1; i <= 40; ++i)
        notes << QStringLiteral("note%1").arg(i);
    f.show(QStringLiteral("Observaciones"), notes.join(QStringLiteral("\r\n")));
    // Read from the form before printing, as the job's title is expected to end with it.
    const QString indice = app::boundText(f.get(QStringLiteral("Índice")));
    Fixture::printHistory();
    QVERIFY2(f.messages().shown.isEmpty(), qPrintable(f.messages().prompts().join(QLatin1Char('|'))));
    QVERIFY(QFile::exists(pdf));

    // Notes longer than the page go on to a second page.
    QCOMPARE(info(pdf, QStringLiteral("Pages")), QStringLiteral("2"));
    QCOMPARE(info(pdf, QStringLiteral("Title")), QStringLiteral("Tavolmera history ") + indice);
    const QString fonts = run(QStringLiteral("pdffonts"), {pdf});
    QVERIFY2(fonts.contains(QStringLiteral("LiberationSerif")) || fonts.contains(QStringLiteral("Times")),
             qPrintable(fonts));

    const QList<Word> words = wordsOf(pdf);
    struct Expect {
        const char* text;
        int x; // twips
        int y;
        int page;
    };
    // Twips are twentieths of a point: García at 2900, 1320 must be within 2.5 points of 145, 66.
    // Notes begin at 710 points, low on the page, which forces the second page.
    const Expect places[] = {
        {"Index:", 1000, 840, 1},    {"Last", 1000, 1320, 1},   {"García", 2900, 1320, 1},
        {"Teacher", 7500, 2520, 1},  {"Profession:", 6200, 2520, 1}, {"Notes:", 1000, 14200, 1},
        {"note1", 2650, 14200, 1},   {"Fee:", 6850, 4080, 1},   {"Date:", 8000, 840, 1},
    };
    for (const Expect& e : places) {
        // If a text occurs more than once on the page, the first in pdftotext's order is the one
        // measured.
        const Word* w = find(words, QString::fromUtf8(e.text), e.page);
        QVERIFY2(w, e.text);
        QVERIFY2(qAbs(w->xMin - e.x / 20.0) < kTolerancePoints, qPrintable(QStringLiteral("%1 x %2").arg(w->text).arg(w->xMin)));
        QVERIFY2(qAbs(w->yMin - e.y / 20.0) < kTolerancePoints, qPrintable(QStringLiteral("%1 y %2").arg(w->text).arg(w->yMin)));
    }
    // Every note is on paper, the later ones from the top of the second page.
    for (const QString& note : notes) {
        bool found = false;
        for (const Word& w : words)
            found = found || w.text == note;
        QVERIFY2(found, qPrintable(note));
    }
    const Word* last = find(words, QStringLiteral("note40"), 2);
    QVERIFY(last);
    QVERIFY(qAbs(last->xMin - 2650 / 20.0) < kTolerancePoints);
    // The start value is beyond any page, so a second page without words fails the check below as
    // well.
    double top = 1e9;
    for (const Word& w : words)
        if (w.page == 2)
            top = std::min(top, w.yMin);
    QVERIFY2(qAbs(top - 1000 / 20.0) < kTolerancePoints, qPrintable(QString::number(top)));
}

void TestPrintPdf::listOnPaper()
{
    // The first history gets known values in the file before it is loaded, so its row can be
    // checked column by column.
    QVERIFY(openWithPdfPrinter(100, [](const QString& file) {
        return testsupport::execSql(file, QStringLiteral("UPDATE CONSULTA SET Apellido1 = 'García', Nombre = 'Ana', "
                                                       "Fecha = '03/07/2024' WHERE \"Índice\" = 1"));
    }));
    Fixture::printList();
    QVERIFY2(f.messages().shown.isEmpty(), qPrintable(f.messages().prompts().join(QLatin1Char('|'))));
    QCOMPARE(info(pdf, QStringLiteral("Title")), QStringLiteral("Tavolmera patient list"));
    QCOMPARE(info(pdf, QStringLiteral("Pages")), QStringLiteral("2"));

    const QList<Word> words = wordsOf(pdf);
    // The heading, once, at 500 / 1000 twips. Its tabs put each word over its
    // column, none off the page.
    const Word* index = find(words, QStringLiteral("Index"));
    QVERIFY(index);
    QVERIFY(qAbs(index->xMin - 25) < kTolerancePoints);
    QVERIFY(qAbs(index->yMin - 50) < kTolerancePoints);
    // The heading is gathered by height: page 1 words whose top is within a point of that of
    // "Index".
    QList<Word> heading;
    for (const Word& w : words)
        if (w.page == 1 && qAbs(w.yMin - index->yMin) < 1)
            heading << w;
    QStringList headingWords;
    for (const Word& w : heading)
        headingWords << w.text;
    // This also guards the fixed positions used below: with exactly these ten words, 1 and 4 are
    // the two "Last", 7 is "Name", 8 "Telephone" and 9 "Date".
    QCOMPARE(headingWords.join(QLatin1Char(' ')), QStringLiteral("Index Last Name, 1st Last Name, 2nd Name Telephone Date"));
    // The value starts with the width in points. Text that isn't a number becomes 0 and fails the
    // next check.
    const double pageWidth = info(pdf, QStringLiteral("Page size")).section(QLatin1Char(' '), 0, 0).toDouble();
    QVERIFY(pageWidth > 500);
    // The 30 points leave room for the word itself, of which only the left edge is known.
    for (const Word& w : heading)
        QVERIFY2(w.xMin + 30 < pageWidth, qPrintable(w.text));
    QVERIFY(qAbs(heading[1].xMin - 1440 / 20.0) < kTolerancePoints); // Last Name, 1st
    QVERIFY(qAbs(heading[4].xMin - 3800 / 20.0) < kTolerancePoints); // Last Name, 2nd
    // Held to a range between its neighbours, 305 to 395 points, not to one exact stop; the same
    // goes for Date.
    QVERIFY(heading[7].xMin >= 6100 / 20.0 && heading[7].xMin < 7900 / 20.0); // Name
    QVERIFY(qAbs(heading[8].xMin - 7900 / 20.0) < kTolerancePoints); // Telephone
    QVERIFY(heading[9].xMin > 9000 / 20.0 && heading[9].xMin < 10400 / 20.0); // Date
    QVERIFY(!find(words, QStringLiteral("Telephone"), 2));

    // The first row's columns.
    const Word* garcia = find(words, QStringLiteral("García"));
    QVERIFY(garcia);
    const struct {
        const char* text;
        int x;
    } columns[] = {{"1", 630}, {"García", 1440}, {"Ana", 6100}, {"03/07/2024", 9923}};
    for (const auto& c : columns) {
        const Word* w = nullptr;
        for (const Word& candidate : words)
            if (candidate.text == QString::fromUtf8(c.text) && candidate.page == 1
                && qAbs(candidate.yMin - garcia->yMin) < 1)
                w = &candidate;
        QVERIFY2(w, c.text);
        QVERIFY2(qAbs(w->xMin - c.x / 20.0) < kTolerancePoints, qPrintable(QStringLiteral("%1 x %2").arg(w->text).arg(w->xMin)));
    }
    // The second page starts at 1000 twips with no heading; the last history is on it.
    double top = 1e9;
    for (const Word& w : words)
        if (w.page == 2)
            top = std::min(top, w.yMin);
    QVERIFY2(qAbs(top - 50) < kTolerancePoints, qPrintable(QString::number(top)));
    bool lastRow = false;
    // The number must also stand in the index column, at 31.5 points, so the same digits in
    // another column don't pass for the row.
    for (const Word& w : words)
        lastRow = lastRow || (w.page == 2 && w.text == QStringLiteral("100") && qAbs(w.xMin - 630 / 20.0) < kTolerancePoints);
    QVERIFY(lastRow);
}

// Supplies main, which runs the private slots. The class is defined in this source file, so its
// generated moc code is included after it.
QTEST_MAIN(TestPrintPdf)
#include "tst_printpdf.moc"
