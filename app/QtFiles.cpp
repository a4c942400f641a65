#include "app/QtFiles.h"

#include "app/Progress.h"

#include "store/Engine.h"
#include "store/PgDatabase.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace app {

namespace {

// A rename or removal is made durable by syncing the folder that holds the name.
void syncFolderOf(const QString& path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    const int fd = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

QString QtFiles::programFolder()
{
    return QCoreApplication::applicationDirPath();
}

bool QtFiles::setCurrentFolder(const QString& folder)
{
    return QDir::setCurrent(folder);
}

bool QtFiles::exists(const QString& path)
{
    return QFileInfo::exists(path);
}

bool QtFiles::rename(const QString& from, const QString& to)
{
    const QByteArray source = QFile::encodeName(from);
    const QByteArray target = QFile::encodeName(to);
    // The kernel refuses to replace an existing target, with no window between a
    // test and the rename.
    if (::renameat2(AT_FDCWD, source.constData(), AT_FDCWD, target.constData(), RENAME_NOREPLACE) == 0) {
        syncFolderOf(to);
        return true;
    }
    if (errno != EINVAL && errno != ENOSYS)
        return false;
    // File systems without RENAME_NOREPLACE: a hard link fails on an existing target.
    if (::link(source.constData(), target.constData()) == 0) {
        ::unlink(source.constData());
        syncFolderOf(to);
        return true;
    }
    if (errno != EPERM && errno != ENOTSUP && errno != EOPNOTSUPP)
        return false;
    // Nor hard links (FAT drives): test, then rename. The folder's single-instance
    // lock keeps other Tavolmeras out of the gap.
    struct stat existing {};
    if (::lstat(target.constData(), &existing) == 0 || errno != ENOENT)
        return false;
    if (::rename(source.constData(), target.constData()) != 0)
        return false;
    syncFolderOf(to);
    return true;
}

bool QtFiles::remove(const QString& path)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0)
        return false;
    syncFolderOf(path);
    return true;
}

QStringList QtFiles::fileNames(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

void QtFiles::compactDatabase(const QString& source, const QString& destination)
{
    // A large file takes longer than the splash's three seconds: the splash stays
    // painted and says what is taking the time.
    runInBackground([&] { store::CompactDatabase(source, destination); });
}

QString QtFiles::checkDatabase(const QString& path)
{
    return store::checkDatabase(path);
}

QString QtFiles::checkServer(const QString& path, bool* linkUnverified)
{
    return store::checkServer(path, linkUnverified);
}

} // namespace app
