// Backups of the database: which ones the pruning rule keeps as they age (a table
// over dates, on a fake clock), keeping the database as a backup at start-up,
// compressing backups and giving them back, the list the Backups dialog shows, a
// checked copy of the database written elsewhere, and the keeper that does the
// compressing and pruning on its own thread. Real files in temporary folders.

#include "tests/store/StoreFixture.h"

#include "store/backup/BackupKeeper.h"
#include "store/backup/BackupPolicy.h"
#include "store/backup/Backups.h"
#include "store/sqlite/SqliteConnection.h"
#include "store/sqlite/SqliteDatabase.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QStandardPaths>
#include <QThread>
#include <QtEndian>
#include <cstring>
#include <zstd.h>

#include <map>
#include <set>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

using store::BackupKeeper;
using store::BackupOutcome;
using store::Overwrite;
using store::PruneMode;

namespace {

// Monday 14 December 2026, 08:12, local time, as every table below counts from.
const QDateTime kNow(QDate(2026, 12, 14), QTime(8, 12));

// "2026-12-14-0812" -> "Datos-2026-12-14-0812.dat"; z() for the compressed one.
QString d(const char* stamp) { return QStringLiteral("Datos-%1.dat").arg(QLatin1String(stamp)); }
QString z(const char* stamp) { return d(stamp) + QStringLiteral(".zst"); }

// A file that is missing or cannot be opened gives an empty array, the same as an empty file. Two
// such results compare equal, so a comparison means something only when at least one side is known
// to have content.
QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Truncate drops whatever the file held, so the same call also damages or replaces an existing
// backup. It does not make folders: the parent must exist, which is why several tests call mkpath
// first.
bool writeBytes(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

// The result of stat() is not looked at. It follows symbolic links and gives the device, inode and
// mode, which the tests compare to tell a moved file from a copied one.
struct stat statOf(const QString& path)
{
    // Zeroed first, so a path that cannot be read gives mode 0 and inode 0 instead of whatever was
    // on the stack.
    struct stat st {};
    ::stat(QFile::encodeName(path).constData(), &st);
    return st;
}

// Names with a dot in front are how work under way is kept, such as
// ".Datos-2026-12-14-0812.dat.zst.Ab12Cd". Tests compare this list with an empty one to show that
// a job left no half-written file.
QStringList hiddenIn(const QString& folder)
{
    return fixture::folderEntries(folder).filter(QRegularExpression(QStringLiteral("^\\.")));
}

// Takes the list by value, so the caller's own keeps its order. Used wherever the order of folder
// entries or pruned names is not part of what is tested.
QStringList sorted(QStringList list)
{
    list.sort();
    return list;
}

qint64 historiesIn(const QString& path) { return store::countHistories(path); }

// The surnames of a database, in row order.
QStringList surnames(const QString& path)
{
    fixture::Source src(path, QStringLiteral("CONSULTA"), true);
    return fixture::column(src.rs(), QStringLiteral("Apellido1"));
}

} // namespace

// Qt Test runs the private slots in turn, and a slot whose name ends in _data supplies the rows of
// the one without the ending. init() comes before each row, so every row starts with an empty
// folder of its own. The databases made in initTestCase() are shared by all rows and must only be
// copied from, never changed.
class TestBackups : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();

    // The pruning rule.
    void namesWrittenAndRead_data();
    void namesWrittenAndRead();
    void pruning_data();
    void pruning();
    void pruningDayAfterDayForMonths();
    void diskNearlyFull();

    // Keeping the database as a backup.
    void keepMovesTheFileUnderTheTimeOfNow();
    void keepNeverReplaces_data();
    void keepNeverReplaces();
    void keepAcrossDisksCopiesThenDeletes();
    void keepFailuresTouchNothing_data();
    void keepFailuresTouchNothing();

    // Compression and its reverse.
    void compressionRoundTrip();
    void compressionOfEverySize_data();
    void compressionOfEverySize();
    void compressedBackupIsPlainZstd();
    void compressionReplacesAnUnfinishedTwin();
    void cancelLeavesEverythingAsItWas_data();
    void cancelLeavesEverythingAsItWas();
    void damagedBackups_data();
    void damagedBackups();
    void extractRefusesToOverwrite();

    // Restore.
    void restorePutsTheBackupInPlace();
    void timeTakenToTheSecond_data();
    void timeTakenToTheSecond();
    void restoreRefusedLeavesTheDatabase_data();
    void restoreRefusedLeavesTheDatabase();

    // The list.
    void listNewestFirstWithWhatEachHolds();

    // A checked copy of the database.
    void saveCopyFromPath();
    void saveCopyFromOpenDatabaseWhileItIsBeingChanged();
    void saveCopyRefusesToOverwrite();
    void saveCopyFailuresLeaveNothing_data();
    void saveCopyFailuresLeaveNothing();

    // The keeper.
    void keeperCompressesAndPrunesOffTheMainThread();
    void keeperOnANearlyFullDisk();
    void keeperStopsWhenDestroyed();
    void keeperRemovesOnlyAbandonedWork();

    // Against a clock that is wrong, a backup that is a bomb or that the start refuses.
    void pruningWhateverTheClockSays_data();
    void pruningWhateverTheClockSays();
    void keeperWhenTheClockIsBehindTheBackups();
    void keeperMakesOlderBackupsPrivate();
    void compressedBombStopsAtItsRecordedSize_data();
    void compressedBombStopsAtItsRecordedSize();
    void restoreRefusesWhatTheStartWouldRefuse_data();
    void restoreRefusesWhatTheStartWouldRefuse();

private:
    // Builds a name inside this row's folder and creates nothing. The name may hold slashes, as in
    // "stick/Datos copy.dat".
    QString path(const QString& name) const { return dir_->filePath(name); }
    // A copy of one of the databases made once for every test.
    QString copyOf(const QString& source, const QString& target) const;
    // Only the name: the folder does not exist after init(). copyOf() makes it on the way,
    // keepAsBackup() makes it itself, and tests that use writeBytes() must make it first.
    QString backupsFolder() const { return path(QStringLiteral("Backups")); }
    // Runs a keeper to its end, collecting what it says on this thread.
    void runKeeper(BackupKeeper& keeper, QStringList* lowDisk = nullptr, QStringList* clockBehind = nullptr);

    // Lives as long as the test object, unlike dir_, because the three databases in it serve every
    // row.
    QTemporaryDir shared_;
    QString demo_;  // 3000 made-up histories, a few megabytes
    QString five_;  // "Name1".."Name5"
    QString three_; // "Name1".."Name3"
    // A pointer, so that init() can put a new folder in place of the last one; QTemporaryDir
    // deletes its folder and contents when it is destroyed.
    std::unique_ptr<QTemporaryDir> dir_;
};

// Runs once before the other slots. If a check here fails, Qt Test runs none of the tests, which
// would have no databases to copy.
void TestBackups::initTestCase()
{
    QVERIFY(shared_.isValid());
    demo_ = shared_.filePath(QStringLiteral("demo.dat"));
    store::createDemoDatabase(demo_, 3000);
    // The tests that cancel half-way and the one that counts progress calls need a job of more
    // than one step. A database under 2097152 bytes might be done in a single step, and they would
    // then prove nothing.
    QVERIFY(QFileInfo(demo_).size() > 2 * (1 << 20)); // several chunks of work
    five_ = shared_.filePath(QStringLiteral("five.dat"));
    fixture::makeNumbered(five_, 5);
    three_ = shared_.filePath(QStringLiteral("three.dat"));
    fixture::makeNumbered(three_, 3);
}

void TestBackups::init()
{
    // Assigning the new folder destroys the one of the row before, with everything in it.
    dir_ = std::make_unique<QTemporaryDir>();
    QVERIFY(dir_->isValid());
}

// Makes the parent folders, replaces any earlier target and gives the target back, so that a call
// can stand where a path is needed. A failed copy is only a warning, because QVERIFY returns
// without a value and cannot be used in a function that returns a string; the test then fails at
// its next check.
QString TestBackups::copyOf(const QString& source, const QString& target) const
{
    QDir().mkpath(QFileInfo(target).absolutePath());
    // QFile::copy() does not overwrite, so an earlier file of that name has to go first.
    QFile::remove(target);
    if (!QFile::copy(source, target))
        qWarning("cannot copy %s", qPrintable(target));
    // Mode 0640 whatever the umask or the source's mode. Tests that compare modes count on it, and
    // the folder made by keepAsBackup() gets 0750 because the group may read the database.
    QFile::setPermissions(target, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup);
    return target;
}

// Starts the keeper, runs the event loop until it reports its end, then joins its thread. Messages
// are appended to the lists the caller passes; with a null list the signal is not connected. The
// checks in here return from this helper only: a failure is recorded, but the calling test goes
// on.
void TestBackups::runKeeper(BackupKeeper& keeper, QStringList* lowDisk, QStringList* clockBehind)
{
    int finished = 0;
    // With this as the context object, a signal raised on the keeper's thread is queued to the
    // thread of the test. The lambdas therefore run here, while events are processed, and can use
    // a plain int and plain lists without a lock.
    const QMetaObject::Connection ends = connect(&keeper, &BackupKeeper::finished, this, [&] { ++finished; });
    QMetaObject::Connection tells;
    if (lowDisk)
        tells = connect(&keeper, &BackupKeeper::lowDiskSpace, this, [=](const QString& message) { *lowDisk << message; });
    QMetaObject::Connection tellsClock;
    if (clockBehind)
        tellsClock = connect(&keeper, &BackupKeeper::clockBehindBackups, this,
                             [=](const QString& message) { *clockBehind << message; });
    keeper.start();
    // Has to come before wait(). The macro processes events while it waits, and the queued signal
    // is counted only then; wait() alone would block this thread with the count still 0.
    QTRY_COMPARE_WITH_TIMEOUT(finished, 1, 60000);
    // The signal can arrive a moment before the thread has really ended, and isRunning() below
    // must find it ended.
    keeper.wait();
    QCoreApplication::processEvents(); // anything queued after finished
    // The lambda refers to a local variable, so the connection must not outlive this call. A
    // keeper may also be run twice, as keeperOnANearlyFullDisk does, and old connections would
    // then add each message twice.
    disconnect(ends);
    // When no list was passed this is a default Connection, and disconnecting it does nothing.
    disconnect(tells);
    disconnect(tellsClock);
    // Checked again after the last events: a second finished signal would make it 2.
    QCOMPARE(finished, 1);
    QVERIFY(!keeper.isRunning());
}

// ---- The pruning rule ----

void TestBackups::namesWrittenAndRead_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QDateTime>("taken"); // invalid: not a backup's name
    QTest::addColumn<int>("number");
    QTest::addColumn<bool>("compressed");
    QTest::addColumn<int>("kind"); // store::BackupKind

    const QDateTime none;
    // kNow has no seconds, so it equals the time read from a name, which holds only the minute.
    QTest::newRow("first of a minute") << d("2026-12-14-0812") << kNow << 1 << false << 0;
    QTest::newRow("compressed") << z("2026-12-14-0812") << kNow << 1 << true << 0;
    QTest::newRow("second of a minute") << d("2026-12-14-0812-2") << kNow << 2 << false << 0;
    QTest::newRow("twelfth, compressed") << z("2026-12-14-0812-12") << kNow << 12 << true << 0;
    // 2028 is a leap year. The row "no such day" below takes the same day of 2027, which does not
    // exist, and its name must be refused.
    QTest::newRow("leap day") << d("2028-02-29-2359") << QDateTime(QDate(2028, 2, 29), QTime(23, 59)) << 1 << false << 0;
    QTest::newRow("the database itself") << QStringLiteral("Datos.dat") << none << 0 << false << 0;
    QTest::newRow("another case") << QStringLiteral("datos-2026-12-14-0812.dat") << none << 0 << false << 0;
    // A first backup of a minute has no number, and the numbers carry no zeros in front. Refusing
    // "-1" and "-02" leaves one spelling for each backup, so that writing the name again from its
    // parts gives the same name.
    QTest::newRow("number one is never written") << d("2026-12-14-0812-1") << none << 0 << false << 0;
    QTest::newRow("number with a zero in front") << d("2026-12-14-0812-02") << none << 0 << false << 0;
    QTest::newRow("no such month") << d("2026-13-14-0812") << none << 0 << false << 0;
    QTest::newRow("no such day") << d("2027-02-29-0812") << none << 0 << false << 0;
    QTest::newRow("no such hour") << d("2026-12-14-2412") << none << 0 << false << 0;
    QTest::newRow("three-digit time") << d("2026-12-14-812") << none << 0 << false << 0;
    QTest::newRow("other ending") << d("2026-12-14-0812") + QStringLiteral(".bak") << none << 0 << false << 0;
    QTest::newRow("zst without dat") << QStringLiteral("Datos-2026-12-14-0812.zst") << none << 0 << false << 0;
    // The dot in front and the six characters at the end mark a file still being written. If it
    // were read as a backup, it could be listed or pruned while a job is at work on it.
    QTest::newRow("work under way") << QStringLiteral(".") + z("2026-12-14-0812") + QStringLiteral(".Ab12Cd") << none
                                    << 0 << false << 0;
    // The last column is the value of store::BackupKind: 0 for an ordinary backup, 1 for one kept
    // before a restore, 2 for one kept at exit.
    QTest::newRow("before a restore") << d("2026-12-14-0812-before-restore") << kNow << 1 << false << 1;
    QTest::newRow("second, before a restore, compressed")
        << z("2026-12-14-0812-2-before-restore") << kNow << 2 << true << 1;
    QTest::newRow("kept at exit") << d("2026-12-14-0812-at-exit") << kNow << 1 << false << 2;
    // The number comes before the kind: "-2-at-exit" is the order that is written, and
    // "-at-exit-2" is not a backup's name.
    QTest::newRow("kind before the number") << d("2026-12-14-0812-at-exit-2") << none << 0 << false << 0;
    QTest::newRow("a kind never written") << d("2026-12-14-0812-before-lunch") << none << 0 << false << 0;
    QTest::newRow("copied by the user") << QStringLiteral("Copy of ") + d("2026-12-14-0812") << none << 0 << false << 0;
}

