#include "store/backup/Backups.h"

#include "store/backup/DocumentBytes.h"

#include "store/backup/BackupContainer.h"
#include "store/backup/BackupPolicy.h"
#include "store/sqlite/Compaction.h"
#include "store/files/FileModes.h"
#include "store/sqlite/FileSchema.h"
#include "store/sqlite/SqliteConnection.h"
#include "store/sqlite/SqliteDatabase.h"
#include "store/files/DurableFile.h"

#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>
#include <QUrl>
#include <QtEndian>
#include <sqlite3.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <memory>
#include <optional>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>
#include <utility>

namespace store {

using namespace whole;
using namespace container;

namespace {

// The size of one read when copying or compressing, 1048576 bytes. A stop request is looked at
// once per chunk, so a larger value would also make stopping slower.
constexpr std::size_t kChunk = 1 << 20;

// Worded without a capital or a full stop, because it is slotted into longer sentences and is also
// shown alone as the unfit reason in the list.
const QString kNotTavolmera = QStringLiteral("it is not a Tavolmera database");

// The histories of a database file opened read-only; -1, and the reason, when it
// cannot be read.
qint64 countHistories(const QString& path, Problem* problem, QString* faultOfDisk = nullptr)
{
    SqliteConnection c;
    QString error;
    if (c.openUnchanging(path) == SQLITE_OK) {
        if (const qint64 n = detail::historyCount(c); n >= 0)
            return n;
    }
    error = c.errorMessage();
    if (faultOfDisk && SqliteConnection::isDiskFault(c.errorCode()))
        *faultOfDisk = error;
    if (problem)
        *problem = QStringLiteral("it is not a readable database (%1)").arg(error);
    return -1;
}

// Empty when SQLite's quick check passes and CONSULTA can be read; else the reason.
QString checkDatabaseFile(const QString& path)
{
    SqliteConnection c;
    if (c.openUnchanging(path) != SQLITE_OK)
        return c.errorMessage();
    {
        SqlStatement check = c.prepare("PRAGMA quick_check");
        if (!check || check.stepCode() != SQLITE_ROW)
            return c.errorMessage();
        const QString first = check.string(0);
        // A page the disk would not give is told as the disk's fault, not as damage.
        if (const QString fault = SqliteConnection::diskFaultIn(first); !fault.isEmpty())
            return fault;
        if (first != QLatin1String("ok")) {
            check = SqlStatement();
            if (const QString fault = SqliteConnection::unreadPagesFault(c, "PRAGMA quick_check", {first});
                !fault.isEmpty())
                return fault;
            return first.isEmpty() ? QStringLiteral("the quick check failed") : first;
        }
    }
    return detail::historyCount(c) >= 0 ? QString() : c.errorMessage();
}

// Copies every byte of source to sink, hashing them when asked.
QString copyBytes(int source, const QString& sourceShown, int sink, const QString& sinkShown, qint64 total,
                  const JobControl& job, bool& cancelled, QCryptographicHash* hash = nullptr)
{
    std::vector<char> buffer(kChunk);
    qint64 done = 0;
    for (;;) {
        // A stop returns the same empty string as success, so callers that pass a real job must
        // look at cancelled before trusting the result.
        if (job.stop.stop_requested()) {
            cancelled = true;
            return QString();
        }
        // A read may give fewer bytes than asked without being the last; only 0 marks the end of
        // the file.
        const ssize_t n = readSome(source, buffer.data(), buffer.size());
        if (n < 0)
            return QStringLiteral("The file \"%1\" cannot be read: %2.").arg(sourceShown, systemError(errno));
        if (n == 0)
            return QString();
        // Only the n bytes just read are hashed, as the rest of the buffer may still hold an
        // earlier chunk.
        if (hash)
            hash->addData(QByteArrayView(buffer.data(), n));
        if (!writeAll(sink, buffer.data(), std::size_t(n)))
            return QStringLiteral("The file \"%1\" cannot be written: %2.").arg(sinkShown, systemError(errno));
        done += n;
        if (job.progress)
            job.progress(done, total);
    }
}

// Flushes a finished file and drops it from the page cache, so that whatever reads
// it next reads what the disk holds (and the cache keeps the live database).
bool flushToDisk(int fd)
{
    if (fileSystemCalls().fsync(fd) != 0)
        return false;
    ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
    return true;
}

// Makes the folder for backups when missing, or narrows it, to what the database's
// mode allows (store::privateFolderMode).
QString makeFolder(const QString& folder, mode_t databaseMode)
{
    // Asked before the folder is made, because afterwards the answer would be yes in both cases.
    // Only a new folder adds an entry to its parent, and that entry needs its own flush to outlast
    // a power cut.
    const bool existed = exists(folder);
    if (const Problem problem = makePrivateFolder(folder, databaseMode))
        return QStringLiteral("The folder for backups \"%1\" cannot be made: %2.").arg(shown(folder), problem.message());
    if (!existed)
        syncFolder(folderOf(folder));
    return QString();
}

// What the start-up would say of the database file at path; empty when it would
// open it. May write the file as the start-up does (a journal rolled back).
Problem startupProblem(const QString& path)
{
    // Works in two stages: the state of the file is looked at first, and the fuller checkDatabase
    // runs only when that finds no problem. The kinds handled below get a sentence naming the
    // file, and keep their kind so that the caller can still tell them apart.
    const DatabaseState state = inspectDatabase(path);
    const Problem& found = state.problem;
    if (!found)
        return checkDatabase(path);
    switch (found.kind()) {
    case Problem::Kind::Missing:
        return {QStringLiteral("The file \"%1\" is not there.").arg(shown(path)), found.kind()};
    case Problem::Kind::Locked:
        return {QStringLiteral("The file \"%1\" is in use by another program.").arg(shown(path)), found.kind()};
    case Problem::Kind::NotTavolmera:
        return {QStringLiteral("The file \"%1\" is not a Tavolmera database: %2.").arg(shown(path), found.message()),
                found.kind()};
    default:
        return {QStringLiteral("The file \"%1\" cannot be opened: %2.").arg(shown(path), found.message()),
                found.kind()};
    }
}

// Empty when the database at path holds CONSULTA with every field the start-up
// needs; else why not. Read-only: for the list, which touches no backup.
QString schemaProblemOf(const QString& path, QString* faultOfDisk = nullptr)
{
    SqliteConnection c;
    if (c.openUnchanging(path) != SQLITE_OK) {
        if (faultOfDisk && SqliteConnection::isDiskFault(c.errorCode()))
            *faultOfDisk = c.errorMessage();
        return QString(); // told as unreadable by whoever counts the histories
    }
    const Problem found = detail::schemaProblem(c, path);
    if (found.kind() == Problem::Kind::Unreadable) {
        if (faultOfDisk)
            *faultOfDisk = found.message();
        return QString(); // a read that failed says nothing of the file's layout
    }
    QString problem = found.message();
    if (problem.isEmpty())
        return problem;
    problem = problem.section(QStringLiteral(": "), -1);
    if (problem.endsWith(QLatin1Char('.')))
        problem.chop(1);
    return QStringLiteral("%1 (%2)").arg(kNotTavolmera, problem);
}

// The first name of now free in folder: no backup of that number, of any kind,
// compressed or not, is there. A name made taken in between is caught by the rename
// that refuses to replace.
QString freeBackupName(const QString& folder, const QDateTime& now, int& number, BackupKind kind)
{
    // The number is both read and changed: the search starts at the caller's value and leaves the
    // one found there. A caller that loses a race adds 1 and calls again, so it does not go back
    // over numbers already refused. After 9999 the result is empty, which callers report through
    // tooManyBackups.
    for (; number < 10000; ++number) {
        const QStringList names = backupNamesOf(now, number);
        if (std::none_of(names.begin(), names.end(),
                         [&](const QString& name) { return exists(folder + QLatin1Char('/') + name); }))
            return folder + QLatin1Char('/') + backupFileName(now, number, kind);
    }
    return QString();
}

// The time a backup's file says it was taken (its record or its stamp), when that
// falls in the minute its name gives: a file copied or touched since says nothing.
std::optional<QDateTime> takenWithin(const BackupName& name, qint64 msSinceEpoch)
{
    // Zero stands for no known time, and callers start from it.
    if (msSinceEpoch <= 0)
        return std::nullopt;
    // Compared in local time, as the names are written. For a name ending 0812, a stamp of
    // 08:12:37 that day is accepted and gives back the seconds, while 08:13:00 gives nothing.
    const QDateTime taken = QDateTime::fromMSecsSinceEpoch(msSinceEpoch);
    const QTime t = taken.time();
    if (taken.date() != name.taken.date() || t.hour() != name.taken.time().hour()
        || t.minute() != name.taken.time().minute())
        return std::nullopt;
    return taken;
}

qint64 modifiedMs(const struct stat& st)
{
    // Whole milliseconds, the rest cut off: 1700000000 s and 250999999 ns give 1700000000250.
    return qint64(st.st_mtim.tv_sec) * 1000 + st.st_mtim.tv_nsec / 1000000;
}

// The message for an empty answer from freeBackupName.
QString tooManyBackups(const QString& folder, const QDateTime& now)
{
    return QStringLiteral("The folder \"%1\" already holds too many backups taken at %2.")
        .arg(shown(folder), now.toString(QStringLiteral("yyyy-MM-dd HH:mm")));
}

// keepAsBackup across disks: a whole, flushed copy first; the original goes last,
// unless the caller is to replace it (a restore).
BackupOutcome copyAcrossDisks(const QString& original, const struct stat& before, const QString& folder,
                              const QDateTime& now, BackupKind kind, bool removeOriginal = true)
{
    BackupOutcome outcome;
    const QString originalShown = shown(original);
    const QString cannot = QStringLiteral("The database \"%1\" cannot be kept as a backup in the folder \"%2\": %3");
    const Fd source(openForReading(original));
    if (source.get() < 0) {
        outcome.error = cannot.arg(originalShown, shown(folder), systemError(errno)) + QLatin1Char('.');
        return outcome;
    }
    int number = 1;
    const QString first = freeBackupName(folder, now, number, kind);
    if (first.isEmpty()) {
        outcome.error = tooManyBackups(folder, now);
        return outcome;
    }
    DurableFile temp;
    outcome.error = temp.create(first);
    if (!outcome.error.isNone())
        return outcome;
    bool cancelled = false;
    outcome.error = copyBytes(source.get(), originalShown, temp.fd(), shown(first), before.st_size, {}, cancelled);
    if (!outcome.error.isNone())
        return outcome;
    struct stat after {};
    if (!flushToDisk(temp.fd()) || ::fchmod(temp.fd(), privateFileMode(before.st_mode & 07777)) != 0) {
        outcome.error = cannot.arg(originalShown, shown(folder), systemError(errno)) + QLatin1Char('.');
        return outcome;
    }
    if (::fstat(source.get(), &after) != 0 || after.st_size != before.st_size
        || after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec) {
        outcome.error = cannot.arg(originalShown, shown(folder), QStringLiteral("it changed while it was copied."));
        return outcome;
    }
    for (;;) {
        const QString path = freeBackupName(folder, now, number, kind);
        if (path.isEmpty()) {
            outcome.error = tooManyBackups(folder, now);
            return outcome;
        }
        const int err = renameWithoutReplacing(temp.path(), path);
        if (err == EEXIST) {
            ++number;
            continue;
        }
        if (err != 0) {
            outcome.error = cannot.arg(originalShown, shown(folder), systemError(err)) + QLatin1Char('.');
            return outcome;
        }
        temp.release();
        outcome.path = path;
        break;
    }
    stampTaken(outcome.path, now);
    syncFolder(folder);
    if (!removeOriginal)
        return outcome;
    outcome.note = QStringLiteral("The folder \"%1\" is on another disk than the database, so the database was "
                                  "copied there")
                       .arg(shown(folder));
    if (fileSystemCalls().unlink(native(original).constData()) == 0) {
        syncFolder(folderOf(original));
        outcome.note += QStringLiteral(" and then deleted.");
    } else {
        outcome.note += QStringLiteral(", but \"%1\" could not be deleted: %2.").arg(originalShown, systemError(errno));
    }
    return outcome;
}

// Bytes free to this user on the disk holding folder; -1 when that cannot be told.
qint64 freeBytesIn(const QString& folder)
{
    struct statvfs vfs {};
    if (::statvfs(native(folder).constData(), &vfs) != 0)
        return -1;
    // The blocks open to ordinary users, not those reserved for root, times the unit they are
    // counted in: 1000 blocks of 4096 bytes are 4096000 bytes.
    return qint64(vfs.f_bavail) * qint64(vfs.f_frsize);
}

// What a staged database is checked for.
enum class Check { Sound, Restorable };

// A database extracted from a backup under a hidden name beside target, given the
// permission bits mode, checked.
QString stageBackup(const QString& backupPath, const QString& target, DurableFile& temp, mode_t mode, Check check,
                    const JobControl& job, bool& cancelled)
{
    const QString backupShown = shown(backupPath);
    const Fd source(openForReading(backupPath));
    struct stat st {};
    if (source.get() < 0 || ::fstat(source.get(), &st) != 0)
        return QStringLiteral("The backup \"%1\" cannot be read: %2.").arg(backupShown, systemError(errno));
    if (const Problem error = temp.create(target))
        return error.message();

    const std::optional<BackupName> name = parseBackupName(QFileInfo(backupPath).fileName());
    const bool compressed = name ? name->compressed : backupPath.endsWith(QLatin1String(".zst"));
    if (compressed) {
        const std::optional<CompressedRecord> record = readRecord(source.get(), st.st_size);
        if (!record)
            return QStringLiteral("The backup \"%1\" cannot be read: %2.").arg(backupShown, kCutShort);
        if (const qint64 free = freeBytesIn(folderOf(target)); free >= 0 && quint64(free) < record->size)
            return QStringLiteral("The backup \"%1\" holds a database of %2 bytes, and the disk holding \"%3\" has "
                                  "only %4 bytes free.")
                .arg(backupShown)
                .arg(record->size)
                .arg(shown(target))
                .arg(free);
        QCryptographicHash hash(kHash);
        quint64 produced = 0;
        FileSink sink(temp.fd());
        const QString problem = decompress(source.get(), record->dataBytes, record->size, &sink, shown(target),
                                           hash, produced, job, cancelled);
        if (cancelled)
            return QString();
        if (!problem.isEmpty())
            return QStringLiteral("The backup \"%1\" cannot be read: %2.").arg(backupShown, problem);
        if (produced != record->size || hash.result() != record->hash)
            return QStringLiteral("The backup \"%1\" cannot be read: it does not give back the database it "
                                  "was made of.")
                .arg(backupShown);
    } else {
        const QString problem = copyBytes(source.get(), backupShown, temp.fd(), shown(target), st.st_size, job,
                                          cancelled);
        if (cancelled || !problem.isEmpty())
            return problem;
    }
    // Left in the page cache: the check reads it next, and the start-up after a
    // restore reads it again.
    if (fileSystemCalls().fsync(temp.fd()) != 0 || ::fchmod(temp.fd(), mode) != 0)
        return QStringLiteral("The file \"%1\" cannot be written: %2.").arg(shown(target), systemError(errno));
    temp.closeFile();
    if (check == Check::Restorable) {
        // The start-up's own checks, on the copy about to take the database's place:
        // a database it refuses would leave the user without the program that could
        // put the old one back.
        QString problem = restorableProblem(temp.path()).message();
        return problem.replace(shown(temp.path()), backupShown);
    }
    const QString problem = checkDatabaseFile(temp.path());
    if (!problem.isEmpty())
        return QStringLiteral("The backup \"%1\" does not hold a sound database: %2.").arg(backupShown, problem);
    return QString();
}

// takenMs: what the file says of when the backup was taken (0: nothing).
BackupInfo inspectCompressed(const QString& path, qint64& takenMs)
{
    // Reads the record at the end and unpacks nothing, which keeps listing a folder of large
    // backups quick. It therefore tells what was true when the file was compressed; damage to the
    // data since then is for verifyBackup to find.
    BackupInfo info;
    info.path = path;
    info.compressed = true;
    const Fd fd(openForReading(path));
    struct stat st {};
    if (fd.get() < 0 || ::fstat(fd.get(), &st) != 0) {
        info.problem = QStringLiteral("it cannot be opened (%1)").arg(systemError(errno));
        return info;
    }
    info.bytes = st.st_size;
    const std::optional<CompressedRecord> record = readRecord(fd.get(), st.st_size);
    if (!record) {
        info.problem = kCutShort;
        return info;
    }
    takenMs = record->takenMs;
    info.histories = record->histories;
    // compressBackup stores a negative count when the database could not be read, so the judgement
    // made then is repeated here.
    info.readable = record->histories >= 0;
    if (!info.readable)
        info.problem = QStringLiteral("it did not hold a readable database when it was made");
    else if (record->unfit)
        info.unfit = kNotTavolmera;
    return info;
}

// Without a record to go by, the database itself is opened for its count and fields, and the
// modification stamp stands for the time it was taken.
BackupInfo inspectPlain(const QString& path, qint64& takenMs)
{
    BackupInfo info;
    info.path = path;
    struct stat st {};
    if (::stat(native(path).constData(), &st) == 0) {
        info.bytes = st.st_size;
        takenMs = modifiedMs(st);
    }
    info.histories = countHistories(path, &info.problem);
    info.readable = info.histories >= 0;
    // The fields are looked at only when the count worked, so an unreadable file carries one
    // reason and not two.
    if (info.readable)
        info.unfit = schemaProblemOf(path);
    return info;
}

} // namespace

// The same test that restoreBackup puts its staged copy through, offered to callers who want the
// answer without restoring.
Problem restorableProblem(const QString& path)
{
    return startupProblem(path);
}

// Made absolute first, so a relative path gives a folder that does not depend on the working
// directory later: "/data/x.db" gives "/data/Backups".
QString backupsFolderBeside(const QString& databasePath)
{
    return QFileInfo(databasePath).absolutePath() + QStringLiteral("/Backups");
}

namespace {

// What a backup is made from: a plain file that is there. Its state in st.
Problem lookAtDatabaseToKeep(const QString& database, struct stat& st)
{
    if (::lstat(native(database).constData(), &st) != 0)
        return QStringLiteral("The database \"%1\" cannot be kept as a backup: %2.")
            .arg(shown(database), systemError(errno));
    if (!S_ISREG(st.st_mode))
        return QStringLiteral("The database \"%1\" cannot be kept as a backup: it is not a plain file.")
            .arg(shown(database));
    return Problem();
}

// The database kept as a backup in backupsFolder, named as keepAsBackup names one,
// while it stays where it is: a second name (a hard link), or where the disk has no
// hard links (FAT) or the folder lies on another disk, a whole, flushed copy. The
// name is flushed.
struct Linked : BackupOutcome {
    struct stat before {}; // the database's
};

Linked linkAsBackup(const QString& database, const QString& backupsFolder, const QDateTime& now, BackupKind kind)
{
    Linked outcome;
    const QString folder = QFileInfo(backupsFolder).absoluteFilePath();
    struct stat st {};
    outcome.error = lookAtDatabaseToKeep(database, st);
    if (!outcome.error.isNone())
        return outcome;
    outcome.before = st;
    outcome.error = makeFolder(folder, st.st_mode & 07777);
    if (!outcome.error.isNone())
        return outcome;
    int number = 1;
    for (;;) {
        const QString path = freeBackupName(folder, now, number, kind);
        if (path.isEmpty()) {
            outcome.error = tooManyBackups(folder, now);
            return outcome;
        }
        if (fileSystemCalls().link(native(database).constData(), native(path).constData()) == 0) {
            // Unflushed, the name could go at a power cut with the database's own, once
            // the restored file has taken that: no backup that the disk did not confirm.
            if (!syncFolder(folder)) {
                const int flushError = errno;
                fileSystemCalls().unlink(native(path).constData());
                outcome.error = QStringLiteral("The database \"%1\" cannot be kept as a backup: %2.")
                                    .arg(shown(database), systemError(flushError));
                return outcome;
            }
            outcome.path = path;
            return outcome;
        }
        const int err = errno;
        if (err == EEXIST) {
            ++number;
            continue;
        }
        // EPERM: Linux's word for a file system without hard links.
        if (err == EXDEV || err == EPERM || err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == ENOTSUP) {
            const BackupOutcome copied = copyAcrossDisks(database, st, folder, now, kind, false);
            static_cast<BackupOutcome&>(outcome) = copied;
            if (copied.ok() && err == EXDEV)
                outcome.note = QStringLiteral("The folder \"%1\" is on another disk than the database, so the "
                                              "database was copied there.")
                                   .arg(shown(folder));
            return outcome;
        }
        outcome.error = QStringLiteral("The database \"%1\" cannot be kept in the folder \"%2\": %3.")
                            .arg(shown(database), shown(folder), systemError(err));
        return outcome;
    }
}

} // namespace

BackupOutcome keepAsBackup(const QString& originalPath, const QString& backupsFolder, const QDateTime& now,
                           BackupKind kind)
{
    BackupOutcome outcome;
    const QString original = QFileInfo(originalPath).absoluteFilePath();
    const QString folder = QFileInfo(backupsFolder).absoluteFilePath();
    struct stat st {};
    outcome.error = lookAtDatabaseToKeep(original, st);
    if (!outcome.error.isNone())
        return outcome;
    const mode_t databaseMode = st.st_mode & 07777;
    outcome.error = makeFolder(folder, databaseMode);
    if (!outcome.error.isNone())
        return outcome;

    int number = 1;
    for (;;) {
        const QString path = freeBackupName(folder, now, number, kind);
        if (path.isEmpty()) {
            outcome.error = tooManyBackups(folder, now);
            return outcome;
        }
        const int err = renameWithoutReplacing(original, path);
        if (err == 0) {
            // The same file, with the bits it had: those a umask gave it go. The
            // folder is private already, so a failure here exposes nothing.
            narrowToPrivate(path, databaseMode);
            stampTaken(path, now);
            // One flush makes the rename lasting in both folders: a journalling file
            // system commits a rename whole. A start-up must not wait for more.
            syncFolder(folder);
            outcome.path = path;
            return outcome;
        }
        if (err == EEXIST) {
            ++number;
            continue;
        }
        if (err == EXDEV)
            return copyAcrossDisks(original, st, folder, now, kind);
        outcome.error = QStringLiteral("The database \"%1\" cannot be moved into the folder \"%2\": %3.")
                            .arg(shown(original), shown(folder), systemError(err));
        return outcome;
    }
}

// Sets the modification time from which takenWithin later gets the seconds that the name lacks.
// Callers here ignore the answer: without the stamp a backup is still good, and is listed to the
// minute only.
bool stampTaken(const QString& backupPath, const QDateTime& taken)
{
    const qint64 ms = taken.toMSecsSinceEpoch();
    struct timespec times[2];
    times[0].tv_sec = time_t(ms / 1000);
    // The milliseconds left over become nanoseconds: 1700000000250 gives 1700000000 s and
    // 250000000 ns.
    times[0].tv_nsec = long(ms % 1000) * 1000000;
    times[1] = times[0];
    return ::utimensat(AT_FDCWD, native(backupPath).constData(), times, 0) == 0;
}

BackupOutcome keepCopyAsBackup(const QString& databasePath, const QString& backupsFolder, const QDateTime& now,
                               BackupKind kind, const JobControl& job)
{
    BackupOutcome outcome;
    const QString folder = QFileInfo(backupsFolder).absoluteFilePath();
    const std::optional<mode_t> databaseMode = fileModeOf(databasePath);
    if (!databaseMode) {
        outcome.error = QStringLiteral("The database \"%1\" cannot be read: %2.")
                            .arg(shown(databasePath), systemError(errno));
        return outcome;
    }
    outcome.error = makeFolder(folder, *databaseMode);
    if (!outcome.error.isNone())
        return outcome;
    int number = 1;
    for (;;) {
        const QString path = freeBackupName(folder, now, number, kind);
        if (path.isEmpty()) {
            outcome.error = tooManyBackups(folder, now);
            return outcome;
        }
        BackupOutcome copied = saveVerifiedCopy(databasePath, path, Overwrite::Refuse, job);
        if (!copied.ok() && !copied.cancelled && copied.path.isEmpty() && exists(path)) {
            ++number; // taken in between
            continue;
        }
        if (copied.ok())
            stampTaken(copied.path, now);
        return copied;
    }
}

BackupOutcome compressBackup(const QString& datPath, const JobControl& job)
{
    BackupOutcome outcome;
    const QString datShown = shown(datPath);
    const QString target = datPath + QStringLiteral(".zst");
    if (job.stop.stop_requested()) {
        outcome.cancelled = true;
        return outcome;
    }
    const Fd source(openForReading(datPath));
    struct stat before {};
    if (source.get() < 0 || ::fstat(source.get(), &before) != 0) {
        outcome.error = QStringLiteral("The backup \"%1\" cannot be read: %2.").arg(datShown, systemError(errno));
        return outcome;
    }
    CompressedRecord record;
    if (const std::optional<BackupName> name = parseBackupName(QFileInfo(datPath).fileName()))
        if (takenWithin(*name, modifiedMs(before)))
            record.takenMs = modifiedMs(before);
    // What the record says of the backup is what the list shows of it for good: a
    // read the disk failed is no verdict on the file, and the backup stays as it is
    // until a later round reads it whole.
    QString faultOfDisk;
    record.histories = countHistories(datPath, nullptr, &faultOfDisk);
    record.unfit = record.histories >= 0 && !schemaProblemOf(datPath, &faultOfDisk).isEmpty();
    if (!faultOfDisk.isEmpty()) {
        outcome.error = QStringLiteral("The backup \"%1\" cannot be read: %2.").arg(datShown, faultOfDisk);
        return outcome;
    }
    record.size = quint64(before.st_size);

    DurableFile temp;
    outcome.error = temp.create(target);
    if (!outcome.error.isNone())
        return outcome;
    const QString cannotWrite = QStringLiteral("The backup \"%1\" cannot be compressed: %2.");

    FileSink sink(temp.fd());
    Compressor zstd(sink);
    if (const QString why = zstd.begin(record.size); !why.isEmpty()) {
        outcome.error = cannotWrite.arg(datShown, why);
        return outcome;
    }
    QCryptographicHash hash(kHash);
    std::vector<char> in(kChunk);
    quint64 read = 0;
    for (bool end = false; !end;) {
        if (job.stop.stop_requested()) {
            outcome.cancelled = true;
            return outcome;
        }
        const ssize_t n = readSome(source.get(), in.data(), in.size());
        if (n < 0) {
            outcome.error = QStringLiteral("The backup \"%1\" cannot be read: %2.").arg(datShown, systemError(errno));
            return outcome;
        }
        end = n == 0;
        read += quint64(n);
        hash.addData(QByteArrayView(in.data(), n));
        if (const QString why = zstd.add(in.data(), std::size_t(n), end); !why.isEmpty()) {
            outcome.error = cannotWrite.arg(datShown, why);
            return outcome;
        }
        if (job.progress)
            job.progress(qint64(read), qint64(record.size));
    }
    record.dataBytes = zstd.written();
    record.hash = hash.result();
    const QByteArray trailer = encodeRecord(record);
    if (!writeAll(temp.fd(), trailer.constData(), std::size_t(trailer.size())) || !flushToDisk(temp.fd())
        || ::fchmod(temp.fd(), privateFileMode(before.st_mode & 07777)) != 0) {
        outcome.error = cannotWrite.arg(datShown, systemError(errno));
        return outcome;
    }
    ::posix_fadvise(source.get(), 0, 0, POSIX_FADV_DONTNEED);

    // Read back from the disk, in full, before the only other copy goes.
    const std::optional<CompressedRecord> written
        = readRecord(temp.fd(), qint64(record.dataBytes) + kRecordBytes);
    QCryptographicHash again(kHash);
    quint64 produced = 0;
    bool cancelled = false;
    const QString problem = written ? decompress(temp.fd(), written->dataBytes, written->size, nullptr, QString(), again,
                                                 produced, {}, cancelled)
                                    : kCutShort;
    if (!problem.isEmpty() || produced != record.size || again.result() != record.hash) {
        outcome.error = cannotWrite.arg(datShown, QStringLiteral("the compressed copy did not read back the same"));
        return outcome;
    }
    struct stat after {};
    if (::fstat(source.get(), &after) != 0 || after.st_size != before.st_size
        || after.st_mtim.tv_sec != before.st_mtim.tv_sec || after.st_mtim.tv_nsec != before.st_mtim.tv_nsec) {
        outcome.error = cannotWrite.arg(datShown, QStringLiteral("it changed while it was compressed"));
        return outcome;
    }
    if (job.stop.stop_requested()) {
        outcome.cancelled = true;
        return outcome;
    }
    // A compressed file already there is one whose ".dat" was not yet removed when
    // the work was cut short: the fresh, checked one replaces it.
    if (const int err = temp.putInPlace(target, true); err != 0) {
        outcome.error = cannotWrite.arg(datShown, systemError(err));
        return outcome;
    }
    const QString folder = folderOf(datPath);
    if (fileSystemCalls().unlink(native(datPath).constData()) == 0)
        syncFolder(folder);
    else
        outcome.note = QStringLiteral("The backup \"%1\" was compressed but could not be deleted: %2.")
                           .arg(datShown, systemError(errno));
    outcome.path = target;
    return outcome;
}

BackupOutcome extractBackup(const QString& backupPath, const QString& target, Overwrite overwrite,
                            const JobControl& job)
{
    BackupOutcome outcome;
    if (overwrite == Overwrite::Refuse && exists(target)) {
        outcome.error = alreadyExists(target);
        return outcome;
    }
    DurableFile temp;
    outcome.error = stageBackup(backupPath, target, temp, privateFileMode(fileModeOf(backupPath)), Check::Sound, job,
                                outcome.cancelled);
    outcome.cancelled = outcome.cancelled || job.stop.stop_requested();
    if (!outcome.ok())
        return outcome;
    if (const int err = temp.putInPlace(target, overwrite == Overwrite::Replace); err != 0) {
        outcome.error = err == EEXIST ? alreadyExists(target) : QStringLiteral("The file \"%1\" cannot be written: %2.").arg(shown(target), systemError(err));
        if (temp.path().isEmpty())
            outcome.path = target; // named, though the disk did not confirm the name
        return outcome;
    }
    outcome.path = target;
    return outcome;
}

namespace {

// A power cut before the disk recovers may give the folder back its old name: the
// user is told so, though the restored database is the one in use from now on.
void unconfirmedRestore(BackupOutcome& outcome, int err)
{
    outcome.inPlace = true;
    outcome.error = QStringLiteral("The restored database took the place of \"%1\", but the disk did not confirm "
                                   "that it keeps it: %2. Should the computer lose power before the disk is "
                                   "sound, the database may be the one it replaced.")
                        .arg(shown(outcome.path), systemError(err));
}

} // namespace

BackupOutcome restoreBackup(const QString& backupPath, const QString& databasePath, const QString& backupsFolder,
                            const QDateTime& now, const JobControl& job)
{
    BackupOutcome outcome;
    const QString database = QFileInfo(databasePath).absoluteFilePath();
    for (const QLatin1String suffix : {QLatin1String("-journal"), QLatin1String("-wal")}) {
        if (exists(database + suffix)) {
            outcome.error = QStringLiteral("The database \"%1\" is in the middle of a change; close it before "
                                           "restoring a backup.")
                                .arg(shown(database));
            return outcome;
        }
    }
    // Never wider than the database it replaces, whatever the backup's own bits.
    DurableFile temp;
    outcome.error = stageBackup(backupPath, database, temp, privateFileMode(fileModeOf(database)), Check::Restorable,
                                job, outcome.cancelled);
    if (!outcome.ok())
        return outcome;
    if (job.stop.stop_requested()) {
        outcome.cancelled = true;
        return outcome;
    }
    // A copy brought from elsewhere carries its documents: they join the documents'
    // folder before the database that lists them takes its place.
    outcome.error = unpackDocumentBytes(temp.path(), database, job);
    if (!outcome.ok())
        return outcome;
    if (job.stop.stop_requested()) {
        outcome.cancelled = true;
        return outcome;
    }

    if (exists(database)) {
        // The database keeps its name until the restored one takes it in one step: it
        // is kept as a backup first, so that neither a power cut nor a disk that fills
        // up on the way ever leaves the folder without it.
        const Linked kept = linkAsBackup(database, backupsFolder, now, BackupKind::BeforeRestore);
        if (!kept.ok()) {
            outcome.error = QStringLiteral("The backup was not restored, because the database in use could not "
                                           "be kept as a backup first. %1")
                                .arg(kept.error.message());
            return outcome;
        }
        if (const int err = renameInto(temp.path(), database, true); err != 0) {
            fileSystemCalls().unlink(native(kept.path).constData());
            syncFolder(folderOf(kept.path));
            outcome.error = QStringLiteral("The backup could not take the place of the database \"%1\": %2.")
                                .arg(shown(database), systemError(err));
            return outcome;
        }
        temp.release();
        const bool confirmed = syncFolder(folderOf(database));
        const int flushError = errno;
        // Its only name now: the bits a umask gave it go, and it bears the time it was kept.
        narrowToPrivate(kept.path, kept.before.st_mode & 07777);
        stampTaken(kept.path, now);
        outcome.previous = kept.path;
        outcome.note = kept.note;
        outcome.path = database;
        if (!confirmed)
            unconfirmedRestore(outcome, flushError);
        return outcome;
    }
    // No database to keep: the restored one takes the free name, or nothing does.
    if (const int err = renameWithoutReplacing(temp.path(), database); err != 0) {
        outcome.error = QStringLiteral("The backup could not take the place of the database \"%1\": %2.")
                            .arg(shown(database), systemError(err));
        return outcome;
    }
    temp.release();
    const bool confirmed = syncFolder(folderOf(database));
    const int flushError = errno;
    outcome.path = database;
    if (!confirmed)
        unconfirmedRestore(outcome, flushError);
    return outcome;
}

// Checks a backup to its last byte and writes no copy of it. After a stop the answer is also
// empty, so a caller that asked for one must not read it as a pass.
Problem verifyBackup(const QString& backupPath, const JobControl& job)
{
    const QString backupShown = shown(backupPath);
    const std::optional<BackupName> name = parseBackupName(QFileInfo(backupPath).fileName());
    const bool compressed = name ? name->compressed : backupPath.endsWith(QLatin1String(".zst"));
    if (!compressed) {
        // Soundness comes first: schemaProblemOf gives nothing for a file it cannot open, and
        // alone would let it through.
        QString problem = checkDatabaseFile(backupPath);
        if (problem.isEmpty())
            problem = schemaProblemOf(backupPath);
        return problem.isEmpty() ? QString()
                                 : QStringLiteral("The backup \"%1\" does not hold a sound database: %2.")
                                       .arg(backupShown, problem);
    }
    const Fd source(openForReading(backupPath));
    struct stat st {};
    if (source.get() < 0 || ::fstat(source.get(), &st) != 0)
        return QStringLiteral("The backup \"%1\" cannot be read: %2.").arg(backupShown, systemError(errno));
    const std::optional<CompressedRecord> record = readRecord(source.get(), st.st_size);
    if (!record)
        return QStringLiteral("The backup \"%1\" cannot be read: %2.").arg(backupShown, kCutShort);
    // What the record already rules out is answered here, before the whole file is unpacked.
    if (record->histories < 0)
        return QStringLiteral("The backup \"%1\" cannot be read: it did not hold a readable database when it was "
                              "made.")
            .arg(backupShown);
    if (record->unfit)
        return QStringLiteral("The backup \"%1\" cannot be restored: %2.").arg(backupShown, kNotTavolmera);
    QCryptographicHash hash(kHash);
    quint64 produced = 0;
    bool cancelled = false;
    const QString problem = decompress(source.get(), record->dataBytes, record->size, nullptr, QString(), hash, produced, job,
                                         cancelled);
    if (cancelled)
        return QString();
    if (!problem.isEmpty())
        return QStringLiteral("The backup \"%1\" cannot be read: %2.").arg(backupShown, problem);
    if (produced != record->size || hash.result() != record->hash)
        return QStringLiteral("The backup \"%1\" cannot be read: it does not give back the database it was made of.")
            .arg(backupShown);
    return QString();
}

// Gathers the names first and opens files afterwards, one entry per backup. Names that
// parseBackupName does not know are passed over.
std::vector<BackupInfo> listBackups(const QString& folder)
{
    // The one or two files of a single backup; a path left empty means that form is not in the
    // folder.
    struct Found {
        BackupName name;
        QString plain, compressed;
    };
    std::map<std::pair<QDateTime, int>, Found> found;
    const QDir dir(folder);
    for (const QString& fileName : dir.entryList(QDir::Files, QDir::Name)) {
        const std::optional<BackupName> name = parseBackupName(fileName);
        if (!name)
            continue;
        // The first name of a minute and number makes the entry and the second joins it, so
        // "….dat" and "….dat.zst" end as one line in the list.
        Found& f = found[{name->taken, name->number}];
        f.name = *name;
        (name->compressed ? f.compressed : f.plain) = dir.filePath(fileName);
    }
    std::vector<BackupInfo> list;
    // The map sorts by minute and then by number, so walking it backwards gives the newest first:
    // number 2 of 08:12, then number 1, then those of 08:11.
    for (auto it = found.rbegin(); it != found.rend(); ++it) {
        const Found& f = it->second;
        BackupInfo info;
        qint64 takenMs = 0;
        if (!f.compressed.isEmpty())
            info = inspectCompressed(f.compressed, takenMs);
        // The plain file is opened only when there is no readable compressed one, which spares
        // opening a database for each complete pair.
        if (!f.plain.isEmpty() && !info.readable) {
            qint64 plainTakenMs = 0;
            BackupInfo plain = inspectPlain(f.plain, plainTakenMs);
            // When both forms exist and neither is readable, the problem of the compressed one is
            // what the list shows.
            if (plain.readable || f.compressed.isEmpty()) {
                info = std::move(plain);
                takenMs = plainTakenMs;
            }
        }
        info.taken = f.name.taken;
        info.number = f.name.number;
        info.kind = f.name.kind;
        // The name gives the minute; when the file's own time falls within it, the entry gets the
        // seconds too, and secondsKnown tells the reader of the list that they are real.
        if (const std::optional<QDateTime> exact = takenWithin(f.name, takenMs)) {
            info.taken = *exact;
            info.secondsKnown = true;
        }
        list.push_back(std::move(info));
    }
    return list;
}

namespace {

// The online backup of database into the existing file path, neither flushed nor
// checked; messages name targetShown.
BackupOutcome writeCopy(sqlite3* database, const QString& path, const QString& targetShown, const JobControl& job)
{
    BackupOutcome outcome;
    const QString cannot = QStringLiteral("The copy \"%1\" cannot be written: %2.");
    SqliteConnection copy;
    if (copy.open(native(path), false) != SQLITE_OK) {
        outcome.error = cannot.arg(targetShown, copy.errorMessage());
        return outcome;
    }
    // The copy is thrown away whole if anything fails, so it needs no journal; it
    // is flushed once, at the end, when it is to be kept.
    copy.exec("PRAGMA journal_mode = OFF");
    copy.exec("PRAGMA synchronous = OFF");
    // Declared after the connection so that it is destroyed before it on an early return: SQLite
    // needs a backup ended before its destination is closed.
    SqliteBackup backup(copy, database);
    if (!backup) {
        outcome.error = cannot.arg(targetShown, copy.errorMessage());
        return outcome;
    }
    // Counts the waits of the whole copy and is not reset by a step that succeeds. At 50 ms each,
    // 200 waits come to 10 seconds, and the next busy answer gives up.
    int busy = 0;
    for (;;) {
        if (job.stop.stop_requested()) {
            outcome.cancelled = true;
            return outcome;
        }
        // Steps of a few megabytes: between them the program may go on writing the
        // database (SQLite then copies again what changed).
        const int rc = backup.step(256);
        // SQLite brings these two numbers up to date only in a step, so they are read after it.
        // With 1000 pages and 744 remaining, 256 are reported as done. The total may grow if the
        // database does.
        if (job.progress) {
            const int total = backup.pageCount();
            job.progress(total - backup.remaining(), total);
        }
        if (rc == SQLITE_DONE)
            break;
        // Both mean that another user of the database is in the way for now; the backup stays
        // valid and the same step may be tried again.
        if (rc == SQLITE_BUSY || rc == SQLITE_LOCKED) {
            if (++busy > 200) {
                outcome.error = cannot.arg(targetShown, QStringLiteral("the database stayed busy"));
                return outcome;
            }
            QThread::msleep(50);
            continue;
        }
        if (rc != SQLITE_OK) {
            outcome.error = cannot.arg(targetShown, SqliteConnection::errorText(rc));
            return outcome;
        }
    }
    // Ending the backup can report an error of its own, so the copy counts as written only after
    // this.
    const int rc = backup.finish();
    if (rc != SQLITE_OK)
        outcome.error = cannot.arg(targetShown, SqliteConnection::errorText(rc));
    return outcome;
}

} // namespace

BackupOutcome saveVerifiedCopy(sqlite3* database, const QString& target, Overwrite overwrite,
                               const JobControl& job)
{
    BackupOutcome outcome;
    const QString targetShown = shown(target);
    if (overwrite == Overwrite::Refuse && exists(target)) {
        outcome.error = alreadyExists(target);
        return outcome;
    }
    DurableFile temp;
    outcome.error = temp.create(target);
    if (!outcome.error.isNone())
        return outcome;
    const QString cannot = QStringLiteral("The copy \"%1\" cannot be written: %2.");
    const BackupOutcome written = writeCopy(database, temp.path(), targetShown, job);
    if (!written.ok())
        return written;
    std::optional<mode_t> databaseMode;
    if (const QByteArray file = SqliteConnection::fileNameOf(database); !file.isEmpty()) {
        databaseMode = fileModeOf(QFile::decodeName(file));
        outcome.error = packDocumentBytesInto(temp.path(), QFile::decodeName(file), target, job);
        if (!outcome.ok())
            return outcome;
    }
    const mode_t mode = privateFileMode(databaseMode);
    if (fileSystemCalls().fsync(temp.fd()) != 0 || ::fchmod(temp.fd(), mode) != 0) {
        outcome.error = cannot.arg(targetShown, systemError(errno));
        return outcome;
    }
    const Problem problem = copyCheckProblem(temp.path(), target);
    ::posix_fadvise(temp.fd(), 0, 0, POSIX_FADV_DONTNEED); // checked: no longer needed in memory
    temp.closeFile();
    if (problem) {
        outcome.error = problem;
        return outcome;
    }
    if (job.stop.stop_requested()) {
        outcome.cancelled = true;
        return outcome;
    }
    if (const int err = temp.putInPlace(target, overwrite == Overwrite::Replace); err != 0) {
        outcome.error = err == EEXIST ? alreadyExists(target) : cannot.arg(targetShown, systemError(err));
        if (temp.path().isEmpty())
            outcome.path = target; // named, though the disk did not confirm the name
        return outcome;
    }
    outcome.path = target;
    return outcome;
}

// For callers without an open connection. The one opened here lasts until the copy is finished,
// then closes with the function.
BackupOutcome saveVerifiedCopy(const QString& databasePath, const QString& target, Overwrite overwrite,
                               const JobControl& job)
{
    SqliteConnection source;
    if (source.open(native(databasePath), true) != SQLITE_OK) {
        BackupOutcome outcome;
        outcome.error = QStringLiteral("The database \"%1\" cannot be opened: %2.")
                            .arg(shown(databasePath), source.errorMessage());
        return outcome;
    }
    return saveVerifiedCopy(source.handle(), target, overwrite, job);
}


BackupOutcome writeCopyInto(const QString& databasePath, const QString& path, const QString& target,
                            const JobControl& job)
{
    SqliteConnection source;
    if (source.open(native(databasePath), true) != SQLITE_OK) {
        BackupOutcome outcome;
        outcome.error = QStringLiteral("The database \"%1\" cannot be opened: %2.")
                            .arg(shown(databasePath), source.errorMessage());
        return outcome;
    }
    BackupOutcome outcome = writeCopy(source.handle(), path, shown(target), job);
    if (outcome.ok() && !job.stop.stop_requested())
        outcome.error = packDocumentBytesInto(path, databasePath, target, job);
    return outcome;
}

// Reads the file at path and names target in the message, as the first is usually a temporary
// name. An empty result means that the copy passed.
Problem copyCheckProblem(const QString& path, const QString& target)
{
    const QString problem = checkDatabaseFile(path);
    if (problem.isEmpty())
        return problem;
    return QStringLiteral("The copy \"%1\" did not pass its check (%2); it was not kept.").arg(shown(target), problem);
}

} // namespace store
