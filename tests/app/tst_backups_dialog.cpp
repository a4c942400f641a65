// The backups as the program keeps and offers them: the start-up keeps the original
// the compaction read in the folder Backups, the keeper compresses and prunes behind
// the history form, and File > Backups... lists them, saves a checked copy and
// restores one, after which the program starts again on the restored database.

#include "app/BackupsDialog.h"
#include "app/Commands.h"
#include "app/Exit.h"
#include "app/Forms.h"
#include "app/Progress.h"
#include "app/QtServices.h"
#include "app/RestoreNote.h"
#include "app/Startup.h"
#include "app/Twips.h"
#include "history/Editing.h"
#include "history/HistoryForm.h"
#include "list/PatientListWindow.h"
#include "store/backup/BackupKeeper.h"
#include "store/backup/Backups.h"
#include "store/files/DurableFile.h"
#include "store/sqlite/Compaction.h"
#include "store/sqlite/SqliteConnection.h"
#include "tests/support/DatabaseFixture.h"
#include "tests/support/TestServices.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <sys/stat.h>

using testsupport::TestEnvironment;

namespace {

// Stem of the names checked below: the database is Datos.dat, and its backups in Backups are
// Datos-<date>-<time>, with a suffix where one is needed, then .dat or .dat.zst.
const QString kDatos = QStringLiteral("Datos.dat");

// Tells whether a path still leads to the very same file: a rename within a file system keeps the
// inode, while a newly written file gets another. A file that cannot be examined gives 0, so two
// missing files would compare equal; take the number while the file is known to be there.
ino_t inodeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// A file that cannot be opened gives the same empty array as an empty file, so a comparison proves
// something only when one side is known to hold bytes.
QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The rows of the dialog's list as the user reads them: "date|histories|size|state".
QStringList rowsOf(const app::BackupsDialog& dialog)
{
    QStringList rows;
    auto* list = dialog.findChild<QTreeWidget*>(QStringLiteral("ListaCopias"));
    // A dialog without its list yields no rows, so the caller's check on the number of rows fails
    // instead of the test crashing.
    for (int i = 0; list && i < list->topLevelItemCount(); ++i) {
        const QTreeWidgetItem* item = list->topLevelItem(i);
        rows << QStringList{item->text(0), item->text(1), item->text(2), item->text(3)}.join(QLatin1Char('|'));
    }
    return rows;
}

// Row 0 is the top of the list, the newest backup. Making the row current is what a click on it
// would do, so the buttons follow it; the list must exist, as it is used unchecked.
void select(app::BackupsDialog& dialog, int row)
{
    auto* list = dialog.findChild<QTreeWidget*>(QStringLiteral("ListaCopias"));
    list->setCurrentItem(list->topLevelItem(row));
}

// Finds a button by its object name and not by its label, so a changed wording does not break the
// tests. An unknown name gives null.
QPushButton* button(const app::BackupsDialog& dialog, const char* name)
{
    return dialog.findChild<QPushButton*>(QString::fromLatin1(name));
}

// Keeps the permission bits with setuid, setgid and sticky, and drops the file type: a plain file
// of mode 0100600 gives 0600. A missing file gives -1, which no expected mode can equal.
int modeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? int(info.st_mode & 07777) : -1;
}

// The progress box as the user would press its Cancel at once; it counts how often
// it came up.
struct CancellingView : app::ProgressView {
    // Points at a counter of the test's, because the view itself is made and owned by the progress
    // code and the test never holds it. The counter must outlive the view.
    int* shown;
    explicit CancellingView(int* shownCount) : shown(shownCount) {}
    void show(const QString&, int) override { ++*shown; }
    void setValue(int) override {}
    // True at the first time of asking, so the job is stopped as early as it looks for a Cancel.
    bool cancelPressed() override { return true; }
};

// A file SQLite opens, with a table CONSULTA that lacks every field but one: the
// start-up refuses it.
void writeForeignDatabase(const QString& path)
{
    store::SqliteConnection c;
    // A failed QCOMPARE here returns from this helper only. The test that called it goes on,
    // though it is already marked as failed.
    QCOMPARE(c.openOrCreate(QFile::encodeName(path)), 0);
    // The single row is why the dialog still counts 1 history in such a file, although it refuses
    // to restore it.
    QCOMPARE(c.exec("CREATE TABLE CONSULTA (Nombre TEXT); INSERT INTO CONSULTA VALUES ('Someone else')"), 0);
}

// Looks only at a form that is already loaded, so that asking for the caption never brings a form
// into being. Without the form or its label the result is empty and the comparison fails.
QString caption()
{
    QWidget* form = app::Forms::loaded(app::FormId::History);
    QLabel* label = form ? form->findChild<QLabel*>(QStringLiteral("Caption")) : nullptr;
    return label ? label->text() : QString();
}

} // namespace

// Qt Test runs the private slots in the order of their declaration, once for each row of the
// matching _data slot where there is one. Every test builds its own env, and cleanup() takes it
// away, so no test relies on the files of another.
class BackupsDialogTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void startUpKeepsTheOriginal_data();
    void startUpKeepsTheOriginal();
    void threeStartsOverThreeDays();
    void keeperPrunesByAgeAsDaysGoBy_data();
    void keeperPrunesByAgeAsDaysGoBy();
    void listShowsWhatEachBackupHolds();
    void saveACopy_data();
    void saveACopy();
    void restoreRefusedWhileEditing();
    void backupDeletedWhileTheDialogIsOpen();
    void restoreStartsTheProgramAgainOnTheBackup();
    void restoreTheDiskDidNotConfirmIsToldAndGoesOn();
    void fileMenuOfBothWindows();

    void filesHoldingHistoriesArePrivate_data();
    void filesHoldingHistoriesArePrivate();
    void cancelLeavesEverythingAsItWas_data();
    void cancelLeavesEverythingAsItWas();
    void backupTheStartWouldRefuseIsNotOffered();

    void rowsSayWhatEachBackupIs_data();
    void rowsSayWhatEachBackupIs();
    void aBackupBeingCompressed();
    void theStartAfterARestoreSaysWhatWasPutBack_data();
    void theStartAfterARestoreSaysWhatWasPutBack();
    void copiesAreOfferedInDocumentsThenTheLastFolder_data();
    void copiesAreOfferedInDocumentsThenTheLastFolder();
    void theRealChooserNeverOpensInTheProgramsFolder_data();
    void theRealChooserNeverOpensInTheProgramsFolder();
    void exitKeepsTheDaysWork_data();
    void exitKeepsTheDaysWork();