// Reads the name, then builds it again from the parts. For
// "Datos-2026-12-14-0812-2-before-restore.dat.zst" the parts are 08:12, number 2, compressed and
// kind 1; backupFileName() gives the name up to ".dat" and the test adds ".zst".
void TestBackups::namesWrittenAndRead()
{
    QFETCH(QString, name);
    QFETCH(QDateTime, taken);
    QFETCH(int, number);
    QFETCH(bool, compressed);
    QFETCH(int, kind);

    const std::optional<store::BackupName> read = store::parseBackupName(name);
    // An invalid date in the row means that the name must be refused, so there is nothing more to
    // compare in that case.
    QCOMPARE(read.has_value(), taken.isValid());
    if (!read)
        return;
    QCOMPARE(read->taken, taken);
    QCOMPARE(read->number, number);
    QCOMPARE(read->compressed, compressed);
    QCOMPARE(int(read->kind), kind);
    const QString written = store::backupFileName(taken, number, store::BackupKind(kind));
    // backupNamesOf() gives the names under which this minute and number can be found, whatever
    // the kind and with or without compression. The name of the row must be one of them, or a
    // taken number could pass for a free one.
    QVERIFY(store::backupNamesOf(taken, number).contains(name));
    QCOMPARE(compressed ? written + QStringLiteral(".zst") : written, name);
}

void TestBackups::pruning_data()
{
    QTest::addColumn<QDateTime>("now");
    QTest::addColumn<QStringList>("folder");
    QTest::addColumn<bool>("lowDisk");
    QTest::addColumn<QStringList>("deleted");

    // The rows count from kNow, Monday 2026-12-14 08:12, all but one. The limits: two
    // days back is 2026-12-12 08:12, 14 days back 2026-11-30 08:12 (a Monday), 8 weeks
    // back 2026-10-19 08:12 (a Monday), 12 months back 2025-12-14 08:12. A backup
    // exactly at a limit belongs to the older period.
    const QString newest = d("2026-12-14-0800");
    // Puts kNow in the first column, so a row gives only the folder, the disk and the names to
    // delete. The row that needs another date calls newRow() itself.
    auto row = [](const char* tag) -> QTestData& { return QTest::newRow(tag) << kNow; };

    row("empty folder") << QStringList() << false << QStringList();
    row("a single backup years old stays (the newest)")
        << QStringList{d("2019-03-01-0900")} << false << QStringList();
    // All three are past 12 months, and no period would keep any of them. The newest, 2021-01-01,
    // stays even so: pruning never empties the folder.
    row("of backups all older than a year only the newest stays")
        << QStringList{d("2019-03-01-0900"), z("2020-05-02-1000"), d("2021-01-01-0000")} << false
        << QStringList{d("2019-03-01-0900"), z("2020-05-02-1000")};
    // Most rows begin with newest, twelve minutes before kNow. It takes up the rule that the
    // newest backup stays, so that the other names in the row stand or fall by their age alone.
    row("every backup of the last two days, several a day")
        << QStringList{newest, d("2026-12-14-0700"), d("2026-12-14-0000"), z("2026-12-13-2300"),
                       d("2026-12-13-0815"), d("2026-12-12-0813"), d("2026-12-12-0813-2")}
        << false << QStringList();
    // 08:13 is inside the two days and stays for that reason. 08:12 is exactly at the limit, so it
    // counts for its day, whose newest is 08:13, and it goes together with 07:00. The newest of a
    // day is sought among all its backups, also those still in the younger period.
    row("two days: the minute at the limit is thinned to the day's newest")
        << QStringList{newest, d("2026-12-12-0813"), d("2026-12-12-0812"), d("2026-12-12-0700")} << false
        << QStringList{d("2026-12-12-0812"), d("2026-12-12-0700")};
    // The same day without 08:13: now 08:12 is the day's newest and stays.
    row("two days: the newest of a day just past the limit stays")
        << QStringList{newest, d("2026-12-12-0812"), d("2026-12-12-0700")} << false
        << QStringList{d("2026-12-12-0700")};
    // Of 10 December the second backup of 12:00 is the newest, and of 5 December the compressed
    // one of 18:00. 1 December has a single backup, which stays.
    row("one a day for 14 days, the newest of each")
        << QStringList{newest, d("2026-12-10-0900"), d("2026-12-10-1200"), d("2026-12-10-1200-2"),
                       d("2026-12-05-0800"), z("2026-12-05-1800"), d("2026-12-01-0700")}
        << false << QStringList{d("2026-12-10-0900"), d("2026-12-10-1200"), d("2026-12-05-0800")};
    // Compared as text, "-10" would come before "-9" and the wrong one would stay.
    row("later numbers of a minute are newer, counted as numbers")
        << QStringList{newest, d("2026-12-05-0800"), d("2026-12-05-0800-9"), d("2026-12-05-0800-10")} << false
        << QStringList{d("2026-12-05-0800"), d("2026-12-05-0800-9")};
    // 30 November 08:13 is inside the 14 days. 08:12 counts for the week from 30 November to 6
    // December, whose newest is a later one, so it goes. In the week from 23 to 29 November only
    // the one of 29 November at 20:00 stays.
    row("14 days: a minute inside keeps its day, the limit goes to the week")
        << QStringList{newest, d("2026-11-30-0813"), d("2026-11-30-0812"), d("2026-11-29-2000"),
                       d("2026-11-29-1000"), d("2026-11-24-0900")}
        << false << QStringList{d("2026-11-30-0812"), d("2026-11-29-1000"), d("2026-11-24-0900")};
    row("14 days: alone at the limit, it is its week's")
        << QStringList{newest, d("2026-11-30-0812")} << false << QStringList();
    // 22 November at 23:59 is still in the week that began on Monday 16 November. 26 October and 1
    // November fall in one week though their months differ, so only the later one stays.
    row("one a week for 8 weeks, Monday to Sunday, across a month's end")
        << QStringList{newest, d("2026-11-16-0900"), d("2026-11-18-0900"), d("2026-11-22-2359"),
                       z("2026-11-03-1000"), d("2026-10-26-0800"), d("2026-11-01-1200")}
        << false << QStringList{d("2026-11-16-0900"), d("2026-11-18-0900"), d("2026-10-26-0800")};
    // Monday 28 December 2026 to Sunday 3 January 2027 is one week: 2 January stays and 29
    // December goes. Weeks told apart by calendar year would keep both. 27 December is the Sunday
    // of the week before, and stays as that week's newest.
    QTest::newRow("a week across the new year is one week (ISO week 53 of 2026)")
        << QDateTime(QDate(2027, 1, 20), QTime(8, 0))
        << QStringList{d("2027-01-20-0800"), d("2026-12-29-0900"), d("2027-01-02-0900"), d("2026-12-27-0900")}
        << false << QStringList{d("2026-12-29-0900")};
    // 19 October 08:13 is inside the 8 weeks and is the newest of its week. 08:12 counts for
    // October, whose newest is 08:13, so it goes, and 18 October with it.
    row("8 weeks: a minute inside keeps its week and its month")
        << QStringList{newest, d("2026-10-19-0813"), d("2026-10-19-0812"), d("2026-10-18-0900")} << false
        << QStringList{d("2026-10-19-0812"), d("2026-10-18-0900")};
    row("8 weeks: past the limit, the month's newest stays")
        << QStringList{newest, d("2026-10-19-0812"), d("2026-10-05-0900")} << false
        << QStringList{d("2026-10-05-0900")};
    // September keeps the 30th, August the 15th, January 2026 its last minute. The one of 31
    // December 2025 is inside the 12 months and alone in its month, so it stays.
    row("one a month for 12 months")
        << QStringList{newest, d("2026-09-30-2300"), d("2026-09-01-0800"), z("2026-08-15-1200"),
                       d("2026-08-14-1200"), d("2026-01-31-2359"), d("2026-01-01-0000"), d("2025-12-31-2359")}
        << false << QStringList{d("2026-09-01-0800"), d("2026-08-14-1200"), d("2026-01-01-0000")};
    // December 2025 is cut by the limit: 14 December 08:13 is still inside, 08:12 is not, and past
    // the limit there is no period left to keep anything.
    row("12 months: a minute inside stays, the limit and older go")
        << QStringList{newest, d("2025-12-14-0813"), d("2025-12-14-0812"), d("2025-11-30-1000")} << false
        << QStringList{d("2025-12-14-0812"), d("2025-11-30-1000")};
    // Both files of a name are one backup. The pair of 14 December is the newest and both files
    // stay; the pair of 5 December at 08:00 gives way to the one of 18:00 and both go. Deleting
    // one file of a pair would leave the backup there under its other name.
    row("a backup kept both compressed and not goes, and stays, whole")
        << QStringList{newest, z("2026-12-14-0800"), d("2026-12-05-0800"), z("2026-12-05-0800"),
                       z("2026-12-05-1800")}
        << false << QStringList{d("2026-12-05-0800"), z("2026-12-05-0800")};
    // 20 December lies after kNow, and its two backups of one day both stay: an age below zero is
    // not thinned.
    row("backups dated after now (the clock was put back) stay")
        << QStringList{d("2026-12-20-0900"), d("2026-12-20-0800"), newest, d("2026-12-14-0700")} << false
        << QStringList();
    // The folder may also hold files that are the user's own. Only the second name here is a
    // backup's, so only that one may go; the rest differ from one by a letter's case, a date that
    // cannot be, an ending or a number.
    row("files of other names are never touched, however old")
        << QStringList{newest,
                       d("2019-03-01-0900"),
                       QStringLiteral("Datos.dat"),
                       QStringLiteral("D.dat"),
                       QStringLiteral("notes.txt"),
                       d("2019-03-01-0900") + QStringLiteral(".bak"),
                       QStringLiteral("datos-2019-03-01-0900.dat"),
                       d("2019-13-01-0900"),
                       d("2019-02-30-0900"),
                       d("2019-03-01-2400"),
                       d("2019-03-01-0900-1"),
                       d("2019-03-01-0900-02"),
                       d("2019-03-01-900"),
                       QStringLiteral("Datos-2019-03-01-0900.zst"),
                       z("2019-03-01-0900") + QStringLiteral(".old"),
                       QStringLiteral(".") + z("2019-03-01-0900") + QStringLiteral(".Ab12Cd")}
        << false << QStringList{d("2019-03-01-0900")};

    // Thinning to one a day starts at once, so even the 07:00 of today goes. 30 November 08:13 is
    // inside the 14 days and stays; 08:12 and everything older goes, with no weekly or monthly
    // ones.
    row("nearly full disk: one a day of the last 14 days, nothing older")
        << QStringList{newest,
                       d("2026-12-14-0700"),
                       d("2026-12-13-0900"),
                       z("2026-12-13-0800"),
                       d("2026-12-05-0800"),
                       d("2026-12-05-1800"),
                       d("2026-11-30-0813"),
                       d("2026-11-30-0812"),
                       d("2026-11-22-2359"),
                       d("2026-09-30-2300"),
                       QStringLiteral("notes.txt")}
        << true
        << QStringList{d("2026-12-14-0700"), z("2026-12-13-0800"), d("2026-12-05-0800"), d("2026-11-30-0812"),
                       d("2026-11-22-2359"), d("2026-09-30-2300")};
    // 1 October is far past the 14 days, but it is the newest, and the database must not be left
    // without a backup.
    row("nearly full disk: the newest stays whatever its age")
        << QStringList{d("2026-10-01-0800"), d("2026-09-01-0800")} << true << QStringList{d("2026-09-01-0800")};
}

