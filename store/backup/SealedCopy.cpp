#include "store/backup/SealedCopy.h"

#include "store/files/FileModes.h"
#include "store/files/DurableFile.h"

#include <QtEndian>
#include <sodium.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace store {

using namespace whole;

namespace {

// The header, 68 bytes, all numbers little-endian (docs/ENCRYPTED-COPY.md).
constexpr char kMagic[8] = {'T', 'V', 'S', 'E', 'A', 'L', 'E', 'D'};
constexpr quint16 kVersion = 1;
constexpr quint8 kKdfArgon2id13 = 1;
constexpr quint8 kCipherSecretstream = 1;
constexpr std::size_t kSaltBytes = crypto_pwhash_SALTBYTES;                          // 16
constexpr std::size_t kStreamHeaderBytes = crypto_secretstream_xchacha20poly1305_HEADERBYTES; // 24
constexpr std::size_t kKeyBytes = crypto_secretstream_xchacha20poly1305_KEYBYTES;   // 32
constexpr std::size_t kABytes = crypto_secretstream_xchacha20poly1305_ABYTES;       // 17
constexpr std::size_t kOffVersion = 8, kOffKdf = 10, kOffCipher = 11, kOffOps = 12, kOffMem = 16, kOffChunk = 24,
                      kOffSalt = 28, kOffStream = kOffSalt + kSaltBytes;
constexpr std::size_t kHeaderBytes = kOffStream + kStreamHeaderBytes; // 68
static_assert(kHeaderBytes == 68);

// What a copy may ask of the machine that opens it: a changed header must not make
// it spend hours or all its memory before the seal is found broken.
constexpr quint64 kMostMemory = quint64(4) << 30;
constexpr quint32 kMostPasses = 64;
constexpr quint32 kMostChunk = 16u << 20;

std::atomic<quint32> testOps{0};
std::atomic<quint64> testMem{0};

bool sodiumReady()
{
    static const bool ready = ::sodium_init() >= 0;
    return ready;
}

struct Header {
    quint16 version = kVersion;
    quint8 kdf = kKdfArgon2id13;
    quint8 cipher = kCipherSecretstream;
    SealingCost cost;
    quint32 chunk = quint32(kSealedChunkBytes);
    unsigned char salt[kSaltBytes] = {};
    unsigned char stream[kStreamHeaderBytes] = {};
};

void encode(const Header& h, unsigned char* out)
{
    std::memcpy(out, kMagic, sizeof kMagic);
    qToLittleEndian<quint16>(h.version, out + kOffVersion);
    out[kOffKdf] = h.kdf;
    out[kOffCipher] = h.cipher;
    qToLittleEndian<quint32>(h.cost.opslimit, out + kOffOps);
    qToLittleEndian<quint64>(h.cost.memlimit, out + kOffMem);
    qToLittleEndian<quint32>(h.chunk, out + kOffChunk);
    std::memcpy(out + kOffSalt, h.salt, kSaltBytes);
    std::memcpy(out + kOffStream, h.stream, kStreamHeaderBytes);
}

Header decode(const unsigned char* in)
{
    Header h;
    h.version = qFromLittleEndian<quint16>(in + kOffVersion);
    h.kdf = in[kOffKdf];
    h.cipher = in[kOffCipher];
    h.cost.opslimit = qFromLittleEndian<quint32>(in + kOffOps);
    h.cost.memlimit = qFromLittleEndian<quint64>(in + kOffMem);
    h.chunk = qFromLittleEndian<quint32>(in + kOffChunk);
    std::memcpy(h.salt, in + kOffSalt, kSaltBytes);
    std::memcpy(h.stream, in + kOffStream, kStreamHeaderBytes);
    return h;
}

// Reads until size bytes are in or the file ends; the bytes read, -1 on an error.
ssize_t readFull(int fd, unsigned char* buffer, std::size_t size)
{
    std::size_t got = 0;
    while (got < size) {
        const ssize_t n = readSome(fd, reinterpret_cast<char*>(buffer) + got, size - got);
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += std::size_t(n);
    }
    return ssize_t(got);
}

// The stream's state holds the key: it lives in guarded memory too.
using StreamState = crypto_secretstream_xchacha20poly1305_state;

QString deriveKey(const Secret& passphrase, const Header& h, Secret& key)
{
    key = Secret(kKeyBytes);
    if (!key.valid())
        return QStringLiteral("there is not enough memory");
    if (::crypto_pwhash(key.data(), kKeyBytes, reinterpret_cast<const char*>(passphrase.data()), passphrase.size(),
                        h.salt, h.cost.opslimit, std::size_t(h.cost.memlimit), crypto_pwhash_ALG_ARGON2ID13)
        != 0)
        return QStringLiteral("there is not enough memory to derive the key from the passphrase (%1 MiB are needed)")
            .arg(h.cost.memlimit >> 20);
    return QString();
}

QString wrongOrChanged(const QString& sealedPath)
{
    return QStringLiteral("The passphrase is wrong, or the copy \"%1\" was changed or damaged after it was made.")
        .arg(shown(sealedPath));
}

// A job steered by another, its progress told as part of a larger whole.
JobControl part(const JobControl& job, qint64 before, qint64 share, qint64 whole)
{
    JobControl p{job.stop, {}};
    if (job.progress)
        p.progress = [&job, before, share, whole](qint64 done, qint64 total) {
            job.progress(before + (total > 0 ? done * share / total : 0), whole);
        };
    return p;
}

} // namespace