private:
    // One start-up compaction at the clock's time, then the keeper's round to its end.
    void startOn(const QDateTime& when, int histories);
    // Only names the folder and does not make it; env must be set before it is called.
    QString backups() const { return env->path(QStringLiteral("Backups")); }
    QStringList backupNames() const
    {
        // Hidden files are listed too, so a working file left behind under a dot name would spoil
        // the comparison. In name order '-' comes before '.', which puts
        // Datos-2026-12-14-0900-2.dat ahead of Datos-2026-12-14-0900.dat in the expected lists.
        return QDir(backups()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    // The folder, clock, messages, file chooser and shell of the row being run. Assigned at the
    // start of each test and reset in cleanup().
    std::unique_ptr<TestEnvironment> env;
};

void BackupsDialogTest::initTestCase()
{
    // Needed once for the whole run: the tests then ask Forms for a form by its id, which works
    // only when the forms have been registered.
    app::installFontSubstitutes();
    history::registerForms();
    list::registerForms();
    app::registerShellForms();
}

// Qt Test calls this after every row, a failed one included. The progress hooks are shared by the
// whole program, and the view factory of the cancel test refers to a local counter of that test,
// so they must be gone before another test shows progress.
void BackupsDialogTest::cleanup()
{
    app::Progress::setViewFactory({});
    app::Progress::setElapsed({});
    env.reset();
    history::registerForms();
}

void BackupsDialogTest::startOn(const QDateTime& when, int histories)
{
    // Each start gets a fresh database in place of the last one, so the number of histories marks
    // which start a backup came from.
    QFile::remove(env->path(kDatos));
    store::createDemoDatabase(env->path(kDatos), histories, 3);
    // The clock must be set before the compaction, which names the backup after it: 12 December
    // 2026 at 8:05 gives Datos-2026-12-12-0805.
    env->clock.time = when;
    app::compactDatabase();
    // All the starts of a test run in this one process, so the lock is given back here for the
    // next of them to take.
    app::releaseInstanceLock();
    // The keeper is made a child of this object and is destroyed with it when the function
    // returns, so its round must be over by then.
    QObject owner;
    app::keepBackupsInBackground(&owner);
    if (auto* keeper = owner.findChild<store::BackupKeeper*>()) {
        // QTRY_VERIFY keeps handling events while it polls, so whatever the keeper posts to this
        // thread is delivered. The wait() that follows makes sure the thread has ended before its
        // summary is read.
        QTRY_VERIFY_WITH_TIMEOUT(!keeper->isRunning(), 30000);
        keeper->wait();
        // A round can end and still have failed on a file, so its problems are checked too. A
        // failure here leaves startOn only, and the calling test goes on to its own checks.
        QVERIFY2(keeper->summary().problems.isEmpty(), qPrintable(keeper->summary().problems.join('\n')));
    }
}

// ---- The start-up ----

void BackupsDialogTest::startUpKeepsTheOriginal_data()
{
    QTest::addColumn<QStringList>("before"); // files already in Backups ("" for no folder)
    QTest::addColumn<QString>("kept");       // the name the original is kept under

    // The test sets no clock of its own: all the expected names carry the time the environment
    // begins with, 14 December 2026 at 9:00.
    QTest::newRow("no folder yet") << QStringList{} << "Datos-2026-12-14-0900.dat";
    QTest::newRow("an older backup") << QStringList{"Datos-2026-12-13-0900.dat.zst"} << "Datos-2026-12-14-0900.dat";
    QTest::newRow("the same minute") << QStringList{"Datos-2026-12-14-0900.dat"} << "Datos-2026-12-14-0900-2.dat";
    // A name counts as taken whether its file is compressed or not. Here 0900 is held by a
    // .dat.zst and 0900-2 by a .dat, so the original becomes 0900-3. Looking at one ending only
    // would later let two backups claim the same name.
    QTest::newRow("the same minute, compressed")
        << QStringList{"Datos-2026-12-14-0900.dat.zst", "Datos-2026-12-14-0900-2.dat"} << "Datos-2026-12-14-0900-3.dat";
    QTest::newRow("a file of the user's") << QStringList{"notes.txt"} << "Datos-2026-12-14-0900.dat";
}

void BackupsDialogTest::startUpKeepsTheOriginal()
{
    QFETCH(QStringList, before);
    QFETCH(QString, kept);
    env = std::make_unique<TestEnvironment>(12);
    // An empty list stands for a folder that does not exist yet, so the compaction has to make it.
    if (!before.isEmpty())
        QVERIFY(QDir().mkpath(backups()));
    for (const QString& name : before) {
        QFile f(backups() + QLatin1Char('/') + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(name.toUtf8()); // never a database: whatever is there stays as it was
    }
    // Taken before the compaction, since afterwards the name Datos.dat belongs to another file.
    const ino_t original = inodeOf(env->path(kDatos));
    const QByteArray originalBytes = bytesOf(env->path(kDatos));

    app::compactDatabase();

    QVERIFY(env->messages.shown.isEmpty());
    QCOMPARE(env->endedWith, std::nullopt);
    // The expected folder is what was there before plus exactly one name, so both a lost file and
    // an unexpected one are caught.
    QStringList after = before;
    after << kept;
    after.sort();
    QCOMPARE(backupNames(), after);
    for (const QString& name : before)
        QCOMPARE(bytesOf(backups() + QLatin1Char('/') + name), name.toUtf8());
    // Moved, not copied: the very file the compaction read.
    const QString keptPath = backups() + QLatin1Char('/') + kept;
    QCOMPARE(inodeOf(keptPath), original);
    QCOMPARE(bytesOf(keptPath), originalBytes);
    // The compacted file has all the histories, and the next line shows that it is a new file and
    // not the original left in place.
    QCOMPARE(store::countHistories(env->path(kDatos)), 12);
    QVERIFY(inodeOf(env->path(kDatos)) != original);
    // Nothing but the database and the lock file may stand beside it: a working file of the
    // compaction would show up here.
    QCOMPARE(env->fileNames(), (QStringList{"Datos.dat", "Tavolmera.lock"}));
}

// What a practice sees after three days: three backups, compressed, newest first,
// and the first one gives its histories back.
void BackupsDialogTest::threeStartsOverThreeDays()
{
    // No database is made with the environment, because startOn() writes one for each start.
    env = std::make_unique<TestEnvironment>(TestEnvironment::kNoDatabase);
    // Three different numbers of histories, so that a row showing the wrong backup's contents
    // cannot pass by luck.
    startOn(QDateTime(QDate(2026, 12, 12), QTime(8, 5)), 10);
    startOn(QDateTime(QDate(2026, 12, 13), QTime(9, 40)), 11);
    startOn(QDateTime(QDate(2026, 12, 14), QTime(17, 2)), 13);
    QCOMPARE(backupNames(), (QStringList{"Datos-2026-12-12-0805.dat.zst", "Datos-2026-12-13-0940.dat.zst",
                                         "Datos-2026-12-14-1702.dat.zst"}));

    app::BackupsDialog dialog;
    const QStringList rows = rowsOf(dialog);
    // The folder lists the oldest name first, while the dialog must show the newest on top: 13,
    // 11, then 10 histories. The size between the histories and the state is left unchecked, as it
    // depends on how well the data compresses.
    QCOMPARE(rows.size(), 3);
    QVERIFY2(rows[0].startsWith(QLatin1String("2026-12-14 17:02|13|")), qPrintable(rows[0]));
    QVERIFY2(rows[1].startsWith(QLatin1String("2026-12-13 09:40|11|")), qPrintable(rows[1]));
    QVERIFY2(rows[2].startsWith(QLatin1String("2026-12-12 08:05|10|")), qPrintable(rows[2]));
    for (const QString& row : rows)
        QVERIFY2(row.endsWith(QLatin1String("|Kept at start, compressed")), qPrintable(row));
}

// The keeper's round behind each start, day after day: what stays is what the
// practice was promised (every backup of two days, one a day for 14 days...).
void BackupsDialogTest::keeperPrunesByAgeAsDaysGoBy_data()
{
    QTest::addColumn<int>("days");        // one start a day at 8:00, from 1 December 2026
    QTest::addColumn<int>("startsPerDay"); // at 8:00, 8:01...
    QTest::addColumn<QStringList>("left");

    // Six starts are fewer than the ten that always stay, whatever their age.
    QTest::newRow("two starts a day, three days")
        << 3 << 2
        << QStringList{"Datos-2026-12-01-0800.dat.zst", "Datos-2026-12-01-0801.dat.zst", "Datos-2026-12-02-0800.dat.zst",
                       "Datos-2026-12-02-0801.dat.zst", "Datos-2026-12-03-0800.dat.zst", "Datos-2026-12-03-0801.dat.zst"};
    // Sixteen starts were made. The last ten run from 4 December 8:00 to 8 December 8:01 and stay
    // whatever their age. Of the six before them, on 1, 2 and 3 December, one a day is left, the
    // later one at 8:01, which makes 13 in all.
    QTest::newRow("two starts a day, eight days: beyond the last ten, the age rule")
        << 8 << 2
        << QStringList{"Datos-2026-12-01-0801.dat.zst", "Datos-2026-12-02-0801.dat.zst", "Datos-2026-12-03-0801.dat.zst",
                       "Datos-2026-12-04-0800.dat.zst", "Datos-2026-12-04-0801.dat.zst", "Datos-2026-12-05-0800.dat.zst",
                       "Datos-2026-12-05-0801.dat.zst", "Datos-2026-12-06-0800.dat.zst", "Datos-2026-12-06-0801.dat.zst",
                       "Datos-2026-12-07-0800.dat.zst", "Datos-2026-12-07-0801.dat.zst", "Datos-2026-12-08-0800.dat.zst",
                       "Datos-2026-12-08-0801.dat.zst"};
    // At the last start, on 17 December, the days from the 4th to the 17th are the 14 that keep
    // one backup each. Those of 1, 2 and 3 December are beyond them and beyond the last ten, so
    // they are gone.
    QTest::newRow("one start a day, 17 days")
        << 17 << 1
        << QStringList{"Datos-2026-12-04-0800.dat.zst", "Datos-2026-12-05-0800.dat.zst", "Datos-2026-12-06-0800.dat.zst",
                       "Datos-2026-12-07-0800.dat.zst", "Datos-2026-12-08-0800.dat.zst", "Datos-2026-12-09-0800.dat.zst",
                       "Datos-2026-12-10-0800.dat.zst", "Datos-2026-12-11-0800.dat.zst", "Datos-2026-12-12-0800.dat.zst",
                       "Datos-2026-12-13-0800.dat.zst", "Datos-2026-12-14-0800.dat.zst", "Datos-2026-12-15-0800.dat.zst",
                       "Datos-2026-12-16-0800.dat.zst", "Datos-2026-12-17-0800.dat.zst"};
}

void BackupsDialogTest::keeperPrunesByAgeAsDaysGoBy()
{
    QFETCH(int, days);
    QFETCH(int, startsPerDay);
    QFETCH(QStringList, left);
    env = std::make_unique<TestEnvironment>(TestEnvironment::kNoDatabase);
    // The keeper runs after every single start, as in daily use, so the result comes from many
    // small prunings and not from one at the end. The inner counter is also the minute: the second
    // start of a day is at 8:01.
    for (int day = 0; day < days; ++day)
        for (int start = 0; start < startsPerDay; ++start)
            startOn(QDateTime(QDate(2026, 12, 1 + day), QTime(8, start)), 4);
    QCOMPARE(backupNames(), left);
}

// ---- The dialog ----

void BackupsDialogTest::listShowsWhatEachBackupHolds()
{
    env = std::make_unique<TestEnvironment>(TestEnvironment::kNoDatabase);
    startOn(QDateTime(QDate(2026, 12, 13), QTime(8, 0)), 7);
    startOn(QDateTime(QDate(2026, 12, 14), QTime(8, 0)), 9);
    // One not compressed yet, one cut short by a full stick, one that is no database.
    store::createDemoDatabase(backups() + QStringLiteral("/Datos-2026-12-14-1000.dat"), 5, 3);
    // Half of a good compressed backup: it begins as a proper file does, so the damage can be
    // found only by reading on. The original stays in the folder and must still show its 9
    // histories.
    QByteArray half = bytesOf(backups() + QStringLiteral("/Datos-2026-12-14-0800.dat.zst"));
    half.chop(half.size() / 2);
    QFile cut(backups() + QStringLiteral("/Datos-2026-12-12-0800.dat.zst"));
    QVERIFY(cut.open(QIODevice::WriteOnly));
    cut.write(half);
    cut.close();
    QFile junk(backups() + QStringLiteral("/Datos-2026-12-11-0800.dat"));
    QVERIFY(junk.open(QIODevice::WriteOnly));
    // Has the name of a backup but no database inside. The 4096 bytes also fix the size expected
    // below: 4096 / 1024 is 4.0 kB, where counting in thousands would give 4.1.
    junk.write(QByteArray(4096, 'x'));
    junk.close();

    app::BackupsDialog dialog;
    const QStringList rows = rowsOf(dialog);
    QCOMPARE(rows.size(), 5);
    QVERIFY2(rows[0].startsWith(QLatin1String("2026-12-14 10:00|5|")), qPrintable(rows[0]));
    QVERIFY2(rows[1].startsWith(QLatin1String("2026-12-14 08:00|9|")), qPrintable(rows[1]));
    QVERIFY2(rows[2].startsWith(QLatin1String("2026-12-13 08:00|7|")), qPrintable(rows[2]));
    // The two bars side by side are an empty histories cell: a file that cannot be read shows no
    // number, and not a 0 that could be taken for an empty database.
    QVERIFY2(rows[3].startsWith(QLatin1String("2026-12-12 08:00||")), qPrintable(rows[3]));
    QVERIFY2(rows[3].contains(QLatin1String("|Cannot be read: ")), qPrintable(rows[3]));
    QVERIFY2(rows[4].startsWith(QLatin1String("2026-12-11 08:00||4.0 kB|Cannot be read: ")), qPrintable(rows[4]));
    // The size as the disk holds it.
    QVERIFY2(rows[0].split('|')[2].endsWith(QLatin1String(" kB")), qPrintable(rows[0]));

    QVERIFY(button(dialog, "cmdRestaurar")->isEnabled()); // the newest readable is selected
    // The button must follow the selection both ways: off on the two unreadable rows, then on
    // again on a readable one.
    select(dialog, 3);
    QVERIFY(!button(dialog, "cmdRestaurar")->isEnabled());
    select(dialog, 4);
    QVERIFY(!button(dialog, "cmdRestaurar")->isEnabled());
    select(dialog, 2);
    QVERIFY(button(dialog, "cmdRestaurar")->isEnabled());
}

void BackupsDialogTest::saveACopy_data()
{
    QTest::addColumn<QString>("answer"); // relative to the test folder; "" cancels
    QTest::addColumn<QString>("message"); // beginning of the one message, "" for none
    QTest::addColumn<bool>("written");

    QTest::newRow("to a stick") << "stick/Datos copy.dat" << "A copy of the database, checked after it was written"
                                << true;
    // The empty answer becomes an empty path from the chooser, and a user who cancelled needs no
    // message.
    QTest::newRow("cancelled") << "" << "" << false;
    QTest::newRow("onto the database itself") << "Datos.dat" << "A copy cannot take the place of the database" << false;
    // The folder "gone" is never made, so writing the copy must fail, and the one message has to
    // name the file.
    QTest::newRow("a folder that does not exist") << "gone/copy.dat" << "The file \"" << false;
}

void BackupsDialogTest::saveACopy()
{
    QFETCH(QString, answer);
    QFETCH(QString, message);
    QFETCH(bool, written);
    env = std::make_unique<TestEnvironment>(12);
    QVERIFY(QDir().mkpath(env->path(QStringLiteral("stick"))));
    const QByteArray database = bytesOf(env->path(kDatos));
    // Answers wait in a queue, and the fake chooser gives one for each time it is asked. It must
    // be filled before the click, because the click runs the whole job.
    env->fileChooser.answers << (answer.isEmpty() ? QString() : env->path(answer));

    app::BackupsDialog dialog;
    QTest::mouseClick(button(dialog, "cmdGuardarCopia"), Qt::LeftButton);

    QCOMPARE(env->fileChooser.asked.size(), size_t(1));
    QVERIFY(env->fileChooser.asked[0].filter.contains(QLatin1String("*.dat")));
    // Success and failure both say one thing, and a cancelled choice says nothing.
    QCOMPARE(env->messages.shown.size(), message.isEmpty() ? 0 : 1);
    if (!message.isEmpty())
        QVERIFY2(env->messages.shown[0].prompt.startsWith(message), qPrintable(env->messages.shown[0].prompt));
    // Checked in every row: neither a finished copy nor a refused one may change a byte of the
    // database in use.
    QCOMPARE(bytesOf(env->path(kDatos)), database);
    if (written) {
        QCOMPARE(store::countHistories(env->path(answer)), 12);
        // An empty message means that the check found no fault, so the copy is a sound database
        // and not merely a file with the right count.
        QCOMPARE(store::checkDatabase(env->path(answer)).message(), QString());
        QVERIFY(env->messages.shown[0].prompt.contains(QDir::toNativeSeparators(env->path(answer))));
        // The copy must be alone in its folder, hidden files counted, so whatever was used to
        // write it has been tidied away.
        QCOMPARE(QDir(env->path(QStringLiteral("stick"))).entryList(QDir::Files | QDir::Hidden),
                 QStringList{"Datos copy.dat"});
    } else {
        QVERIFY(QDir(env->path(QStringLiteral("stick"))).isEmpty(QDir::Files | QDir::Hidden));
    }
}

// The history being edited on the form stays on the form, and the database in its
// place, until the user has added, updated or cancelled it.
void BackupsDialogTest::restoreRefusedWhileEditing()
{
    env = std::make_unique<TestEnvironment>(TestEnvironment::kNoDatabase);
    startOn(QDateTime(QDate(2026, 12, 13), QTime(8, 0)), 7);
    QWidget* form = app::Forms::form(app::FormId::History);
    QVERIFY(form);
    form->show();
    history::startEditing(); // "Do you really want to edit...": OK
    // Makes sure that an edit really is pending; without one the restore would not be refused and
    // the rest would prove nothing.
    QVERIFY(app::commands().changePending());
    // Drops the question startEditing() asked, so that the prompts compared below are those of the
    // restore alone.
    env->messages.shown.clear();
    auto* nombre = form->findChild<QLineEdit*>(QStringLiteral("Nombre"));
    if (nombre)
        nombre->setText(QStringLiteral("Typed before the restore"));
    // Read after editing has begun, so that any difference later on can only come from the attempt
    // to restore.
    const QByteArray database = bytesOf(env->path(kDatos));

    app::BackupsDialog dialog;
    select(dialog, 0);
    QTest::mouseClick(button(dialog, "cmdRestaurar"), Qt::LeftButton);

    // The refusal is the only prompt: the user is not first asked to confirm a restore that cannot
    // take place.
    QCOMPARE(env->messages.prompts(),
             QStringList{"A backup cannot be restored while a history is being added or edited.\r\nAdd or update the "
                         "history, or cancel the changes, and then restore the backup."});
    QCOMPARE(bytesOf(env->path(kDatos)), database);
    QCOMPARE(backupNames(), QStringList{"Datos-2026-12-13-0800.dat.zst"});
    QVERIFY(env->shell.started.isEmpty());
    QCOMPARE(env->endedWith, std::nullopt);
    QVERIFY(app::Forms::loaded(app::FormId::History));
    if (nombre)
        QCOMPARE(nombre->text(), QStringLiteral("Typed before the restore"));
}

void BackupsDialogTest::backupDeletedWhileTheDialogIsOpen()
{
    env = std::make_unique<TestEnvironment>(TestEnvironment::kNoDatabase);
    startOn(QDateTime(QDate(2026, 12, 13), QTime(8, 0)), 7);
    startOn(QDateTime(QDate(2026, 12, 14), QTime(8, 0)), 9);
    const QByteArray database = bytesOf(env->path(kDatos));

    app::BackupsDialog dialog;
    // Row 1 is the older backup, the one of 13 December, whose file is then removed behind the
    // dialog's back while its row still stands.
    select(dialog, 1);
    QVERIFY(QFile::remove(backups() + QStringLiteral("/Datos-2026-12-13-0800.dat.zst")));
    QTest::mouseClick(button(dialog, "cmdRestaurar"), Qt::LeftButton);

    // One message and no question before it: the missing file is noticed before the user is asked
    // to confirm.
    QCOMPARE(env->messages.shown.size(), 1);
    QCOMPARE(env->messages.shown[0].style, app::kStyleCritical);
    QVERIFY2(env->messages.shown[0].prompt.startsWith(
                 QStringLiteral("The backup of 2026-12-13 08:00 is no longer in the folder:\r\n%1\r\n")
                     .arg(QDir::toNativeSeparators(backups()))),
             qPrintable(env->messages.shown[0].prompt));
    // The dialog lists the folder anew after the failure, so only the backup of 14 December is
    // left to choose.
    QCOMPARE(rowsOf(dialog).size(), 1); // read again
    QCOMPARE(bytesOf(env->path(kDatos)), database);
    QVERIFY(env->shell.started.isEmpty());
}

// Restore, and the start that follows it: the program is started again with its
// own path and arguments, this one ends, and the new start opens the backup's
// histories; the database that was in use is a backup itself.
void BackupsDialogTest::restoreStartsTheProgramAgainOnTheBackup()
{
    env = std::make_unique<TestEnvironment>(TestEnvironment::kNoDatabase);
    startOn(QDateTime(QDate(2026, 12, 12), QTime(8, 0)), 10);
    startOn(QDateTime(QDate(2026, 12, 13), QTime(8, 0)), 11);
    startOn(QDateTime(QDate(2026, 12, 14), QTime(8, 0)), 13);
    QCOMPARE(store::countHistories(env->path(kDatos)), 13);
    // Remembered so as to prove two things: a refused question leaves this file in place, and an
    // accepted one moves this very file into Backups.
    const ino_t inUse = inodeOf(env->path(kDatos));

    app::BackupsDialog dialog;
    // The oldest of the three, with 10 histories, so the count alone tells the restored database
    // from the one in use with 13.
    select(dialog, 2);
    // Serves the first click only. The second click finds no answer waiting and gets the usual one
    // of the fake box, which lets the restore go on.
    env->messages.enqueue(app::kAnswerCancel); // first asked: no
    QTest::mouseClick(button(dialog, "cmdRestaurar"), Qt::LeftButton);
    QCOMPARE(env->messages.shown.size(), 1);
    QCOMPARE(env->messages.shown[0].style, app::kStyleOkCancelQuestion);
    QCOMPARE(env->messages.shown[0].prompt,
             QStringLiteral("Restore the backup of 2026-12-12 08:00, which holds 10 histories?\r\nThe database in use "
                            "is kept as a backup too, and Tavolmera starts again on the restored one."));
    QCOMPARE(inodeOf(env->path(kDatos)), inUse);
    QVERIFY(env->shell.started.isEmpty());

    // The name Datos-2026-12-14-0800 is already held by a compressed backup, so the database being
    // replaced must step aside to 0800-2 and may not overwrite it.
    env->clock.time = QDateTime(QDate(2026, 12, 14), QTime(8, 0)); // the minute of the newest backup
    QTest::mouseClick(button(dialog, "cmdRestaurar"), Qt::LeftButton);
    // Only the second question was added: a restore that went well says nothing before the program
    // ends.
    QCOMPARE(env->messages.shown.size(), 2);
    QCOMPARE(store::countHistories(env->path(kDatos)), 10);
    QCOMPARE(store::checkDatabase(env->path(kDatos)).message(), QString());
    // Kept under the next free name of that minute; the backup restored stays too.
    QCOMPARE(backupNames(), (QStringList{"Datos-2026-12-12-0800.dat.zst", "Datos-2026-12-13-0800.dat.zst",
                                         "Datos-2026-12-14-0800-2-before-restore.dat",
                                         "Datos-2026-12-14-0800.dat.zst"}));
    // The same inode as before the restore: the database in use was moved into the folder, not
    // copied there.
    QCOMPARE(inodeOf(backups() + QStringLiteral("/Datos-2026-12-14-0800-2-before-restore.dat")), inUse);
    QCOMPARE(env->shell.started.size(), 1);
    QCOMPARE(env->shell.started[0].program, QCoreApplication::applicationFilePath());
    // The first of the arguments is the program itself, which is passed apart, so it is left out
    // of the list expected here.
    QCOMPARE(env->shell.started[0].arguments, QCoreApplication::arguments().mid(1));
    QCOMPARE(env->endedWith, std::optional<int>(0));

    // The new start: lock, compaction, checks and the history form, on the backup.
    testsupport::unloadFormsNow();
    // The handler notes the exit code instead of ending the test's own process. The 0 left by the
    // restore is then cleared, or it could be mistaken for this start having ended.
    app::setEndProgramHandler([this](int code) { env->endedWith = code; });
    env->endedWith.reset();
    app::startProgram();
    // The form comes up through the event loop, so its visibility is waited for and not checked at
    // once.
    QTRY_VERIFY_WITH_TIMEOUT(app::Forms::loaded(app::FormId::History)
                                 && app::Forms::loaded(app::FormId::History)->isVisible(),
                             15000);
    QCOMPARE(env->endedWith, std::nullopt);
    // The caption is counted from the open database: 10 says that the form reads the restored
    // histories and not the 13 it had before.
    QCOMPARE(caption(), QStringLiteral("History 1 of 10"));
    QCOMPARE(store::countHistories(env->path(kDatos)), 10);
}

// The restored file has its name when the disk fails to confirm it: the program goes
// on with it, as the restore did, but never calls it done.
void BackupsDialogTest::restoreTheDiskDidNotConfirmIsToldAndGoesOn()
{
    env = std::make_unique<TestEnvironment>(TestEnvironment::kNoDatabase);
    startOn(QDateTime(QDate(2026, 12, 12), QTime(8, 0)), 10);
    startOn(QDateTime(QDate(2026, 12, 13), QTime(8, 0)), 12);
    app::BackupsDialog dialog;
    select(dialog, 1);

    // Static, so that the lambda below can use it without a capture; set anew on each run, as the
    // folder differs from one environment to the next.
    static ino_t practiceFolder;
    practiceFolder = inodeOf(env->path(QString()));
    store::whole::FileSystemCalls& calls = store::whole::fileSystemCalls();
    // The table of file system calls is shared by the whole program. The guard puts the real ones
    // back even when a failed check leaves the test early.
    const auto put = qScopeGuard([&] { calls = store::whole::realFileSystemCalls(); });
    // Fails for one folder only, the one the database lies in. The call is given just a
    // descriptor, so the folder is known by its inode; for others, Backups included, the real
    // fsync runs. Failing them all could stop the restore before the file has its new name.
    calls.fsyncFolder = [](int fd) {
        struct stat st {};
        if (::fstat(fd, &st) == 0 && st.st_ino == practiceFolder) {
            // A real fsync leaves its reason in errno, and the message checked below quotes the
            // text for EIO.
            errno = EIO;
            return -1;
        }
        return ::fsync(fd);
    };
    env->clock.time = QDateTime(QDate(2026, 12, 13), QTime(9, 0));
    env->messages.enqueue(app::kAnswerOk);
    QTest::mouseClick(button(dialog, "cmdRestaurar"), Qt::LeftButton);

    // The question comes first, then the warning, which takes the place of silence because the
    // outcome is in doubt.
    QCOMPARE(env->messages.shown.size(), 2);
    QCOMPARE(env->messages.shown[1].style, app::kStyleCritical);
    QCOMPARE(env->messages.shown[1].prompt,
             QStringLiteral("The restored database took the place of \"%1\", but the disk did not confirm that it "
                            "keeps it: a read or write error on the disk (%2). Should the computer lose power before "
                            "the disk is sound, the database may be the one it replaced.")
                 .arg(QDir::toNativeSeparators(env->path(kDatos)), QString::fromLocal8Bit(std::strerror(EIO))));
    // Despite the warning the 10 histories of the backup are in place, so the program still starts
    // again and ends with 0, just as after a confirmed restore.
    QCOMPARE(store::countHistories(env->path(kDatos)), 10);
    QCOMPARE(env->shell.started.size(), 1);
    QCOMPARE(env->endedWith, std::optional<int>(0));
}

void BackupsDialogTest::fileMenuOfBothWindows()
{
    env = std::make_unique<TestEnvironment>(12);
    int opened = 0;
    const auto before = app::commands().backups;
    // Puts a counter in place of the command, so choosing the menu item shows that it is wired up
    // without opening the dialog.
    app::commands().backups = [&] { ++opened; };
    for (app::FormId id : {app::FormId::History, app::FormId::PatientList}) {
        QWidget* window = app::Forms::form(id);
        QVERIFY(window);
        auto* menu = window->findChild<QMenu*>(QStringLiteral("MenuArchivo"));
        auto* item = window->findChild<QAction*>(QStringLiteral("ArchivoCopias"));
        QVERIFY(menu && item);
        QCOMPARE(item->text(), QStringLiteral("&Backups..."));
        // The last item above the separator, its access key its own.
        const QList<QAction*> actions = menu->actions();
        // The item is looked up in the whole window, so it might sit in another menu; indexOf then
        // gives -1. The second condition keeps the look at the following action within the list.
        const qsizetype at = actions.indexOf(item);
        QVERIFY(at >= 0 && at + 1 < actions.size() && actions[at + 1]->isSeparator());
        // Two items with the same access key would make Alt+B ambiguous, and case makes no
        // difference to the key, so "&b" is searched for as well.
        for (QAction* other : actions)
            if (other != item && !other->isSeparator())
                QVERIFY2(!other->text().contains(QLatin1String("&B"), Qt::CaseInsensitive), qPrintable(other->text()));
        item->trigger();
    }
    app::commands().backups = before;
    // One call for each of the two windows: both items lead to the same shared command.
    QCOMPARE(opened, 2);
}

// Makes the main function with its application object. The class is complete at this point, so the
// test bodies can go on below it.
QTEST_MAIN(BackupsDialogTest)
#include "tst_backups_dialog.moc"

// ---- Who may read them ----

// Every file written from the database is its owner's, whatever the umask: the
// compacted database, the backup the start keeps and its folder, the compressed
// backup, a copy saved elsewhere, the database a restore puts back. A group the
// database was shared with on purpose (no bits for others) keeps its access; bits a
// umask left for others are dropped, and nothing ever gets more than the database.
void BackupsDialogTest::filesHoldingHistoriesArePrivate_data()
{
    QTest::addColumn<int>("umask");
    QTest::addColumn<int>("database"); // the bits of Datos.dat before the start
    QTest::addColumn<int>("file");     // the bits of every file written from it
    QTest::addColumn<int>("folder");   // of the folder Backups
    // For 0644 others have a bit, so only the owner keeps access: 0600, and 0700 for the folder.
    // 0660 and 0640 have none, so the group stays as it was, and the folder adds the search bit
    // wherever there is a read bit: 0770 and 0750.
    const struct {
        int database, file, folder;
    } modes[] = {{0644, 0600, 0700}, {0600, 0600, 0700}, {0660, 0660, 0770}, {0640, 0640, 0750}};
    // Four umasks with four modes make 16 rows. With 0 nothing is masked, so a file made without
    // stating its mode would be open to all; 077 shows that the group's bits are set on purpose
    // and not left to the umask.
    for (const int umask : {022, 002, 077, 0})
        for (const auto& m : modes)
            QTest::addRow("umask %03o, Datos.dat %04o", umask, m.database) << umask << m.database << m.file << m.folder;
}

void BackupsDialogTest::filesHoldingHistoriesArePrivate()
{
    QFETCH(int, umask);
    QFETCH(int, database);
    QFETCH(int, file);
    QFETCH(int, folder);
    // Set before the environment is built, so that everything made in this test is under it. The
    // local variable has the name of the system call, which is why the call is written with ::.
    const mode_t before = ::umask(mode_t(umask));
    // The umask belongs to the whole process and would otherwise carry over into the tests that
    // follow.
    const auto putBack = qScopeGuard([before] { ::umask(before); });
    env = std::make_unique<TestEnvironment>(TestEnvironment::kNoDatabase);

    // tavolmera-newdb and the demo database.
    store::createDatabase(env->path(QStringLiteral("new.dat")));
    // A new database is private from the start, even under umask 0.
    QCOMPARE(modeOf(env->path(QStringLiteral("new.dat"))), 0600);
    store::createDemoDatabase(env->path(kDatos), 20, 3);
    QCOMPARE(modeOf(env->path(kDatos)), 0600);

    // The start: the compacted database, the backup it keeps, then the keeper's round.
    QCOMPARE(::chmod(QFile::encodeName(env->path(kDatos)).constData(), mode_t(database)), 0);
    env->clock.time = QDateTime(QDate(2026, 12, 13), QTime(8, 0));
    app::compactDatabase();
    app::releaseInstanceLock();
    QCOMPARE(modeOf(env->path(kDatos)), file);
    QCOMPARE(modeOf(backups()), folder);
    QCOMPARE(modeOf(backups() + QStringLiteral("/Datos-2026-12-13-0800.dat")), file);
    {
        // The block ends the keeper and its owner before the files are touched again.
        QObject owner;
        app::keepBackupsInBackground(&owner);
        auto* keeper = owner.findChild<store::BackupKeeper*>();
        // Unlike startOn(), this test needs the keeper: without it there would be no compressed
        // file to look at.
        QVERIFY(keeper);
        QTRY_VERIFY_WITH_TIMEOUT(!keeper->isRunning(), 30000);
        keeper->wait();
    }
    const QString zst = backups() + QStringLiteral("/Datos-2026-12-13-0800.dat.zst");
    QCOMPARE(modeOf(zst), file);

    // Save a copy..., over a file that was readable by all.
    const QString copy = env->path(QStringLiteral("copy.dat"));
    // Makes an empty file and closes it at the end of the statement. Its mode would depend on the
    // umask of the row, so the next line sets it outright.
    QVERIFY(QFile(copy).open(QIODevice::WriteOnly));
    QCOMPARE(::chmod(QFile::encodeName(copy).constData(), 0644), 0);
    env->fileChooser.answers << copy;
    {
        app::BackupsDialog dialog;
        QTest::mouseClick(button(dialog, "cmdGuardarCopia"), Qt::LeftButton);
    }
    QCOMPARE(store::countHistories(copy), 20);
    // The copy takes its bits from the database and not from the file it replaced: over a 0644
    // file it is 0600 when the database is 0600.
    QCOMPARE(modeOf(copy), file);

    // Restore a backup that someone made readable by all: the database keeps its bits.
    QCOMPARE(::chmod(QFile::encodeName(zst).constData(), 0666), 0);
    // A minute with no backup of its own, so the replaced database is kept as 0830-before-restore
    // with no number added.
    env->clock.time = QDateTime(QDate(2026, 12, 13), QTime(8, 30));
    {
        app::BackupsDialog dialog;
        select(dialog, 0);
        QTest::mouseClick(button(dialog, "cmdRestaurar"), Qt::LeftButton);
    }
    QCOMPARE(env->endedWith, std::optional<int>(0));
    QCOMPARE(store::countHistories(env->path(kDatos)), 20);
    QCOMPARE(modeOf(env->path(kDatos)), file);
    QCOMPARE(modeOf(backups() + QStringLiteral("/Datos-2026-12-13-0830-before-restore.dat")), file);
    QCOMPARE(modeOf(backups()), folder);
}

// Save a copy and Restore show their progress with Cancel, as a printout does; Cancel
// leaves every file as it was and nothing half-written anywhere.
void BackupsDialogTest::cancelLeavesEverythingAsItWas_data()
{
    QTest::addColumn<QString>("job");
    QTest::newRow("Save a copy") << "cmdGuardarCopia";
    QTest::newRow("Restore") << "cmdRestaurar";
}

void BackupsDialogTest::cancelLeavesEverythingAsItWas()
{
    QFETCH(QString, job);
    env = std::make_unique<TestEnvironment>(TestEnvironment::kNoDatabase);
    startOn(QDateTime(QDate(2026, 12, 13), QTime(8, 0)), 7);
    startOn(QDateTime(QDate(2026, 12, 14), QTime(8, 0)), 9);
    QVERIFY(QDir().mkpath(env->path(QStringLiteral("stick"))));
    const QByteArray database = bytesOf(env->path(kDatos));
    const ino_t inUse = inodeOf(env->path(kDatos));
    const QStringList kept = backupNames();
    const QStringList files = env->fileNames();
    int shown = 0;
    // A new view for each progress box, all adding to the one counter. The factory refers to the
    // local variable, and cleanup() takes it away after the test.
    app::Progress::setViewFactory([&shown] { return std::make_unique<CancellingView>(&shown); });
    // Held by a shared pointer, so the value lives as long as the hook that uses it. Each reading
    // is one second later than the last, 1000, 2000, 3000 and so on, so the timing of the box does
    // not depend on how fast the machine works.
    auto ms = std::make_shared<qint64>(0);
    app::Progress::setElapsed([ms](const QElapsedTimer&) { return *ms += 1000; });
    // Used by Save a copy only; in the Restore row nobody asks the chooser and the answer stays
    // unused.
    env->fileChooser.answers << env->path(QStringLiteral("stick/Datos copy.dat"));
    env->clock.time = QDateTime(QDate(2026, 12, 14), QTime(9, 0));

    app::BackupsDialog dialog;
    select(dialog, 1);
    QTest::mouseClick(button(dialog, job.toLatin1().constData()), Qt::LeftButton);

    // The box came up once, which shows that the job had really begun and was stopped by the
    // Cancel, not refused earlier.
    QCOMPARE(shown, 1);
    // Asked first when restoring, and nothing said after the Cancel.
    QCOMPARE(env->messages.shown.size(), job == QLatin1String("cmdRestaurar") ? 1 : 0);
    QCOMPARE(bytesOf(env->path(kDatos)), database);
    // The same bytes could also be a copy put back. The same inode shows that the file never left
    // its place.
    QCOMPARE(inodeOf(env->path(kDatos)), inUse);
    QCOMPARE(backupNames(), kept);
    QCOMPARE(env->fileNames(), files);
    QVERIFY(QDir(env->path(QStringLiteral("stick"))).isEmpty(QDir::Files | QDir::Hidden | QDir::System));
    QVERIFY(env->shell.started.isEmpty());
    QCOMPARE(env->endedWith, std::nullopt);
}

// A backup holding a database the start-up would refuse is listed as such, and is
// never restored: the program could not start again to undo it.
void BackupsDialogTest::backupTheStartWouldRefuseIsNotOffered()
{
    env = std::make_unique<TestEnvironment>(TestEnvironment::kNoDatabase);
    startOn(QDateTime(QDate(2026, 12, 13), QTime(8, 0)), 7);
    // Put in the folder after the start, without a keeper's round, so it stays uncompressed and is
    // the newest of the two rows.
    writeForeignDatabase(backups() + QStringLiteral("/Datos-2026-12-14-0800.dat"));
    const QByteArray database = bytesOf(env->path(kDatos));

    app::BackupsDialog dialog;
    const QStringList rows = rowsOf(dialog);
    QCOMPARE(rows.size(), 2);
    // The file can be read and its one row counted, so the number is shown; the reason for
    // refusing it comes in the state.
    QVERIFY2(rows[0].startsWith(QLatin1String("2026-12-14 08:00|1|")), qPrintable(rows[0]));
    QVERIFY2(rows[0].endsWith(QStringLiteral("|Cannot be restored: it is not a Tavolmera database (the table CONSULTA has no "
                                             "field \"Índice\")")),
             qPrintable(rows[0]));
    QVERIFY2(rows[1].endsWith(QLatin1String("|Kept at start, compressed")), qPrintable(rows[1]));
    select(dialog, 0);
    QVERIFY(!button(dialog, "cmdRestaurar")->isEnabled());
    // Called directly, past the disabled button: the method has to refuse such a row by itself,
    // without even asking.
    dialog.restoreSelected();
    QVERIFY(env->messages.shown.isEmpty());
    QCOMPARE(bytesOf(env->path(kDatos)), database);
    QVERIFY(env->shell.started.isEmpty());
}

// ---- What each backup is ----

namespace {

// Every history of a database, field by field, in row order.
QStringList historiesOf(const QString& path)
{
    // The order by rowid makes two lists comparable line by line. A database that cannot be opened
    // gives one line of text and not an empty list, so it cannot pass for a database without
    // histories.
    QStringList rows;
    store::SqliteConnection c;
    if (c.openUnchanging(path) != 0)
        return {QStringLiteral("cannot be opened")};
    store::SqlStatement s = c.prepare("SELECT * FROM CONSULTA ORDER BY rowid");
    // Anything other than a row ends the loop, an error as well as the end of the data, so a file
    // damaged half way gives fewer lines.
    while (s && s.stepCode() == 100 /* SQLITE_ROW */) {
        QStringList fields;
        for (int i = 0; i < s.columnCount(); ++i)
            fields << s.string(i);
        rows << fields.join(QLatin1Char('|'));
    }
    return rows;
}

// Where the screenshots of the windows go, when they are asked for.
QString shotsFolder() { return qEnvironmentVariable("TAVOLMERA_SHOTS"); }

// HOME (and so Documents) in a folder of the test's, for as long as it lives.
struct HomeIn {
    // An unset variable gives a null array and an empty one does not, and the destructor needs the
    // difference to unset or set it again.
    QByteArray home = qgetenv("HOME");
    QByteArray config = qgetenv("XDG_CONFIG_HOME");
    QByteArray documents = qgetenv("XDG_DOCUMENTS_DIR");
    explicit HomeIn(const QString& folder)
    {
        qputenv("HOME", QFile::encodeName(folder));
        // On Linux the user's choice of Documents is read from the configuration folder, so moving
        // HOME alone could still lead to the real one.
        qputenv("XDG_CONFIG_HOME", QFile::encodeName(folder + QStringLiteral("/.config")));
        qunsetenv("XDG_DOCUMENTS_DIR");
    }
    ~HomeIn()
    {
        qputenv("HOME", home);
        // Setting an empty value in place of none would not be the same to the code that reads it,
        // so a variable that was not there is removed again.
        if (config.isNull())
            qunsetenv("XDG_CONFIG_HOME");
        else
            qputenv("XDG_CONFIG_HOME", config);
        if (!documents.isNull())
            qputenv("XDG_DOCUMENTS_DIR", documents);
    }
};

} // namespace

// A folder as a practice may have it: two starts in one minute (the first
// compressed, the second not yet), the database a restore replaced, a copy kept at
// the end of a day, one cut short, one the start-up would refuse, and two of one
// minute kept before the seconds were recorded.
void BackupsDialogTest::rowsSayWhatEachBackupIs_data()
{
    QTest::addColumn<int>("row");
    QTest::addColumn<QString>("taken");
    QTest::addColumn<QString>("histories");
    QTest::addColumn<QString>("state");

    // The two starts of 9:00 show their seconds because the minute alone would not tell them
    // apart. A backup alone in its minute, like the one of 18:00, shows no seconds although it was
    // taken at 18:00:05.
    QTest::newRow("second start of the minute, not compressed yet")
        << 0 << "2026-12-14 09:00:40" << "8" << "Kept at start";
    QTest::newRow("first start of the minute") << 1 << "2026-12-14 09:00:10" << "7" << "Kept at start, compressed";
    QTest::newRow("kept at exit") << 2 << "2026-12-13 18:00" << "6" << "Kept at exit";
    QTest::newRow("replaced by a restore") << 3 << "2026-12-13 17:30" << "5" << "Before a restore, compressed";
    QTest::newRow("cut short") << 4 << "2026-12-12 08:00" << "" << "Cannot be read: it is cut short or damaged";
    QTest::newRow("not a Tavolmera database")
        << 5 << "2026-12-11 08:00" << "1"
        << "Cannot be restored: it is not a Tavolmera database (the table CONSULTA has no field \"Índice\")";
    // These two have no seconds on record, so they are told apart by a number in the order of
    // their names: the plain name is (1), the one ending in -2 is (2), and the higher stands first
    // as the newer.
    QTest::newRow("second of a minute, seconds unknown") << 6 << "2026-12-10 08:00 (2)" << "3" << "Kept at start";
    QTest::newRow("first of a minute, seconds unknown") << 7 << "2026-12-10 08:00 (1)" << "3" << "Kept at start";
}

void BackupsDialogTest::rowsSayWhatEachBackupIs()
{
    QFETCH(int, row);
    QFETCH(QString, taken);
    QFETCH(QString, histories);
    QFETCH(QString, state);
    env = std::make_unique<TestEnvironment>(TestEnvironment::kNoDatabase);
    const QString folder = backups();
    // Two starts of 9:00, only the first followed by the keeper's round.
    startOn(QDateTime(QDate(2026, 12, 14), QTime(9, 0, 10)), 7);
    // The second start is written out by hand, because startOn() would end with a keeper's round
    // and compress this backup too.
    QFile::remove(env->path(kDatos));
    store::createDemoDatabase(env->path(kDatos), 8, 3);
    env->clock.time = QDateTime(QDate(2026, 12, 14), QTime(9, 0, 40));
    app::compactDatabase();
    app::releaseInstanceLock();
    // A copy kept at the end of a day, and the database a restore replaced.
    const QString other = env->path(QStringLiteral("other.dat"));
    store::createDemoDatabase(other, 6, 3);
    QVERIFY(store::keepCopyAsBackup(other, folder, QDateTime(QDate(2026, 12, 13), QTime(18, 0, 5)),
                                    store::BackupKind::Exit)
                .ok());
    QFile::remove(other);
    store::createDemoDatabase(other, 5, 3);
    // Reuses the same path for another database, now with 5 histories, so each backup of the
    // folder can be known by its count.
    const store::BackupOutcome replaced = store::keepAsBackup(
        other, folder, QDateTime(QDate(2026, 12, 13), QTime(17, 30, 2)), store::BackupKind::BeforeRestore);
    QVERIFY2(replaced.ok(), qPrintable(replaced.error.message()));
    QVERIFY(store::compressBackup(replaced.path).ok());
    // Cut short, refused, and two of one minute whose files tell no seconds.
    QFile cut(folder + QStringLiteral("/Datos-2026-12-12-0800.dat.zst"));
    QVERIFY(cut.open(QIODevice::WriteOnly));
    // The first 1000 bytes of the good backup of 9:00, under the name of another day.
    cut.write(bytesOf(folder + QStringLiteral("/Datos-2026-12-14-0900.dat.zst")).left(1000));
    cut.close();
    writeForeignDatabase(folder + QStringLiteral("/Datos-2026-12-11-0800.dat"));
    // Written straight into the folder under names that give only the minute, so nothing tells the
    // dialog their seconds.
    for (const char* name : {"/Datos-2026-12-10-0800.dat", "/Datos-2026-12-10-0800-2.dat"})
        store::createDemoDatabase(folder + QLatin1String(name), 3, 3);
    // Checks the preparation before the dialog is looked at: a wrong name here would otherwise
    // show up as a puzzling row further down.
    QCOMPARE(backupNames(),
             (QStringList{"Datos-2026-12-10-0800-2.dat", "Datos-2026-12-10-0800.dat", "Datos-2026-12-11-0800.dat",
                          "Datos-2026-12-12-0800.dat.zst", "Datos-2026-12-13-1730-before-restore.dat.zst",
                          "Datos-2026-12-13-1800-at-exit.dat", "Datos-2026-12-14-0900-2.dat",
                          "Datos-2026-12-14-0900.dat.zst"}));

    app::BackupsDialog dialog;
    const QStringList rows = rowsOf(dialog);
    QCOMPARE(rows.size(), 8);
    // Four cells: taken, histories, size, state. The size, cells[2], is not compared, as it varies
    // with the data.
    const QStringList cells = rows[row].split(QLatin1Char('|'));
    QCOMPARE(cells[0], taken);
    QCOMPARE(cells[1], histories);
    QCOMPARE(cells[3], state);
    // Every backup that can be restored can still be chosen, whatever it is.
    select(dialog, row);
    // Both kinds of bad row, "Cannot be read" and "Cannot be restored", begin with the same word,
    // which is what tells them from the rows that may be restored.
    QCOMPARE(button(dialog, "cmdRestaurar")->isEnabled(), !state.startsWith(QLatin1String("Cannot")));

    // Only when a folder for pictures is named in the environment, and only for one row, as the
    // dialog looks nearly the same in all of them.
    if (row == 0 && !shotsFolder().isEmpty()) {
        dialog.resize(760, 360);
        dialog.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dialog));
        QVERIFY(dialog.grab().save(shotsFolder() + QStringLiteral("/backups-dialog.png")));
    }
}