// Compares the names that would be deleted, not those left, so a file that is not a backup shows
// up if it is ever chosen.
void TestBackups::pruning()
{
    QFETCH(QDateTime, now);
    QFETCH(QStringList, folder);
    QFETCH(bool, lowDisk);
    QFETCH(QStringList, deleted);

    // The rule of ages alone: the floor of the last starts has its own table.
    const PruneMode mode = lowDisk ? PruneMode::LowDisk : PruneMode::Normal;
    // The last argument is how many of the last starts stay whatever their age. With 1 that is the
    // newest backup only; the usual ten would hold nearly every backup in these short lists and
    // hide the ages.
    QCOMPARE(sorted(store::backupsToPrune(folder, now, mode, 1)), sorted(deleted));
    // The order the folder is read in changes nothing.
    std::reverse(folder.begin(), folder.end());
    QCOMPARE(sorted(store::backupsToPrune(folder, now, mode, 1)), sorted(deleted));
}

// Two starts a day for a year and a half, pruning after each: at the end every
// period still has what the rule promises, and no more.
void TestBackups::pruningDayAfterDayForMonths()
{
    QStringList folder;
    QDateTime now;
    // 562 days with two starts each, 1124 rounds. It takes more than 12 months for backups to pass
    // through every period and out at the end.
    for (QDate day(2025, 6, 1); day <= QDate(2026, 12, 14); day = day.addDays(1)) {
        for (const QTime time : {QTime(8, 0), QTime(19, 30)}) {
            now = QDateTime(day, time);
            folder << store::backupFileName(now);
            // What is pruned is gone for the later rounds. A single call on the full list would
            // not show the case that matters here: that the backup kept for its day is still there
            // when its week, and then its month, needs one.
            for (const QString& gone : store::backupsToPrune(folder, now, PruneMode::Normal, 1))
                folder.removeOne(gone);
        }
    }
    // Counts the backups left on each day. Reading a day that has none through operator[] adds it
    // with 0, which is what the checks for empty days below rely on.
    std::map<QDate, int> perDay;
    for (const QString& name : folder)
        ++perDay[store::parseBackupName(name)->taken.date()];
    // The last start was at 19:30, so the limits fall at 19:30 too: two days back is 12 December
    // 19:30.
    const QDate today = now.date(); // Monday 2026-12-14, last backup at 19:30

    QVERIFY(folder.contains(store::backupFileName(now)));
    // The last two days whole: today's two, both of yesterday, the 19:30 of the day before.
    QCOMPARE(perDay[today], 2);
    QCOMPARE(perDay[today.addDays(-1)], 2);
    // The backup of 19:30 is exactly at the limit, so the day counts as a thinned one. It keeps
    // its newest, the 19:30, and the one of 08:00 is gone.
    QCOMPARE(perDay[today.addDays(-2)], 1);
    // One a day for 14 days.
    for (int back = 2; back <= 13; ++back)
        QVERIFY2(perDay[today.addDays(-back)] == 1, qPrintable(today.addDays(-back).toString()));
    // One a week for the weeks wholly between 14 days and 8 weeks back (each on its
    // Sunday, the week's newest): from 2026-11-23..29 back to 2026-10-26..11-01.
    for (int week = 3; week <= 7; ++week) {
        // Week 3 gives 14 December less 21 days plus 6, Sunday 29 November. Week 7 gives Sunday 1
        // November.
        const QDate sunday = today.addDays(-7 * week + 6);
        QCOMPARE(sunday.dayOfWeek(), 7);
        QVERIFY2(perDay[sunday] == 1, qPrintable(sunday.toString()));
        // From Saturday back to Monday there must be nothing left, or the week would have kept
        // more than one.
        for (int other = 1; other <= 6; ++other)
            QVERIFY2(perDay[sunday.addDays(-other)] == 0, qPrintable(sunday.addDays(-other).toString()));
    }
    // One a month for 12 months, none older.
    std::map<int, int> perMonth;
    // Only days before 19 October count for a month; the weeks still look after the later ones.
    // Year times 12 plus the month from 0 numbers the months without a gap, so September 2026 is
    // 24320.
    for (const auto& [day, count] : perDay)
        if (day < today.addDays(-8 * 7))
            perMonth[day.year() * 12 + day.month() - 1] += count;
    // From September 2026 back to January 2026. October is left out because the limit of 8 weeks
    // cuts it, and December 2025 because the limit of 12 months does.
    for (int back = 3; back <= 11; ++back) {
        const QDate month = today.addMonths(-back);
        QVERIFY2(perMonth[month.year() * 12 + month.month() - 1] == 1, qPrintable(month.toString()));
    }
    // The newest backup of 14 December 2025 is exactly 12 months old, so even that day must be
    // gone.
    QVERIFY(perDay.begin()->first > today.addMonths(-12));
    // At most 5 from the last two days, 12 more days, 8 weeks and 12 months: 37 in all. This
    // catches backups that the checks above do not look at.
    QVERIFY2(folder.size() <= 5 + 12 + 8 + 12, qPrintable(folder.join(QLatin1Char(' '))));
}

// The first number is the free space and the second the size of the database. Less than twice the
// size counts as nearly full: for 100, 199 does and 200 does not.
void TestBackups::diskNearlyFull()
{
    QVERIFY(store::diskNearlyFull(199, 100));
    QVERIFY(!store::diskNearlyFull(200, 100));
    QVERIFY(!store::diskNearlyFull(1 << 30, 100));
}

// ---- Keeping the database as a backup ----

void TestBackups::keepMovesTheFileUnderTheTimeOfNow()
{
    const QString original = copyOf(five_, path(QStringLiteral("D.dat")));
    const QByteArray bytes = bytesOf(original);
    const struct stat before = statOf(original);

    // The folder comes from backupsFolderBeside(), and the path compared below is built from
    // backupsFolder(), so this also pins that backups go in "Backups" next to the database.
    const BackupOutcome outcome = store::keepAsBackup(original, store::backupsFolderBeside(original), kNow);
    QVERIFY2(outcome.ok(), qPrintable(outcome.error.message()));
    const QString expected = backupsFolder() + QStringLiteral("/Datos-2026-12-14-0812.dat");
    QCOMPARE(outcome.path, expected);
    // A note is given when the file had to be copied to another disk; a plain move has nothing to
    // tell.
    QVERIFY(outcome.note.isEmpty());
    QVERIFY(!QFile::exists(original));
    QCOMPARE(bytesOf(expected), bytes);
    // Moved, not copied: the same file, with its permissions.
    const struct stat after = statOf(expected);
    // A rename keeps the inode, while a copy would have a new one.
    QCOMPARE(after.st_ino, before.st_ino);
    QCOMPARE(after.st_mode & 07777, before.st_mode & 07777);
    // The folder was made for the owner and the group the database is shared with.
    QCOMPARE(statOf(backupsFolder()).st_mode & 0777, mode_t(0750));
    // One entry only: no work file stays behind in the folder.
    QCOMPARE(fixture::folderEntries(backupsFolder()), QStringList{QStringLiteral("Datos-2026-12-14-0812.dat")});
}

void TestBackups::keepNeverReplaces_data()
{
    QTest::addColumn<QStringList>("there");
    QTest::addColumn<QString>("expected");

    // The minute before is another name altogether and does not take up a number.
    QTest::newRow("free name") << QStringList{z("2026-12-14-0811")} << d("2026-12-14-0812");
    QTest::newRow("name taken") << QStringList{d("2026-12-14-0812")} << d("2026-12-14-0812-2");
    QTest::newRow("name taken by the compressed backup") << QStringList{z("2026-12-14-0812")} << d("2026-12-14-0812-2");
    QTest::newRow("first two taken, one of them compressed")
        << QStringList{d("2026-12-14-0812"), z("2026-12-14-0812-2")} << d("2026-12-14-0812-3");
    // The kinds share one row of numbers. The one kept at exit has number 1 and the one before a
    // restore number 2, so the next is 3 although no plain name of that minute is in use.
    QTest::newRow("number taken by a backup of another kind")
        << QStringList{z("2026-12-14-0812-at-exit"), d("2026-12-14-0812-2-before-restore")} << d("2026-12-14-0812-3");
}

void TestBackups::keepNeverReplaces()
{
    QFETCH(QStringList, there);
    QFETCH(QString, expected);

    QDir().mkpath(backupsFolder());
    // Each file holds its own name as its content, so the check at the end finds out if any of
    // them was replaced or exchanged.
    for (const QString& name : there)
        QVERIFY(writeBytes(backupsFolder() + QLatin1Char('/') + name, name.toUtf8()));
    const QString original = copyOf(three_, path(QStringLiteral("D.dat")));
    const QByteArray bytes = bytesOf(original);

    const BackupOutcome outcome = store::keepAsBackup(original, backupsFolder(), kNow);
    QVERIFY2(outcome.ok(), qPrintable(outcome.error.message()));
    QCOMPARE(QFileInfo(outcome.path).fileName(), expected);
    QCOMPARE(bytesOf(outcome.path), bytes);
    for (const QString& name : there)
        QCOMPARE(bytesOf(backupsFolder() + QLatin1Char('/') + name), name.toUtf8());
    // The earlier backups and the new one, and nothing more.
    QCOMPARE(sorted(fixture::folderEntries(backupsFolder())), sorted(there << expected));
}

// A rename cannot cross file systems, so here the database has to be copied and the original
// deleted only afterwards. The caller is told so in the note.
void TestBackups::keepAcrossDisksCopiesThenDeletes()
{
    QTemporaryDir elsewhere(QStringLiteral("/dev/shm/tavolmera-backups-XXXXXX"));
    // Equal device numbers mean that both folders are on one file system. A rename would then work
    // and the copying would never be tried, so the test is skipped rather than passed for nothing.
    if (!elsewhere.isValid() || statOf(elsewhere.path()).st_dev == statOf(dir_->path()).st_dev)
        QSKIP("needs two file systems (a tmpfs at /dev/shm)");
    const QString original = copyOf(five_, elsewhere.filePath(QStringLiteral("D.dat")));
    const QByteArray bytes = bytesOf(original);
    // Narrower than the 0640 that copyOf() gives, so the check of the mode below shows that the
    // copy took over the mode of this very file.
    QVERIFY(QFile::setPermissions(original, QFileDevice::ReadOwner | QFileDevice::WriteOwner));

    const BackupOutcome outcome = store::keepAsBackup(original, backupsFolder(), kNow);
    QVERIFY2(outcome.ok(), qPrintable(outcome.error.message()));
    QCOMPARE(outcome.path, backupsFolder() + QStringLiteral("/Datos-2026-12-14-0812.dat"));
    QCOMPARE(outcome.note, QStringLiteral("The folder \"%1\" is on another disk than the database, so the database "
                                          "was copied there and then deleted.")
                               .arg(backupsFolder()));
    QVERIFY(!QFile::exists(original));
    QCOMPARE(bytesOf(outcome.path), bytes);
    QCOMPARE(statOf(outcome.path).st_mode & 07777, mode_t(0600));
    QCOMPARE(fixture::folderEntries(backupsFolder()), QStringList{QStringLiteral("Datos-2026-12-14-0812.dat")});
    // The database is gone from the other disk, and so is any file made there on the way.
    QCOMPARE(fixture::folderEntries(elsewhere.path()), QStringList());
}

