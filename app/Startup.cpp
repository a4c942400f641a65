#include "app/Startup.h"

#include "app/BackupsDialog.h"
#include "app/Commands.h"
#include "app/Exit.h"
#include "app/ExitBackup.h"
#include "app/RestoreNote.h"
#include "app/SplashWindow.h"
#include "app/Forms.h"
#include "app/Services.h"
#include "store/backup/BackupKeeper.h"
#include "store/backup/BackupPolicy.h"
#include "store/backup/Backups.h"
#include "store/sqlite/Compaction.h"
#include "store/files/FileModes.h"
#include "store/core/StoreError.h"
#include "store/files/DocumentFiles.h"
#include "store/files/DurableFile.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QRegularExpression>
#include <QString>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <functional>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace app {

namespace {

const QString kDatabase = QStringLiteral("Datos.dat");
const QString kServer = QStringLiteral("Datos.server");
const QString kCompacting = QStringLiteral("D.dat");
const QString kLockFile = QStringLiteral("Tavolmera.lock");
const QString kBackups = QStringLiteral("Backups");

int& lockDescriptor()
{
    static int fd = -1;
    return fd;
}

enum class Lock { Taken, HeldElsewhere, Unavailable };

// flock() on a file of the program's folder: the kernel drops it when the process
// ends, however it ends, so a crash never leaves the folder locked.
Lock takeInstanceLock(const QString& folder)
{
    const QByteArray path = QFile::encodeName(QDir(folder).filePath(kLockFile));
    // Close-on-exec: a program started from Tavolmera (the help viewer) must not
    // inherit the lock and keep it after Tavolmera has ended.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0)
        return Lock::Unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
        const bool busy = errno == EWOULDBLOCK;
        ::close(fd);
        return busy ? Lock::HeldElsewhere : Lock::Unavailable;
    }
    releaseInstanceLock();
    lockDescriptor() = fd;
    return Lock::Taken;
}

QString fullPath(const QString& name)
{
    return QDir::toNativeSeparators(QDir::current().absoluteFilePath(name));
}

QString folderShown()
{
    return QDir::toNativeSeparators(QDir::currentPath());
}

void toldNotFound()
{
    MsgBox(QStringLiteral("The database file \"Datos.dat\" was not found in the folder:\r\n") + folderShown(),
           kStyleCritical);
}

// Renames from to "<stem>-<date>-<time>.dat", with a counter when that is taken;
// returns the new name, or the empty text when the rename failed.
QString setAside(Files& files, const QString& from, const QString& stem)
{
    const QString stamp = QDateTime::currentDateTime().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    for (int attempt = 1; attempt < 1000; ++attempt) {
        const QString name = attempt == 1 ? QStringLiteral("%1-%2.dat").arg(stem, stamp)
                                          : QStringLiteral("%1-%2-%3.dat").arg(stem, stamp).arg(attempt);
        if (files.rename(from, name))
            return name;
        if (!files.exists(name))
            return QString();
    }
    return QString();
}

// Ends a start-up that cannot go on: the hand-over to the history form never comes.
void abandonStart(int exitCode)
{
    if (auto* splash = qobject_cast<SplashWindow*>(Forms::loaded(FormId::Splash)))
        splash->timer()->stop();
    Forms::unloadAll();
    endProgram(exitCode);
}