// The row of the backup the keeper is compressing says so, and follows when it is done.
void BackupsDialogTest::aBackupBeingCompressed()
{
    env = std::make_unique<TestEnvironment>(12);
    env->clock.time = QDateTime(QDate(2026, 12, 14), QTime(9, 0, 10));
    app::compactDatabase();
    app::releaseInstanceLock();
    // Two signals between the keeper and the test: the first says that the keeper has reached the
    // hook, the second lets it go on. Between them the file stands uncompressed for as long as the
    // test needs.
    QSemaphore reached, goOn;
    store::BackupKeeper::setBeforeCompressing([&](const QString&) {
        reached.release();
        goOn.acquire();
    });
    // Declared after the semaphores, so it runs before they are destroyed; the hook refers to them
    // and must not stay behind.
    const auto unhook = qScopeGuard([&] {
        goOn.release(10);
        store::BackupKeeper::setBeforeCompressing({});
    });
    QObject owner;
    app::keepBackupsInBackground(&owner);
    // The dialog may be built only once the keeper stands at the hook. Sooner, the row could still
    // say plain "Kept at start".
    QVERIFY(reached.tryAcquire(1, 30000));

    app::BackupsDialog dialog;
    QCOMPARE(rowsOf(dialog).size(), 1);
    // Everything from the fourth field on, which is the state; the date, histories and size are
    // cut away.
    QCOMPARE(rowsOf(dialog)[0].section(QLatin1Char('|'), 3), QStringLiteral("Kept at start, being compressed"));
    goOn.release();
    // The same dialog is watched without being opened again, so the change has to reach it by
    // itself. value(0) gives an empty text should the list have no rows for a moment, where [0]
    // would go out of range.
    QTRY_COMPARE_WITH_TIMEOUT(rowsOf(dialog).value(0).section(QLatin1Char('|'), 3),
                              QStringLiteral("Kept at start, compressed"), 30000);
    QCOMPARE(backupNames(), QStringList{"Datos-2026-12-14-0900.dat.zst"});
}