void TestBackups::keepFailuresTouchNothing_data()
{
    QTest::addColumn<QString>("original"); // relative to the test folder
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("message"); // %1 the test folder

    QTest::newRow("no database") << QStringLiteral("missing.dat") << QStringLiteral("Backups")
                                 << QStringLiteral("The database \"%1/missing.dat\" cannot be kept as a backup: No such "
                                                   "file or directory.");
    // Refused as an original: a folder could be renamed just like a file and would then pass for a
    // backup.
    QTest::newRow("a folder, not a database")
        << QStringLiteral("afolder") << QStringLiteral("Backups")
        << QStringLiteral("The database \"%1/afolder\" cannot be kept as a backup: it is not a plain file.");
    QTest::newRow("a file where the folder should be")
        << QStringLiteral("D.dat") << QStringLiteral("afile")
        << QStringLiteral("The folder for backups \"%1/afile\" cannot be made: a file of that name is in the way.");
    // A folder cannot be made below a plain file, and the system's own reason is passed on in the
    // message.
    QTest::newRow("a folder that cannot be made")
        << QStringLiteral("D.dat") << QStringLiteral("afile/Backups")
        << QStringLiteral("The folder for backups \"%1/afile/Backups\" cannot be made: Not a directory.");
    // Only the last level is ever made. A missing parent is an error, so a mistyped path does not
    // grow a row of new folders.
    QTest::newRow("a folder inside a missing one")
        << QStringLiteral("D.dat") << QStringLiteral("missing/Backups")
        << QStringLiteral("The folder for backups \"%1/missing/Backups\" cannot be made: No such file or directory.");
}

// Every row finds the same three entries, a database, a file and a folder, and names the ones it
// needs. The listing is compared afterwards, so a folder made in vain would be noticed.
void TestBackups::keepFailuresTouchNothing()
{
    QFETCH(QString, original);
    QFETCH(QString, folder);
    QFETCH(QString, message);

    copyOf(three_, path(QStringLiteral("D.dat")));
    QVERIFY(writeBytes(path(QStringLiteral("afile")), "not a folder"));
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("afolder")));
    const QStringList before = fixture::folderEntries(dir_->path());
    const QByteArray bytes = bytesOf(path(QStringLiteral("D.dat")));

    const BackupOutcome outcome = store::keepAsBackup(path(original), path(folder), kNow);
    QVERIFY(!outcome.ok());
    // arg() puts the folder in every %1 of the message, so the expected text is whole and not only
    // its beginning.
    QCOMPARE(outcome.error.message(), message.arg(dir_->path()));
    QVERIFY(outcome.path.isEmpty());
    QCOMPARE(fixture::folderEntries(dir_->path()), before);
    QCOMPARE(bytesOf(path(QStringLiteral("D.dat"))), bytes);
    QCOMPARE(bytesOf(path(QStringLiteral("afile"))), QByteArray("not a folder"));
}

// ---- Compression and its reverse ----

void TestBackups::compressionOfEverySize_data()
{
    QTest::addColumn<bool>("multiple");
    // The decoder's output buffer is 128 KB: a file of a whole number of them ends
    // its frame with the buffer exactly full.
    QTest::newRow("a whole number of 128 KB") << true;
    QTest::newRow("any other size") << false;
}

void TestBackups::compressionOfEverySize()
{
    QFETCH(bool, multiple);
    const QString dat = copyOf(demo_, backupsFolder() + QLatin1Char('/') + d("2026-12-14-0812"));
    {
        // Grown a page at a time until its size is (or is not) a whole number of 128 KB.
        store::SqliteConnection db;
        QCOMPARE(db.open(QFile::encodeName(dat), false), SQLITE_OK);
        QCOMPARE(db.exec("CREATE TABLE Padding (Bytes BLOB)"), SQLITE_OK);
        // Goes on while the size is of the wrong sort: for the first row until it is a whole
        // number of 131072 bytes, for the second only while it happens to be one. Each insert runs
        // outside a transaction and commits by itself, so the size on disk is up to date when the
        // loop looks again.
        while ((QFileInfo(dat).size() % (128 * 1024) == 0) != multiple) {
            store::SqlStatement s = db.prepare("INSERT INTO Padding VALUES (randomblob(3000))");
            QCOMPARE(s.stepCode(), SQLITE_DONE);
        }
    }
    // Read after the connection above has gone out of scope, so these are the final bytes of the
    // file.
    const QByteArray bytes = bytesOf(dat);
    const BackupOutcome outcome = store::compressBackup(dat);
    QVERIFY2(outcome.ok(), qPrintable(outcome.error.message()));
    QCOMPARE(store::verifyBackup(outcome.path).message(), QString());
    const QString restored = path(QStringLiteral("restored.dat"));
    const BackupOutcome back = store::extractBackup(outcome.path, restored, Overwrite::Refuse);
    QVERIFY2(back.ok(), qPrintable(back.error.message()));
    QCOMPARE(bytesOf(restored), bytes);
}

// Takes one database through compression, a check, extraction and the list. The bytes and the mode
// must come back the same, and the list must know the number of histories and the size.
void TestBackups::compressionRoundTrip()
{
    const QString dat = copyOf(demo_, backupsFolder() + QLatin1Char('/') + d("2026-12-14-0812"));
    const QByteArray bytes = bytesOf(dat);
    const mode_t mode = statOf(dat).st_mode & 07777;
    qint64 lastDone = 0, lastTotal = 0;
    store::JobControl job;
    // Progress may stand still but must not go back. A failed check in here leaves only the
    // lambda, but the test is still marked as failed.
    job.progress = [&](qint64 done, qint64 total) {
        QVERIFY(done >= lastDone);
        lastDone = done;
        lastTotal = total;
    };

    const BackupOutcome outcome = store::compressBackup(dat, job);
    QVERIFY2(outcome.ok(), qPrintable(outcome.error.message()));
    QCOMPARE(outcome.path, dat + QStringLiteral(".zst"));
    QCOMPARE(fixture::folderEntries(backupsFolder()), QStringList{z("2026-12-14-0812")});
    // Progress counts bytes of the database, not of the compressed file, and the last call must
    // reach the total. Otherwise a progress bar would stop short of its end.
    QCOMPARE(lastDone, qint64(bytes.size()));
    QCOMPARE(lastTotal, qint64(bytes.size()));
    // The compressed file gets the mode of the database it was made from: a file others could read
    // would give away what the original kept to its owner and group.
    QCOMPARE(statOf(outcome.path).st_mode & 07777, mode);
    const qint64 compressedSize = QFileInfo(outcome.path).size();
    // A quarter of the size at most. A frame that only stored the data would pass all the other
    // checks.
    QVERIFY2(compressedSize * 4 < bytes.size(), qPrintable(QString::number(compressedSize)));

    QCOMPARE(store::verifyBackup(outcome.path).message(), QString());
    const QString restored = path(QStringLiteral("restored.dat"));
    const BackupOutcome back = store::extractBackup(outcome.path, restored, Overwrite::Refuse);
    QVERIFY2(back.ok(), qPrintable(back.error.message()));
    QCOMPARE(back.path, restored);
    QCOMPARE(bytesOf(restored), bytes);
    // The mode travels both ways: from the database to the compressed file and from there to the
    // extracted one.
    QCOMPARE(statOf(restored).st_mode & 07777, mode);
    QCOMPARE(historiesIn(restored), 3000);
    QCOMPARE(hiddenIn(dir_->path()), QStringList());

    const std::vector<store::BackupInfo> list = store::listBackups(backupsFolder());
    QCOMPARE(list.size(), std::size_t(1));
    QCOMPARE(list[0].histories, 3000);
    QVERIFY(list[0].compressed);
    QVERIFY(list[0].readable);
    // The size in the list is the one on the disk, not that of the database inside.
    QCOMPARE(list[0].bytes, compressedSize);
}

// The backups stay readable without Tavolmera: the zstd command gives the database
// back, passing over the record at the end.
void TestBackups::compressedBackupIsPlainZstd()
{
    const QString zstd = QStandardPaths::findExecutable(QStringLiteral("zstd"));
    if (zstd.isEmpty())
        QSKIP("the zstd command is not installed");
    const QString dat = copyOf(five_, backupsFolder() + QLatin1Char('/') + d("2026-12-14-0812"));
    const QByteArray bytes = bytesOf(dat);
    const BackupOutcome outcome = store::compressBackup(dat);
    QVERIFY2(outcome.ok(), qPrintable(outcome.error.message()));

    QProcess process;
    // -d decompresses and -c writes to standard output, so the command makes no file in the
    // backups folder. The record at the end is a skippable frame, which the zstd format tells
    // decoders to pass over.
    process.start(zstd, {QStringLiteral("-d"), QStringLiteral("-c"), outcome.path});
    QVERIFY(process.waitForFinished(30000));
    QCOMPARE(process.exitCode(), 0);
    QCOMPARE(process.readAllStandardOutput(), bytes);
}

// Compression cut short after the compressed file took its name, before the ".dat"
// went: the next round compresses again and the pair becomes one file.
void TestBackups::compressionReplacesAnUnfinishedTwin()
{
    const QString dat = copyOf(five_, backupsFolder() + QLatin1Char('/') + d("2026-12-14-0812"));
    const QByteArray bytes = bytesOf(dat);
    // Not zstd at all, so if this file were taken as the finished backup and the ".dat" deleted,
    // the database would be lost. The ".dat" is the one to believe while both are there.
    QVERIFY(writeBytes(dat + QStringLiteral(".zst"), "left over"));

    const BackupOutcome outcome = store::compressBackup(dat);
    QVERIFY2(outcome.ok(), qPrintable(outcome.error.message()));
    QCOMPARE(fixture::folderEntries(backupsFolder()), QStringList{z("2026-12-14-0812")});
    const BackupOutcome back = store::extractBackup(outcome.path, path(QStringLiteral("back.dat")), Overwrite::Refuse);
    QVERIFY2(back.ok(), qPrintable(back.error.message()));
    QCOMPARE(bytesOf(back.path), bytes);
}

void TestBackups::cancelLeavesEverythingAsItWas_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<bool>("atOnce"); // else after the first chunk

    for (const char* job : {"compress", "extract", "restore", "save a copy"}) {
        QTest::addRow("%s, at once", job) << QString::fromLatin1(job) << true;
        QTest::addRow("%s, half-way", job) << QString::fromLatin1(job) << false;
    }
}

// Runs one of four jobs with a stop that comes either before it begins or from its first report of
// progress. Afterwards the folders, the backup and the database must be just as they were.
void TestBackups::cancelLeavesEverythingAsItWas()
{
    QFETCH(QString, job);
    QFETCH(bool, atOnce);

    const QString dat = copyOf(demo_, backupsFolder() + QLatin1Char('/') + d("2026-12-13-0900"));
    const QString zst = dat + QStringLiteral(".zst");
    // The job "compress" needs the plain file. The others start from the compressed one, and
    // compressBackup() has then taken the ".dat" away.
    if (job != QLatin1String("compress"))
        QVERIFY(store::compressBackup(dat).ok());
    const QString database = copyOf(five_, path(QStringLiteral("Datos.dat")));
    const QByteArray databaseBytes = bytesOf(database);
    // Both listings are taken after the preparation, so they hold just what was there when the job
    // began.
    const QStringList backupsBefore = fixture::folderEntries(backupsFolder());
    const QStringList folderBefore = fixture::folderEntries(dir_->path());
    QByteArray backupBytes = bytesOf(job == QLatin1String("compress") ? dat : zst);

    // The job only sees a token of this source. The request can come from within the job's own
    // progress callback, on the same thread.
    std::stop_source stop;
    if (atOnce)
        stop.request_stop();
    store::JobControl control;
    control.stop = stop.get_token();
    int steps = 0;
    // Asks for the stop at the first call and counts the later ones. A count above 1 would mean
    // that the job began another chunk after it was told to stop.
    control.progress = [&](qint64, qint64) {
        if (++steps == 1)
            stop.request_stop();
    };

    BackupOutcome outcome;
    const QString target = path(QStringLiteral("copy.dat"));
    if (job == QLatin1String("compress"))
        outcome = store::compressBackup(dat, control);
    else if (job == QLatin1String("extract"))
        outcome = store::extractBackup(zst, target, Overwrite::Refuse, control);
    else if (job == QLatin1String("restore"))
        outcome = store::restoreBackup(zst, database, backupsFolder(), kNow, control);
    else
        outcome = store::saveVerifiedCopy(demo_, target, Overwrite::Refuse, control);

    // A job that was stopped is neither done nor failed: cancelled is set, the error is empty and
    // ok() is false. A caller has to look at cancelled before it shows an error.
    QVERIFY(outcome.cancelled);
    QVERIFY2(outcome.error.isNone(), qPrintable(outcome.error.message()));
    QVERIFY(!outcome.ok());
    // Stopped before it begins, a job may report once or not at all. Stopped half-way, it must
    // have reported exactly once.
    QVERIFY(atOnce ? steps <= 1 : steps == 1);
    QCOMPARE(fixture::folderEntries(backupsFolder()), backupsBefore);
    QCOMPARE(fixture::folderEntries(dir_->path()), folderBefore);
    QCOMPARE(bytesOf(job == QLatin1String("compress") ? dat : zst), backupBytes);
    QCOMPARE(bytesOf(database), databaseBytes);
}