Secret::Secret(std::size_t size) : size_(size)
{
    if (sodiumReady())
        data_ = static_cast<unsigned char*>(::sodium_malloc(size == 0 ? 1 : size));
    if (!data_)
        size_ = 0;
}

Secret::~Secret()
{
    if (data_)
        ::sodium_free(data_); // wipes it first
}

Secret::Secret(Secret&& other) noexcept
    : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0))
{
}

Secret& Secret::operator=(Secret&& other) noexcept
{
    if (this != &other) {
        if (data_)
            ::sodium_free(data_);
        data_ = std::exchange(other.data_, nullptr);
        size_ = std::exchange(other.size_, 0);
    }
    return *this;
}

Secret Secret::fromText(QString& text)
{
    QByteArray utf8 = text.toUtf8();
    Secret secret(std::size_t(utf8.size()));
    if (secret.valid() && !utf8.isEmpty())
        std::memcpy(secret.data(), utf8.constData(), std::size_t(utf8.size()));
    ::sodium_memzero(utf8.data(), std::size_t(utf8.size()));
    if (!text.isEmpty())
        ::sodium_memzero(text.data(), std::size_t(text.size()) * sizeof(QChar));
    text.clear();
    return secret;
}

SealingCost sealingCost()
{
    if (const quint32 ops = testOps.load(); ops != 0)
        return {ops, testMem.load()};
    return {crypto_pwhash_OPSLIMIT_MODERATE, crypto_pwhash_MEMLIMIT_MODERATE};
}

void setSealingCostForTests(SealingCost cost)
{
    testMem = cost.memlimit;
    testOps = cost.opslimit;
}

bool looksSealed(const QString& path)
{
    const Fd fd(openForReading(path));
    unsigned char magic[sizeof kMagic];
    return fd.get() >= 0 && readFull(fd.get(), magic, sizeof magic) == ssize_t(sizeof magic)
        && std::memcmp(magic, kMagic, sizeof magic) == 0;
}

