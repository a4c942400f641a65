#pragma once

// The database file as other programs can touch it while Tavolmera has it open:
// they may hold it locked for a while, or remove it or put another file in its place.

#include <QString>
#include <sys/types.h>

struct sqlite3;

namespace store {

// The longest a store call waits for a lock another program holds before it fails:
// short enough that the window never looks dead, long enough for another program's
// own short transactions to end.
inline constexpr int kLockWaitMs = 1000;

// Makes a connection wait at most kLockWaitMs for a lock, telling the observer
// when a wait begins.
void waitBrieflyForLocks(sqlite3* db);

// Told, on the thread that waits, when a store call begins to wait for a lock.
class LockWaitObserver {
public:
    virtual void waitBegins() = 0;

protected:
    ~LockWaitObserver() = default;
};

// The one observer (nullptr: none). While one is set, a wait that gave up makes
// every later wait on the same thread give up at once until lockWaitsOver() is
// called, so that one command, or one repaint of many rows, waits once and not once
// for each row it reads.
void setLockWaitObserver(LockWaitObserver* observer);
void lockWaitsOver();

// What identifies a file whatever its name: its device and inode.
struct FileIdentity {
    bool known = false;
    dev_t device = 0;
    ino_t inode = 0;
};
FileIdentity identityOf(const QString& path);

// True when the file at path is no longer the one identified (it was removed,
// renamed away, or another file took its name). False when that cannot be told.
bool replacedSince(const FileIdentity& opened, const QString& path);

// The messages of a store call that failed (doing: what failed, naming the file)
// because another program holds the file locked, or because the file was removed or
// replaced while Tavolmera had it open.
QString lockedMessage(const QString& doing);
QString replacedMessage(const QString& doing);

} // namespace store