void TestBackups::damagedBackups_data()
{
    QTest::addColumn<QString>("damage");
    QTest::addColumn<bool>("listedReadable"); // the list reads only the end of a compressed one
    QTest::addColumn<QString>("problem");     // in the list; %1 the backup
    QTest::addColumn<QString>("verified");    // what verifyBackup and extractBackup say

    const QString cutShort = QStringLiteral("The backup \"%1\" cannot be read: it is cut short or damaged.");
    // The bytes cut off are more than the record at the end, so the list has nothing to read the
    // histories from and shows the damage at once.
    QTest::newRow("cut short") << QStringLiteral("cut short") << false << QStringLiteral("it is cut short or damaged")
                               << cutShort;
    // The record is whole, so the list sees nothing wrong. Only reading the whole backup, as
    // verifyBackup() and extractBackup() do, finds it.
    QTest::newRow("a byte changed inside")
        << QStringLiteral("byte changed") << true << QString()
        << QStringLiteral("The backup \"%1\" cannot be read: it is damaged.");
    // The frame itself is sound and gives back the database, but its hash no longer agrees with
    // the recorded one. That has a message of its own, apart from plain damage.
    QTest::newRow("the recorded hash changed")
        << QStringLiteral("hash changed") << true << QString()
        << QStringLiteral("The backup \"%1\" cannot be read: it does not give back the database it was made of.");
    QTest::newRow("not zstd at all") << QStringLiteral("not zstd") << false
                                     << QStringLiteral("it is cut short or damaged") << cutShort;
    // A backup that is not compressed is opened by the list, so the fault is known there already,
    // with the reason SQLite gives.
    QTest::newRow("a plain backup that is no database")
        << QStringLiteral("plain not a database") << false
        << QStringLiteral("it is not a readable database (file is not a database)")
        << QStringLiteral("The backup \"%1\" does not hold a sound database: file is not a database.");
}

void TestBackups::damagedBackups()
{
    QFETCH(QString, damage);
    QFETCH(bool, listedReadable);
    QFETCH(QString, problem);
    QFETCH(QString, verified);

    QString backup;
    if (damage == QLatin1String("plain not a database")) {
        backup = backupsFolder() + QLatin1Char('/') + d("2026-12-14-0812");
        QDir().mkpath(backupsFolder());
        // A SQLite file begins with a fixed header, which these bytes do not have.
        QVERIFY(writeBytes(backup, QByteArray(8192, 'x')));
    } else {
        const QString dat = copyOf(demo_, backupsFolder() + QLatin1Char('/') + d("2026-12-14-0812"));
        const BackupOutcome compressed = store::compressBackup(dat);
        QVERIFY2(compressed.ok(), qPrintable(compressed.error.message()));
        backup = compressed.path;
        // The record is the last 72 bytes, as writeBomb() lays it out. Cutting 100 takes all of it
        // and some of the frame. Its hash comes after the first 40 bytes, in offsets 40 to 59, so
        // the byte 20 from the end, at offset 52, is one of the hash.
        QByteArray bytes = bytesOf(backup);
        if (damage == QLatin1String("cut short"))
            bytes.chop(100);
        else if (damage == QLatin1String("byte changed"))
            bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x5a);
        else if (damage == QLatin1String("hash changed"))
            bytes[bytes.size() - 20] = char(bytes[bytes.size() - 20] ^ 0x01); // inside the recorded hash
        else
            bytes = QByteArray(bytes.size(), 'x');
        QVERIFY(writeBytes(backup, bytes));
    }
    const QByteArray damaged = bytesOf(backup);

    const std::vector<store::BackupInfo> list = store::listBackups(backupsFolder());
    QCOMPARE(list.size(), std::size_t(1));
    QCOMPARE(list[0].readable, listedReadable);
    QCOMPARE(list[0].problem.message(), problem);
    if (!listedReadable)
        QCOMPARE(list[0].histories, -1);

    // The check and the extraction must say the same about a backup, so one text serves for both.
    QCOMPARE(store::verifyBackup(backup).message(), verified.arg(backup));
    const QString target = path(QStringLiteral("restored.dat"));
    const BackupOutcome outcome = store::extractBackup(backup, target, Overwrite::Refuse);
    QCOMPARE(outcome.error.message(), verified.arg(backup));
    QVERIFY(!QFile::exists(target));
    QCOMPARE(hiddenIn(dir_->path()), QStringList());
    // Neither listing nor checking nor a failed extraction may alter the backup, damaged or not.
    QCOMPARE(bytesOf(backup), damaged);
}

// The same target twice: with Refuse its content stays, with Replace it becomes the database.
// After both, no work file may be left beside it.
void TestBackups::extractRefusesToOverwrite()
{
    const QString dat = copyOf(five_, backupsFolder() + QLatin1Char('/') + d("2026-12-14-0812"));
    const QString zst = store::compressBackup(dat).path;
    const QString target = path(QStringLiteral("target.dat"));
    QVERIFY(writeBytes(target, "mine"));

    const BackupOutcome refused = store::extractBackup(zst, target, Overwrite::Refuse);
    QCOMPARE(refused.error.message(), QStringLiteral("The file \"%1\" already exists; it is not overwritten.").arg(target));
    QCOMPARE(bytesOf(target), QByteArray("mine"));

    const BackupOutcome replaced = store::extractBackup(zst, target, Overwrite::Replace);
    QVERIFY2(replaced.ok(), qPrintable(replaced.error.message()));
    QCOMPARE(surnames(target), (QStringList{"Name1", "Name2", "Name3", "Name4", "Name5"}));
    QCOMPARE(hiddenIn(dir_->path()), QStringList());
}

// ---- Restore ----

void TestBackups::restorePutsTheBackupInPlace()
{
    // Three histories in use and five in the backup, so the names tell which database ended up
    // where.
    const QString database = copyOf(three_, path(QStringLiteral("Datos.dat")));
    const QString dat = copyOf(five_, backupsFolder() + QLatin1Char('/') + d("2026-12-10-0900"));
    const QString zst = store::compressBackup(dat).path;
    const QByteArray zstBytes = bytesOf(zst);
    // Later than the backup, so the database set aside becomes the newest backup and stands first
    // in the list below.
    const QDateTime later(QDate(2026, 12, 15), QTime(9, 30));

    const BackupOutcome outcome = store::restoreBackup(zst, database, backupsFolder(), later);
    QVERIFY2(outcome.ok(), qPrintable(outcome.error.message()));
    QCOMPARE(outcome.path, database);
    // The database that was in use is kept under the time of the restore with a kind of its own,
    // so the restore can itself be undone.
    QCOMPARE(outcome.previous, backupsFolder() + QStringLiteral("/Datos-2026-12-15-0930-before-restore.dat"));
    QCOMPARE(surnames(database), (QStringList{"Name1", "Name2", "Name3", "Name4", "Name5"}));
    QCOMPARE(surnames(outcome.previous), (QStringList{"Name1", "Name2", "Name3"}));
    QCOMPARE(bytesOf(zst), zstBytes); // the backup is still there to restore again
    // No journal and no work file is left next to the database.
    QCOMPARE(sorted(fixture::folderEntries(dir_->path())), (QStringList{"Backups", "Datos.dat"}));

    const std::vector<store::BackupInfo> list = store::listBackups(backupsFolder());
    QCOMPARE(list.size(), std::size_t(2));
    QCOMPARE(list[0].taken, later);
    QCOMPARE(list[0].kind, store::BackupKind::BeforeRestore);
    QCOMPARE(list[0].histories, 3);
    QCOMPARE(list[1].histories, 5);
}

// Three reasons to refuse: the backup, the state of the database, and the folder where the
// database should be kept. In each the database in use must stay where it is.
void TestBackups::restoreRefusedLeavesTheDatabase_data()
{
    QTest::addColumn<QString>("why");
    QTest::addColumn<QString>("message"); // %1 the test folder

    QTest::newRow("damaged backup")
        << QStringLiteral("damaged")
        << QStringLiteral("The backup \"%1/Backups/Datos-2026-12-10-0900.dat.zst\" cannot be read: it is cut short "
                          "or damaged.");
    QTest::newRow("a change under way")
        << QStringLiteral("journal")
        << QStringLiteral("The database \"%1/Datos.dat\" is in the middle of a change; close it before restoring a "
                          "backup.");
    // Without a place to keep the database in use, putting the backup over it would lose it, so
    // the restore stops and passes on the reason.
    QTest::newRow("the database cannot be kept first")
        << QStringLiteral("no folder")
        << QStringLiteral("The backup was not restored, because the database in use could not be kept as a backup "
                          "first. The folder for backups \"%1/Elsewhere\" cannot be made: a file of that name is in "
                          "the way.");
}

void TestBackups::restoreRefusedLeavesTheDatabase()
{
    QFETCH(QString, why);
    QFETCH(QString, message);

    const QString database = copyOf(three_, path(QStringLiteral("Datos.dat")));
    const QString dat = copyOf(five_, backupsFolder() + QLatin1Char('/') + d("2026-12-10-0900"));
    const QString zst = store::compressBackup(dat).path;
    QString keepIn = backupsFolder();
    if (why == QLatin1String("damaged")) {
        QByteArray bytes = bytesOf(zst);
        // One byte is enough: the record is looked for at the very end of the file, and then it is
        // no longer where it should be.
        bytes.chop(1);
        QVERIFY(writeBytes(zst, bytes));
    } else if (why == QLatin1String("journal")) {
        // SQLite keeps the journal of a change under way beside the database under this name and
        // needs it to take the change back. Moving the database away would part the two, so the
        // mere presence of the file must stop a restore.
        QVERIFY(writeBytes(database + QStringLiteral("-journal"), "a journal"));
    } else {
        keepIn = path(QStringLiteral("Elsewhere"));
        QVERIFY(writeBytes(keepIn, "in the way"));
    }
    const QByteArray bytes = bytesOf(database);
    // The same inode afterwards shows that the database was never replaced by a copy of itself.
    const ino_t inode = statOf(database).st_ino;
    const QStringList folderBefore = fixture::folderEntries(dir_->path());
    const QStringList backupsBefore = fixture::folderEntries(backupsFolder());

    const BackupOutcome outcome = store::restoreBackup(zst, database, keepIn, kNow);
    QCOMPARE(outcome.error.message(), message.arg(dir_->path()));
    QVERIFY(outcome.previous.isEmpty());
    QCOMPARE(bytesOf(database), bytes);
    QCOMPARE(statOf(database).st_ino, inode);
    QCOMPARE(fixture::folderEntries(dir_->path()), folderBefore);
    QCOMPARE(fixture::folderEntries(backupsFolder()), backupsBefore);
}

// ---- The list ----