namespace {

// A new copy's header and its key, derived from the passphrase (the costly part,
// which saveSealedCopy does while the database is being copied).
struct SealingKey {
    Header header;
    Secret key;
    QString problem; // why there is no key
};

SealingKey newSealingKey(const Secret& passphrase)
{
    SealingKey k;
    if (!sodiumReady() || !passphrase.valid()) {
        k.problem = QStringLiteral("the encryption library could not be started");
        return k;
    }
    k.header.cost = sealingCost();
    ::randombytes_buf(k.header.salt, kSaltBytes);
    k.problem = deriveKey(passphrase, k.header, k.key);
    return k;
}

// Chunks read, sealed and written at a time: fewer, larger writes.
constexpr std::size_t kChunksAtATime = 16;
// The sealed bytes the disk is asked to start writing each time this many more are
// written, so that the final flush finds little left to do.
constexpr qint64 kWriteBehind = 8 << 20;

// Seals plainPath as target with k (its header's stream is set here). lastCheck,
// when given, is asked once every byte is sealed and before anything is flushed:
// a reason it gives stops the job and the sealed file goes.
BackupOutcome sealWithKey(SealingKey& k, const QString& plainPath, const QString& target, Overwrite overwrite,
                          const JobControl& job, const std::function<Problem()>& lastCheck = {})
{
    BackupOutcome outcome;
    const QString cannot = QStringLiteral("The encrypted copy \"%1\" cannot be written: %2.");
    if (!k.problem.isEmpty()) {
        outcome.error = cannot.arg(shown(target), k.problem);
        return outcome;
    }
    if (overwrite == Overwrite::Refuse && exists(target)) {
        outcome.error = alreadyExists(target);
        return outcome;
    }
    const Fd source(openForReading(plainPath));
    struct stat st {};
    if (source.get() < 0 || ::fstat(source.get(), &st) != 0) {
        outcome.error
            = QStringLiteral("The file \"%1\" cannot be read: %2.").arg(shown(plainPath), systemError(errno));
        return outcome;
    }
    ::posix_fadvise(source.get(), 0, 0, POSIX_FADV_SEQUENTIAL);

    Secret state(sizeof(StreamState));
    if (!state.valid()) {
        outcome.error = cannot.arg(shown(target), QStringLiteral("there is not enough memory"));
        return outcome;
    }
    auto* stream = reinterpret_cast<StreamState*>(state.data());
    ::crypto_secretstream_xchacha20poly1305_init_push(stream, k.header.stream, k.key.data());
    unsigned char encoded[kHeaderBytes];
    encode(k.header, encoded);

    DurableFile temp;
    outcome.error = temp.create(target);
    if (!outcome.error.isNone())
        return outcome;
    if (!writeAll(temp.fd(), reinterpret_cast<const char*>(encoded), kHeaderBytes)) {
        outcome.error = cannot.arg(shown(target), systemError(errno));
        return outcome;
    }

    // Every chunk is full but the last, which may be shorter and is empty only when
    // the whole file is; it carries the tag FINAL. The header is sealed with the first.
    const qint64 total = st.st_size;
    const qint64 chunks = total == 0 ? 1 : (total + qint64(kSealedChunkBytes) - 1) / qint64(kSealedChunkBytes);
    std::vector<unsigned char> in(kChunksAtATime * kSealedChunkBytes),
        out(kChunksAtATime * (kSealedChunkBytes + kABytes));
    // The clear bytes do not outlive the job in freed memory, however it ends.
    struct Wiped {
        std::vector<unsigned char>& bytes;
        ~Wiped() { ::sodium_memzero(bytes.data(), bytes.size()); }
    } wiped{in};
    qint64 done = 0, written = qint64(kHeaderBytes), askedToDisk = 0;
    for (qint64 i = 0; i < chunks;) {
        if (job.stop.stop_requested()) {
            outcome.cancelled = true;
            return outcome;
        }
        const qint64 batch = std::min<qint64>(qint64(kChunksAtATime), chunks - i);
        const bool ending = i + batch == chunks;
        const std::size_t want = ending ? std::size_t(total - done) : std::size_t(batch) * kSealedChunkBytes;
        const ssize_t n = readFull(source.get(), in.data(), want);
        if (n < 0 || std::size_t(n) != want) {
            outcome.error = QStringLiteral("The file \"%1\" cannot be read: %2.")
                                .arg(shown(plainPath), n < 0 ? systemError(errno) : QStringLiteral("it changed"));
            return outcome;
        }
        std::size_t sealed = 0;
        for (qint64 j = 0; j < batch; ++j, ++i) {
            const bool last = i + 1 == chunks;
            const std::size_t from = std::size_t(j) * kSealedChunkBytes;
            const std::size_t size = last ? want - from : kSealedChunkBytes;
            unsigned long long length = 0;
            ::crypto_secretstream_xchacha20poly1305_push(
                stream, out.data() + sealed, &length, in.data() + from, size, i == 0 ? encoded : nullptr,
                i == 0 ? kHeaderBytes : 0,
                last ? crypto_secretstream_xchacha20poly1305_TAG_FINAL
                     : crypto_secretstream_xchacha20poly1305_TAG_MESSAGE);
            sealed += std::size_t(length);
        }
        if (!writeAll(temp.fd(), reinterpret_cast<const char*>(out.data()), sealed)) {
            outcome.error = cannot.arg(shown(target), systemError(errno));
            return outcome;
        }
        written += qint64(sealed);
        // The disk starts on what is sealed while the rest is: the flush at the end
        // then waits for little (a hint; the fsync below is what makes it lasting).
        if (written - askedToDisk >= kWriteBehind) {
            ::sync_file_range(temp.fd(), askedToDisk, written - askedToDisk, SYNC_FILE_RANGE_WRITE);
            askedToDisk = written;
        }
        done += n;
        if (job.progress)
            job.progress(done, total);
    }
    char more;
    if (readSome(source.get(), &more, 1) != 0) {
        outcome.error = QStringLiteral("The file \"%1\" cannot be read: it changed.").arg(shown(plainPath));
        return outcome;
    }
    if (lastCheck) {
        outcome.error = lastCheck();
        if (!outcome.error.isNone())
            return outcome;
    }
    if (::fchmod(temp.fd(), privateFileMode()) != 0 || whole::fileSystemCalls().fsync(temp.fd()) != 0) {
        outcome.error = cannot.arg(shown(target), systemError(errno));
        return outcome;
    }
    // Written for a stick: the page cache had better keep the database in use.
    ::posix_fadvise(temp.fd(), 0, 0, POSIX_FADV_DONTNEED);
    temp.closeFile();
    if (job.stop.stop_requested()) {
        outcome.cancelled = true;
        return outcome;
    }
    if (const int err = temp.putInPlace(target, overwrite == Overwrite::Replace); err != 0) {
        outcome.error = err == EEXIST ? alreadyExists(target) : cannot.arg(shown(target), systemError(err));
        return outcome;
    }
    outcome.path = target;
    return outcome;
}

} // namespace

