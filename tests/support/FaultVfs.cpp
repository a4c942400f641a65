#include "tests/support/FaultVfs.h"

#include "store/files/DurableFile.h"

#include <QRandomGenerator>
#include <sqlite3.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>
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
    bool persistent = false;
    bool noHardLinks = false;
    bool injected = false;
    Call injectedCall = Call::Open;
    quint32 injectedInto = 0; // a bit for each kind of call failed
    std::vector<qint64> flushes; // the numbers of the flushes among the calls counted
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
    if (call == Call::Sync || call == Call::FileSync || call == Call::FolderSync)
        s.flushes.push_back(s.allCalls);
    const bool writing = writesToDisk(call);
    if (writing)
        ++s.writeCalls;
    if (s.armedAt == 0 || (s.injected && !s.persistent))
        return false;
    const qint64 n = s.armed == Fault::DiskFull ? (writing ? s.writeCalls : 0) : s.allCalls;
    if (s.persistent ? (!writing || n < s.armedAt) : n != s.armedAt)
        return false;
    s.injectedInto |= 1u << int(call);
    if (s.injected) {
        if (fault)
            *fault = s.armed;
        return true;
    }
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

// The names the program's own calls changed since their folder was last flushed, in
// order, each with what puts it back: the file a rename replaced or a removal took
// away is held by a hidden link in the same folder until then.
struct NameChange {
    enum Kind { Created, Renamed, Linked, Removed } kind;
    std::string from; // Renamed: the old name
    std::string path; // the name given (or removed)
    std::string held; // a hidden link to what was there before, when anything was
    FileKey folder;   // where the change lasts once flushed
};

std::vector<NameChange>& nameChanges()
{
    static std::vector<NameChange> changes;
    return changes;
}

std::string folderOf(const std::string& path)
{
    const std::size_t slash = path.rfind('/');
    return slash == std::string::npos ? std::string(".") : slash == 0 ? std::string("/") : path.substr(0, slash);
}

std::optional<FileKey> keyOf(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return std::nullopt;
    return FileKey(st.st_dev, st.st_ino);
}

// A hidden link to what path names now, beside it; empty when nothing is there.
std::string hold(const std::string& path)
{
    static int held = 0;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
        return std::string();
    const std::string link = folderOf(path) + "/.fault-held-" + std::to_string(::getpid()) + "-" + std::to_string(++held);
    return ::link(path.c_str(), link.c_str()) == 0 ? link : std::string();
}

// Before the program changes a name while unsynced changes are kept apart.
void noteChange(NameChange::Kind kind, const char* from, const char* path)
{
    const std::lock_guard lock(guard());
    if (!state().keeping)
        return;
    // Absolute: the cut may come after the program has left the folder it worked in.
    const auto absolute = [](const char* name) {
        if (name[0] == '/')
            return std::string(name);
        char cwd[4096];
        return ::getcwd(cwd, sizeof cwd) ? std::string(cwd) + '/' + name : std::string(name);
    };
    const std::string p = absolute(path);
    const std::optional<FileKey> folder = keyOf(folderOf(p));
    if (!folder)
        return;
    NameChange c{kind, from ? absolute(from) : std::string(), p, std::string(), *folder};
    if (kind == NameChange::Renamed || kind == NameChange::Removed)
        c.held = hold(p);
    nameChanges().push_back(std::move(c));
}

// The change made did not happen after all (the call failed).
void dropLastChange()
{
    const std::lock_guard lock(guard());
    if (!state().keeping || nameChanges().empty())
        return;
    if (!nameChanges().back().held.empty())
        ::unlink(nameChanges().back().held.c_str());
    nameChanges().pop_back();
}

void folderSynced(int fd)
{
    struct stat st {};
    const std::lock_guard lock(guard());
    if (!state().keeping || ::fstat(fd, &st) != 0)
        return;
    auto& changes = nameChanges();
    for (auto it = changes.begin(); it != changes.end();) {
        if (it->folder == FileKey(st.st_dev, st.st_ino)) {
            if (!it->held.empty())
                ::unlink(it->held.c_str());
            it = changes.erase(it);
        } else {
            ++it;
        }
    }
}

void folderSyncedAt(const std::string& folder)
{
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return;
    folderSynced(fd);
    ::close(fd);
}

// The names as the disk last knew them, newest change put back first.
void putNamesBack()
{
    auto& changes = nameChanges();
    for (auto it = changes.rbegin(); it != changes.rend(); ++it) {
        const char* path = it->path.c_str();
        int rc = 0;
        switch (it->kind) {
        case NameChange::Created:
        case NameChange::Linked:
            rc = ::unlink(path);
            break;
        case NameChange::Renamed:
            rc = ::rename(path, it->from.c_str());
            if (!it->held.empty())
                rc |= ::link(it->held.c_str(), path);
            break;
        case NameChange::Removed:
            if (!it->held.empty())
                rc = ::link(it->held.c_str(), path);
            break;
        }
        if (rc != 0)
            std::fprintf(stderr, "fault VFS: the name %s could not be put back (%d, %s)\n", path, int(it->kind), std::strerror(errno));
        if (!it->held.empty())
            ::unlink(it->held.c_str());
    }
    changes.clear();
}