// ---- After a restore ----

void BackupsDialogTest::theStartAfterARestoreSaysWhatWasPutBack_data()
{
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("said"); // %1: the copy's path, %2: the kept database's
    // No %1 in this text, since a backup of the list is named by its date and file name. The time
    // of the restore, 8:00:30, is told without its seconds.
    QTest::newRow("a backup of the list")
        << "cmdRestaurar"
        << "The backup of 2026-12-12 08:00:00 (\"Datos-2026-12-12-0800.dat.zst\") was restored on 2026-12-14 at "
           "08:00: Tavolmera now works on the histories it held.\r\nThe database it replaced was kept as a backup, "
           "listed in File > Backups... as \"Before a restore\":\r\n%2";
    QTest::newRow("Restore from a copy")
        << "cmdRestaurarDeCopia"
        << "The copy \"%1\" was restored on 2026-12-14 at 08:00: Tavolmera now works on the histories it "
           "held.\r\nThe database it replaced was kept as a backup, listed in File > Backups... as \"Before a "
           "restore\":\r\n%2";
}

void BackupsDialogTest::theStartAfterARestoreSaysWhatWasPutBack()
{
    QFETCH(QString, command);
    QFETCH(QString, said);
    env = std::make_unique<TestEnvironment>(TestEnvironment::kNoDatabase);
    startOn(QDateTime(QDate(2026, 12, 12), QTime(8, 0)), 10);
    startOn(QDateTime(QDate(2026, 12, 14), QTime(8, 0)), 13);
    QVERIFY(QDir().mkpath(env->path(QStringLiteral("stick"))));
    // Also holds 10 histories, so both rows expect the same count and caption after the restore.
    const QString copy = env->path(QStringLiteral("stick/Datos 2026-12-10.dat"));
    store::createDemoDatabase(copy, 10, 3);
    env->fileChooser.answers << copy;
    // Thirty seconds after the last start, still in the minute 8:00 whose name is taken; hence the
    // -2 in the kept database's name below.
    env->clock.time = QDateTime(QDate(2026, 12, 14), QTime(8, 0, 30));

    {
        app::BackupsDialog dialog;
        // The backup of 12 December. The row that restores from a copy takes its file from the
        // chooser instead.
        select(dialog, 1);
        QTest::mouseClick(button(dialog, command.toLatin1().constData()), Qt::LeftButton);
    }
    QCOMPARE(env->endedWith, std::optional<int>(0));
    QCOMPARE(store::countHistories(env->path(kDatos)), 10);
    const QString kept = backups() + QStringLiteral("/Datos-2026-12-14-0800-2-before-restore.dat");
    QVERIFY(QFileInfo::exists(kept));
    // The note is the owner's and names files and times only.
    QCOMPARE(modeOf(app::restoreNotePath()), 0600);
    const QByteArray note = bytesOf(app::restoreNotePath());
    QVERIFY(!note.isEmpty());
    // Takes the second, third and fourth field of each history and looks for them in the note in
    // percent-encoded form, as "a b" would stand there as "a%20b". Fields of fewer than 3
    // characters are passed over, as they could turn up in a path or a time by chance.
    for (const QString& line : historiesOf(env->path(kDatos)))
        for (const QString& field : line.split(QLatin1Char('|')).mid(1, 3))
            QVERIFY2(field.size() < 3 || !note.contains(field.toUtf8().toPercentEncoding()), qPrintable(field));

    // The next start: the first thing it says, before the form is there.
    const QString expected = QString(said)
                                 .replace(QLatin1String("%1"), QDir::toNativeSeparators(QFileInfo(copy).absoluteFilePath()))
                                 .replace(QLatin1String("%2"), QDir::toNativeSeparators(kept));
    // The first start must tell of the restore and the second must be silent about it; both open
    // the same 10 histories.
    for (int start = 1; start <= 2; ++start) {
        testsupport::unloadFormsNow();
        app::releaseInstanceLock();
        app::setEndProgramHandler([this](int code) { env->endedWith = code; });
        env->endedWith.reset();
        env->messages.shown.clear();
        bool formShown = false;
        // Runs while a message is being shown, the only moment at which it can be seen whether the
        // form was there already.
        env->messages.onShow = [&](const testsupport::ShownMessage& message) {
            QWidget* form = app::Forms::loaded(app::FormId::History);
            formShown = form && form->isVisible();
            if (message.prompt == expected && !shotsFolder().isEmpty()) {
                // Set before the real box is shown, because show() does not return until the box
                // is closed: the timer fires inside it, takes the picture and closes it.
                QTimer::singleShot(500, [] {
                    if (QWidget* box = QApplication::activeModalWidget()) {
                        box->grab().save(shotsFolder() + QStringLiteral("/after-restore.png"));
                        box->close();
                    }
                });
                app::QtMessageBox().show(message.prompt, message.style, message.title);
            }
        };
        app::startProgram();
        QTRY_VERIFY_WITH_TIMEOUT(app::Forms::loaded(app::FormId::History)
                                     && app::Forms::loaded(app::FormId::History)->isVisible(),
                                 15000);
        // The handler refers to formShown, which ends with this turn of the loop.
        env->messages.onShow = {};
        QCOMPARE(env->endedWith, std::nullopt);
        if (start == 1) {
            QCOMPARE(env->messages.prompts().value(0), expected);
            QCOMPARE(env->messages.shown[0].style, app::kStyleOkOnly);
            QVERIFY(!formShown);
        }
        // Said once: the note is gone with the first start that told it.
        QCOMPARE(env->messages.prompts().count(expected), start == 1 ? 1 : 0);
        QVERIFY(!QFileInfo::exists(app::restoreNotePath()));
        QCOMPARE(caption(), QStringLiteral("History 1 of 10"));
    }
}