BackupOutcome sealFile(const QString& plainPath, const QString& target, const Secret& passphrase,
                       Overwrite overwrite, const JobControl& job)
{
    if (overwrite == Overwrite::Refuse && exists(target)) {
        BackupOutcome outcome;
        outcome.error = alreadyExists(target);
        return outcome;
    }
    SealingKey k = newSealingKey(passphrase);
    return sealWithKey(k, plainPath, target, overwrite, job);
}

BackupOutcome openSealedFile(const QString& sealedPath, const QString& target, const Secret& passphrase,
                             Overwrite overwrite, const JobControl& job)
{
    BackupOutcome outcome;
    const QString sealedShown = shown(sealedPath);
    if (!sodiumReady() || !passphrase.valid()) {
        outcome.error = QStringLiteral("The encrypted copy \"%1\" cannot be opened: the encryption library could not "
                                       "be started.")
                            .arg(sealedShown);
        return outcome;
    }
    if (overwrite == Overwrite::Refuse && exists(target)) {
        outcome.error = alreadyExists(target);
        return outcome;
    }
    const Fd source(openForReading(sealedPath));
    struct stat st {};
    if (source.get() < 0 || ::fstat(source.get(), &st) != 0) {
        outcome.error = QStringLiteral("The file \"%1\" cannot be read: %2.").arg(sealedShown, systemError(errno));
        return outcome;
    }
    unsigned char encoded[kHeaderBytes];
    const ssize_t got = readFull(source.get(), encoded, kHeaderBytes);
    if (got < 0) {
        outcome.error = QStringLiteral("The file \"%1\" cannot be read: %2.").arg(sealedShown, systemError(errno));
        return outcome;
    }
    if (std::size_t(got) < sizeof kMagic || std::memcmp(encoded, kMagic, sizeof kMagic) != 0) {
        outcome.error = QStringLiteral("The file \"%1\" is not an encrypted copy of Tavolmera's database.")
                            .arg(sealedShown);
        return outcome;
    }
    if (std::size_t(got) < kHeaderBytes) {
        outcome.error = wrongOrChanged(sealedPath);
        return outcome;
    }
    const Header header = decode(encoded);
    if (header.version != kVersion) {
        outcome.error = QStringLiteral("The encrypted copy \"%1\" is of format %2, which this Tavolmera cannot open "
                                       "(it opens format %3). Open it with the Tavolmera that made it, or a later one.")
                            .arg(sealedShown)
                            .arg(header.version)
                            .arg(kVersion);
        return outcome;
    }
    // The header is proved only with the first chunk, after the key is derived: what
    // it asks must be bounded before that.
    if (header.kdf != kKdfArgon2id13 || header.cipher != kCipherSecretstream
        || header.cost.opslimit < crypto_pwhash_OPSLIMIT_MIN || header.cost.opslimit > kMostPasses
        || header.cost.memlimit < crypto_pwhash_MEMLIMIT_MIN || header.cost.memlimit > kMostMemory
        || header.chunk == 0 || header.chunk > kMostChunk) {
        outcome.error = wrongOrChanged(sealedPath);
        return outcome;
    }

    Secret key;
    if (const QString problem = deriveKey(passphrase, header, key); !problem.isEmpty()) {
        outcome.error = QStringLiteral("The encrypted copy \"%1\" cannot be opened: %2.").arg(sealedShown, problem);
        return outcome;
    }
    Secret state(sizeof(StreamState));
    if (!state.valid()) {
        outcome.error = QStringLiteral("The encrypted copy \"%1\" cannot be opened: there is not enough memory.")
                            .arg(sealedShown);
        return outcome;
    }
    auto* stream = reinterpret_cast<StreamState*>(state.data());
    if (::crypto_secretstream_xchacha20poly1305_init_pull(stream, header.stream, key.data()) != 0) {
        outcome.error = wrongOrChanged(sealedPath);
        return outcome;
    }

    DurableFile temp;
    outcome.error = temp.create(target);
    if (!outcome.error.isNone())
        return outcome;
    const QString cannot = QStringLiteral("The file \"%1\" cannot be written: %2.");
    const qint64 total = st.st_size;
    std::vector<unsigned char> in(header.chunk + kABytes), out(header.chunk);
    qint64 read = qint64(kHeaderBytes);
    bool first = true;
    for (;;) {
        if (job.stop.stop_requested()) {
            outcome.cancelled = true;
            return outcome;
        }
        const ssize_t n = readFull(source.get(), in.data(), in.size());
        if (n < 0) {
            outcome.error = QStringLiteral("The file \"%1\" cannot be read: %2.").arg(sealedShown, systemError(errno));
            return outcome;
        }
        if (n == 0) {
            // Whole chunks, the last one left out: the seal of each still holds.
            outcome.error = QStringLiteral("The encrypted copy \"%1\" is cut short: its end is missing. It may not have "
                                           "been copied whole.")
                                .arg(sealedShown);
            return outcome;
        }
        read += n;
        unsigned long long length = 0;
        unsigned char tag = 0;
        if (::crypto_secretstream_xchacha20poly1305_pull(stream, out.data(), &length, &tag, in.data(),
                                                         std::size_t(n), first ? encoded : nullptr,
                                                         first ? kHeaderBytes : 0)
            != 0) {
            outcome.error = wrongOrChanged(sealedPath);
            return outcome;
        }
        first = false;
        const bool isFinal = tag == crypto_secretstream_xchacha20poly1305_TAG_FINAL;
        // Only the last chunk may be short, and it must say it is the last.
        if ((isFinal && read != total) || (!isFinal && std::size_t(n) != in.size())) {
            outcome.error = wrongOrChanged(sealedPath);
            return outcome;
        }
        const bool written = writeAll(temp.fd(), reinterpret_cast<const char*>(out.data()), std::size_t(length));
        if (!written) {
            outcome.error = cannot.arg(shown(target), systemError(errno));
            return outcome;
        }
        if (job.progress)
            job.progress(read, total);
        if (isFinal)
            break;
    }
    ::sodium_memzero(out.data(), out.size());
    if (::fchmod(temp.fd(), privateFileMode()) != 0 || whole::fileSystemCalls().fsync(temp.fd()) != 0) {
        outcome.error = cannot.arg(shown(target), systemError(errno));
        return outcome;
    }
    temp.closeFile();
    if (job.stop.stop_requested()) {
        outcome.cancelled = true;
        return outcome;
    }
    if (const int err = temp.putInPlace(target, overwrite == Overwrite::Replace); err != 0) {
        outcome.error = err == EEXIST ? alreadyExists(target) : cannot.arg(shown(target), systemError(err));
        return outcome;
    }
    outcome.path = target;
    return outcome;
}

