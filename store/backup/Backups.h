#pragma once

#include "store/core/Problem.h"

// The backups of the database, as files: the database as it was before a start-up
// compaction, moved into the folder Backups beside it; backups compressed with zstd
// and given back; the list the Backups dialog shows; and a checked copy of the open
// database written anywhere (a USB stick) while the program runs.
//
// None of these raises: each tells what it did or, in plain English naming the
// file, why it did nothing. Each leaves either its whole result or nothing: its
// work is done under a hidden name beside the result (".<name>.XXXXXX"), flushed
// to disk and checked before it takes the name. Long work stops soon after its
// stop token is triggered, leaving everything as it was.

#include "store/backup/BackupPolicy.h"
#include "store/core/JobControl.h"

#include <QDateTime>
#include <QString>
#include <QtGlobal>
#include <functional>
#include <stop_token>
#include <vector>

struct sqlite3;

namespace store {

// What a backup function did.
struct BackupOutcome {
    QString path;     // the file it wrote (or moved), when it succeeded; also when it has its
                      // name but the disk did not confirm it (error then says so)
    QString previous; // restoreBackup: where the database it replaced was kept
    QString note;     // something worth telling even on success (a copy made across disks)
    Problem error;    // why nothing was done; none on success
    bool cancelled = false;
    // restoreBackup: the restored database has its name, but the disk did not confirm
    // it (error says why): the program goes on with it, and never calls it done.
    bool inPlace = false;
    bool ok() const { return error.isNone() && !cancelled; }
};

// Whether an existing file at the target may be replaced.
enum class Overwrite { Refuse, Replace };

// The folder Backups beside a database file.
QString backupsFolderBeside(const QString& databasePath);

// Moves the database file (as it was before the compaction) into backupsFolder,
// which is made when missing (or narrowed) to store::privateFolderMode, under the name
// of now and kind: "Datos-2026-12-14-0812.dat", or "...-0812-2.dat" and on when that
// number is taken by a backup of any kind, compressed or not; an existing file is
// never replaced. The backup loses the permission bits store::privateFileMode does
// not give, and bears now as its time (stampTaken). The file is renamed,
// never copied, unless backupsFolder lies on another disk: then it is copied, flushed,
// and only then removed, and the note says so.
BackupOutcome keepAsBackup(const QString& originalPath, const QString& backupsFolder, const QDateTime& now,
                           BackupKind kind = BackupKind::Start);

// Keeps a checked copy of the database in use (saveVerifiedCopy from its path, so
// the program may go on holding it open) in backupsFolder under the name of now
// and kind, as keepAsBackup names it; for the end of a day's work, when the
// database cannot be moved.
BackupOutcome keepCopyAsBackup(const QString& databasePath, const QString& backupsFolder, const QDateTime& now,
                               BackupKind kind, const JobControl& job = {});

// Gives a backup just kept the time it was taken, to the second, as its
// modification time: its name holds only the minute, and a file moved into the
// folder keeps the time of the database's last change. compressBackup carries it
// into its record, since the compressed file is written later. False when the
// time could not be set (the backup is then listed to the minute).
bool stampTaken(const QString& backupPath, const QDateTime& taken);

// Compresses a backup "X.dat" into "X.dat.zst" (zstd level 3, with its checksum),
// reads the result back in full to check that it gives the same bytes, and only then
// removes "X.dat". The compressed file ends with a small zstd skippable frame that
// records the number of histories, the size and hash of the database and the time
// the backup was taken (its stamp, when it is one of the minute in its name), so
// that the list needs to read only its last bytes; the zstd command reads it as usual.
BackupOutcome compressBackup(const QString& datPath, const JobControl& job = {});

// Writes the database a backup holds (".dat" copied, ".dat.zst" uncompressed) as the
// file target, after checking it is whole: the same size and hash as when it was
// compressed, and SQLite's quick check passes. A compressed backup is refused when
// the size it records does not fit on target's disk, and stops as soon as it gives
// more than that size. The file is private (store::privateFileMode of the backup's).
BackupOutcome extractBackup(const QString& backupPath, const QString& target, Overwrite overwrite,
                            const JobControl& job = {});

// Puts a backup in the place of the database: the backup is extracted beside the
// database first, with the database's permission bits made private (never the
// backup's own, never wider than the database's: store::privateFileMode), and
// refused unless restorableProblem passes it; then the database is kept as a backup itself
// (named by now as keepAsBackup names one), while it keeps its own name: a second
// name, or where the disk has no hard links or the folder lies on another one, a
// flushed copy. The extracted copy then takes the database's name in one step, so
// that no moment leaves the folder without the database. Refused while the database
// has a journal beside it (a change under way): every connection to it should be
// closed first. On any failure the database is left where it was.
BackupOutcome restoreBackup(const QString& backupPath, const QString& databasePath, const QString& backupsFolder,
                            const QDateTime& now, const JobControl& job = {});

// None when the start-up would open the database file at path: the checks it makes
// of Datos.dat (store::inspectDatabase, then store::checkDatabase) pass. Otherwise
// the start-up's reason, naming path. Run on a database about to take the place of
// Datos.dat (a backup extracted, a copy brought from elsewhere) before anything is
// moved: like the start-up, it may write the file (a journal rolled back, a damaged
// index of short fields dropped), so never on a file that is to stay as it is.
Problem restorableProblem(const QString& path);

// None when the backup can be restored: a compressed one gives back all its bytes,
// with the size and hash recorded when it was made (and it held a readable database
// then); a ".dat" passes SQLite's quick check. Otherwise the reason, in plain
// English. Reads the whole backup.
Problem verifyBackup(const QString& backupPath, const JobControl& job = {});

// A backup as the Backups dialog lists it.
struct BackupInfo {
    QString path;
    QDateTime taken;       // local time: to the second when known, else the minute of its name
    bool secondsKnown = false; // taken is to the second: recorded when compressed, or stamped when kept
    int number = 1;        // its number among the backups of its minute (BackupName)
    BackupKind kind = BackupKind::Start;
    qint64 histories = -1; // -1 when it cannot be read
    qint64 bytes = 0;      // size of the file on disk
    bool compressed = false;
    bool readable = false;
    Problem problem; // why it cannot be read, when it cannot
    QString unfit;   // when readable: why the start-up would refuse the database it holds
};

// The backups in folder, newest first; files of other names are left out. Cheap:
// a compressed backup's record is read from its end (a cut-off file has none), a
// ".dat" is opened read-only and its histories counted; verifyBackup reads the
// whole file when that is wanted. A backup found both compressed and not is listed
// once, by its compressed file when that is whole.
std::vector<BackupInfo> listBackups(const QString& folder);

// Writes a copy of a database as target through SQLite's online backup (the program
// may keep using the database meanwhile), checks it (quick check, CONSULTA readable)
// and only then gives it the name target. The handle is used on the calling thread;
// the path opens a read-only connection of its own, for use on any thread.
BackupOutcome saveVerifiedCopy(sqlite3* database, const QString& target, Overwrite overwrite,
                               const JobControl& job = {});
BackupOutcome saveVerifiedCopy(const QString& databasePath, const QString& target, Overwrite overwrite,
                               const JobControl& job = {});

// The two halves of saveVerifiedCopy, for a job that makes a checked copy only to
// read it at once and throw it away (an encrypted copy seals it): the copy written
// into path, an existing work file the caller made and removes, left unflushed in
// the page cache; and its check (SQLite's quick check, CONSULTA readable), none
// when it passes, which may run on another thread while the copy is read. Their
// messages name target, the file the user asked for.
BackupOutcome writeCopyInto(const QString& databasePath, const QString& path, const QString& target,
                            const JobControl& job = {});
Problem copyCheckProblem(const QString& path, const QString& target);

} // namespace store
