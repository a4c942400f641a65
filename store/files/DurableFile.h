#pragma once

// The few steps by which every file the store writes is written whole: under a hidden
// name beside its final one (".<name>.XXXXXX", owner-only from the start), flushed,
// and only then renamed, never replacing what it must not. Shared by the backups and
// the sealed copies, so that there is one way to do it.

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
bool syncFolder(const QString& folder);
// read() and write() that go on after a signal; writeAll writes every byte or fails.
ssize_t readSome(int fd, char* buffer, std::size_t size);
bool writeAll(int fd, const char* data, std::size_t size);

// Renames without ever replacing: EEXIST when to is taken. A file system that
// cannot refuse by itself (some drivers of USB sticks) is asked first.
int renameWithoutReplacing(const QString& from, const QString& to);
// 0, or the errno of the failed rename; replace: an existing file at to may go.
int renameInto(const QString& from, const QString& to, bool replace);

QString alreadyExists(const QString& path);

// The name of the file a work file of the program's was to become, when name is one:
// ".<final>.XXXXXX" (TempFile, the engine's new files: mkstemp's six letters and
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
// removed (with any journal SQLite left beside it) unless it took its name.
class TempFile {
public:
    TempFile() = default;
    ~TempFile() { discard(); }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;

    // Empty when made; else the reason, naming the file it was to become.
    QString create(const QString& finalPath);
    int fd() const { return fd_.get(); }
    const QString& path() const { return path_; }
    void closeFile() { fd_.reset(); }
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
