// Start-up: the splash form, the compaction of Datos.dat with every failure it can
// meet, the single-instance lock and the hand-over to the history form.

#include "app/Exit.h"
#include "app/SplashWindow.h"
#include "app/Forms.h"
#include "app/Startup.h"
#include "app/Twips.h"
#include "history/HistoryForm.h"
#include "list/PatientListWindow.h"
#include "store/sqlite/Compaction.h"
#include "store/core/StoreError.h"
#include "tests/support/DatabaseFixture.h"
#include "tests/support/TestServices.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

using testsupport::TestEnvironment;
using testsupport::TestFiles;

namespace {

const QString kDatos = QStringLiteral("Datos.dat");
const QString kD = QStringLiteral("D.dat");

// Opening with WriteOnly truncates whatever was at the path. A failing QVERIFY here returns from
// this helper only; the calling test runs on, already marked as failed.
void writeGarbage(const QString& path)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(8192, 'x').prepend("This is no database at all. "));
}

// "12" or "7": a demo database with that many histories; "damaged": not a database.
void writeFile(const QString& path, const QString& kind)
{
    // Must come before the number is read: toInt() makes 0 of any text that is no number, so
    // "none" would otherwise create a database without histories.
    if (kind == QLatin1String("none"))
        return;
    if (kind == QLatin1String("damaged"))
        writeGarbage(path);
    else
        store::createDemoDatabase(path, kind.toInt(), 7);
}

// Turns a StoreError into text, so a file that cannot be read takes its place in the lists
// compared below instead of ending the test.
QString countOf(const QString& path)
{
    try {
        return QString::number(store::countHistories(path));
    } catch (const store::StoreError&) {
        return QStringLiteral("bad");
    }
}

// "Datos.dat=12", "D-<stamp>.dat=7", ...: every file but the lock, with the date
// and time of a set-aside copy replaced by <stamp>.
QStringList filesAndCounts(const TestEnvironment& env)
{
    // The optional last group takes the number added when a name is taken, so
    // D-20300102-030405-2.dat is shown as D-<stamp>.dat too. Plain Datos.dat and D.dat do not
    // match and keep their names.
    static const QRegularExpression stamped(QStringLiteral("^(D|Datos)-\\d{8}-\\d{6}(-\\d+)?\\.dat$"));
    QStringList result;
    for (const QString& name : env.fileNames()) {
        // compactDatabase() leaves the lock file in the folder as well, so without this line every
        // expected list would have to name it.
        if (name == QLatin1String("Tavolmera.lock"))
            continue;
        QString shown = name;
        if (const auto match = stamped.match(name); match.hasMatch())
            shown = match.captured(1) + QStringLiteral("-<stamp>.dat");
        result << shown + QLatin1Char('=') + countOf(env.path(name));
    }
    return result;
}

// Tells a replaced file from one rewritten in place: a rename within a disk keeps the inode, a
// newly written file beside the old one has another. A failing stat gives 0, which also differs
// from an earlier inode, so the tests that compare inodes count the histories as well.
ino_t inodeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// False both before the form is loaded and while it is loaded but hidden.
bool form2Shown()
{
    QWidget* form2 = app::Forms::loaded(app::FormId::History);
    return form2 && form2->isVisible();
}

// Null when the splash is not loaded, since qobject_cast passes null through; callers check the
// pointer before they use it.
app::SplashWindow* form1()
{
    return qobject_cast<app::SplashWindow*>(app::Forms::loaded(app::FormId::Splash));
}

} // namespace

// Each test puts a TestEnvironment into env, which gives it a folder of its own and records what
// the program does: the messages shown, the file steps taken and the code it ended with. Tests of
// the file handling call compactDatabase() directly and look at the folder afterwards; tests of
// the whole start call startProgram() and let the event loop bring the history form. Because the
// end of the program is only recorded, a test can go on to check which forms are still loaded.
class StartupTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void splashForm();
    void splashLinesArePrintedAndFit();
    void historyFormFollowsTheSplashAfterThreeSeconds();
    void slowCompactionHandsOverAtOnce();

    void compaction_data();
    void compaction();
    void compactionSteps();
    void setAsideNameNeverClashes();
    void halfWrittenCopyIsRemoved();
    void leftoverWorkFiles_data();
    void leftoverWorkFiles();

    void secondInstanceTouchesNothing();
    void missingDatabaseEndsTheStart();
    void damagedDatabaseEndsCleanly();
    void historyFormThatCannotOpenEndsCleanly();
    void fatalErrorTellsOnceAndEnds();

private:
    // Emptied by cleanup() after each test. Assigning a new environment builds it before the old
    // one is destroyed, so without that reset two would exist side by side for a moment.
    std::unique_ptr<TestEnvironment> env;
};