void TestBackups::listNewestFirstWithWhatEachHolds()
{
    const QString folder = backupsFolder();
    auto at = [&](const QString& name) { return folder + QLatin1Char('/') + name; };
    copyOf(three_, at(d("2026-12-14-0812")));
    copyOf(five_, at(d("2026-12-13-0700")));
    const QString compressed = store::compressBackup(at(d("2026-12-13-0700"))).path;
    // The second backup of that minute is newer than the first, so it stands before it in the
    // expected list although it cannot be read.
    QVERIFY(writeBytes(at(d("2026-12-13-0700-2")), "not a database"));
    copyOf(five_, at(d("2026-12-01-0900")));
    const QString cut = store::compressBackup(at(d("2026-12-01-0900"))).path;
    QByteArray cutBytes = bytesOf(cut);
    cutBytes.chop(200);
    QVERIFY(writeBytes(cut, cutBytes));
    // Kept twice (a compression cut short): listed once, by its compressed file.
    copyOf(three_, at(d("2026-11-30-0800")));
    // compressBackup() deletes the ".dat" when it is done, so it is copied again to make the pair
    // that an interrupted compression leaves.
    const QString twin = store::compressBackup(at(d("2026-11-30-0800"))).path;
    copyOf(three_, at(d("2026-11-30-0800")));
    // A cut-off compressed one whose ".dat" is still there: listed by the ".dat".
    copyOf(five_, at(d("2026-11-29-0800")));
    const QString twinCut = store::compressBackup(at(d("2026-11-29-0800"))).path;
    QVERIFY(writeBytes(twinCut, "cut"));
    copyOf(five_, at(d("2026-11-29-0800")));
    // Not backups.
    QVERIFY(writeBytes(at(QStringLiteral("notes.txt")), "notes"));
    copyOf(five_, at(QStringLiteral("Datos.dat")));
    QVERIFY(writeBytes(at(QStringLiteral(".") + z("2026-12-14-0812") + QStringLiteral(".Ab12Cd")), "work"));

    const std::vector<store::BackupInfo> list = store::listBackups(folder);
    // histories is -1 where the backup cannot be read, because 0 would look like an empty
    // database.
    struct Expected {
        QString path;
        QDateTime taken;
        qint64 histories;
        bool compressed, readable;
        QString problem;
    };
    const std::vector<Expected> expected{
        {at(d("2026-12-14-0812")), kNow, 3, false, true, {}},
        {at(d("2026-12-13-0700-2")), QDateTime(QDate(2026, 12, 13), QTime(7, 0)), -1, false, false,
         QStringLiteral("it is not a readable database (file is not a database)")},
        {compressed, QDateTime(QDate(2026, 12, 13), QTime(7, 0)), 5, true, true, {}},
        {cut, QDateTime(QDate(2026, 12, 1), QTime(9, 0)), -1, true, false, QStringLiteral("it is cut short or damaged")},
        {twin, QDateTime(QDate(2026, 11, 30), QTime(8, 0)), 3, true, true, {}},
        {at(d("2026-11-29-0800")), QDateTime(QDate(2026, 11, 29), QTime(8, 0)), 5, false, true, {}},
    };
    // Has to come before the loop, which uses one index for both lists.
    QCOMPARE(list.size(), expected.size());
    for (std::size_t i = 0; i < list.size(); ++i) {
        const store::BackupInfo& b = list[i];
        const Expected& e = expected[i];
        QCOMPARE(b.path, e.path);
        QCOMPARE(b.taken, e.taken);
        QCOMPARE(b.histories, e.histories);
        QCOMPARE(b.compressed, e.compressed);
        QCOMPARE(b.readable, e.readable);
        QCOMPARE(b.problem.message(), e.problem);
        // Compared with the file that stands for the backup, so for a pair it also shows which of
        // the two was taken.
        QCOMPARE(b.bytes, QFileInfo(e.path).size());
    }
    // Before the first backup there is no folder yet, and that is an empty list, not an error.
    QVERIFY(store::listBackups(path(QStringLiteral("missing"))).empty());
}

// ---- A checked copy of the database ----

void TestBackups::saveCopyFromPath()
{
    const QString database = copyOf(demo_, path(QStringLiteral("Datos.dat")));
    QVERIFY(QDir(dir_->path()).mkdir(QStringLiteral("stick")));
    const QString target = path(QStringLiteral("stick/Datos copy.dat"));
    int calls = 0;
    qint64 lastDone = 0, lastTotal = 0;
    store::JobControl job;
    job.progress = [&](qint64 done, qint64 total) {
        ++calls;
        lastDone = done;
        lastTotal = total;
    };

    const BackupOutcome outcome = store::saveVerifiedCopy(database, target, Overwrite::Refuse, job);
    QVERIFY2(outcome.ok(), qPrintable(outcome.error.message()));
    QCOMPARE(outcome.path, target);
    QCOMPARE(historiesIn(target), 3000);
    QCOMPARE(store::checkDatabase(target).message(), QString());
    QVERIFY(calls > 1); // a few megabytes go in several steps
    // The unit of progress is left open here; only the end matters, where done must have reached
    // the total.
    QCOMPARE(lastDone, lastTotal);
    QCOMPARE(statOf(target).st_mode & 07777, statOf(database).st_mode & 07777);
    QCOMPARE(fixture::folderEntries(path(QStringLiteral("stick"))), QStringList{QStringLiteral("Datos copy.dat")});
}

// The program's own connection, with another program's change not yet committed:
// the copy holds what is committed, and nobody waits.
void TestBackups::saveCopyFromOpenDatabaseWhileItIsBeingChanged()
{
    // The connection is opened first, and the row "Committed" is added through another one. The
    // copy must contain it, so it has to show the database as it is now and not as it was when
    // opened.
    const QString database = copyOf(five_, path(QStringLiteral("Datos.dat")));
    const std::shared_ptr<store::SqliteDatabase> open = store::SqliteDatabase::open(database, false);
    QVERIFY(fixture::insertRows(database, {{{QStringLiteral("Apellido1"), QStringLiteral("Committed")}}}));

    store::SqliteConnection other;
    QCOMPARE(other.open(QFile::encodeName(database), false), SQLITE_OK);
    // BEGIN IMMEDIATE takes the lock for writing but lets others go on reading. The transaction
    // stays open during the copy, so a copy that needed to write to the database or waited for the
    // lock would fail or hang here.
    QCOMPARE(other.exec("BEGIN IMMEDIATE; INSERT INTO CONSULTA (Apellido1) VALUES ('Uncommitted');"), SQLITE_OK);

    const QString target = path(QStringLiteral("copy.dat"));
    // Takes the handle of the open database instead of a path, so no second connection has to be
    // opened by the caller.
    const BackupOutcome outcome = store::saveVerifiedCopy(open->handle(), target, Overwrite::Refuse);
    QVERIFY2(outcome.ok(), qPrintable(outcome.error.message()));
    QCOMPARE(surnames(target), (QStringList{"Name1", "Name2", "Name3", "Name4", "Name5", "Committed"}));
    QCOMPARE(other.exec("ROLLBACK"), SQLITE_OK);
}

// The same two promises as for extraction: Refuse leaves an existing file alone, and Replace puts
// the whole copy in its place.
void TestBackups::saveCopyRefusesToOverwrite()
{
    const QString database = copyOf(five_, path(QStringLiteral("Datos.dat")));
    const QString target = path(QStringLiteral("copy.dat"));
    QVERIFY(writeBytes(target, "an older copy"));

    const BackupOutcome refused = store::saveVerifiedCopy(database, target, Overwrite::Refuse);
    QCOMPARE(refused.error.message(), QStringLiteral("The file \"%1\" already exists; it is not overwritten.").arg(target));
    QCOMPARE(bytesOf(target), QByteArray("an older copy"));

    const BackupOutcome replaced = store::saveVerifiedCopy(database, target, Overwrite::Replace);
    QVERIFY2(replaced.ok(), qPrintable(replaced.error.message()));
    QCOMPARE(historiesIn(target), 5);
    QCOMPARE(hiddenIn(dir_->path()), QStringList());
}

void TestBackups::saveCopyFailuresLeaveNothing_data()
{
    QTest::addColumn<QString>("source"); // relative to the test folder
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("message"); // %1 the test folder

    QTest::newRow("no such folder")
        << QStringLiteral("Datos.dat") << QStringLiteral("missing/copy.dat")
        << QStringLiteral("The file \"%1/missing/copy.dat\" cannot be written in the folder \"%1/missing\": No such "
                          "file or directory.");
    QTest::newRow("a file where the folder should be")
        << QStringLiteral("Datos.dat") << QStringLiteral("afile/copy.dat")
        << QStringLiteral("The file \"%1/afile/copy.dat\" cannot be written in the folder \"%1/afile\": Not a "
                          "directory.");
    QTest::newRow("no database") << QStringLiteral("missing.dat") << QStringLiteral("copy.dat")
                                 << QStringLiteral("The database \"%1/missing.dat\" cannot be opened: unable to open "
                                                   "database file.");
    // SQLite opens a file without reading it, so one that is no database is noticed only when the
    // copying starts. That is why this message speaks of the copy and the one above of opening.
    QTest::newRow("not a database") << QStringLiteral("afile") << QStringLiteral("copy.dat")
                                    << QStringLiteral("The copy \"%1/copy.dat\" cannot be written: file is not a "
                                                      "database.");
}

void TestBackups::saveCopyFailuresLeaveNothing()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QString, message);

    copyOf(five_, path(QStringLiteral("Datos.dat")));
    // The name serves in two rows, once as a file where a folder is needed and once as a source
    // that is not a database.
    QVERIFY(writeBytes(path(QStringLiteral("afile")), QByteArray(4096, 'x')));
    const QStringList before = fixture::folderEntries(dir_->path());

    const BackupOutcome outcome = store::saveVerifiedCopy(path(source), path(target), Overwrite::Refuse);
    // Some messages hold %1 twice, and arg() fills in both.
    QCOMPARE(outcome.error.message(), message.arg(dir_->path()));
    QVERIFY(outcome.path.isEmpty());
    QCOMPARE(fixture::folderEntries(dir_->path()), before);
}

// ---- The keeper ----

void TestBackups::keeperCompressesAndPrunesOffTheMainThread()
{
    const QString folder = backupsFolder();
    auto at = [&](const QString& name) { return folder + QLatin1Char('/') + name; };
    copyOf(five_, at(d("2026-12-14-0812")));  // kept at this start
    QStringList morning; // nine more starts this morning: with it, the last ten starts
    // 08:01 to 08:09 and the 08:12 above make ten. The last ten starts stay whatever their age, so
    // these use up that allowance and the older backups below are judged by the ages alone.
    for (int minute = 1; minute <= 9; ++minute) {
        morning << QStringLiteral("Datos-2026-12-14-080%1.dat.zst").arg(minute);
        // Not real zstd, but the keeper leaves files that are already compressed as they are and
        // does not read them, so they cause no problem in the summary.
        QVERIFY(writeBytes(at(morning.last()), "a start of this morning"));
    }
    copyOf(three_, at(d("2026-12-10-0900"))); // two of one day, past two days
    copyOf(five_, at(d("2026-12-10-1200")));
    QVERIFY(writeBytes(at(z("2025-06-01-0900")), "older than a year"));
    QVERIFY(writeBytes(at(QStringLiteral("notes.txt")), "the practice's own"));
    // Bears the name of the database, not of a backup, so the keeper must neither compress nor
    // delete it.
    copyOf(three_, at(QStringLiteral("Datos.dat")));
    const QString database = copyOf(five_, path(QStringLiteral("Datos.dat")));

    BackupKeeper keeper(folder, database);
    // A minute after the newest backup, so the clock is not behind the backups, which would stop
    // the pruning.
    keeper.setClock([] { return kNow.addSecs(60); });
    // Atomic because the callback below writes them on the keeper's thread. It starts as true, so
    // the test also fails if the callback is never called.
    std::atomic<bool> onMainThread{true};
    std::atomic<qint64> askedFor{0};
    keeper.setFreeSpace([&](const QString& asked) {
        onMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        // 1 if the keeper asked about the backups folder, -1 if about another place, 0 if it never
        // asked.
        askedFor = asked == folder ? 1 : -1;
        return qint64(1) << 40;
    });
    QStringList lowDisk;
    runKeeper(keeper, &lowDisk);

    QVERIFY(!onMainThread);
    QCOMPARE(askedFor.load(), 1);
    QCOMPARE(lowDisk, QStringList());
    QCOMPARE(sorted(fixture::folderEntries(folder)),
             sorted(QStringList{z("2026-12-14-0812"), z("2026-12-10-1200"), QStringLiteral("notes.txt"),
                                QStringLiteral("Datos.dat")}
                    + morning));
    QCOMPARE(bytesOf(at(QStringLiteral("notes.txt"))), QByteArray("the practice's own"));
    QCOMPARE(historiesIn(at(QStringLiteral("Datos.dat"))), 3);
    const BackupKeeper::Summary summary = keeper.summary();
    // The one of 10 December at 09:00 was put there as a plain ".dat" but is pruned under its
    // compressed name: the keeper compresses first and prunes afterwards.
    QCOMPARE(sorted(summary.pruned), sorted({z("2026-12-10-0900"), z("2025-06-01-0900")}));
    // Three plain backups were there, that of 14 December and both of 10 December. The one pruned
    // later counts too.
    QCOMPARE(summary.compressed.size(), 3);
    QVERIFY2(summary.problems.isEmpty(), qPrintable(summary.problems.join(QLatin1Char('\n'))));
    QVERIFY(!summary.lowDisk);
    QVERIFY(!summary.cancelled);

    const std::vector<store::BackupInfo> list = store::listBackups(folder);
    // The backup of 08:12, the one of 10 December at 12:00 and the nine of the morning, 11 in all.
    // The first and the last of the list are copies of the database with five histories.
    QCOMPARE(list.size(), std::size_t(2 + morning.size()));
    QCOMPARE(list.front().histories, 5);
    QCOMPARE(list.back().histories, 5);
    QCOMPARE(store::verifyBackup(list.back().path).message(), QString());
}