// ---- Where copies are offered ----

void BackupsDialogTest::copiesAreOfferedInDocumentsThenTheLastFolder_data()
{
    QTest::addColumn<bool>("documents"); // the home folder has Documents
    QTest::addColumn<QString>("first");  // a Save a copy... to stick/ first, or ""
    QTest::addColumn<QString>("command");
    QTest::addColumn<QString>("offered"); // the folder offered: home/..., stick/...

    // Three commands with three cases each, nine rows: each command must follow the same rule for
    // its folder.
    for (const char* command : {"cmdGuardarCopia", "cmdGuardarCifrada", "cmdRestaurarDeCopia"}) {
        QTest::addRow("%s, Documents", command) << true << "" << command << "home/Documents";
        QTest::addRow("%s, no Documents: the home folder", command) << false << "" << command << "home";
        // Documents exists here too, so the row shows that the folder last used comes before it.
        QTest::addRow("%s, after a copy saved on a stick", command)
            << true << "stick/Datos copy.dat" << command << "stick";
    }
}

void BackupsDialogTest::copiesAreOfferedInDocumentsThenTheLastFolder()
{
    QFETCH(bool, documents);
    QFETCH(QString, first);
    QFETCH(QString, command);
    QFETCH(QString, offered);
    env = std::make_unique<TestEnvironment>(12);
    QVERIFY(QDir().mkpath(env->path(QStringLiteral("home"))));
    QVERIFY(QDir().mkpath(env->path(QStringLiteral("stick"))));
    if (documents)
        QVERIFY(QDir().mkpath(env->path(QStringLiteral("home/Documents"))));
    // In place before the dialog is made, so that the dialog sees only the test's home, and put
    // back when the test ends.
    const HomeIn home(env->path(QStringLiteral("home")));

    app::BackupsDialog dialog;
    if (!first.isEmpty()) {
        env->fileChooser.answers << env->path(first);
        QTest::mouseClick(button(dialog, "cmdGuardarCopia"), Qt::LeftButton);
        QVERIFY(QFileInfo::exists(env->path(first)));
        // Forgets the question of the first copy, so that the count and the folder below belong to
        // the command under test.
        env->fileChooser.asked.clear();
    }
    QTest::mouseClick(button(dialog, command.toLatin1().constData()), Qt::LeftButton); // then cancelled

    QCOMPARE(env->fileChooser.asked.size(), 1);
    const auto& asked = env->fileChooser.asked[0];
    // To open, the chooser is offered a folder; to save, a whole file path whose folder has to be
    // taken out first.
    const QString folder = asked.open ? asked.suggestedPath : QFileInfo(asked.suggestedPath).absolutePath();
    QCOMPARE(QDir::cleanPath(folder), env->path(offered));
    // Nothing is made for the offer.
    QCOMPARE(QFileInfo::exists(env->path(QStringLiteral("home/Documents"))), documents);
}