// Runs once, before the first test. Forms are found by their FormId, so all must be registered
// before a test asks for one, and the font substitutes must be in place before a form measures its
// text.
void StartupTest::initTestCase()
{
    app::installFontSubstitutes();
    history::registerForms();
    list::registerForms();
    app::registerShellForms();
}

// Qt calls this after every test and every data row, failed ones included. Some tests register
// another history form under the same id; registering the real one again keeps that from reaching
// the next test.
void StartupTest::cleanup()
{
    env.reset();
    history::registerForms();
}

// Looks at the splash as it is built, without startProgram(): its timer is set up but does not run
// yet.
void StartupTest::splashForm()
{
    env = std::make_unique<TestEnvironment>();
    auto* form = app::Forms::get<app::SplashWindow>(app::FormId::Splash);
    QVERIFY(form);
    QCOMPARE(form->objectName(), QStringLiteral("Form1"));
    QVERIFY(form->isWindow());
    QVERIFY(form->windowFlags().testFlag(Qt::FramelessWindowHint)); // no title bar
    // The window type is a value of several bits that shares them with other types, so it is
    // masked out and compared whole; testFlag() would not tell the types apart as surely.
    QCOMPARE(form->windowFlags() & Qt::WindowType_Mask, Qt::Tool);  // not in the task bar
    QVERIFY(!form->windowFlags().testFlag(Qt::WindowMinMaxButtonsHint));
    QCOMPARE(form->geometry(), app::rectTwips(1368, 1236, 6444, 4548));
    QVERIFY(!form->windowIcon().isNull());

    QCOMPARE(form->font().family(), QStringLiteral("MS Sans Serif"));
    // pixelSize() is -1 for a font set in points, so this also demands that the form sets its font
    // in pixels.
    QCOMPARE(form->font().pixelSize(), app::pointsToPixels(7.8));
    QVERIFY(form->font().bold());
    QCOMPARE(form->palette().color(QPalette::WindowText), QColor(Qt::black));

    auto* picture = form->findChild<QLabel*>(QStringLiteral("Imagen1"));
    QVERIFY(picture);
    QCOMPARE(picture->geometry(), app::rectTwips(120, 120, 3372, 3372));
    QVERIFY(picture->hasScaledContents());
    QVERIFY(!picture->pixmap().isNull());

    auto* timer = form->findChild<QTimer*>(QStringLiteral("Timer1"));
    QVERIFY(timer);
    QCOMPARE(timer->interval(), 3000);
    // Single shot, so one start of the timer can hand over to the history form no more than once.
    QVERIFY(timer->isSingleShot());
    QVERIFY(!timer->isActive()); // until the load handler enables it
}

// startProgram() returns with the splash visible and its timer running; the lines can be examined
// without waiting for the history form.
void StartupTest::splashLinesArePrintedAndFit()
{
    env = std::make_unique<TestEnvironment>();
    app::startProgram();
    app::SplashWindow* form = form1();
    QVERIFY(form);
    QVERIFY(form->isVisible());
    QCOMPARE(form->cursor().shape(), Qt::WaitCursor);
    QVERIFY(form->timer()->isActive());

    // Positions are kept in twips and sizes in points, as they were asked for; the pixel checks
    // further down convert them with px() and printFont().
    const auto& lines = form->printedTexts();
    QCOMPARE(lines.size(), 5);
    const QStringList texts = {QStringLiteral("Tavolmera"), QStringLiteral("ver. 1.1"), QStringLiteral("Application for"),
                               QStringLiteral("Medical Clinics Management")};
    const int tops[] = {900, 1680, 2200, 2520, 3600};
    const double sizes[] = {16, 10, 8, 8, 10};
    for (int i = 0; i < 5; ++i) {
        // texts holds four entries for five lines. The wording of the last line is left open, and
        // only has to be more than blanks.
        if (i < 4)
            QCOMPARE(lines[i].text, texts[i]);
        QCOMPARE(lines[i].left, 3800);
        QCOMPARE(lines[i].top, tops[i]);
        QCOMPARE(lines[i].points, sizes[i]);
    }
    QVERIFY(!lines[4].text.trimmed().isEmpty());

    // Every line lies whole on the surface, right of the picture, and is painted.
    const QRect picture = form->findChild<QLabel*>(QStringLiteral("Imagen1"))->geometry();
    // grab() renders the form into a pixmap by itself, so the check does not depend on the window
    // having been painted on the screen.
    const QImage surface = form->grab().toImage();
    for (const auto& line : lines) {
        const QFontMetrics metrics(form->printFont(line.points));
        const QRect box(app::px(line.left), app::px(line.top), metrics.horizontalAdvance(line.text), metrics.height());
        // A margin of two pixels is kept along each edge of the form. This check must precede the
        // pixel count, which reads the surface at every point of the box.
        QVERIFY2(form->rect().adjusted(2, 2, -2, -2).contains(box), qPrintable(line.text));
        QVERIFY2(box.left() > picture.right(), qPrintable(line.text));
        // Each comparison adds 0 or 1, so this counts the pixels darker than grey 80 of 255. More
        // than ten are asked for, so that a line recorded but never drawn is noticed.
        int dark = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                dark += qGray(surface.pixel(x, y)) < 80;
        QVERIFY2(dark > 10, qPrintable(line.text));
    }
    // Printing moves the position to the start of the next line.
    QCOMPARE(form->currentX(), 0);
    // The last line begins at 3600 twips, so the position after it must lie lower.
    QVERIFY(form->currentY() > 3600);
}