BackupOutcome saveSealedCopy(const QString& databasePath, const QString& target, const Secret& passphrase,
                             Overwrite overwrite, const JobControl& job)
{
    BackupOutcome outcome;
    if (overwrite == Overwrite::Refuse && exists(target)) {
        outcome.error = alreadyExists(target);
        return outcome;
    }
    // The clear copy is made beside the database, owner-only (as mkostemp makes it):
    // never on the stick, never in a shared temporary folder. It is only a work file,
    // removed however the job ends: it is neither flushed to disk nor dropped from
    // the page cache, from which the seal reads it at once.
    DurableFile clear;
    outcome.error = clear.create(databasePath);
    if (!outcome.error.isNone())
        return outcome;
    clear.closeFile();

    // The key costs a second of one core: it is derived while the database is copied.
    SealingKey key;
    std::thread deriving([&key, &passphrase] { key = newSealingKey(passphrase); });
    struct Joined {
        std::thread& t;
        ~Joined()
        {
            if (t.joinable())
                t.join();
        }
    } joined{deriving};

    // The copy goes through every page, the seal through every byte: about half each.
    constexpr qint64 kWhole = 1000;
    const BackupOutcome copied
        = writeCopyInto(databasePath, clear.path(), target, part(job, 0, kWhole / 2, kWhole));
    if (!copied.ok()) {
        outcome.error = copied.error;
        outcome.cancelled = copied.cancelled;
        return outcome;
    }
    // The check reads the copy while the seal does: nothing takes the name target
    // unless it passed. Both read the same unchanging file from the page cache.
    std::future<Problem> checked
        = std::async(std::launch::async, [path = clear.path(), target] { return copyCheckProblem(path, target); });
    deriving.join();
    return sealWithKey(key, clear.path(), target, overwrite, part(job, kWhole / 2, kWhole / 2, kWhole),
                       [&checked] { return checked.get(); });
}

} // namespace store