// Qt's own dialog opens in the current folder (the program's) when it is given a
// folder that is not there: what the user saw on a machine without Documents.
void BackupsDialogTest::theRealChooserNeverOpensInTheProgramsFolder_data()
{
    QTest::addColumn<QString>("given");   // relative to the test folder
    QTest::addColumn<QString>("opensIn"); // "home" or the folder given
    QTest::addColumn<bool>("open");

    QTest::newRow("save, folder there") << "home/Documents/Datos.dat" << "home/Documents" << false;
    // The nearest folder that can be offered is the home folder, and the missing one must not be
    // made for the purpose.
    QTest::newRow("save, folder missing") << "home/Missing/Datos.dat" << "home" << false;
    QTest::newRow("open, folder there") << "home/Documents" << "home/Documents" << true;
    QTest::newRow("open, folder missing") << "home/Missing" << "home" << true;
}

void BackupsDialogTest::theRealChooserNeverOpensInTheProgramsFolder()
{
    QFETCH(QString, given);
    QFETCH(QString, opensIn);
    QFETCH(bool, open);
    env = std::make_unique<TestEnvironment>(12);
    QVERIFY(QDir().mkpath(env->path(QStringLiteral("home/Documents"))));
    const HomeIn home(env->path(QStringLiteral("home")));
    // With Qt's own dialog the chooser is a widget of this process, which can be found as the
    // active modal one and asked for its folder.
    QCoreApplication::setAttribute(Qt::AA_DontUseNativeDialogs, true);

    QString seen;
    // The chooser blocks until it is closed, so the look at its folder has to come from a timer
    // that fires inside its event loop. Rejecting it there is the Cancel that lets the call
    // return.
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            seen = dialog->directory().absolutePath();
            dialog->reject();
        }
    });
    poll.start(50);
    app::QtFileChooser chooser;
    const QString chosen = open ? chooser.openFileName(QStringLiteral("Open"), env->path(given), QString())
                                : chooser.saveFileName(QStringLiteral("Save"), env->path(given), QString());
    QVERIFY(chosen.isEmpty());
    // Still empty if no dialog ever came up, so this also proves that one was shown.
    QCOMPARE(seen, env->path(opensIn));
    QVERIFY(!QFileInfo::exists(env->path(QStringLiteral("home/Missing"))));
}