void StartupTest::historyFormFollowsTheSplashAfterThreeSeconds()
{
    env = std::make_unique<TestEnvironment>(12);
    // Free pages for the compaction to take away.
    {
        // Of the 12 histories those with an even rowid go, which leaves the 6 expected below.
        // SQLite keeps the freed pages inside the file, so the file shrinks only when it is
        // compacted.
        QVERIFY(testsupport::execSql(env->path(kDatos), QStringLiteral("DELETE FROM CONSULTA WHERE rowid % 2 = 0")));
    }
    const qint64 sizeBefore = QFileInfo(env->path(kDatos)).size();
    const ino_t inodeBefore = inodeOf(env->path(kDatos));

    // Started before startProgram(), so the measured time also includes the compaction and not
    // just the run of the timer.
    QElapsedTimer clock;
    clock.start();
    app::startProgram();
    QVERIFY(form1() && form1()->isVisible());

    // Not before the three seconds...
    while (clock.elapsed() < 2500) {
        // The loop stops half a second short of the timer's 3000 ms, so a slow turn of the event
        // loop does not let the form appear while it is still forbidden.
        QVERIFY(!form2Shown());
        QTest::qWait(50);
    }
    // ...and then it comes.
    QTRY_VERIFY_WITH_TIMEOUT(form2Shown(), 15000);
    QVERIFY(clock.elapsed() >= 3000);
    QVERIFY(form1());                // stays loaded
    QVERIFY(!form1()->isVisible());  // hidden
    QVERIFY(!form1()->timer()->isActive());

    QWidget* data1 = app::Forms::loaded(app::FormId::History)->findChild<QWidget*>(QStringLiteral("Data1"));
    QVERIFY(data1);
    QLabel* caption = data1->findChild<QLabel*>(QStringLiteral("Caption"));
    // The caption is compared only if Data1 has a label of that name; the count of histories in
    // the file is checked separately below.
    if (caption)
        QCOMPARE(caption->text(), QStringLiteral("History 1 of 6"));

    QVERIFY(!QFile::exists(env->path(kD)));
    QCOMPARE(store::countHistories(env->path(kDatos)), 6);
    // Datos.dat must be the newly written file. The one opened before the start was renamed away
    // and took its inode with it.
    QVERIFY(inodeOf(env->path(kDatos)) != inodeBefore);
    QVERIFY(QFileInfo(env->path(kDatos)).size() < sizeBefore);
    QVERIFY(env->messages.shown.isEmpty());
    QVERIFY(!env->endedWith);
    // The start also makes the folder of the database the current one.
    QCOMPARE(QDir::currentPath(), QDir(env->folder()).absolutePath());
}

// The other order of events: the compaction outlasts the splash timer. The compaction runs in the
// thread of the event loop, so the expired timer can only be served once startProgram() has
// returned.
void StartupTest::slowCompactionHandsOverAtOnce()
{
    env = std::make_unique<TestEnvironment>(12);
    testsupport::registerStandInForm2();
    // Stays false if the compact step is never reached, so the check after startProgram() also
    // proves that the hook ran.
    bool splashUpDuringCompaction = false;
    env->files.beforeStep = [&](TestFiles::Step step) {
        if (step != TestFiles::Step::Compact)
            return;
        app::SplashWindow* form = form1();
        // isExposed() asks for more than isVisible(): the window system must have the splash on
        // the screen before the long work blocks the event loop, or the user would wait before an
        // empty screen.
        splashUpDuringCompaction = form && form->isVisible() && form->windowHandle()->isExposed()
                                   && form->timer()->isActive();
        // 300 ms more than the timer's 3000. msleep() handles no events, so the timer falls due
        // but its slot cannot run in here.
        QThread::msleep(3300);
    };
    app::startProgram();
    QVERIFY(splashUpDuringCompaction);
    // The timer ran out during the compaction: the history form did not come before
    // the compaction returned, and comes at the first turn of the event loop.
    QVERIFY(!form2Shown());
    QCoreApplication::processEvents();
    QTRY_VERIFY(form2Shown());
    QVERIFY(!form1()->isVisible());
    QCOMPARE(store::countHistories(env->path(kDatos)), 12);
}

