#include "tests/support/FaultVfs.h"

#include "store/files/DurableFile.h"

#include <QRandomGenerator>
#include <sqlite3.h>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace testsupport::faults {

namespace {

constexpr qint64 kSector = 512;

struct State {
    bool counting = false;
    qint64 allCalls = 0;   // calls an I/O error can hit
    qint64 writeCalls = 0; // calls a full disk can hit
    qint64 writes = 0;
    qint64 armedAt = 0;
    Fault armed = Fault::IoError;
    bool injected = false;
    Call injectedCall = Call::Open;
    // power cut
    bool keeping = false;
    qint64 cutAt = 0;
    bool keepPart = false;
    QRandomGenerator random;
    std::function<void()> atCut;
};

State& state()
{
    static State s;
    return s;
}

bool writesToDisk(Call call)
{
    switch (call) {
    case Call::Write: case Call::Truncate: case Call::Sync: case Call::Open:
    case Call::FileWrite: case Call::FileSync: case Call::FolderSync: case Call::FileCreate: case Call::FileRename: case Call::FileLink:
        return true;
    default:
        return false;
    }
}

// The compaction counts the histories on a thread of its own while it copies.
std::recursive_mutex& guard()
{
    static std::recursive_mutex m;
    return m;
}

// Counts the call; true when it is the one to fail (the fault's kind in fault).
bool failsNow(Call call, Fault* fault = nullptr)
{
    const std::lock_guard lock(guard());
    State& s = state();
    if (!s.counting)
        return false;
    ++s.allCalls;
    const bool writing = writesToDisk(call);
    if (writing)
        ++s.writeCalls;
    if (s.injected || s.armedAt == 0)
        return false;
    const qint64 n = s.armed == Fault::DiskFull ? (writing ? s.writeCalls : 0) : s.allCalls;
    if (n != s.armedAt)
        return false;
    s.injected = true;
    s.injectedCall = call;
    if (fault)
        *fault = s.armed;
    return true;
}

// What each file held at its last sync, while unsynced bytes are kept apart: its
// size then and the sectors written since, as they were. By device and inode, so
// that a rename or a second handle on the same file changes nothing.
struct Kept {
    int fd = -1; // our own handle, to put the sectors back at the cut
    qint64 syncedSize = 0;
    std::map<qint64, QByteArray> sectors;
};
using FileKey = std::pair<dev_t, ino_t>;

std::map<FileKey, Kept>& kept()
{
    static std::map<FileKey, Kept> k;
    return k;
}

Kept* keptFor(int fd)
{
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode))
        return nullptr;
    auto [it, isNew] = kept().try_emplace(FileKey(st.st_dev, st.st_ino));
    if (isNew) {
        it->second.fd = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        it->second.syncedSize = st.st_size;
    }
    return &it->second;
}