void makeCut()
{
    const std::lock_guard lock(guard());
    State& s = state();
    s.keeping = false;
    putNamesBack();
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
    // A journal SQLite made: its folder is flushed at its first sync, as SQLite's unix
    // VFS does, and its name is only the disk's from then on.
    std::string* folderAtFirstSync;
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
    auto* file = reinterpret_cast<FaultFile*>(f);
    delete file->folderAtFirstSync;
    file->folderAtFirstSync = nullptr;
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
    if (rc == SQLITE_OK && file->folderAtFirstSync) {
        folderSyncedAt(*file->folderAtFirstSync);
        delete file->folderAtFirstSync;
        file->folderAtFirstSync = nullptr;
    }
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
    file->folderAtFirstSync = nullptr;
    Fault fault;
    if (failsNow(Call::Open, &fault))
        return SQLITE_CANTOPEN;
    // A file SQLite makes is a name the disk may lose, as the program's own are.
    struct stat st {};
    const bool creates = name && (flags & SQLITE_OPEN_CREATE) && !(flags & SQLITE_OPEN_DELETEONCLOSE)
        && ::lstat(name, &st) != 0;
    const int rc = realVfs->xOpen(realVfs, name, file->real, flags, outFlags);
    if (file->real->pMethods)
        file->base.pMethods = &kMethods;
    if (rc == SQLITE_OK && creates) {
        noteChange(NameChange::Created, nullptr, name);
        if (flags & (SQLITE_OPEN_MAIN_JOURNAL | SQLITE_OPEN_SUPER_JOURNAL | SQLITE_OPEN_WAL))
            file->folderAtFirstSync = new std::string(folderOf(std::string(name)));
    }
    if (const std::lock_guard lock(guard()); rc == SQLITE_OK && name && state().keeping)
        file->kept = keptFor(name);
    return rc;
}

// The removal of a journal is what commits in the journal mode DELETE: lost at a cut,
// the journal comes back and the next open rolls the transaction back, unless SQLite
// flushed the folder after it (syncDir).
int vfsDelete(sqlite3_vfs*, const char* name, int syncDir)
{
    Fault fault;
    if (failsNow(Call::Delete, &fault))
        return ioError(Call::Delete, fault, SQLITE_IOERR_DELETE);
    noteChange(NameChange::Removed, nullptr, name);
    const int rc = realVfs->xDelete(realVfs, name, syncDir);
    if (rc != SQLITE_OK && rc != SQLITE_IOERR_DIR_FSYNC)
        dropLastChange();
    else if (rc == SQLITE_OK && syncDir)
        folderSyncedAt(folderOf(std::string(name)));
    return rc;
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

// Runs a call that changes a name, noted first so that a power cut can put it back.
template <class Call>
int changingName(NameChange::Kind kind, const char* from, const char* path, Call call)
{
    noteChange(kind, from, path);
    const int rc = call();
    if (rc != 0) {
        const int err = errno;
        dropLastChange();
        errno = err;
    } else {
        wrote(); // a cut may fall between two names as between two writes
    }
    return rc;
}

const store::whole::FileSystemCalls kCountingCalls{
    [](const char* from, const char* to) {
        Fault fault;
        if (failsNow(Call::FileRename, &fault))
            return failWith(fault);
        return changingName(NameChange::Renamed, from, to, [&] { return real().renameNoReplace(from, to); });
    },
    [](const char* from, const char* to) {
        Fault fault;
        if (failsNow(Call::FileLink, &fault))
            return failWith(fault);
        if (state().noHardLinks) {
            errno = EPERM;
            return -1;
        }
        return changingName(NameChange::Linked, from, to, [&] { return real().link(from, to); });
    },
    [](const char* from, const char* to) {
        Fault fault;
        if (failsNow(Call::FileRename, &fault))
            return failWith(fault);
        return changingName(NameChange::Renamed, from, to, [&] { return real().rename(from, to); });
    },
    [](char* pattern, int flags) {
        Fault fault;
        if (failsNow(Call::FileCreate, &fault))
            return failWith(fault);
        const int fd = real().mkostemp(pattern, flags);
        if (fd >= 0)
            noteChange(NameChange::Created, nullptr, pattern);
        return fd;
    },
    [](int fd, const void* data, std::size_t size) -> ssize_t {
        Fault fault;
        if (failsNow(Call::FileWrite, &fault))
            return failWith(fault);
        if (const std::lock_guard lock(guard()); state().keeping)
            if (Kept* k = keptFor(fd))
                if (const off_t at = ::lseek(fd, 0, SEEK_CUR); at >= 0)
                    keepSectors(*k, at, at + qint64(size));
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
        if (failsNow(Call::FolderSync, &fault))
            return failWith(fault);
        const int rc = real().fsyncFolder(fd);
        if (rc == 0)
            folderSynced(fd);
        return rc;
    },
    [](const char* path) {
        Fault fault;
        if (failsNow(Call::FileRemove, &fault))
            return failWith(fault);
        return changingName(NameChange::Removed, nullptr, path, [&] { return real().unlink(path); });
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
    s.injectedInto = 0;
    s.flushes.clear();
}

void arm(qint64 n, Fault fault, bool persistent)
{
    state().armedAt = n;
    state().armed = fault;
    state().persistent = persistent && fault == Fault::DiskFull;
}

void stopCounting()
{
    state().counting = false;
    state().armedAt = 0;
}

qint64 callsFor(Fault fault) { return fault == Fault::DiskFull ? state().writeCalls : state().allCalls; }
qint64 writes() { return state().writes; }
std::vector<qint64> flushCalls() { return state().flushes; }
bool injected() { return state().injected; }
Call injectedCall() { return state().injectedCall; }
bool injectedInto(Call call) { return (state().injectedInto & (1u << int(call))) != 0; }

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

void lackHardLinks(bool lack) { state().noHardLinks = lack; }

} // namespace testsupport::faults