// An earlier compaction was interrupted (the program was killed, the machine went
// down): the database is under "D.dat", or both files are there. Keeps every copy
// and leaves a sound "Datos.dat" where there is one. False when the start cannot go on.
// putBack tells that the database was given back its name, which is told later.
bool recoverInterruptedCompaction(Files& files, bool& putBack)
{
    if (!files.exists(kDatabase)) {
        errno = 0;
        putBack = files.rename(kCompacting, kDatabase);
        if (putBack)
            return true;
        const int err = errno; // the system's reason, when it gave one
        MsgBox(QStringLiteral("The database was left under a temporary name by an interrupted compaction and could "
                              "not be given back its name \"Datos.dat\" in the folder %1%2.\r\nMake sure the folder "
                              "can be written and start Tavolmera again.")
                   .arg(folderShown(), err ? QStringLiteral(" (") + store::whole::systemError(err) + QLatin1Char(')')
                                           : QString()),
               kStyleCritical);
        return false;
    }

    const bool databaseSound = !files.checkDatabase(kDatabase);
    if (!databaseSound && !files.checkDatabase(kCompacting)) {
        // The copy under "D.dat" is the good one: it takes the database's name and
        // the damaged file is kept beside it.
        const QString kept = setAside(files, kDatabase, QStringLiteral("Datos"));
        if (!kept.isEmpty() && files.rename(kCompacting, kDatabase)) {
            MsgBox(QStringLiteral("The database \"Datos.dat\" was damaged; the copy left by an interrupted "
                                  "compaction takes its place. The damaged file was kept as:\r\n")
                       + fullPath(kept));
            return true;
        }
        if (!kept.isEmpty() && !files.exists(kDatabase))
            files.rename(kept, kDatabase);
        MsgBox(QStringLiteral("The database \"Datos.dat\" is damaged and the copy left by an interrupted "
                              "compaction could not take its place. Both are left untouched in the folder %1.\r\n"
                              "Make sure the folder can be written and start Tavolmera again.")
                   .arg(folderShown()),
               kStyleCritical);
        return false;
    }

    const QString kept = setAside(files, kCompacting, QStringLiteral("D"));
    if (kept.isEmpty()) {
        MsgBox(QStringLiteral("An earlier compaction of the database was interrupted and the copy it left in the "
                              "folder %1 could not be set aside; the database will not be compacted this time.")
                   .arg(folderShown()),
               kStyleCritical);
        return true;
    }
    MsgBox(QStringLiteral("An earlier compaction of the database was interrupted. The copy of the database it "
                          "left behind was kept as:\r\n")
           + fullPath(kept));
    return true;
}

// A job cut short (the program killed, the machine down) leaves its work files
// beside what it was writing: a compaction's half-written copy, the clear copy an
// encrypted copy was being sealed from, a backup being restored, opened, compressed
// or moved. The database itself is always whole under "Datos.dat" or "D.dat", so
// each is only waste, and some hold the histories in clear: they go before anything
// else is written. Only the names the program itself makes, never a user's file.
void removeHalfWrittenCopies(Files& files)
{
    const auto sweep = [&files](const QString& folder, const std::function<bool(const QString&)>& ours) {
        for (const QString& name : files.fileNames(folder.isEmpty() ? QStringLiteral(".") : folder))
            if (const QString final = store::whole::finalNameOfWorkFile(name); !final.isEmpty() && ours(final))
                files.remove(folder.isEmpty() ? name : folder + QLatin1Char('/') + name);
    };
    sweep(QString(), [note = QFileInfo(restoreNotePath()).fileName()](const QString& final) {
        return final == kDatabase || final == note;
    });
    // A linked database's work files lie beside the file the link points to.
    if (const QFileInfo link(kDatabase); link.isSymLink() && !link.canonicalFilePath().isEmpty()) {
        const QFileInfo target(link.canonicalFilePath());
        sweep(target.absolutePath(), [name = target.fileName()](const QString& final) { return final == name; });
    }
    sweep(kBackups, [](const QString& final) { return store::parseBackupName(final).has_value(); });
    // A document or a thumbnail being kept when the program was stopped: never listed
    // on a history (a document's row is written only once its bytes are whole).
    sweep(store::whole::DocumentFiles::folderFor(kDatabase), &store::whole::DocumentFiles::isWorkName);
}