Kept* keptFor(const char* path)
{
    const int fd = ::open(path, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        return nullptr;
    Kept* k = keptFor(fd);
    ::close(fd);
    return k;
}

// Before bytes from offset to end are changed: the sectors they touch, as they were
// at the last sync, unless already kept.
void keepSectors(Kept& k, qint64 offset, qint64 end)
{
    for (qint64 sector = offset / kSector; sector * kSector < end; ++sector) {
        if (sector * kSector >= k.syncedSize || k.sectors.count(sector))
            continue;
        QByteArray old(kSector, '\0');
        const ssize_t n = ::pread(k.fd, old.data(), std::size_t(kSector), sector * kSector);
        old.resize(n < 0 ? 0 : qsizetype(n));
        k.sectors.emplace(sector, old);
    }
}

void synced(Kept& k)
{
    struct stat st {};
    k.syncedSize = ::fstat(k.fd, &st) == 0 ? st.st_size : k.syncedSize;
    k.sectors.clear();
}

void makeCut()
{
    const std::lock_guard lock(guard());
    State& s = state();
    s.keeping = false;
    for (auto& [key, k] : kept()) {
        for (const auto& [sector, old] : k.sectors)
            if (!s.keepPart || s.random.bounded(2) == 0)
                [[maybe_unused]] const ssize_t n = ::pwrite(k.fd, old.constData(), std::size_t(old.size()), sector * kSector);
        struct stat st {};
        if (::fstat(k.fd, &st) == 0 && st.st_size > k.syncedSize && (!s.keepPart || s.random.bounded(2) == 0))
            [[maybe_unused]] const int r = ::ftruncate(k.fd, k.syncedSize);
        else if (st.st_size < k.syncedSize && !s.keepPart)
            [[maybe_unused]] const int r = ::ftruncate(k.fd, k.syncedSize); // a shrinking that never reached the disk
    }
    if (s.atCut)
        s.atCut();
}

void wrote()
{
    const std::lock_guard lock(guard());
    State& s = state();
    if (!s.counting && !s.keeping)
        return;
    ++s.writes;
    if (s.keeping && s.cutAt > 0 && s.writes == s.cutAt)
        makeCut();
}

// ---- the VFS ------------------------------------------------------------------------

sqlite3_vfs* realVfs = nullptr;

struct FaultFile {
    sqlite3_file base;
    sqlite3_file* real;
    Kept* kept; // while unsynced bytes are kept apart
};

sqlite3_file* realOf(sqlite3_file* f) { return reinterpret_cast<FaultFile*>(f)->real; }

int ioError(Call call, Fault fault, int ioCode)
{
    if (call == Call::Open)
        return SQLITE_CANTOPEN;
    return fault == Fault::DiskFull ? SQLITE_FULL : ioCode;
}

int xClose(sqlite3_file* f)
{
    const int rc = realOf(f)->pMethods ? realOf(f)->pMethods->xClose(realOf(f)) : SQLITE_OK;
    f->pMethods = nullptr;
    return rc;
}

int xRead(sqlite3_file* f, void* buffer, int amount, sqlite3_int64 offset)
{
    Fault fault;
    if (failsNow(Call::Read, &fault))
        return ioError(Call::Read, fault, SQLITE_IOERR_READ);
    return realOf(f)->pMethods->xRead(realOf(f), buffer, amount, offset);
}

int xWrite(sqlite3_file* f, const void* data, int amount, sqlite3_int64 offset)
{
    Fault fault;
    if (failsNow(Call::Write, &fault))
        return ioError(Call::Write, fault, SQLITE_IOERR_WRITE);
    auto* file = reinterpret_cast<FaultFile*>(f);
    if (const std::lock_guard lock(guard()); state().keeping && file->kept)
        keepSectors(*file->kept, offset, offset + amount);
    const int rc = realOf(f)->pMethods->xWrite(realOf(f), data, amount, offset);
    if (rc == SQLITE_OK)
        wrote();
    return rc;
}

int xTruncate(sqlite3_file* f, sqlite3_int64 size)
{
    Fault fault;
    if (failsNow(Call::Truncate, &fault))
        return ioError(Call::Truncate, fault, SQLITE_IOERR_TRUNCATE);
    auto* file = reinterpret_cast<FaultFile*>(f);
    if (const std::lock_guard lock(guard()); state().keeping && file->kept)
        keepSectors(*file->kept, size, file->kept->syncedSize);
    return realOf(f)->pMethods->xTruncate(realOf(f), size);
}

int xSync(sqlite3_file* f, int flags)
{
    Fault fault;
    if (failsNow(Call::Sync, &fault))
        return ioError(Call::Sync, fault, SQLITE_IOERR_FSYNC);
    const int rc = realOf(f)->pMethods->xSync(realOf(f), flags);
    auto* file = reinterpret_cast<FaultFile*>(f);
    if (const std::lock_guard lock(guard()); rc == SQLITE_OK && file->kept)
        synced(*file->kept);
    return rc;
}

int xFileSize(sqlite3_file* f, sqlite3_int64* size)
{
    Fault fault;
    if (failsNow(Call::FileSize, &fault))
        return ioError(Call::FileSize, fault, SQLITE_IOERR_FSTAT);
    return realOf(f)->pMethods->xFileSize(realOf(f), size);
}

int xLock(sqlite3_file* f, int level)
{
    Fault fault;
    if (failsNow(Call::Lock, &fault))
        return ioError(Call::Lock, fault, SQLITE_IOERR_LOCK);
    return realOf(f)->pMethods->xLock(realOf(f), level);
}

int xUnlock(sqlite3_file* f, int level) { return realOf(f)->pMethods->xUnlock(realOf(f), level); }
int xCheckReservedLock(sqlite3_file* f, int* out) { return realOf(f)->pMethods->xCheckReservedLock(realOf(f), out); }
int xFileControl(sqlite3_file* f, int op, void* arg) { return realOf(f)->pMethods->xFileControl(realOf(f), op, arg); }
int xSectorSize(sqlite3_file* f) { return realOf(f)->pMethods->xSectorSize(realOf(f)); }
int xDeviceCharacteristics(sqlite3_file* f) { return realOf(f)->pMethods->xDeviceCharacteristics(realOf(f)); }
int xShmMap(sqlite3_file* f, int region, int size, int extend, void volatile** out)
{
    return realOf(f)->pMethods->xShmMap(realOf(f), region, size, extend, out);
}
int xShmLock(sqlite3_file* f, int offset, int n, int flags)
{
    return realOf(f)->pMethods->xShmLock(realOf(f), offset, n, flags);
}
void xShmBarrier(sqlite3_file* f) { realOf(f)->pMethods->xShmBarrier(realOf(f)); }
int xShmUnmap(sqlite3_file* f, int deleteFlag) { return realOf(f)->pMethods->xShmUnmap(realOf(f), deleteFlag); }

// No memory-mapped reads: each read is a call the test can count and fail.
int xFetch(sqlite3_file*, sqlite3_int64, int, void** out)
{
    *out = nullptr;
    return SQLITE_OK;
}
int xUnfetch(sqlite3_file*, sqlite3_int64, void*) { return SQLITE_OK; }

const sqlite3_io_methods kMethods = {
    3, xClose, xRead, xWrite, xTruncate, xSync, xFileSize, xLock, xUnlock, xCheckReservedLock, xFileControl,
    xSectorSize, xDeviceCharacteristics, xShmMap, xShmLock, xShmBarrier, xShmUnmap, xFetch, xUnfetch,
};

int vfsOpen(sqlite3_vfs*, sqlite3_filename name, sqlite3_file* f, int flags, int* outFlags)
{
    auto* file = reinterpret_cast<FaultFile*>(f);
    file->base.pMethods = nullptr;
    file->real = reinterpret_cast<sqlite3_file*>(file + 1);
    file->kept = nullptr;
    Fault fault;
    if (failsNow(Call::Open, &fault))
        return SQLITE_CANTOPEN;
    const int rc = realVfs->xOpen(realVfs, name, file->real, flags, outFlags);
    if (file->real->pMethods)
        file->base.pMethods = &kMethods;
    if (const std::lock_guard lock(guard()); rc == SQLITE_OK && name && state().keeping)
        file->kept = keptFor(name);
    return rc;
}

int vfsDelete(sqlite3_vfs*, const char* name, int syncDir)
{
    Fault fault;
    if (failsNow(Call::Delete, &fault))
        return ioError(Call::Delete, fault, SQLITE_IOERR_DELETE);
    return realVfs->xDelete(realVfs, name, syncDir);
}

int vfsAccess(sqlite3_vfs*, const char* name, int flags, int* out)
{
    Fault fault;
    if (failsNow(Call::Access, &fault))
        return ioError(Call::Access, fault, SQLITE_IOERR_ACCESS);
    return realVfs->xAccess(realVfs, name, flags, out);
}

int vfsFullPathname(sqlite3_vfs*, const char* name, int size, char* out)
{
    return realVfs->xFullPathname(realVfs, name, size, out);
}
void* vfsDlOpen(sqlite3_vfs*, const char* name) { return realVfs->xDlOpen(realVfs, name); }
void vfsDlError(sqlite3_vfs*, int size, char* out) { realVfs->xDlError(realVfs, size, out); }
void (*vfsDlSym(sqlite3_vfs*, void* handle, const char* symbol))(void)
{
    return realVfs->xDlSym(realVfs, handle, symbol);
}
void vfsDlClose(sqlite3_vfs*, void* handle) { realVfs->xDlClose(realVfs, handle); }
int vfsRandomness(sqlite3_vfs*, int size, char* out) { return realVfs->xRandomness(realVfs, size, out); }
int vfsSleep(sqlite3_vfs*, int micro) { return realVfs->xSleep(realVfs, micro); }
int vfsCurrentTime(sqlite3_vfs*, double* out) { return realVfs->xCurrentTime(realVfs, out); }
int vfsGetLastError(sqlite3_vfs*, int size, char* out) { return realVfs->xGetLastError(realVfs, size, out); }
int vfsCurrentTimeInt64(sqlite3_vfs*, sqlite3_int64* out) { return realVfs->xCurrentTimeInt64(realVfs, out); }

// ---- the program's own calls ---------------------------------------------------------

int failWith(Fault fault)
{
    errno = fault == Fault::DiskFull ? ENOSPC : EIO;
    return -1;
}

const store::whole::FileSystemCalls& real() { return store::whole::realFileSystemCalls(); }

const store::whole::FileSystemCalls kCountingCalls{
    [](const char* from, const char* to) {
        Fault fault;
        return failsNow(Call::FileRename, &fault) ? failWith(fault) : real().renameNoReplace(from, to);
    },
    [](const char* from, const char* to) {
        Fault fault;
        return failsNow(Call::FileLink, &fault) ? failWith(fault) : real().link(from, to);
    },
    [](const char* from, const char* to) {
        Fault fault;
        return failsNow(Call::FileRename, &fault) ? failWith(fault) : real().rename(from, to);
    },
    [](char* pattern, int flags) {
        Fault fault;
        return failsNow(Call::FileCreate, &fault) ? failWith(fault) : real().mkostemp(pattern, flags);
    },
    [](int fd, const void* data, std::size_t size) -> ssize_t {
        Fault fault;
        if (failsNow(Call::FileWrite, &fault))
            return failWith(fault);
        const ssize_t n = real().write(fd, data, size);
        if (n > 0)
            wrote();
        return n;
    },
    [](int fd) {
        Fault fault;
        if (failsNow(Call::FileSync, &fault))
            return failWith(fault);
        const int rc = real().fsync(fd);
        // A file SQLite wrote and the program flushed (a compacted copy) is on the disk.
        if (const std::lock_guard lock(guard()); rc == 0 && state().keeping)
            if (Kept* k = keptFor(fd))
                synced(*k);
        return rc;
    },
    [](int fd) {
        Fault fault;
        return failsNow(Call::FolderSync, &fault) ? failWith(fault) : real().fsyncFolder(fd);
    },
    [](const char* path) {
        Fault fault;
        return failsNow(Call::FileRemove, &fault) ? failWith(fault) : real().unlink(path);
    },
};

} // namespace