void TestBackups::keeperOnANearlyFullDisk()
{
    const QString folder = backupsFolder();
    auto at = [&](const QString& name) { return folder + QLatin1Char('/') + name; };
    copyOf(five_, at(d("2026-12-14-0812")));
    QStringList morning; // nine more starts this morning: with it, the last ten starts
    for (int minute = 1; minute <= 9; ++minute) {
        morning << QStringLiteral("Datos-2026-12-14-080%1.dat.zst").arg(minute);
        QVERIFY(writeBytes(at(morning.last()), "a start of this morning"));
    }
    copyOf(three_, at(d("2026-12-14-0700")));
    copyOf(three_, at(d("2026-12-13-0900")));
    // On a roomy disk it would stay as the newest of its week. Here it is past the 14 days and
    // goes.
    copyOf(three_, at(d("2026-11-20-0900"))); // a weekly one on a roomy disk
    QVERIFY(writeBytes(at(QStringLiteral("notes.txt")), "the practice's own"));
    const QString database = copyOf(demo_, path(QStringLiteral("Datos.dat")));
    const qint64 databaseBytes = QFileInfo(database).size();

    BackupKeeper keeper(folder, database);
    keeper.setClock([] { return kNow.addSecs(60); });
    // One byte less than twice the database in use. That size counts, not the size of the backups,
    // and the database is therefore the big one here.
    keeper.setFreeSpace([=](const QString&) { return 2 * databaseBytes - 1; });
    QStringList lowDisk;
    runKeeper(keeper, &lowDisk);

    QCOMPARE(lowDisk, QStringList{QStringLiteral("The disk holding the database is nearly full, so Tavolmera kept "
                                                 "only one backup a day, for the last 14 days.")});
    // The nine of the morning stay although they are of one day: the last ten starts are kept even
    // on a nearly full disk. The one of 07:00 is the eleventh start, and the day has a newer one,
    // so it goes.
    QCOMPARE(sorted(fixture::folderEntries(folder)),
             sorted(QStringList{z("2026-12-14-0812"), z("2026-12-13-0900"), QStringLiteral("notes.txt")} + morning));
    QVERIFY(keeper.summary().lowDisk);

    // Room again: the next round says nothing.
    keeper.setFreeSpace([=](const QString&) { return 2 * databaseBytes; });
    // Exactly twice the size now counts as enough. runKeeper() appends to the list, so the message
    // of the first round has to be cleared before the second.
    lowDisk.clear();
    runKeeper(keeper, &lowDisk);
    QCOMPARE(lowDisk, QStringList());
}

// Destroys a keeper while it is at work. The destructor must stop the job under way and wait for
// the thread, and no backup may be lost or left half done.
void TestBackups::keeperStopsWhenDestroyed()
{
    const QString folder = backupsFolder();
    QStringList stamps;
    // Six big backups on six days, so there is work for longer than the short sleep below. Being
    // fewer than ten, none is pruned, and each must still be there at the end.
    for (int i = 0; i < 6; ++i) {
        const QString name = store::backupFileName(kNow.addDays(-i));
        copyOf(demo_, folder + QLatin1Char('/') + name);
        stamps << name;
    }
    const QString database = copyOf(five_, path(QStringLiteral("Datos.dat")));
    QElapsedTimer timer;
    {
        BackupKeeper keeper(folder, database);
        keeper.setClock([] { return kNow; });
        keeper.start();
        // Time for the thread to begin, so that the stop falls into the work and not before it.
        QThread::msleep(20);
        // Started as the last thing in the block, so what it measures is the destructor of the
        // keeper at the closing brace.
        timer.start();
    }
    QVERIFY2(timer.elapsed() < 5000, qPrintable(QString::number(timer.elapsed())));
    // Each backup is whole, as one file or the other, and nothing half-done is left.
    QStringList entries = fixture::folderEntries(folder);
    for (const QString& name : stamps) {
        // removeAll() tells whether the name was there and also takes it out, so anything still in
        // entries at the end is a file that should not be.
        const bool plain = entries.removeAll(name) == 1;
        const bool compressed = entries.removeAll(name + QStringLiteral(".zst")) == 1;
        // Exactly one of the two: neither means a lost backup, and both mean a compression that
        // stopped between naming the new file and deleting the old.
        QVERIFY2(plain != compressed, qPrintable(name));
    }
    QCOMPARE(entries, QStringList());
}

// A work file goes only if it has the name of one and is old. The four files cover both forms of
// the name, a recent one that may still be in use, and an old hidden file that belongs to someone
// else.
void TestBackups::keeperRemovesOnlyAbandonedWork()
{
    const QString folder = backupsFolder();
    auto at = [&](const QString& name) { return folder + QLatin1Char('/') + name; };
    QDir().mkpath(folder);
    const QString abandoned = at(QStringLiteral(".") + z("2026-12-13-0900") + QStringLiteral(".Ab12Cd"));
    const QString abandonedCopy = at(QStringLiteral(".") + d("2026-12-13-0900-2") + QStringLiteral(".x1Y2z3"));
    const QString fresh = at(QStringLiteral(".") + z("2026-12-14-0812") + QStringLiteral(".Qw34Er"));
    const QString foreign = at(QStringLiteral(".hidden-notes"));
    for (const QString& file : {abandoned, abandonedCopy, fresh, foreign})
        QVERIFY(writeBytes(file, "work"));
    // utimes() takes the times of access and of change, both set 7200 seconds back by the real
    // clock, not by kNow.
    const struct timeval twoHoursAgo[2] = {{::time(nullptr) - 7200, 0}, {::time(nullptr) - 7200, 0}};
    for (const QString& file : {abandoned, abandonedCopy, foreign})
        QCOMPARE(::utimes(QFile::encodeName(file).constData(), twoHoursAgo), 0);

    // No database was made at this path: the removal of abandoned work does not depend on there
    // being one.
    BackupKeeper keeper(folder, path(QStringLiteral("Datos.dat")));
    keeper.setClock([] { return kNow; });
    runKeeper(keeper);
    QCOMPARE(sorted(fixture::folderEntries(folder)),
             sorted({QFileInfo(fresh).fileName(), QFileInfo(foreign).fileName()}));
}

// ---- A wrong clock, a bomb, a backup the start refuses ----

namespace {

// "2026-12-14-0800" as the clock reads it.
QDateTime at(const QString& stamp) { return QDateTime::fromString(stamp, QStringLiteral("yyyy-MM-dd-HHmm")); }

// One start a day at 08:00, from first for days days.
QStringList daily(const QDate& first, int days)
{
    QStringList stamps;
    for (int i = 0; i < days; ++i)
        stamps << first.addDays(i).toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral("-0800");
    return stamps;
}

} // namespace

// Starts one after another, each keeping a backup under the clock's time and then
// pruning: whatever the clock says, the last ten starts stay, and nothing goes
// while the clock reads earlier than the newest backup.
void TestBackups::pruningWhateverTheClockSays_data()
{
    QTest::addColumn<QStringList>("starts"); // the clock at each start
    QTest::addColumn<QStringList>("left");   // stamps of the backups left after the last
    QTest::addColumn<bool>("behind");        // the last start finds the clock behind the backups

    const QStringList month = daily(QDate(2026, 11, 25), 20); // to Monday 2026-12-14
    const QStringList lastNine = month.mid(11);                // 2026-12-06 to 2026-12-14
    // What the ages keep of it: one a day for 14 days, and the newest of the week
    // before (the Monday at the limit is its week's, whose newest is a later day).
    const QStringList thinned = QStringList{"2026-11-29-0800"} + daily(QDate(2026, 12, 1), 14);
    QTest::newRow("a clock that is right: ages thin beyond the last ten")
        << month << thinned << false;
    // By the ages every backup of 2026 is now past 12 months and only the new one would stay. The
    // floor of ten saves the nine before it.
    QTest::newRow("a clock a year fast: the last ten starts stay")
        << (month + QStringList{"2027-12-15-0800"}) << (lastNine + QStringList{"2027-12-15-0800"}) << false;
    // The clock is right again but reads earlier than the backup of 2027, so two more starts only
    // add to the folder. Pruning now would go by ages that cannot be believed.
    QTest::newRow("the fast clock put right: nothing is pruned")
        << (month + QStringList{"2027-12-15-0800", "2026-12-15-0800", "2026-12-16-0800"})
        << (lastNine + QStringList{"2027-12-15-0800", "2026-12-15-0800", "2026-12-16-0800"}) << true;
    // The other way round: the jump forward makes a whole run of backups a year old at once, 14
    // December 2025 being just past the limit. Nine of them and the new one stay.
    QTest::newRow("a clock a year behind, put right: the last ten starts stay")
        << (daily(QDate(2025, 11, 25), 20) + QStringList{"2026-12-15-0800"})
        << (daily(QDate(2025, 12, 6), 9) + QStringList{"2026-12-15-0800"}) << false;
}

// Plays the starts one by one, as pruningDayAfterDayForMonths does, so each round works on what
// the one before left. Here backupsToPrune() is called without its last argument, and so with the
// usual floor of ten starts.
void TestBackups::pruningWhateverTheClockSays()
{
    QFETCH(QStringList, starts);
    QFETCH(QStringList, left);
    QFETCH(bool, behind);
    QStringList folder;
    for (const QString& stamp : starts) {
        folder << store::backupFileName(at(stamp));
        for (const QString& gone : store::backupsToPrune(folder, at(stamp), PruneMode::Normal))
            folder.removeOne(gone);
    }
    QStringList expected;
    for (const QString& stamp : left)
        expected << store::backupFileName(at(stamp));
    QCOMPARE(sorted(folder), sorted(expected));
    // Asked of the same folder with the last start's clock. The row with the clock put right must
    // say yes, since the backup of 2027 is still there.
    QCOMPARE(store::clockBehindBackups(folder, at(starts.last())), behind);
}

// The keeper prunes nothing while the clock reads earlier than the newest backup,
// and says so once.
void TestBackups::keeperWhenTheClockIsBehindTheBackups()
{
    const QString folder = backupsFolder();
    QVERIFY(QDir().mkpath(folder));
    QStringList names;
    // Thirty days of October, of which the ages would thin many by kNow, and one backup from a
    // year ahead. They are compressed names already, so the only thing the keeper could do is
    // prune.
    for (const QString& stamp : daily(QDate(2026, 10, 1), 30) + QStringList{"2027-12-15-0800"}) {
        names << store::backupFileName(at(stamp)) + QStringLiteral(".zst");
        QVERIFY(writeBytes(folder + QLatin1Char('/') + names.last(), "a backup"));
    }
    const QString database = copyOf(five_, path(QStringLiteral("Datos.dat")));
    BackupKeeper keeper(folder, database);
    keeper.setClock([] { return kNow; });
    // Plenty of room, so the message about a full disk cannot come in and only the clock is
    // tested.
    keeper.setFreeSpace([](const QString&) { return qint64(1) << 40; });
    QStringList lowDisk, clockBehind;
    runKeeper(keeper, &lowDisk, &clockBehind);
    QCOMPARE(sorted(fixture::folderEntries(folder)), sorted(names));
    QCOMPARE(clockBehind, QStringList{QStringLiteral("The computer's clock reads earlier than the newest backup of the "
                                                     "database was taken, so Tavolmera deleted no old backups. Check "
                                                     "the date and time of the computer.")});
    QCOMPARE(lowDisk, QStringList());
    QVERIFY(keeper.summary().pruned.isEmpty());
}

// Backups kept while the database was readable by others follow it once it is made
// private: a year of them would stay readable otherwise.
void TestBackups::keeperMakesOlderBackupsPrivate()
{
    const QString folder = backupsFolder();
    QVERIFY(QDir().mkpath(folder));
    // The folder, an old compressed backup and a plain one all start out wider than the database,
    // each in its own way, so each has to be narrowed by the keeper.
    QCOMPARE(::chmod(QFile::encodeName(folder).constData(), 0755), 0);
    const QString old = folder + QLatin1Char('/') + z("2026-12-01-0800");
    QVERIFY(writeBytes(old, "kept when the database was 0644"));
    QCOMPARE(::chmod(QFile::encodeName(old).constData(), 0644), 0);
    const QString plain = copyOf(five_, folder + QLatin1Char('/') + d("2026-12-14-0800"));
    QCOMPARE(::chmod(QFile::encodeName(plain).constData(), 0664), 0);
    const QString database = copyOf(five_, path(QStringLiteral("Datos.dat")));
    // The database is the pattern: with 0600 the backups may be read by the owner only, and the
    // folder becomes 0700.
    QCOMPARE(::chmod(QFile::encodeName(database).constData(), 0600), 0);

    BackupKeeper keeper(folder, database);
    keeper.setClock([] { return kNow; });
    runKeeper(keeper);
    QCOMPARE(statOf(folder).st_mode & 0777, mode_t(0700));
    QCOMPARE(statOf(old).st_mode & 07777, mode_t(0600));
    // This one was also compressed in the same round, so the mode must be right on the new file as
    // well.
    QCOMPARE(statOf(plain + QStringLiteral(".zst")).st_mode & 07777, mode_t(0600));
}

