#include "app/ExitBackup.h"

#include "app/BackupsDialog.h"
#include "app/Services.h"
#include "app/Startup.h"
#include "store/backup/BackupPolicy.h"
#include "store/backup/Backups.h"
#include "store/core/Database.h"

#include <QFile>
#include <QFileInfo>
#include <QString>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace app {

namespace {

std::optional<quint64>& writtenAtStart()
{
    static std::optional<quint64> written;
    return written;
}

// What the start-up judges when it opens the database read-only: the file and its
// folder can be written, asked of the permission bits too (as root access() grants
// everything).
bool writable(const QString& path)
{
    struct stat file {}, folder {};
    const QByteArray native = QFile::encodeName(path);
    const QByteArray parent = QFile::encodeName(QFileInfo(path).absolutePath());
    return ::stat(native.constData(), &file) == 0 && ::access(native.constData(), W_OK) == 0
        && (file.st_mode & 0222) != 0 && ::stat(parent.constData(), &folder) == 0
        && ::access(parent.constData(), W_OK) == 0 && (folder.st_mode & 0222) != 0;
}

} // namespace

void beginDayOfWork()
{
    writtenAtStart() = store::Database::historiesWritten();
}

void forgetDayOfWork()
{
    writtenAtStart().reset();
}

void keepBackupAtExit()
{
    const std::optional<quint64> atStart = writtenAtStart();
    writtenAtStart().reset(); // once, whatever comes of it
    if (!atStart || store::Database::historiesWritten() == *atStart || !storeAbilities().keepsBackups)
        return;
    const QString database = databasePath();
    if (!writable(database))
        return;
    // The keeper's compression would only slow the copy down; it goes on at the next start.
    stopKeepingBackups();
    const QString folder = backupsFolder();
    const QDateTime now = services().clock().now();
    const store::BackupOutcome outcome
        = runWithProgress(QStringLiteral("Keeping a backup of today's work..."), [&](const store::JobControl& job) {
              return store::keepCopyAsBackup(database, folder, now, store::BackupKind::Exit, job);
          });
    if (outcome.cancelled || outcome.ok())
        return;
    MsgBox(QStringLiteral("The backup of today's work could not be kept; the database itself is as it was, and "
                          "the next start keeps it as a backup.\r\n")
               + outcome.error.message(),
           kStyleCritical);
}

} // namespace app