QString nameOf(Call call)
{
    static const char* const names[] = {"open",        "read",        "write",       "truncate",   "sync",
                                        "file size",   "lock",        "delete",      "access",     "file write",
                                        "file sync",   "folder sync", "file create", "file rename", "file link",  "file remove"};
    return QString::fromLatin1(names[int(call)]);
}

QString nameOf(Fault fault) { return fault == Fault::DiskFull ? QStringLiteral("disk full") : QStringLiteral("I/O error"); }

void install()
{
    static sqlite3_vfs vfs{};
    if (realVfs)
        return;
    realVfs = sqlite3_vfs_find("unix");
    vfs.iVersion = 3;
    vfs.szOsFile = int(sizeof(FaultFile)) + realVfs->szOsFile;
    vfs.mxPathname = realVfs->mxPathname;
    vfs.zName = "tavolmera-faults";
    vfs.xOpen = vfsOpen;
    vfs.xDelete = vfsDelete;
    vfs.xAccess = vfsAccess;
    vfs.xFullPathname = vfsFullPathname;
    vfs.xDlOpen = vfsDlOpen;
    vfs.xDlError = vfsDlError;
    vfs.xDlSym = vfsDlSym;
    vfs.xDlClose = vfsDlClose;
    vfs.xRandomness = vfsRandomness;
    vfs.xSleep = vfsSleep;
    vfs.xCurrentTime = vfsCurrentTime;
    vfs.xGetLastError = vfsGetLastError;
    vfs.xCurrentTimeInt64 = vfsCurrentTimeInt64;
    sqlite3_vfs_register(&vfs, 1);
    store::whole::fileSystemCalls() = kCountingCalls;
}

void startCounting()
{
    State& s = state();
    s.counting = true;
    s.allCalls = s.writeCalls = s.writes = 0;
    s.armedAt = 0;
    s.injected = false;
}

void arm(qint64 n, Fault fault)
{
    state().armedAt = n;
    state().armed = fault;
}

void stopCounting()
{
    state().counting = false;
    state().armedAt = 0;
}

qint64 callsFor(Fault fault) { return fault == Fault::DiskFull ? state().writeCalls : state().allCalls; }
qint64 writes() { return state().writes; }
bool injected() { return state().injected; }
Call injectedCall() { return state().injectedCall; }

void keepUnsynced(qint64 cutAfterWrite, bool keepPart, quint32 seed, std::function<void()> atCut)
{
    State& s = state();
    s.keeping = true;
    s.writes = 0;
    s.cutAt = cutAfterWrite;
    s.keepPart = keepPart;
    s.random.seed(seed);
    s.atCut = std::move(atCut);
}

void cutNow() { makeCut(); }

} // namespace testsupport::faults