// Each row gives the two files found at the start, the steps made to fail, and then the files,
// messages and exit code expected. The numbers 12 and 7 differ so that the count of histories
// shows which of the two files ended up under which name.
void StartupTest::compaction_data()
{
    QTest::addColumn<QString>("datos");      // "12", "damaged" or "none"
    QTest::addColumn<QString>("d");          // "7", "damaged" or "none"
    // "rename#2" fails the second rename only. Which one that is depends on the row: after a
    // failed compaction it is the renaming back to Datos.dat, after a successful one the moving of
    // D.dat into Backups.
    QTest::addColumn<QStringList>("failing"); // "rename", "rename#2", "remove", "compact", "check"
    QTest::addColumn<QStringList>("filesAfter");
    QTest::addColumn<QStringList>("messages"); // "style|beginning of the prompt"
    QTest::addColumn<int>("endedWith");        // -1: goes on

    const QStringList none;
    const QString notCompacted = QStringLiteral("16|The database could not be compacted:\r\n");
    const QString interrupted = QStringLiteral("0|An earlier compaction of the database was interrupted. ");
    const QString unusable = QStringLiteral("16|The database \"Datos.dat\" cannot be opened: ");
    const QString putBack = QStringLiteral("0|The last start of Tavolmera was interrupted while it compacted the "
                                           "database. The database has been put back in its place as it was before");

    // The old file is not in the list because it was moved into the Backups folder; D.dat must be
    // gone.
    QTest::newRow("sound database") << "12" << "none" << none << QStringList{"Datos.dat=12"} << none << -1;
    QTest::newRow("rename to D.dat fails") << "12" << "none" << QStringList{"rename"} << QStringList{"Datos.dat=12"}
                                           << QStringList{notCompacted} << -1;
    // The rename to D.dat succeeded, so the database has to get its name back before the start can
    // go on with it uncompacted.
    QTest::newRow("compaction fails") << "12" << "none" << QStringList{"compact"} << QStringList{"Datos.dat=12"}
                                      << QStringList{notCompacted} << -1;
    // With both failing, the only database is left as D.dat and there is no Datos.dat to open, so
    // the start ends with 1. The next start meets the state of the row "interrupted after the
    // rename".
    QTest::newRow("compaction and renaming back fail")
        << "12" << "none" << QStringList{"compact", "rename#2"} << QStringList{"D.dat=12"}
        << QStringList{"16|The database \"Datos.dat\" could not be compacted: there is not enough free space on the disk."}
        << 1;
    // The compaction itself succeeded here. Neither moving the old copy to Backups nor deleting it
    // works, yet nothing is told and the start goes on; the next start finds both files.
    QTest::newRow("keeping and deleting D.dat fail") << "12" << "none" << QStringList{"rename#2", "remove"}
                                                     << QStringList{"D.dat=12", "Datos.dat=12"} << none << -1;
    // A file that cannot be used is told once, untouched, and the start ends.
    QTest::newRow("check fails") << "12" << "none" << QStringList{"check"} << QStringList{"Datos.dat=12"}
                                 << QStringList{unusable + "it is damaged\r\n"} << 1;
    QTest::newRow("damaged database") << "damaged" << "none" << none << QStringList{"Datos.dat=bad"}
                                      << QStringList{unusable + "it is not a database file."} << 1;
    QTest::newRow("no database") << "none" << "none" << none << none
                                 << QStringList{"16|The database file \"Datos.dat\" was not found in the folder:\r\n"} << 1;
    // D.dat alone is the whole database: it gets its name back and is then compacted like any
    // other, with a notice to the user.
    QTest::newRow("interrupted after the rename")
        << "none" << "7" << none << QStringList{"Datos.dat=7"} << QStringList{putBack} << -1;
    // Told after the compaction's own message, and not when the file put back cannot be used.
    QTest::newRow("interrupted after the rename, compaction fails")
        << "none" << "7" << QStringList{"compact"} << QStringList{"Datos.dat=7"} << QStringList{notCompacted, putBack}
        << -1;
    QTest::newRow("interrupted after the rename, the database damaged")
        << "none" << "damaged" << none << QStringList{"Datos.dat=bad"} << QStringList{unusable} << 1;
    // With both files sound, Datos.dat stays the database and D.dat is set aside under a stamped
    // name, not deleted.
    QTest::newRow("interrupted before deleting D.dat")
        << "12" << "7" << none << QStringList{"D-<stamp>.dat=7", "Datos.dat=12"} << QStringList{interrupted} << -1;
    // The one case where D.dat wins over an existing Datos.dat. The damaged file is kept under a
    // stamped name and the start goes on with the 7 histories of the copy.
    QTest::newRow("damaged database, sound D.dat")
        << "damaged" << "7" << none << QStringList{"Datos-<stamp>.dat=bad", "Datos.dat=7"}
        << QStringList{"0|The database \"Datos.dat\" was damaged; the copy left by an interrupted compaction takes its place."}
        << -1;
    QTest::newRow("sound database, damaged D.dat")
        << "12" << "damaged" << none << QStringList{"D-<stamp>.dat=bad", "Datos.dat=12"} << QStringList{interrupted} << -1;
    // The copy is set aside before the database is found unusable, hence two messages, in this
    // order, and the end of the start.
    QTest::newRow("both damaged") << "damaged" << "damaged" << none
                                  << QStringList{"D-<stamp>.dat=bad", "Datos.dat=bad"}
                                  << QStringList{interrupted, unusable} << 1;
    QTest::newRow("D.dat cannot get its name back")
        << "none" << "7" << QStringList{"rename"} << QStringList{"D.dat=7"}
        << QStringList{"16|The database was left under a temporary name by an interrupted compaction and could not be "
                       "given back its name \"Datos.dat\""}
        << 1;
    // While D.dat cannot be moved out of the way its name is not free for a compaction. Both files
    // stay as they are, and the start goes on with Datos.dat after this single message.
    QTest::newRow("D.dat cannot be set aside")
        << "12" << "7" << QStringList{"rename"} << QStringList{"D.dat=7", "Datos.dat=12"}
        << QStringList{"16|An earlier compaction of the database was interrupted and the copy it left in the folder"}
        << -1;
}