// ---- A backup at Exit ----

void BackupsDialogTest::exitKeepsTheDaysWork_data()
{
    QTest::addColumn<QString>("change"); // "update", "delete", "" for none
    QTest::addColumn<QString>("then");   // "", "read-only", "server", "no folder"
    QTest::addColumn<bool>("kept");
    QTest::addColumn<QString>("told");   // beginning of a message after the question, or ""

    QTest::newRow("a history updated") << "update" << "" << true << "";
    QTest::newRow("a history deleted") << "delete" << "" << true << "";
    QTest::newRow("nothing changed") << "" << "" << false << "";
    QTest::newRow("the database made read-only") << "update" << "read-only" << false << "";
    QTest::newRow("on a server") << "update" << "server" << false << "";
    // The one row with a message after the question: the backup was due, as a history had changed,
    // but there was nowhere to put it.
    QTest::newRow("Backups cannot be made") << "update" << "no folder" << false
                                            << "The backup of today's work could not be kept; the database itself "
                                               "is as it was";
}

void BackupsDialogTest::exitKeepsTheDaysWork()
{
    QFETCH(QString, change);
    QFETCH(QString, then);
    QFETCH(bool, kept);
    QFETCH(QString, told);
    env = std::make_unique<TestEnvironment>(12);
    env->clock.time = QDateTime(QDate(2026, 12, 14), QTime(9, 0));
    // The start in the morning: it makes the folder Backups with the backup of 9:00, so a copy
    // kept at exit is a second file there.
    app::compactDatabase();
    QWidget* form = app::Forms::form(app::FormId::History);
    QVERIFY(form);
    form->show();
    if (change == QLatin1String("update")) {
        history::startEditing();
        auto* nombre = form->findChild<QLineEdit*>(QStringLiteral("Nombre"));
        QVERIFY(nombre);
        nombre->setText(QStringLiteral("Changed today"));
        history::storeChanges();
    } else if (change == QLatin1String("delete")) {
        history::deleteShownHistory();
    }
    QCOMPARE(store::countHistories(env->path(kDatos)), change == QLatin1String("delete") ? 11 : 12);
    // Made read-only after the update has been stored, so it is the state at exit that decides and
    // not whether the work could be saved.
    if (then == QLatin1String("read-only"))
        QCOMPARE(::chmod(QFile::encodeName(env->path(kDatos)).constData(), 0444), 0);
    if (then == QLatin1String("server")) {
        // An empty file is enough here: in this row the name Datos.server beside the database is
        // what keeps the exit from making a backup.
        QFile server(env->path(QStringLiteral("Datos.server")));
        QVERIFY(server.open(QIODevice::WriteOnly));
    }
    if (then == QLatin1String("no folder")) {
        // A plain file takes the folder's name, so the folder can be neither found nor made,
        // whatever rights the user running the test has.
        QVERIFY(QDir(backups()).removeRecursively());
        QFile blocker(backups());
        QVERIFY(blocker.open(QIODevice::WriteOnly));
    }
    const QStringList before = backupNames();
    // Read after the change and before the exit, these lines are what both the database and its
    // backup must hold afterwards.
    const QStringList histories = historiesOf(env->path(kDatos));
    env->messages.shown.clear();
    env->clock.time = QDateTime(QDate(2026, 12, 14), QTime(18, 30, 15));

    app::exitProgram();

    QCOMPARE(env->endedWith, std::optional<int>(0));
    // The question about leaving is asked in every row; a second message appears only when the
    // backup failed, and even then the program ends with 0.
    QCOMPARE(env->messages.shown.size(), told.isEmpty() ? 1 : 2);
    QCOMPARE(env->messages.shown[0].prompt, QStringLiteral("Are you sure you want to exit Tavolmera?"));
    if (!told.isEmpty()) {
        QVERIFY2(env->messages.shown[1].prompt.startsWith(told), qPrintable(env->messages.shown[1].prompt));
        QCOMPARE(env->messages.shown[1].style, app::kStyleCritical);
    }
    QCOMPARE(historiesOf(env->path(kDatos)), histories);
    // Backups is a plain file in this row, so there are no names in it to compare.
    if (then == QLatin1String("no folder"))
        return;
    QStringList after = before;
    const QString name = QStringLiteral("Datos-2026-12-14-1830-at-exit.dat");
    if (kept)
        after << name;
    after.sort();
    QCOMPARE(backupNames(), after);
    if (kept) {
        const QString path = backups() + QLatin1Char('/') + name;
        QCOMPARE(historiesOf(path), histories);
        QCOMPARE(modeOf(path), 0600);
        // The name tells only 18:30, yet the time listed must equal the clock's 18:30:15, so the
        // seconds are recorded along with the file. The copy made at exit is newer than that of
        // 9:00 and comes first.
        const std::vector<store::BackupInfo> listed = store::listBackups(backups());
        QCOMPARE(listed.front().kind, store::BackupKind::Exit);
        QCOMPARE(listed.front().taken, env->clock.time);
    }
}
