/*
 * Builds a file under a hidden name in its final folder and renames it into place once its bytes
 * are flushed. DurableFile::create opens the hidden file, write() or a writer using path() fills
 * it, and putInPlace flushes, renames and then flushes the folder. Until the rename succeeds the
 * object still holds the hidden path, and discard removes what is there. Writing, flushing,
 * renaming and unlinking go through the shared table in fileSystemCalls(), while open, read, lstat
 * and close are called directly. Failures travel as errno values, so several steps copy errno
 * before another call can change it.
 */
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

QString systemError(int err)
{
    const QString system = QString::fromLocal8Bit(std::strerror(err));
    // The two a practice's disk gives most, named plainly before the system's words.
    if (err == ENOSPC || err == EDQUOT)
        return QStringLiteral("the disk is full (%1)").arg(system);
    if (err == EIO)
        return QStringLiteral("a read or write error on the disk (%1)").arg(system);
    return system;
}

QString shown(const QString& path) { return QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()); }

// A bare name such as "a.csv" gives the current directory, so syncFolder gets a folder it can
// open.
QString folderOf(const QString& path) { return QFileInfo(path).absolutePath(); }

bool exists(const QString& path)
{
    struct stat st {};
    return ::lstat(native(path).constData(), &st) == 0;
}

void Fd::reset(int fd)
{
    // Takes ownership of fd. The old descriptor is closed first, so passing the one already held
    // would leave a closed number in fd_.
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = fd;
}

int openForReading(const QString& path) { return ::open(native(path).constData(), O_RDONLY | O_CLOEXEC); }


ssize_t readSome(int fd, char* buffer, std::size_t size)
{
    ssize_t n;
    // Only an interrupted read is repeated. A short read is returned as it is, and 0 means the end
    // of the file.
    do
        n = ::read(fd, buffer, size);
    while (n < 0 && errno == EINTR);
    return n;
}

bool writeAll(int fd, const char* data, std::size_t size)
{
    while (size > 0) {
        const ssize_t n = fileSystemCalls().write(fd, data, size);
        if (n < 0 && errno == EINTR)
            continue;
        // A write that takes 0 bytes counts as a failure; going on would loop without progress.
        if (n <= 0)
            return false;
        data += n;
        size -= std::size_t(n);
    }
    return true;
}

namespace {

// What a file system says when it does not know a call or a flag (as opposed to
// refusing this one).
bool unsupported(int err) { return err == EINVAL || err == ENOSYS || err == EOPNOTSUPP || err == ENOTSUP; }

} // namespace