// Runs one row of compaction_data(): lays out the files, arms the failures, compacts once, then
// compares folder, messages and exit code. The checks after those hold for groups of rows and need
// no column of their own.
void StartupTest::compaction()
{
    QFETCH(QString, datos);
    QFETCH(QString, d);
    QFETCH(QStringList, failing);
    QFETCH(QStringList, filesAfter);
    QFETCH(QStringList, messages);
    QFETCH(int, endedWith);

    env = std::make_unique<TestEnvironment>(TestEnvironment::kNoDatabase);
    // Both files are written before any failure is armed, so the failures can only strike steps of
    // the compaction.
    writeFile(env->path(kDatos), datos);
    writeFile(env->path(kD), d);
    static const QHash<QString, TestFiles::Step> steps = {
        {"rename", TestFiles::Step::Rename}, {"remove", TestFiles::Step::Remove},
        {"compact", TestFiles::Step::Compact}, {"check", TestFiles::Step::Check}};
    for (const QString& f : failing) {
        // "rename#2" gives the parts "rename" and "2" and so fail(Rename, 2); a plain "remove" has
        // one part and gives fail(Remove, 0). The name must be a key of the table above, as
        // value() returns a default for an unknown one without complaint.
        const QStringList parts = f.split(QLatin1Char('#'));
        env->files.fail(steps.value(parts[0]), parts.size() > 1 ? parts[1].toInt() : 0);
    }

    app::compactDatabase();

    QCOMPARE(filesAndCounts(*env), filesAfter);
    QStringList shown;
    for (const auto& m : env->messages.shown) {
        QVERIFY(m.title.isEmpty()); // the program's title
        shown << QString::number(m.style) + QLatin1Char('|') + m.prompt;
    }
    // Must come before the loop, which reads shown by the index of the expected messages. The
    // order counts as well as the number.
    QCOMPARE(shown.size(), messages.size());
    for (int i = 0; i < messages.size(); ++i)
        QVERIFY2(shown[i].startsWith(messages[i]), qPrintable(shown[i]));
    // No recorded end becomes -1, the value the rows use for a start that goes on.
    QCOMPARE(env->endedWith.value_or(-1), endedWith);

    // A copy set aside is named with its full path; a failure is told with its reason.
    for (const QString& name : env->fileNames()) {
        // Only stamped copies have a hyphen in their name within this folder, so this finds them
        // without knowing the second they were made in.
        if (name.contains(QLatin1Char('-')) && name.endsWith(QLatin1String(".dat")))
            QVERIFY(env->messages.prompts().join('\n').contains(QDir::toNativeSeparators(env->path(name))));
    }
    // The reason in the user's terms; never the temporary name of the compaction.
    if (failing.contains(QLatin1String("compact")))
        QVERIFY(env->messages.prompts().join('\n').contains(QLatin1String("not enough free space on the disk")));
    // The name of a copy set aside, such as D-<stamp>.dat, does not contain "D.dat" and may
    // therefore be told; the bare working name may not.
    for (const QString& prompt : env->messages.prompts())
        QVERIFY2(!prompt.contains(QLatin1String("D.dat")) && !prompt.contains(QLatin1String("sqlite"), Qt::CaseInsensitive),
                 qPrintable(prompt));
    // A file left untouched is named where it is kept.
    if (endedWith == 1 && filesAfter == QStringList{"Datos.dat=" + datos.replace("damaged", "bad")})
        QVERIFY(env->messages.prompts().join('\n').contains(QDir::toNativeSeparators(env->path(kDatos))));
    if (datos == QLatin1String("none") && d == QLatin1String("none"))
        QVERIFY(env->messages.shown[0].prompt.endsWith(QDir::toNativeSeparators(env->folder())));
}

