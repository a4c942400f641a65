#pragma once

// Which backups of the database to keep: the names the backups are written under,
// read back, and the rule that thins them out as they age. Nothing here touches a
// file or reads a clock; the caller says what the folder holds and what time it is.

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QtGlobal>
#include <optional>

namespace store {

// Why a backup was kept, which its name tells: the database a start-up compacted,
// the one a restore replaced, or a copy of the one in use when the program ended.
enum class BackupKind { Start, BeforeRestore, Exit };

// What the name of a backup says about it.
struct BackupName {
    QDateTime taken;        // local date and time, to the minute
    int number = 1;         // 1 for the first backup of that minute, then 2, 3...
    bool compressed = false; // ".dat.zst" rather than ".dat"
    BackupKind kind = BackupKind::Start;
};

// The name a backup taken at that minute is written under:
// "Datos-2026-12-14-0812.dat", or "Datos-2026-12-14-0812-2.dat" for the second; the
// database a restore replaced ends "-before-restore.dat", a copy kept at the end of
// the program "-at-exit.dat" ("Datos-2026-12-14-0812-2-before-restore.dat"). The
// numbers of a minute are shared by every kind.
QString backupFileName(const QDateTime& taken, int number = 1, BackupKind kind = BackupKind::Start);

// Every name the backup of that minute and number may bear, of every kind,
// compressed or not: while one of them is in the folder, the number is taken.
QStringList backupNamesOf(const QDateTime& taken, int number);

// The name read back: "Datos-YYYY-MM-DD-HHMM[-N][-before-restore|-at-exit].dat" or
// the same with ".zst", with a real date and time and N from 2 on. Any other name (a
// file the user put in the folder, a half-written copy) gives nothing, and is never
// touched. The pruning rule below reads the time and the number only: a backup's
// kind never makes it last longer or go sooner.
std::optional<BackupName> parseBackupName(const QString& fileName);

// Normal: every backup of the last two days, then the newest of each day for 14
// days, of each week (Monday to Sunday) for 8 weeks, of each month for 12 months.
// LowDisk: only the newest of each day of the last 14 days.
// Either way the newest backup of all is kept, whatever its age.
enum class PruneMode { Normal, LowDisk };

// Whatever the clock says, the backups of this many starts stay: the newest by name.
// A clock set a year ahead (a bad BIOS), or one that was behind and is put right,
// would otherwise age every backup at once.
constexpr int kStartsAlwaysKept = 10;

// Of the file names in the backups folder, those to delete at now. A backup kept
// both as ".dat" and as ".dat.zst" (the compression was cut short) is one backup:
// both names go or both stay. Ages are counted on the wall clock of the names
// (local time, to the minute), so a change of daylight-saving time moves nothing;
// the keepNewest newest backups stay whatever their age; and nothing at all goes
// while now is earlier than the newest backup (clockBehindBackups): a clock that
// was put back cannot tell ages.
QStringList backupsToPrune(const QStringList& fileNames, const QDateTime& now, PruneMode mode,
                           int keepNewest = kStartsAlwaysKept);

// Whether now is earlier than the time in the name of the newest backup.
bool clockBehindBackups(const QStringList& fileNames, const QDateTime& now);

// Less free space than twice the database: the backups are thinned to the daily ones.
bool diskNearlyFull(qint64 freeBytes, qint64 databaseBytes);

} // namespace store
