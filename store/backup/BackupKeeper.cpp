/*
 * Runs rounds of upkeep over the backups folder, one at a time, each on a fresh background thread.
 * start() launches run(), which clears abandoned work files, narrows permissions, compresses plain
 * backups and then prunes old ones, collecting results in a local Summary that it publishes at the
 * end. The mutex guards running_, summary_ and compressing_, which other threads read; the clock,
 * free-space and hook functions are read without it, so they must be set before start(). A stop
 * request reaches the compression through its JobControl and makes the round skip pruning.
 */
#include "store/backup/BackupKeeper.h"

#include "store/backup/BackupPolicy.h"
#include "store/backup/Backups.h"
#include "store/files/DurableFile.h"
#include "store/files/FileModes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QStorageInfo>

#include <cerrno>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace store {

namespace {

// Below every window's thread, for the processor and for the disk (best effort,
// lowest level: never starved outright on a busy disk).
void lowerPriority()
{
    const pid_t thread = ::gettid();
    ::setpriority(PRIO_PROCESS, id_t(thread), 19);
#ifdef SYS_ioprio_set
    // The C library has no wrapper for ioprio_set, so the value is built by hand: the class goes
    // above bit 13 and the level below it, here (2 << 13) | 7 = 16391.
    constexpr int whoProcess = 1, classBestEffort = 2, classShift = 13, lowest = 7;
    ::syscall(SYS_ioprio_set, whoProcess, thread, (classBestEffort << classShift) | lowest);
#endif
}

// A compression or a copy across disks cut short (the program was killed) leaves
// its work under a hidden name beside the backup; one not written to for an hour is
// no longer anybody's.
void removeAbandonedWork(const QString& folder, QStringList& problems)
{
    // Matches ".Datos-2026-12-14-0812-2.dat.zst.a1B2c3" but no finished backup, which has neither
    // the leading dot nor the six-character ending.
    static const QRegularExpression work(QStringLiteral(
        "^\\.Datos-[0-9]{4}-[0-9]{2}-[0-9]{2}-[0-9]{4}(-[1-9][0-9]*)?(-before-restore|-at-exit)?\\.dat(\\.zst)?"
        "\\.[A-Za-z0-9]{6}$"));
    const QDir dir(folder);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QFileInfo& file : dir.entryInfoList(QDir::Files | QDir::Hidden)) {
        // A file last written 3599 seconds ago stays and one of 3600 goes; a time in the future
        // gives a negative age, so that file stays too.
        if (!work.match(file.fileName()).hasMatch() || file.lastModified().secsTo(now) < 3600)
            continue;
        if (!QFile::remove(file.filePath()))
            problems << QStringLiteral("The unfinished file \"%1\" could not be deleted.")
                            .arg(QDir::toNativeSeparators(file.filePath()));
    }
}

} // namespace

BackupKeeper::BackupKeeper(const QString& backupsFolder, const QString& databasePath, QObject* parent)
    : QObject(parent),
      folder_(backupsFolder),
      databasePath_(databasePath),
      clock_([] { return QDateTime::currentDateTime(); }),
      freeSpace_([](const QString& folder) { return QStorageInfo(folder).bytesAvailable(); })
{
}

BackupKeeper::~BackupKeeper()
{
    stop();
    wait();
}

void BackupKeeper::setClock(Clock clock) { clock_ = std::move(clock); }

void BackupKeeper::setFreeSpace(FreeSpace freeSpace) { freeSpace_ = std::move(freeSpace); }

namespace {

std::function<void(const QString&)>& beforeCompressingHook()
{
    static std::function<void(const QString&)> hook;
    return hook;
}

} // namespace

void BackupKeeper::setBeforeCompressing(std::function<void(const QString&)> hook)
{
    beforeCompressingHook() = std::move(hook);
}

QString BackupKeeper::compressing() const
{
    const std::lock_guard lock(mutex_);
    return compressing_;
}

void BackupKeeper::start()
{
    {
        const std::lock_guard lock(mutex_);
        if (running_)
            return;
        // Set before the thread exists, so a second start() returns at once and isRunning() is
        // true as soon as this returns.
        running_ = true;
        summary_ = Summary();
    }
    // running_ turns false before the last signals are emitted, so the old thread may still be in
    // them. Call start() from another thread than the keeper's, or it would join itself.
    if (thread_.joinable())
        thread_.join(); // a round that has already said it finished
    beforeCompressing_ = beforeCompressingHook();
    thread_ = std::jthread([this](std::stop_token stop) { run(stop); });
}