// Fixes the order of the steps. The old file stays whole as D.dat until the new Datos.dat is
// complete, and only then moves to Backups, so a start cut short between two steps still leaves a
// whole database under one of the names.
void StartupTest::compactionSteps()
{
    env = std::make_unique<TestEnvironment>(12);
    const ino_t before = inodeOf(env->path(kDatos));
    app::compactDatabase();
    // The database is checked (rolling back any journal) before it is renamed.
    QCOMPARE(env->files.log, (QStringList{"check Datos.dat", "rename Datos.dat D.dat", "compact D.dat Datos.dat",
                                          "rename D.dat Backups/Datos-2026-12-14-0900.dat"}));
    QVERIFY(inodeOf(env->path(kDatos)) != before);
    QCOMPARE(store::countHistories(env->path(kDatos)), 12);
    QVERIFY(env->messages.shown.isEmpty());
}

void StartupTest::setAsideNameNeverClashes()
{
    env = std::make_unique<TestEnvironment>(12);
    writeFile(env->path(kD), QStringLiteral("7"));
    // Earlier copies under the names of this second and the next ones.
    const QDateTime now = QDateTime::currentDateTime();
    QStringList earlier;
    // Four seconds are covered, the present one and the next three, so the compaction meets a
    // taken name even if the clock ticks on before it picks one.
    for (int s = 0; s < 4; ++s) {
        const QString name = QStringLiteral("D-%1.dat").arg(now.addSecs(s).toString(QStringLiteral("yyyyMMdd-HHmmss")));
        writeGarbage(env->path(name));
        earlier << name;
    }
    app::compactDatabase();

    for (const QString& name : earlier)
        QCOMPARE(countOf(env->path(name)), QStringLiteral("bad")); // untouched
    // Exactly one name may end in -2: the copy steps aside from the taken name by a number and
    // does not overwrite the earlier file.
    const QStringList kept = env->fileNames().filter(QRegularExpression(QStringLiteral("^D-\\d{8}-\\d{6}-2\\.dat$")));
    QCOMPARE(kept.size(), 1);
    QCOMPARE(store::countHistories(env->path(kept[0])), 7);
    QCOMPARE(store::countHistories(env->path(kDatos)), 12);
    QVERIFY(!QFile::exists(env->path(kD)));
}

