#include "app/Startup.h"

#include "app/Exit.h"
#include "app/Form1.h"
#include "app/Forms.h"
#include "app/Services.h"
#include "store/StoreError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QTimer>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace app {

namespace {

const QString kDatabase = QStringLiteral("Datos.dat");
const QString kCompacting = QStringLiteral("D.dat");
const QString kLockFile = QStringLiteral("Tavolmera.lock");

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
    if (QWidget* form1 = Forms::loaded(QStringLiteral("Form1")))
        if (auto* timer = form1->findChild<QTimer*>(QStringLiteral("Timer1")))
            timer->stop();
    Forms::unloadAll();
    endProgram(exitCode);
}

QString cannotRename(const QString& from, const QString& to)
{
    return QStringLiteral("\"%1\" could not be renamed to \"%2\" in the folder %3.")
        .arg(from, to, QDir::toNativeSeparators(QDir::currentPath()));
}

// An earlier compaction was interrupted (the program was killed, the machine went
// down): the database is under "D.dat", or both files are there. Keeps every copy
// and leaves a sound "Datos.dat" where there is one. False when the start cannot go on.
bool recoverInterruptedCompaction(Files& files)
{
    if (!files.exists(kDatabase)) {
        if (files.rename(kCompacting, kDatabase))
            return true;
        MsgBox(QStringLiteral("The database was left as \"D.dat\" by an interrupted compaction and could not be "
                              "given back its name \"Datos.dat\":\r\n")
                   + cannotRename(kCompacting, kDatabase),
               kStyleCritical);
        return false;
    }

    const bool databaseSound = files.checkDatabase(kDatabase).isEmpty();
    if (!databaseSound && files.checkDatabase(kCompacting).isEmpty()) {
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
        MsgBox(QStringLiteral("The database \"Datos.dat\" is damaged and the copy left as \"D.dat\" by an "
                              "interrupted compaction could not take its place."),
               kStyleCritical);
        return true;
    }

    const QString kept = setAside(files, kCompacting, QStringLiteral("D"));
    if (kept.isEmpty()) {
        MsgBox(QStringLiteral("An earlier compaction of the database was interrupted and its copy \"D.dat\" "
                              "could not be renamed; the database will not be compacted this time."),
               kStyleCritical);
        return true;
    }
    MsgBox(QStringLiteral("An earlier compaction of the database was interrupted. The copy of the database it "
                          "left behind was kept as:\r\n")
           + fullPath(kept));
    return true;
}

// A compaction cut short leaves its half-written copy beside the database (the
// engine writes it as ".Datos.dat.XXXXXX" before it takes the name). The database
// itself is always whole under "Datos.dat" or "D.dat", so the copy is only waste.
void removeHalfWrittenCopies(Files& files)
{
    static const QRegularExpression copy(QStringLiteral("^\\.Datos\\.dat\\.[A-Za-z0-9]{6}(-journal|-wal|-shm)?$"));
    const QStringList names = QDir::current().entryList(QDir::Files | QDir::Hidden | QDir::System);
    for (const QString& name : names)
        if (copy.match(name).hasMatch())
            files.remove(name);
}

void toldNotCompacted(const QString& reason)
{
    MsgBox(QStringLiteral("The database could not be compacted:\r\n") + reason
               + QStringLiteral("\r\nTavolmera goes on with the database as it was."),
           kStyleCritical);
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
    Forms::registerForm(QStringLiteral("Form1"), [] { return new Form1; });
}

void startProgram()
{
    if (auto* form1 = Forms::get<Form1>(QStringLiteral("Form1")))
        form1->load();
}

void CompactarBaseDatos()
{
    Files& files = services().files();

    // A second Tavolmera on the same folder would rename the database from under
    // the first one.
    if (takeInstanceLock(files.programFolder()) == Lock::HeldElsewhere) {
        MsgBox(QStringLiteral("Tavolmera is already running."));
        abandonStart(0);
        return;
    }

    removeHalfWrittenCopies(files);
    if (files.exists(kCompacting) && !recoverInterruptedCompaction(files)) {
        abandonStart(1);
        return;
    }
    if (files.exists(kCompacting))
        return; // an unmovable copy is in the way: no compaction this time

    if (!files.exists(kDatabase)) {
        MsgBox(QStringLiteral("The database file \"Datos.dat\" was not found in the folder:\r\n")
                   + QDir::toNativeSeparators(QDir::currentPath()),
               kStyleCritical);
        abandonStart(1);
        return;
    }

    // Opening the file for the check also rolls back a journal left by a crash,
    // which a rename would separate from its database.
    const QString problem = files.checkDatabase(kDatabase);
    if (!problem.isEmpty()) {
        toldNotCompacted(problem);
        return;
    }

    if (!files.rename(kDatabase, kCompacting)) {
        toldNotCompacted(cannotRename(kDatabase, kCompacting));
        return;
    }
    try {
        files.compactDatabase(kCompacting, kDatabase);
    } catch (const store::StoreError& error) {
        if (files.exists(kDatabase) || !files.rename(kCompacting, kDatabase)) {
            MsgBox(QStringLiteral("The database could not be compacted:\r\n") + error.message()
                       + QStringLiteral("\r\nThe database is kept as ") + fullPath(kCompacting)
                       + QStringLiteral(" and could not be given back its name \"Datos.dat\"; Tavolmera will do "
                                        "so at its next start."),
                   kStyleCritical);
            abandonStart(1);
            return;
        }
        toldNotCompacted(error.message());
        return;
    }
    // The compacted copy is complete and checked; an old copy that cannot be
    // deleted now is set aside at the next start.
    files.remove(kCompacting);
}

void fatalError(const QString& message)
{
    if (programEnding())
        return;
    MsgBox(message, kStyleCritical);
    abandonStart(1);
}

} // namespace app