// The engine's reason in the user's terms: no internal file name, at most a short line.
QString plainReason(const QString& reason)
{
    const QString lower = reason.toLower();
    if (lower.contains(QLatin1String("full")) || lower.contains(QLatin1String("no space")))
        return QStringLiteral("there is not enough free space on the disk");
    if (lower.contains(QLatin1String("a write error on the disk")))
        return QStringLiteral("the copy could not be written to the disk (a write error on the disk: it may be full "
                              "or failing)");
    if (lower.contains(QLatin1String("a read error on the disk")))
        return QStringLiteral("a read error on the disk");
    if (lower.contains(QLatin1String("read or write error")) || lower.contains(QLatin1String("i/o error")))
        return QStringLiteral("a read or write error on the disk");
    // SQLite's "unable to open database: <work file>" names a file the user never sees.
    if (lower.contains(QLatin1String("unable to open")))
        return QStringLiteral("a file could not be opened on the disk");
    if (lower.contains(QLatin1String("too large")))
        return QStringLiteral("the copy could not be written to the disk (it may be full)");
    if (lower.contains(QLatin1String("readonly")) || lower.contains(QLatin1String("read-only"))
        || lower.contains(QLatin1String("permission")))
        return QStringLiteral("the folder cannot be written");
    // The cause, after what was being done.
    QString line = reason.section(QLatin1Char('\n'), 0, 0).trimmed().section(QStringLiteral(": "), -1);
    if (line.endsWith(QLatin1Char('.')))
        line.chop(1);
    line.replace(fullPath(kCompacting), kDatabase);
    line.replace(QStringLiteral("\"D.dat\""), QStringLiteral("\"Datos.dat\""));
    if (line.size() > 160)
        line = line.left(157) + QStringLiteral("...");
    return line;
}

// The compaction only reads the database, so the file an interrupted one left under
// the other name is whole: the user, who saw that start cut short, hears so.
void toldPutBack()
{
    MsgBox(QStringLiteral("The last start of Tavolmera was interrupted while it compacted the database. The "
                          "database has been put back in its place as it was before, under its name \"Datos.dat\" "
                          "in the folder:\r\n%1\r\nNothing was lost.")
               .arg(folderShown()));
}

void toldNotCompacted(const QString& reason)
{
    MsgBox(QStringLiteral("The database could not be compacted:\r\n") + plainReason(reason)
               + QStringLiteral(".\r\nNothing was changed: Tavolmera goes on with \"Datos.dat\" as it was."),
           kStyleCritical);
}

// The database cannot be used at all: told once, and the start ends.
void toldUnusable(const store::DatabaseState& state, const QString& shownFile)
{
    QString text;
    switch (state.problem.kind()) {
    case store::Problem::Kind::Locked:
        text = QStringLiteral("The database \"Datos.dat\" is in use by another program, which keeps it locked:\r\n%1"
                              "\r\nClose the other program that has it open (or wait until it has finished) and "
                              "start Tavolmera again.")
                   .arg(shownFile);
        break;
    case store::Problem::Kind::NotAFile:
        text = QStringLiteral("\"Datos.dat\" in the folder %1 is not a database file: %2.\r\nPut the database file "
                              "\"Datos.dat\" in its place and start Tavolmera again.")
                   .arg(folderShown(), state.problem.message());
        break;
    default: // damaged, not Tavolmera's, unreadable
        text = QStringLiteral("The database \"Datos.dat\" cannot be opened: %1.\r\n"
                              "It was left untouched as:\r\n%2\r\n"
                              "Restore \"Datos.dat\" from a backup copy, or have it repaired, and start Tavolmera "
                              "again.")
                   .arg(state.problem.message(), shownFile);
        break;
    }
    MsgBox(text, kStyleCritical);
}

// The integrity check's verdict, in a few short lines at most.
QString fewLines(const QString& detail)
{
    QStringList lines = detail.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
    const int total = int(lines.size());
    while (lines.size() > 3)
        lines.removeLast();
    for (QString& line : lines) {
        line.replace(fullPath(kCompacting), kDatabase);
        if (line.size() > 120)
            line = line.left(117) + QStringLiteral("...");
    }
    if (total > lines.size())
        lines << QStringLiteral("(and %1 more)").arg(total - lines.size());
    return lines.join(QStringLiteral("\r\n"));
}

// The original the compaction read goes into the folder Backups under the time of
// now: a rename, which costs the start nothing. A name that is taken gets the next
// number; nothing there is ever replaced. Where it cannot be moved (the folder
// cannot be made, or lies on another disk) it is removed as it always was: the
// compacted copy is complete and checked, and a start does not stop for a backup.
void keepOriginal(Files& files)
{
    const QDateTime now = services().clock().now();
    // The backup and its folder are no more open than the new database.
    const std::optional<mode_t> databaseMode = store::fileModeOf(kDatabase);
    if (!store::makePrivateFolder(kBackups, databaseMode)) {
        for (int number = 1; number < 100; ++number) {
            const QStringList taken = store::backupNamesOf(now, number);
            if (std::any_of(taken.begin(), taken.end(),
                            [&](const QString& other) { return files.exists(kBackups + QLatin1Char('/') + other); }))
                continue;
            const QString name = kBackups + QLatin1Char('/') + store::backupFileName(now, number);
            if (files.rename(kCompacting, name)) {
                store::narrowToPrivate(name, databaseMode);
                store::stampTaken(name, now);
                return;
            }
            if (!files.exists(name))
                break;
        }
    }
    // An old copy that cannot be deleted now is set aside at the next start.
    files.remove(kCompacting);
}

