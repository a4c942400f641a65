/*
 * Limits how long a connection waits for a lock and tells whether an open file is still the one at
 * its path. SQLite calls waitForLock again and again while a lock is held, passing how often it
 * has already been called for that lock; the sleep and the time already spent both follow from
 * that number. The observer pointer is shared by all threads, while the record of a wait that gave
 * up belongs to each thread.
 */
#include "store/sqlite/SharedFile.h"

#include <QFile>
#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <iterator>
#include <sys/stat.h>

namespace store {

namespace {

std::atomic<LockWaitObserver*> theObserver {nullptr};

// Set when a wait gave up; every wait on this thread gives up at once until the
// observer's command is over.
thread_local bool gaveUp = false;

// Short sleeps first, as another program's transaction most often ends within a
// few milliseconds; then steps of 100 ms until the wait is over.
constexpr int kDelays[] = {1, 2, 5, 10, 15, 20, 25, 25, 25, 50, 50, 100};
constexpr int kSteps = int(std::size(kDelays));

// Adds up the planned sleeps rather than reading a clock. The table's twelve steps total 328 ms
// and each later one adds 100, so a count of 18 gives 928.
int sleptBefore(int count)
{
    int total = 0;
    for (int i = 0; i < std::min(count, kSteps); ++i)
        total += kDelays[i];
    return count <= kSteps ? total : total + (count - kSteps) * kDelays[kSteps - 1];
}

int waitForLock(void*, int count)
{
    LockWaitObserver* observer = theObserver.load();
    // Without an observer the flag is ignored, and each wait runs its full length.
    if (observer && gaveUp)
        return 0;
    if (count == 0 && observer)
        observer->waitBegins();
    const int slept = sleptBefore(count);
    if (slept >= kLockWaitMs) {
        if (observer)
            gaveUp = true;
        return 0;
    }
    const int delay = count < kSteps ? kDelays[count] : kDelays[kSteps - 1];
    // The last sleep is cut to fit the limit: after 928 ms it lasts 72 rather than 100, and the
    // next call gives up.
    sqlite3_sleep(std::min(delay, kLockWaitMs - slept));
    return 1;
}

} // namespace

void waitBrieflyForLocks(sqlite3* db)
{
    sqlite3_busy_handler(db, waitForLock, nullptr);
}

void setLockWaitObserver(LockWaitObserver* observer)
{
    // The pointer is not owned. Clearing the flag, here and in lockWaitsOver, affects the calling
    // thread only.
    theObserver.store(observer);
    gaveUp = false;
}

void lockWaitsOver()
{
    gaveUp = false;
}

FileIdentity identityOf(const QString& path)
{
    FileIdentity id;
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) == 0) {
        id.known = true;
        id.device = st.st_dev;
        id.inode = st.st_ino;
    }
    return id;
}

bool replacedSince(const FileIdentity& opened, const QString& path)
{
    if (!opened.known)
        return false;
    struct stat st {};
    // Only a missing name or path component proves the file gone; another error, such as a refused
    // permission, leaves the question open and answers false.
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR;
    return st.st_dev != opened.device || st.st_ino != opened.inode;
}

QString lockedMessage(const QString& doing)
{
    return doing
        + QStringLiteral(": another program is using the database and keeps it locked.\r\n"
                         "Close that program (or wait until it has finished) and try again.");
}

QString replacedMessage(const QString& doing)
{
    return doing
        + QStringLiteral(": the database file was removed or replaced since Tavolmera started, so nothing is "
                         "written to it.\r\n"
                         "Anything you typed is still on the form: copy what you need to keep, then restart "
                         "Tavolmera.");
}

} // namespace store