bool syncFolder(const QString& folder)
{
    int err = 0;
    {
        // The inner block closes the descriptor before errno is put back below.
        const Fd fd(::open(native(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
        if (fd.get() < 0 || fileSystemCalls().fsyncFolder(fd.get()) != 0)
            err = errno;
    }
    if (err == 0 || unsupported(err))
        return true;
    errno = err; // the close must not hide why
    return false;
}

const FileSystemCalls& realFileSystemCalls()
{
    // Filled by position, so the order must follow the struct's members. Several entries share a
    // signature, and the compiler would accept two of them swapped.
    static const FileSystemCalls real{
        [](const char* from, const char* to) {
            return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
        },
        [](const char* from, const char* to) { return ::link(from, to); },
        [](const char* from, const char* to) { return ::rename(from, to); },
        [](char* pattern, int flags) { return ::mkostemp(pattern, flags); },
        [](int fd, const void* data, std::size_t size) { return ::write(fd, data, size); },
        [](int fd) { return ::fsync(fd); },
        [](int fd) { return ::fsync(fd); },
        [](const char* path) { return ::unlink(path); },
    };
    return real;
}

FileSystemCalls& fileSystemCalls()
{
    // A changeable copy: setting an entry here leaves the real table intact to restore from.
    static FileSystemCalls calls = realFileSystemCalls();
    return calls;
}

int renameWithoutReplacing(const QString& from, const QString& to)
{
    const FileSystemCalls& call = fileSystemCalls();
    const QByteArray f = native(from), t = native(to);
    if (call.renameNoReplace(f.constData(), t.constData()) == 0)
        return 0;
    int err = errno;
    if (!unsupported(err))
        return err;
    // For a moment both names lead to the same file, so the contents are never without a name.
    if (call.link(f.constData(), t.constData()) == 0) {
        call.unlink(f.constData());
        return 0;
    }
    err = errno;
    // EPERM: Linux's word for a file system without hard links (FAT, exFAT).
    if (err != EPERM && !unsupported(err))
        return err;
    if (exists(to))
        return EEXIST;
    return call.rename(f.constData(), t.constData()) == 0 ? 0 : errno;
}

int renameInto(const QString& from, const QString& to, bool replace)
{
    if (!replace)
        return renameWithoutReplacing(from, to);
    return fileSystemCalls().rename(native(from).constData(), native(to).constData()) == 0 ? 0 : errno;
}

QString alreadyExists(const QString& path)
{
    return QStringLiteral("The file \"%1\" already exists; it is not overwritten.").arg(shown(path));
}

// Example: ".a.db.Xy12Z9-wal" loses "-wal", then the outer match gives "a.db". A nested
// "..a.db.AAAAAA.BBBBBB" gives ".a.db.AAAAAA" first and "a.db" from the inner match.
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

Problem DurableFile::create(const QString& finalPath)
{
    // One object holds one work file, so an earlier one goes first. If the call below fails, path_
    // is still empty and nothing is left to remove.
    discard();
    const QFileInfo info(finalPath);
    // For "/d/a.csv" this is "/d/.a.csv.XXXXXX". Staying in the same folder keeps the later rename
    // within one directory.
    QByteArray pattern = native(info.absolutePath() + QStringLiteral("/.") + info.fileName() + QStringLiteral(".XXXXXX"));
    const int fd = fileSystemCalls().mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        const QString why = QStringLiteral("The file \"%1\" cannot be written in the folder \"%2\": %3.")
                                .arg(shown(finalPath), shown(info.absolutePath()), systemError(err));
        errno = err; // for a caller that words it its own way
        return why;
    }
    fd_.reset(fd);
    // mkostemp has replaced the X's in pattern, so the real name can be read only now.
    path_ = QFile::decodeName(pattern);
    return QString();
}

bool DurableFile::write(const char* data, std::size_t size) { return writeAll(fd_.get(), data, size); }

int DurableFile::putInPlace(const QString& target, bool replace)
{
    // A writer that wrote by name has closed its own descriptor: the file is opened
    // again to flush what it wrote.
    if (fd_.get() < 0)
        fd_.reset(::open(native(path_).constData(), O_RDONLY | O_CLOEXEC));
    // The contents must reach the disk before the rename, or a power cut could leave the final
    // name on missing data. EIO stands in for an errno of 0, which the caller would take for
    // success.
    if (fd_.get() < 0 || fileSystemCalls().fsync(fd_.get()) != 0)
        return errno ? errno : EIO;
    fd_.reset();
    // On failure path_ is kept, so discard can still remove the work file.
    if (const int err = renameInto(path_, target, replace); err != 0)
        return err;
    // Forgets the hidden name before the folder's flush, so a failure there leaves discard nothing
    // to remove.
    release();
    if (!syncFolder(folderOf(target)))
        return errno ? errno : EIO;
    return 0;
}

void DurableFile::discard()
{
    fd_.reset();
    // Makes a second call harmless, and keeps the loop below from unlinking a bare "-journal" in
    // the current directory.
    if (path_.isEmpty())
        return;
    const QByteArray p = native(path_);
    // Results are ignored, since a companion file that was never made is no failure.
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        fileSystemCalls().unlink((p + suffix).constData());
    path_.clear();
}

} // namespace store::whole
