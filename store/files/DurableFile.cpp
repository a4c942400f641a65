#include "store/files/DurableFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store::whole {

QByteArray native(const QString& path) { return QFile::encodeName(path); }

QString systemError(int err) { return QString::fromLocal8Bit(std::strerror(err)); }

QString shown(const QString& path) { return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()); }

QString folderOf(const QString& path) { return QFileInfo(path).absolutePath(); }

bool exists(const QString& path)
{
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0;
}

void Fd::reset(int fd)
{
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

int openForReading(const QString& path) { return ::open(native(path).constData(), O_RDONLY | O_CLOEXEC); }

bool syncFolder(const QString& folder)
{
    const Fd fd(::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return fd.get() >= 0 && ::fsync(fd.get()) == 0;
}

ssize_t readSome(int fd, char* buffer, std::size_t size)
{
    ssize_t n;
    do
        n = ::read(fd, buffer, size);
    while (n < 0 && errno == EINTR);
    return n;
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

int renameWithoutReplacing(const QString& from, const QString& to)
{
    const QByteArray f = native(from), t = native(to);
    if (::renameat2(AT_FDCWD, f.constData(), AT_FDCWD, t.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    const int err = errno;
    if (err != EINVAL && err != ENOSYS)
        return err;
    if (exists(to))
        return EEXIST;
    return ::rename(f.constData(), t.constData()) == 0 ? 0 : errno;
}

int renameInto(const QString& from, const QString& to, bool replace)
{
    if (!replace)
        return renameWithoutReplacing(from, to);
    return ::rename(native(from).constData(), native(to).constData()) == 0 ? 0 : errno;
}

QString alreadyExists(const QString& path)
{
    return QStringLiteral("The file \"%1\" already exists; it is not overwritten.").arg(shown(path));
}

QString finalNameOfWorkFile(const QString& name)
{
    static const QRegularExpression companion(QStringLiteral("(-journal|-wal|-shm)$"));
    static const QRegularExpression work(QStringLiteral("^\\.(.+)\\.(?:[A-Za-z0-9]{6}|compacted)$"));
    QString final = name;
    final.remove(companion);
    const QRegularExpressionMatch outer = work.match(final);
    if (!outer.hasMatch())
        return QString();
    final = outer.captured(1);
    // One level deeper at most: the program never makes a work file of a work file's.
    if (const QRegularExpressionMatch inner = work.match(final); inner.hasMatch())
        final = inner.captured(1);
    return final;
}

QString TempFile::create(const QString& finalPath)
{
    const QFileInfo info(finalPath);
    QByteArray pattern = native(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0)
        return QStringLiteral("The file \"%1\" cannot be written in the folder \"%2\": %3.")
            .arg(shown(finalPath), shown(info.absolutePath()), systemError(errno));
    fd_.reset(fd);
    path_ = QFile::decodeName(pattern);
    return QString();
}

void TempFile::discard()
{
    fd_.reset();
    if (path_.isEmpty())
        return;
    const QByteArray p = native(path_);
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        ::unlink((p + suffix).constData());
    path_.clear();
}

} // namespace store::whole
