#pragma once

#include "store/core/Problem.h"

// The one way the program writes a file that holds histories (and any other it
// saves for the user): whole or not at all. DurableFile writes under a hidden name
// beside the final one (".<name>.XXXXXX", owner-only from the start), is flushed to
// the disk, takes its name in one step, never replacing what it must not, and the
// folder is flushed so that the name survives a power cut. The compaction, the
// backups, a restore, the checked and the sealed copies, the CSV and the PDF all
// come through here, so that a USB stick formatted FAT, an NFS share and a local
// disk each get the same care.

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <sys/types.h>

namespace store::whole {

QByteArray native(const QString& path);
QString systemError(int err);

// The absolute path as messages show it.
QString shown(const QString& path);
QString folderOf(const QString& path);
// Whether anything (even a dangling link) has that name.
bool exists(const QString& path);

int openForReading(const QString& path);
// Flushes the names in folder: false, with errno set, when the disk did not confirm
// them. A file system that knows no flush of a folder keeps its names by itself.
bool syncFolder(const QString& folder);
// read() and write() that go on after a signal; writeAll writes every byte or fails.
ssize_t readSome(int fd, char* buffer, std::size_t size);
bool writeAll(int fd, const char* data, std::size_t size);

// Renames without ever replacing: EEXIST when to is taken. In order of what the
// file system offers: renameat2 with RENAME_NOREPLACE (ext4, tmpfs, btrfs, xfs);
// where it is not known (NFS, FUSE, older kernels), a hard link, which fails on a
// taken name by itself, and the old name removed; where there are no hard links
// either (FAT, exFAT), a look for the name just before a plain rename: the one
// fallback with a moment in which another program could take the name.
int renameWithoutReplacing(const QString& from, const QString& to);
// 0, or the errno of the failed rename; replace: an existing file at to may go.
int renameInto(const QString& from, const QString& to, bool replace);

// The system calls the steps above make, so that a test can be a file system that
// lacks RENAME_NOREPLACE or hard links, is full, cannot be written or fails as a
// dying disk does. Each returns 0 (mkostemp: a descriptor; write: bytes written) or
// -1 with errno set, as the call it stands for. fsyncFolder flushes a folder's
// names; unlink removes what a job wrote or moved.
struct FileSystemCalls {
    int (*renameNoReplace)(const char* from, const char* to);
    int (*link)(const char* from, const char* to);
    int (*rename)(const char* from, const char* to);
    int (*mkostemp)(char* pattern, int flags);
    ssize_t (*write)(int fd, const void* data, std::size_t size);
    int (*fsync)(int fd);
    int (*fsyncFolder)(int fd);
    int (*unlink)(const char* path);
};
// The calls in use; the real ones unless a test has set others.
FileSystemCalls& fileSystemCalls();
const FileSystemCalls& realFileSystemCalls();

QString alreadyExists(const QString& path);

// The name of the file a work file of the program's was to become, when name is one:
// ".<final>.XXXXXX" (DurableFile, the engine's new files: mkstemp's six letters and
// digits), ".<final>.compacted" (a linked database compacted in place), either made
// beside another such file (the checked copy an encrypted copy is sealed from, a
// copy opened before a restore), with or without the journal SQLite keeps beside it
// ("-journal", "-wal", "-shm"). Empty for any other name: a work file left by a job
// cut short can be told from a user's file of a similar name.
QString finalNameOfWorkFile(const QString& name);

// A file descriptor closed when it goes out of scope.
class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { reset(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    void reset(int fd = -1);

private:
    int fd_;
};

// A file written under a hidden name beside its final one, ".<name>.XXXXXX", and
// removed (with any journal SQLite left beside it) unless it took its name. It is
// written through write() (the PDF, as Qt's writer hands its bytes), or by its
// path() by a writer that opens files by name (the database engine), and then put
// in place.
class DurableFile {
public:
    DurableFile() = default;
    ~DurableFile() { discard(); }
    DurableFile(const DurableFile&) = delete;
    DurableFile& operator=(const DurableFile&) = delete;

    // None when made; else the reason, naming the file it was to become, with
    // errno left as the failed call set it.
    Problem create(const QString& finalPath);
    int fd() const { return fd_.get(); }
    const QString& path() const { return path_; }
    // Every byte, or false with errno set (a full disk: ENOSPC).
    bool write(const char* data, std::size_t size);
    bool write(const QByteArray& bytes) { return write(bytes.constData(), std::size_t(bytes.size())); }
    void closeFile() { fd_.reset(); }
    // Flushes the file to the disk, closes it, gives it its name (replacing a file
    // of that name only when replace) and flushes the folder: 0, or the errno of
    // the step that failed (EEXIST: the name is taken), the file then left unnamed
    // and removed with this object. When only the folder's flush fails, the file
    // keeps its name, whole, but a power cut may still take the name back: the
    // errno says so, and the caller tells of a failure, never of a success.
    int putInPlace(const QString& target, bool replace);
    // The file took its final name: nothing is left to remove.
    void release()
    {
        fd_.reset();
        path_.clear();
    }
    void discard();

private:
    Fd fd_;
    QString path_;
};

} // namespace store::whole