// Compacts "Datos.dat" under the name "D.dat" once no copy of an earlier start is
// in the way; tells and ends the start when the file cannot be used.
void compact(Files& files)
{
    const QFileInfo link(kDatabase);
    if (!files.exists(kDatabase)) {
        if (link.isSymLink())
            MsgBox(QStringLiteral("\"Datos.dat\" in the folder %1 is a link to a file that does not exist:\r\n%2\r\n"
                                  "Put the database back where the link points, or replace the link by the "
                                  "database file, and start Tavolmera again.")
                       .arg(folderShown(), QDir::toNativeSeparators(link.symLinkTarget())),
                   kStyleCritical);
        else
            toldNotFound();
        abandonStart(1);
        return;
    }

    // A link is followed: the file it points to is the database, compacted in its own folder.
    const QString target = link.isSymLink() ? link.canonicalFilePath() : kDatabase;
    const QString targetShown = QDir::toNativeSeparators(QFileInfo(target).absoluteFilePath());
    const store::DatabaseState state = store::inspectDatabase(target);
    if (state.problem.kind() == store::Problem::Kind::Missing) {
        toldNotFound();
        abandonStart(1);
        return;
    }
    if (state.problem) {
        toldUnusable(state, targetShown);
        abandonStart(1);
        return;
    }

    // Opening the file for the check also rolls back a journal left by a crash,
    // which a rename would separate from its database.
    const store::Problem checked = files.checkDatabase(kDatabase);
    const QString problem = checked.message();
    if (!problem.isEmpty()) {
        store::DatabaseState damaged;
        // A check the disk cut short is no verdict on the file: the user hears of the
        // disk, not of damage to repair.
        damaged.problem = checked.kind() == store::Problem::Kind::Unreadable
            ? store::Problem(QStringLiteral("it could not be read to the end (%1)").arg(plainReason(problem)),
                             store::Problem::Kind::Unreadable)
            : store::Problem(QStringLiteral("it is damaged\r\n") + fewLines(problem), store::Problem::Kind::Damaged);
        toldUnusable(damaged, targetShown);
        abandonStart(1);
        return;
    }

    if (!state.writable) {
        // Left byte for byte as it is, and never separated from its log.
        MsgBox(QStringLiteral("The database \"Datos.dat\" can be read but not changed: %1.\r\n%2\r\n"
                              "Tavolmera opens it read-only: changes to the Histories cannot be saved. To work on "
                              "it, give yourself permission to write the file and its folder, and start Tavolmera "
                              "again.")
                   .arg(state.readOnlyReason, targetShown),
               kStyleCritical);
        return;
    }

    if (link.isSymLink()) {
        try {
            store::compactInPlace(target);
        } catch (const store::StoreError& error) {
            toldNotCompacted(error.message());
        }
        return;
    }

    errno = 0;
    if (!files.rename(kDatabase, kCompacting)) {
        // The system's reason, when it gave one: a full or failing disk is named.
        const int err = errno;
        toldNotCompacted(QStringLiteral("\"Datos.dat\" could not be renamed in the folder ") + folderShown()
                         + (err ? QStringLiteral(": ") + store::whole::systemError(err) : QString()));
        return;
    }
    try {
        files.compactDatabase(kCompacting, kDatabase);
    } catch (const store::StoreError& error) {
        if (files.exists(kDatabase) || !files.rename(kCompacting, kDatabase)) {
            MsgBox(QStringLiteral("The database \"Datos.dat\" could not be compacted: ") + plainReason(error.message())
                       + QStringLiteral(".\r\nIts histories are safe, but it could not be given back its name "
                                        "for now. Start Tavolmera again: it puts the database back in order "
                                        "first."),
                   kStyleCritical);
            abandonStart(1);
            return;
        }
        toldNotCompacted(error.message());
        return;
    }
    keepOriginal(files);
}