void BackupKeeper::stop() { thread_.request_stop(); }

void BackupKeeper::wait()
{
    if (thread_.joinable())
        thread_.join();
}

bool BackupKeeper::isRunning() const
{
    const std::lock_guard lock(mutex_);
    return running_;
}

BackupKeeper::Summary BackupKeeper::summary() const
{
    const std::lock_guard lock(mutex_);
    return summary_;
}

QString BackupKeeper::clockBehindMessage()
{
    return QStringLiteral("The computer's clock reads earlier than the newest backup of the database was taken, so "
                          "Tavolmera deleted no old backups. Check the date and time of the computer.");
}

QString BackupKeeper::lowDiskMessage()
{
    return QStringLiteral("The disk holding the database is nearly full, so Tavolmera kept only one backup a day, "
                          "for the last 14 days.");
}

void BackupKeeper::run(std::stop_token stop)
{
    lowerPriority();
    Summary done;
    const QDir dir(folder_);
    removeAbandonedWork(folder_, done.problems);

    const std::optional<mode_t> databaseMode = fileModeOf(databasePath_);
    if (const Problem problem = makePrivateFolder(folder_, databaseMode))
        done.problems << QStringLiteral("The folder \"%1\" could not be made private: %2.")
                             .arg(QDir::toNativeSeparators(folder_), problem.message());
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name))
        if (parseBackupName(name) && !narrowToPrivate(dir.filePath(name), databaseMode))
            done.problems << QStringLiteral("The backup \"%1\" could not be made private.")
                                 .arg(QDir::toNativeSeparators(dir.filePath(name)));

    // Compressed first: the free space is then measured as it will stay.
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        // The names were listed before the loop, so the ".dat.zst" files it writes are not
        // visited.
        const std::optional<BackupName> backup = parseBackupName(name);
        if (!backup || backup->compressed)
            continue;
        const QString path = dir.filePath(name);
        {
            // The lock ends before the signal: a directly connected slot that calls compressing()
            // would otherwise deadlock on this mutex.
            const std::lock_guard lock(mutex_);
            compressing_ = path;
        }
        emit compressingChanged();
        if (beforeCompressing_)
            beforeCompressing_(path);
        const BackupOutcome outcome = compressBackup(path, {stop, {}});
        {
            const std::lock_guard lock(mutex_);
            compressing_.clear();
        }
        emit compressingChanged();
        if (outcome.cancelled) {
            done.cancelled = true;
            break;
        }
        if (outcome.ok())
            done.compressed << outcome.path;
        else
            done.problems << outcome.error.message();
        // A note can come with success, as when the compressed file is in place but its ".dat"
        // could not be deleted.
        if (!outcome.note.isEmpty())
            done.problems << outcome.note;
    }

    if (!done.cancelled && !stop.stop_requested()) {
        const qint64 free = freeSpace_(folder_);
        // A negative figure means the free space is unknown and does not count as low. With a 300
        // MB database, anything under 600 MB free is low.
        done.lowDisk = free >= 0 && diskNearlyFull(free, QFileInfo(databasePath_).size());
        // Listed again, because compression has replaced ".dat" names with ".dat.zst" ones.
        const QStringList names = dir.entryList(QDir::Files, QDir::Name);
        const QDateTime now = clock_();
        // Qualified because the signal of the same name hides the policy function inside this
        // class.
        done.clockBehind = store::clockBehindBackups(names, now);
        const QStringList doomed = backupsToPrune(names, now, done.lowDisk ? PruneMode::LowDisk : PruneMode::Normal);
        for (const QString& name : doomed) {
            if (whole::fileSystemCalls().unlink(whole::native(dir.filePath(name)).constData()) == 0)
                done.pruned << name;
            else
                done.problems << QStringLiteral("The old backup \"%1\" could not be deleted: %2.")
                                     .arg(QDir::toNativeSeparators(dir.filePath(name)), whole::systemError(errno));
        }
    } else {
        done.cancelled = true;
    }

    {
        // Published together and before the signals, so whoever sees running_ false, or handles
        // finished(), reads this round's summary.
        const std::lock_guard lock(mutex_);
        summary_ = done;
        running_ = false;
    }
    // The clock warning comes first: nothing was pruned then, so the low-disk message, which says
    // backups were thinned, would be untrue.
    if (done.clockBehind)
        emit clockBehindBackups(clockBehindMessage());
    else if (done.lowDisk)
        emit lowDiskSpace(lowDiskMessage());
    emit finished();
}

} // namespace store
