#include "store/backup/BackupPolicy.h"

#include <QRegularExpression>
#include <algorithm>
#include <map>
#include <set>
#include <utility>

namespace store {

namespace {

constexpr qint64 kMinutesPerDay = 24 * 60;

// Minutes on a calendar that knows no time zones: the names carry the wall clock,
// and comparing wall clocks keeps a backup's age the same across a change of
// daylight-saving time.
qint64 wallMinutes(QDate date, QTime time)
{
    return date.toJulianDay() * kMinutesPerDay + time.hour() * 60 + time.minute();
}

struct Backup {
    QDate day;
    QStringList names; // ".dat", ".dat.zst" or both
};

} // namespace

QString backupFileName(const QDateTime& taken, int number, BackupKind kind)
{
    const QString stamp = taken.toString(QStringLiteral("yyyy-MM-dd-HHmm"));
    const QString numbered = number <= 1 ? stamp : QStringLiteral("%1-%2").arg(stamp).arg(number);
    switch (kind) {
    case BackupKind::BeforeRestore:
        return QStringLiteral("Datos-%1-before-restore.dat").arg(numbered);
    case BackupKind::Exit:
        return QStringLiteral("Datos-%1-at-exit.dat").arg(numbered);
    case BackupKind::Start:
        break;
    }
    return QStringLiteral("Datos-%1.dat").arg(numbered);
}

QStringList backupNamesOf(const QDateTime& taken, int number)
{
    QStringList names;
    for (const BackupKind kind : {BackupKind::Start, BackupKind::BeforeRestore, BackupKind::Exit}) {
        const QString name = backupFileName(taken, number, kind);
        names << name << name + QStringLiteral(".zst");
    }
    return names;
}

std::optional<BackupName> parseBackupName(const QString& fileName)
{
    static const QRegularExpression pattern(QStringLiteral(
        "^Datos-([0-9]{4})-([0-9]{2})-([0-9]{2})-([0-9]{2})([0-9]{2})(?:-([1-9][0-9]{0,5}))?(-before-restore|-at-exit)?"
        "\\.dat(\\.zst)?$"));
    const QRegularExpressionMatch m = pattern.match(fileName);
    if (!m.hasMatch())
        return std::nullopt;
    const QDate date(m.captured(1).toInt(), m.captured(2).toInt(), m.captured(3).toInt());
    const QTime time(m.captured(4).toInt(), m.captured(5).toInt());
    if (!date.isValid() || !time.isValid())
        return std::nullopt;
    BackupName name;
    name.taken = QDateTime(date, time);
    name.number = m.hasCaptured(6) ? m.captured(6).toInt() : 1;
    if (name.number < 2 && m.hasCaptured(6))
        return std::nullopt; // "-1" is never written: the first backup of a minute has no number
    if (m.captured(7) == QLatin1String("-before-restore"))
        name.kind = BackupKind::BeforeRestore;
    else if (m.captured(7) == QLatin1String("-at-exit"))
        name.kind = BackupKind::Exit;
    name.compressed = m.hasCaptured(8);
    return name;
}

bool clockBehindBackups(const QStringList& fileNames, const QDateTime& now)
{
    const qint64 nowMinutes = wallMinutes(now.date(), now.time());
    for (const QString& fileName : fileNames)
        if (const std::optional<BackupName> name = parseBackupName(fileName))
            if (wallMinutes(name->taken.date(), name->taken.time()) > nowMinutes)
                return true;
    return false;
}

QStringList backupsToPrune(const QStringList& fileNames, const QDateTime& now, PruneMode mode, int keepNewest)
{
    if (clockBehindBackups(fileNames, now))
        return {};

    // Ordered by when taken, then by number: the second backup of a minute is the newer.
    std::map<std::pair<qint64, int>, Backup> backups;
    for (const QString& fileName : fileNames) {
        const std::optional<BackupName> name = parseBackupName(fileName);
        if (!name)
            continue;
        Backup& b = backups[{wallMinutes(name->taken.date(), name->taken.time()), name->number}];
        b.day = name->taken.date();
        b.names << fileName;
    }

    const qint64 nowMinutes = wallMinutes(now.date(), now.time());
    const qint64 allFrom = nowMinutes - 2 * kMinutesPerDay;
    const qint64 dailyFrom = nowMinutes - 14 * kMinutesPerDay;
    const qint64 weeklyFrom = nowMinutes - 8 * 7 * kMinutesPerDay;
    const qint64 monthlyFrom = wallMinutes(now.date().addMonths(-12), now.time());

    // Newest first: the first backup met in a day, week or month is that one's newest,
    // so the one kept for a day is also the one the week and the month later keep,
    // and thinning never leaves a period without the backup it had.
    std::set<qint64> days;
    std::set<int> weeks;
    std::set<int> months;
    QStringList doomed;
    int rank = 0;
    for (auto it = backups.rbegin(); it != backups.rend(); ++it, ++rank) {
        const qint64 minutes = it->first.first;
        const QDate day = it->second.day;
        int weekYear = 0;
        const int week = day.weekNumber(&weekYear);
        const bool newestOfDay = days.insert(day.toJulianDay()).second;
        const bool newestOfWeek = weeks.insert(weekYear * 100 + week).second;
        const bool newestOfMonth = months.insert(day.year() * 12 + day.month()).second;

        bool keep = rank < std::max(keepNewest, 1);
        if (mode == PruneMode::LowDisk)
            keep = keep || (minutes > dailyFrom && newestOfDay);
        else if (minutes > allFrom)
            keep = true;
        else if (minutes > dailyFrom)
            keep = keep || newestOfDay;
        else if (minutes > weeklyFrom)
            keep = keep || newestOfWeek;
        else if (minutes > monthlyFrom)
            keep = keep || newestOfMonth;
        if (!keep)
            doomed << it->second.names;
    }
    return doomed;
}

bool diskNearlyFull(qint64 freeBytes, qint64 databaseBytes)
{
    return freeBytes < 2 * databaseBytes;
}

} // namespace store