QPointer<store::BackupKeeper>& keeper()
{
    static QPointer<store::BackupKeeper> k;
    return k;
}

} // namespace

void releaseInstanceLock()
{
    int& fd = lockDescriptor();
    if (fd >= 0) {
        ::close(fd);
        fd = -1;
    }
}

void registerShellForms()
{
    Forms::registerForm(FormId::Splash, [] { return new SplashWindow; });
    commands().backups = showBackups;
}

void startProgram()
{
    if (auto* splash = Forms::get<SplashWindow>(FormId::Splash))
        splash->load();
}

void compactDatabase()
{
    Files& files = services().files();

    // A second Tavolmera on the same folder would rename the database from under
    // the first one.
    if (takeInstanceLock(files.programFolder()) == Lock::HeldElsewhere) {
        MsgBox(QStringLiteral("Tavolmera is already running."));
        abandonStart(0);
        return;
    }
    // Said first, before anything of this start: the user has just seen the program
    // go and come back.
    tellRestoreNote();

    // A store that keeps its own storage (the practice's server) has nothing to
    // compact and no file to back up here. One the program cannot work on is told
    // once and the start ends, touching nothing.
    if (const QString location = storeLocation(); !store::abilitiesOf(location).compacts) {
        bool linkUnverified = false;
        if (const store::Problem problem = files.checkStore(location, &linkUnverified)) {
            MsgBox(problem.message(), kStyleCritical);
            abandonStart(1);
        } else if (linkUnverified) {
            MsgBox(QStringLiteral("The link to the server named in \"Datos.server\" does not check the server's "
                                  "certificate: another machine could pose as the server. Ask whoever runs the "
                                  "server for its certificate, and remove the sslmode setting from "
                                  "\"Datos.server\"."));
        }
        return;
    }

    beginDayOfWork();
    removeHalfWrittenCopies(files);
    bool putBack = false;
    if (files.exists(kCompacting) && !recoverInterruptedCompaction(files, putBack)) {
        abandonStart(1);
        return;
    }
    if (files.exists(kCompacting))
        return; // an unmovable copy is in the way: no compaction this time
    compact(files);
    // Told once the file has been compacted again (which on a large file takes a
    // while), and only to a start that goes on: a file that cannot be used has its
    // own message.
    if (putBack && !programEnding())
        toldPutBack();
}

void fatalError(const QString& message)
{
    if (programEnding())
        return;
    MsgBox(message, kStyleCritical);
    abandonStart(1);
}

QString storeLocation()
{
    return services().files().exists(kServer) ? kServer : kDatabase;
}

store::StoreAbilities storeAbilities()
{
    return store::abilitiesOf(storeLocation());
}

QString databasePath()
{
    const QFileInfo link(QDir::current().absoluteFilePath(kDatabase));
    return link.isSymLink() ? link.canonicalFilePath() : link.absoluteFilePath();
}

QString backupsFolder()
{
    return QDir::current().absoluteFilePath(kBackups);
}

void keepBackupsInBackground(QObject* owner)
{
    if (keeper() || !owner || !storeAbilities().keepsBackups || !QFileInfo(backupsFolder()).isDir())
        return;
    auto* k = new store::BackupKeeper(backupsFolder(), databasePath(), owner);
    // Read here, on this thread: the clock is one of the services, which a test may
    // replace while the keeper works.
    const QDateTime now = services().clock().now();
    k->setClock([now] { return now; });
    // Queued to this thread: the keeper tells from its own.
    const auto tell = [](const QString& message) {
        if (!programEnding())
            MsgBox(message);
    };
    QObject::connect(k, &store::BackupKeeper::lowDiskSpace, k, tell);
    QObject::connect(k, &store::BackupKeeper::clockBehindBackups, k, tell);
    keeper() = k;
    k->start();
}

store::BackupKeeper* backupKeeper()
{
    return keeper();
}

void stopKeepingBackups()
{
    if (store::BackupKeeper* k = keeper()) {
        k->stop();
        k->wait();
    }
}

} // namespace app