void StartupTest::halfWrittenCopyIsRemoved()
{
    // Killed while the engine wrote its copy: the database is under D.dat, the copy
    // beside it is waste.
    env = std::make_unique<TestEnvironment>(TestEnvironment::kNoDatabase);
    writeFile(env->path(kD), QStringLiteral("7"));
    writeGarbage(env->path(QStringLiteral(".Datos.dat.Ab12Cd")));
    writeGarbage(env->path(QStringLiteral(".Datos.dat.Ab12Cd-journal")));
    // Its last part has five letters where the engine's temporary names have six, so it must
    // survive.
    writeGarbage(env->path(QStringLiteral(".Datos.dat.notes"))); // not the engine's
    app::compactDatabase();
    // QDir::Hidden is needed for the names that begin with a dot; without it the waste would be
    // missing from the list whether it was removed or not.
    QCOMPARE(QDir(env->folder()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
             (QStringList{".Datos.dat.notes", "Datos.dat", "Tavolmera.lock"}));
    QCOMPARE(store::countHistories(env->path(kDatos)), 7);
    // Told once, in the user's terms: the database is whole again.
    QCOMPARE(env->messages.shown.size(), 1);
    QVERIFY2(env->messages.shown[0].prompt.endsWith(QStringLiteral("Nothing was lost.")),
             qPrintable(env->messages.shown[0].prompt));
}

void StartupTest::leftoverWorkFiles_data()
{
    // Where "linked/" begins the name, Datos.dat is a link to linked/consulta.db.
    QTest::addColumn<QString>("name");
    // The rows show the pattern: a dot, the name of the file being written, a dot and exactly six
    // letters or digits, with -journal or -wal allowed after them. Everything that departs from it
    // in one point has to stay.
    QTest::addColumn<bool>("removed");
    // The program's own, left by a job cut short.
    QTest::newRow("compaction, sealed copy's clear copy, restore") << ".Datos.dat.Ab12Cd" << true;
    QTest::newRow("its journal") << ".Datos.dat.Ab12Cd-journal" << true;
    QTest::newRow("its log") << ".Datos.dat.x9Y8z7-wal" << true;
    // The pattern applied twice: a temporary file for .Datos.dat.Ab12Cd gets another dot in front
    // and another six characters behind.
    QTest::newRow("checked copy into the clear copy, copy opened") << "..Datos.dat.Ab12Cd.Xy34Zw" << true;
    QTest::newRow("that one's journal") << "..Datos.dat.Ab12Cd.Xy34Zw-journal" << true;
    QTest::newRow("backup being compressed") << "Backups/.Datos-2026-12-01-0900.dat.zst.Ab12Cd" << true;
    QTest::newRow("backup copied across disks") << "Backups/.Datos-2026-12-01-0900-2.dat.Ab12Cd" << true;
    QTest::newRow("backup kept at exit") << "Backups/.Datos-2026-12-01-1830-at-exit.dat.Ab12Cd" << true;
    QTest::newRow("database a restore replaced, across disks")
        << "Backups/.Datos-2026-12-01-0900-before-restore.dat.Ab12Cd" << true;
    QTest::newRow("note of a restore") << ".Tavolmera.restored.Ab12Cd" << true;
    QTest::newRow("linked database's clear copy") << "linked/.consulta.db.Ab12Cd" << true;
    QTest::newRow("linked database's compaction") << "linked/..consulta.db.compacted.Ab12Cd" << true;
    // A user's files, of names alike.
    QTest::newRow("not hidden") << "Datos.dat.Ab12Cd" << false;
    QTest::newRow("five letters") << ".Datos.dat.Ab12C" << false;
    QTest::newRow("seven letters") << ".Datos.dat.Ab12Cd7" << false;
    QTest::newRow("an extension after") << ".Datos.dat.Ab12Cd.txt" << false;
    QTest::newRow("another database's") << ".Otros.dat.Ab12Cd" << false;
    // Two dots in front but only one group of six behind, so it is not the doubled form above.
    QTest::newRow("a dot too many") << "..Datos.dat.Ab12Cd" << false;
    QTest::newRow("another journal") << ".Datos.dat.Ab12Cd-old" << false;
    QTest::newRow("not a backup's name") << "Backups/.Datos-viejo.dat.Ab12Cd" << false;
    QTest::newRow("a kind no backup has") << "Backups/.Datos-2026-12-01-0900-at-lunch.dat.Ab12Cd" << false;
    // In Backups only the names of backups count; the same file name beside the database would be
    // removed.
    QTest::newRow("the database's name in Backups") << "Backups/.Datos.dat.Ab12Cd" << false;
    // Beside a linked database the pattern is built on the name of the link's target, consulta.db,
    // and not on the name of the link.
    QTest::newRow("beside the linked database, another's") << "linked/.Datos.dat.Ab12Cd" << false;
}

void StartupTest::leftoverWorkFiles()
{
    QFETCH(QString, name);
    QFETCH(bool, removed);
    QTemporaryDir elsewhere;
    QVERIFY(elsewhere.isValid());
    QString leftover;
    if (name.startsWith(QLatin1String("linked/"))) {
        env = std::make_unique<TestEnvironment>(TestEnvironment::kNoDatabase);
        store::createDemoDatabase(elsewhere.filePath(QStringLiteral("consulta.db")), 12, 7);
        // On Unix this makes a symbolic link, so the database and its work files lie in a folder
        // other than the one the program starts in.
        QVERIFY(QFile::link(elsewhere.filePath(QStringLiteral("consulta.db")), env->path(kDatos)));
        // "linked/" is seven characters long; the rest is the file name within the other folder.
        leftover = elsewhere.filePath(name.mid(7));
    } else {
        env = std::make_unique<TestEnvironment>(12);
        leftover = env->path(name);
        // Creates Backups for the rows that need it, as opening a file for writing does not create
        // its folder.
        QVERIFY(QDir().mkpath(QFileInfo(leftover).absolutePath()));
    }
    writeGarbage(leftover);

    app::compactDatabase();

    QCOMPARE(QFileInfo::exists(leftover), !removed);
    // The start went on as always.
    QCOMPARE(env->messages.shown.size(), 0);
    // Both branches made 12 histories. For the linked rows the file is opened through the link, so
    // this also shows that the link still leads to a database.
    QCOMPARE(countOf(env->path(kDatos)), QStringLiteral("12"));
    QVERIFY(!QFile::exists(env->path(kD)));
}

// A flock() lock belongs to the open file and not to the process, so a second open() within this
// test keeps the program out just as another process would.
void StartupTest::secondInstanceTouchesNothing()
{
    env = std::make_unique<TestEnvironment>(12);
    // A leftover D.dat gives the start something to repair, so the unchanged folder shows that it
    // left before looking at the files.
    writeFile(env->path(kD), QStringLiteral("7"));
    // The other Tavolmera: a lock on the same file by another open file.
    const int other = ::open(QFile::encodeName(env->path(QStringLiteral("Tavolmera.lock"))).constData(),
                             O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    QVERIFY(other >= 0);
    QCOMPARE(::flock(other, LOCK_EX | LOCK_NB), 0);
    // Taken after the lock file was created above, so that file is in both lists.
    const QStringList filesBefore = env->fileNames();

    app::startProgram();
    ::close(other);

    QCOMPARE(env->messages.shown.size(), 1);
    QCOMPARE(env->messages.shown[0].prompt, QStringLiteral("Tavolmera is already running."));
    QCOMPARE(env->messages.shown[0].style, 0);
    QVERIFY(env->messages.shown[0].title.isEmpty());
    QVERIFY(env->files.log.isEmpty());
    QCOMPARE(env->fileNames(), filesBefore);
    // Ends with 0, unlike the failures, which end with 1: another running instance is no error.
    QCOMPARE(env->endedWith, std::optional<int>(0));
    QVERIFY(!app::Forms::loaded(app::FormId::Splash)); // unloaded: no hand-over
    // Gives the event loop a few turns, so that a hand-over already queued would show itself.
    QTest::qWait(100);
    QVERIFY(!app::Forms::loaded(app::FormId::History));
}

void StartupTest::missingDatabaseEndsTheStart()
{
    env = std::make_unique<TestEnvironment>(TestEnvironment::kNoDatabase);
    app::startProgram();
    QCOMPARE(env->messages.shown.size(), 1);
    QCOMPARE(env->messages.shown[0].style, 16);
    QVERIFY(env->messages.shown[0].prompt.contains(QStringLiteral("\"Datos.dat\"")));
    QCOMPARE(env->endedWith, std::optional<int>(1));
    QVERIFY(!app::Forms::loaded(app::FormId::Splash));
    // The lock is there because it is taken before the database is looked for. No empty Datos.dat
    // may be created by the search.
    QCOMPARE(env->fileNames(), QStringList{QStringLiteral("Tavolmera.lock")});
}

void StartupTest::damagedDatabaseEndsCleanly()
{
    // The real history form over a file that is no database: told once, and the
    // program ends before any history form.
    env = std::make_unique<TestEnvironment>(TestEnvironment::kNoDatabase);
    writeGarbage(env->path(kDatos));
    app::startProgram();
    // The value is read on the next line, so the wait must first make sure there is one.
    QTRY_VERIFY_WITH_TIMEOUT(env->endedWith.has_value(), 15000);
    QCOMPARE(*env->endedWith, 1);
    QCOMPARE(env->messages.shown.size(), 1);
    QCOMPARE(env->messages.shown[0].style, 16);
    QVERIFY(env->messages.shown[0].prompt.startsWith(QStringLiteral("The database \"Datos.dat\" cannot be opened:")));
    QTest::qWait(200);
    QVERIFY(!app::Forms::loaded(app::FormId::History));
    QCOMPARE(countOf(env->path(kDatos)), QStringLiteral("bad")); // left as it was
}

// The compaction succeeds here and the error comes only when the history form is built. That
// happens from the event loop, through which Qt lets no exception pass, so the start itself has to
// catch it, show its text unchanged and end with 1.
void StartupTest::historyFormThatCannotOpenEndsCleanly()
{
    env = std::make_unique<TestEnvironment>(12);
    app::Forms::registerForm(app::FormId::History, []() -> QWidget* {
        throw store::StoreError(QStringLiteral("\"Datos.dat\" cannot be opened: the disk is gone."));
    });
    app::startProgram();
    // The limit has to leave room for the three seconds of the splash, since the form is not built
    // before they are over.
    QTRY_VERIFY_WITH_TIMEOUT(env->endedWith.has_value(), 15000);
    QCOMPARE(*env->endedWith, 1);
    QCOMPARE(env->messages.shown.size(), 1);
    QCOMPARE(env->messages.shown[0].prompt, QStringLiteral("\"Datos.dat\" cannot be opened: the disk is gone."));
    QCOMPARE(env->messages.shown[0].style, 16);
    QVERIFY(!app::Forms::loaded(app::FormId::Splash));
}

void StartupTest::fatalErrorTellsOnceAndEnds()
{
    env = std::make_unique<TestEnvironment>(12);
    testsupport::registerStandInForm2();
    // QPointer becomes null when its widget is destroyed, which lets the end of the test tell a
    // form merely hidden from one deleted.
    QPointer<QWidget> f1 = app::Forms::form(app::FormId::Splash);
    QPointer<QWidget> f2 = app::Forms::form(app::FormId::History);
    f2->show();
    app::fatalError(QStringLiteral("The database cannot be read."));
    // A second failure while the program is ending must add neither a message nor another end; the
    // checks below find only the first.
    app::fatalError(QStringLiteral("A second failure on the way out."));
    QCOMPARE(env->messages.prompts(), QStringList{QStringLiteral("The database cannot be read.")});
    QCOMPARE(env->messages.shown[0].style, 16);
    QCOMPARE(env->endedWith, std::optional<int>(1));
    QVERIFY(!app::Forms::loaded(app::FormId::History));
    // The form is unloaded but not yet deleted at this point, so the pointer can still be
    // followed.
    QVERIFY(!f2->isVisible());
    // No event loop runs in this test, and deletions put off with deleteLater() wait for one.
    // Sending these events by hand carries them out before the pointers are checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!f1 && !f2);
}

QTEST_MAIN(StartupTest)
#include "tst_startup.moc"