namespace {

// A compressed backup whose record promises a database of claimed bytes, while its
// frame gives 64 MB of zeros from a few kilobytes.
void writeBomb(const QString& path, quint64 claimed)
{
    // 67108864 bytes of the same value, which zstd packs into very little. That is what makes the
    // file small and its content large.
    const QByteArray zeros(64 << 20, '\0');
    // ZSTD_compressBound() gives the room needed in the worst case, so the compression cannot fail
    // for want of space. The array is cut to the real length afterwards.
    QByteArray frame(qsizetype(ZSTD_compressBound(std::size_t(zeros.size()))), '\0');
    const std::size_t n = ZSTD_compress(frame.data(), std::size_t(frame.size()), zeros.constData(),
                                        std::size_t(zeros.size()), 19);
    QVERIFY(!ZSTD_isError(n));
    frame.resize(qsizetype(n));
    QVERIFY(frame.size() < 64 * 1024);
    // The record the program writes after the frame: a skippable frame of 64 bytes
    // ("TVBK", version 1, histories, the database's size, the frame's size, SHA-1).
    QByteArray record(72, '\0');
    char* p = record.data();
    // The zstd format sets aside a range of such numbers for skippable frames. After it comes the
    // length of what follows, 64, so with these first 8 bytes the record is 72 long. All numbers
    // are little-endian.
    qToLittleEndian<quint32>(0x184D2A5B, p);
    qToLittleEndian<quint32>(64, p + 4);
    std::memcpy(p + 8, "TVBK", 4);
    qToLittleEndian<quint32>(1, p + 12);
    qToLittleEndian<qint64>(5, p + 16);
    qToLittleEndian<quint64>(claimed, p + 24);
    // The real length of the frame, so the record is found and fits the file. The untruth lies in
    // the size claimed for the database.
    qToLittleEndian<quint64>(quint64(n), p + 32);
    QVERIFY(writeBytes(path, frame + record));
}

} // namespace

// A few kilobytes that expand without end never fill the disk: the work stops as
// soon as it passes the size the backup records, and a size that cannot fit on the
// disk is refused before anything is written.
void TestBackups::compressedBombStopsAtItsRecordedSize_data()
{
    QTest::addColumn<QString>("job");
    QTest::addColumn<qint64>("claimed");
    QTest::addColumn<QString>("error"); // the beginning of it; %1 the backup

    const QString damaged = QStringLiteral("The backup \"%1\" cannot be read: it is damaged.");
    // The claim is 40960 bytes and the frame gives 67108864, so the work must end as damaged soon
    // after it passes the claim.
    for (const char* job : {"extract", "restore", "verify"})
        QTest::addRow("%s, claims 40 KB", job) << job << qint64(40 * 1024) << damaged;
    // 2 to the power of 60 is the number in the message. The rest of the text names the disk and
    // its free space, which differ from one computer to the next, so only the beginning is
    // compared.
    for (const char* job : {"extract", "restore"})
        QTest::addRow("%s, claims more than the disk holds", job)
            << job << (qint64(1) << 60) << QStringLiteral("The backup \"%1\" holds a database of 1152921504606846976 "
                                                          "bytes, and the disk holding \"");
}

void TestBackups::compressedBombStopsAtItsRecordedSize()
{
    QFETCH(QString, job);
    QFETCH(qint64, claimed);
    QFETCH(QString, error);
    const QString bomb = backupsFolder() + QLatin1Char('/') + z("2026-12-13-0800");
    QVERIFY(QDir().mkpath(backupsFolder()));
    writeBomb(bomb, quint64(claimed));
    const QString database = copyOf(three_, path(QStringLiteral("Datos.dat")));
    const QByteArray bytes = bytesOf(database);
    qint64 most = 0;
    store::JobControl control;
    // Keeps the greatest amount reported, to show how far the work went before it stopped.
    control.progress = [&most](qint64 done, qint64) { most = std::max(most, done); };

    QString message;
    if (job == QLatin1String("extract"))
        message = store::extractBackup(bomb, path(QStringLiteral("out.dat")), Overwrite::Refuse, control).error.message();
    else if (job == QLatin1String("restore"))
        message = store::restoreBackup(bomb, database, backupsFolder(), kNow, control).error.message();
    else
        message = store::verifyBackup(bomb, control).message();
    // One output buffer of the decoder may pass the claim before it is noticed: for 40 KB the
    // bound is 40960 plus the buffer, far from the 64 MB. For the huge claim the bound is so wide
    // that the message below is the real check.
    QVERIFY2(most <= std::min(claimed, qint64(1) << 40) + qint64(ZSTD_DStreamOutSize()), qPrintable(QString::number(most)));
    QVERIFY2(message.startsWith(error.arg(QDir::toNativeSeparators(bomb))), qPrintable(message));
    QCOMPARE(bytesOf(database), bytes);
    // No "out.dat" and no hidden work file: what was written before the stop is deleted again.
    QCOMPARE(sorted(fixture::folderEntries(dir_->path())), (QStringList{"Backups", "Datos.dat"}));
    QCOMPARE(fixture::folderEntries(backupsFolder()), QStringList{z("2026-12-13-0800")});
}

namespace {

// A file SQLite opens, holding CONSULTA as another program might have it.
void writeForeignDatabase(const QString& path, const char* sql)
{
    // The connection ends with the function, before the file is compressed or restored. The 0 in
    // the checks is SQLITE_OK.
    store::SqliteConnection c;
    QCOMPARE(c.openOrCreate(QFile::encodeName(path)), 0);
    QCOMPARE(c.exec(sql), 0);
}

} // namespace

// A backup holding a database the start-up would refuse is refused before anything
// is moved: the program would not start again on it, and the dialog that could put
// the old database back would be out of reach.
void TestBackups::restoreRefusesWhatTheStartWouldRefuse_data()
{
    QTest::addColumn<QByteArray>("sql");
    QTest::addColumn<bool>("compressed");
    QTest::addColumn<QString>("reason");

    // A sound SQLite database, so checks of the file alone pass it. Only a look at the fields of
    // CONSULTA shows that it belongs to another program.
    const QByteArray oneField = "CREATE TABLE CONSULTA (Nombre TEXT); INSERT INTO CONSULTA VALUES ('Someone else')";
    const QString noIndice = QStringLiteral("the table CONSULTA has no field \"Índice\"");
    QTest::newRow("CONSULTA of one field") << oneField << false << noIndice;
    QTest::newRow("CONSULTA of one field, compressed") << oneField << true << noIndice;
    // A view answers a SELECT just as a table does, so reading from CONSULTA would not tell them
    // apart; its kind has to be looked up.
    QTest::newRow("CONSULTA a view, compressed")
        << QByteArray("CREATE TABLE T (Nombre TEXT); CREATE VIEW CONSULTA AS SELECT * FROM T") << true
        << QStringLiteral("CONSULTA is a view, not a table");
}

void TestBackups::restoreRefusesWhatTheStartWouldRefuse()
{
    QFETCH(QByteArray, sql);
    QFETCH(bool, compressed);
    QFETCH(QString, reason);
    QVERIFY(QDir().mkpath(backupsFolder()));
    QString backup = backupsFolder() + QLatin1Char('/') + d("2026-12-13-0800");
    writeForeignDatabase(backup, sql.constData());
    // Asked of the plain file before it is compressed, so the reason for the refusal is there from
    // the start and does not come from the compression.
    QVERIFY(!store::restorableProblem(backup).message().isEmpty());
    if (compressed) {
        // Compressing does not ask whose database it is: the file is sound, and compressBackup()
        // takes it.
        const BackupOutcome packed = store::compressBackup(backup);
        QVERIFY2(packed.ok(), qPrintable(packed.error.message()));
        backup = packed.path;
    }
    const QString database = copyOf(three_, path(QStringLiteral("Datos.dat")));
    const QByteArray bytes = bytesOf(database);
    const QStringList before = fixture::folderEntries(backupsFolder());

    const BackupOutcome outcome = store::restoreBackup(backup, database, backupsFolder(), kNow);
    // The message names the backup the user chose, also when that is compressed and the database
    // had to be unpacked to look inside.
    QCOMPARE(outcome.error.message(), QStringLiteral("The file \"%1\" is not a Tavolmera database: %2.")
                                .arg(QDir::toNativeSeparators(backup), reason));
    QVERIFY(outcome.previous.isEmpty());
    QCOMPARE(bytesOf(database), bytes);
    QCOMPARE(fixture::folderEntries(backupsFolder()), before);
    QCOMPARE(sorted(fixture::folderEntries(dir_->path())), (QStringList{"Backups", "Datos.dat"}));

    // The list shows it for what it is, and a check of the whole backup says so.
    const std::vector<store::BackupInfo> list = store::listBackups(backupsFolder());
    QCOMPARE(list.size(), std::size_t(1));
    // readable and unfit are two separate answers: the file can be read and still not be restored.
    // A caller that looks only at readable would offer it.
    QVERIFY(list[0].readable);
    QVERIFY2(list[0].unfit.startsWith(QLatin1String("it is not a Tavolmera database")), qPrintable(list[0].unfit));
    QVERIFY(!store::verifyBackup(backup).message().isEmpty());
}

// The names hold the minute; the second comes from the backup's stamp, and after
// compression from the record, which a copy or a touch of the file does not change.
void TestBackups::timeTakenToTheSecond_data()
{
    QTest::addColumn<bool>("compress");
    QTest::addColumn<QString>("touchedAt"); // the file's time set afterwards ("" left as it is)
    QTest::addColumn<QTime>("listed");
    QTest::addColumn<bool>("secondsKnown");

    QTest::newRow("kept") << false << "" << QTime(8, 12, 34) << true;
    QTest::newRow("compressed") << true << "" << QTime(8, 12, 34) << true;
    // The time in the record counts, so the file's own time of six days later changes nothing.
    QTest::newRow("compressed, then copied or touched") << true << "2026-12-20T10:00:00" << QTime(8, 12, 34) << true;
    // The file's time no longer falls in the minute of its name, so it cannot be the time of the
    // backup. The list goes back to the name, 08:12 with no seconds, and says that they are not
    // known.
    QTest::newRow("kept, then copied or touched") << false << "2026-12-20T10:00:00" << QTime(8, 12) << false;
    // 08:12:50 does fall in the minute of the name, so it is taken at its word, though the backup
    // was made at 08:12:34. The name guards the minute, not the second.
    QTest::newRow("touched within its minute") << false << "2026-12-14T08:12:50" << QTime(8, 12, 50) << true;
}

void TestBackups::timeTakenToTheSecond()
{
    QFETCH(bool, compress);
    QFETCH(QString, touchedAt);
    QFETCH(QTime, listed);
    QFETCH(bool, secondsKnown);
    const QString original = copyOf(five_, path(QStringLiteral("D.dat")));
    // Half a second past 08:12:34. The name takes only the minute, and the rest has to reach the
    // list by way of the file's time.
    const BackupOutcome kept
        = store::keepAsBackup(original, backupsFolder(), QDateTime(kNow.date(), QTime(8, 12, 34, 500)));
    QVERIFY2(kept.ok(), qPrintable(kept.error.message()));
    QString backup = kept.path;
    if (compress) {
        const BackupOutcome compressed = store::compressBackup(backup);
        QVERIFY2(compressed.ok(), qPrintable(compressed.error.message()));
        backup = compressed.path;
    }
    if (!touchedAt.isEmpty())
        QVERIFY(store::stampTaken(backup, QDateTime::fromString(touchedAt, Qt::ISODate)));

    const std::vector<store::BackupInfo> list = store::listBackups(backupsFolder());
    QCOMPARE(list.size(), std::size_t(1));
    // Hour, minute and second are compared one by one, so it does not matter whether the half
    // second was kept.
    QCOMPARE(list[0].taken.time().hour(), listed.hour());
    QCOMPARE(list[0].taken.time().minute(), listed.minute());
    QCOMPARE(list[0].taken.time().second(), listed.second());
    QCOMPARE(list[0].secondsKnown, secondsKnown);
    // Also in the rows touched on 20 December: the day comes from the name or the record, not from
    // the file's time.
    QCOMPARE(list[0].taken.date(), kNow.date());
}

// Gives the test a QCoreApplication without a display. The event loop is needed, since runKeeper()
// gets the keeper's signals through it.
QTEST_GUILESS_MAIN(TestBackups)
#include "tst_backups.moc"
