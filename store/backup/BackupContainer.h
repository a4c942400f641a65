#pragma once

// The file a compressed backup is (".dat.zst"): one zstd frame of the database, then
// a record of what it holds in a zstd skippable frame, which every zstd decoder
// passes over, so that `zstd -d` alone gives the database back. The compressor writes
// into a ByteSink and the decoder gives into one: a file, or another layer over one
// (one that encrypts, say) without either side knowing.

#include "store/core/JobControl.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QString>
#include <QtGlobal>
#include <cstddef>
#include <optional>
#include <vector>

typedef struct ZSTD_CCtx_s ZSTD_CCtx;

namespace store::container {

// Where a layer writes its bytes.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    // Every byte, or false with errno set.
    virtual bool write(const char* data, std::size_t size) = 0;
};

// An open file, written from where it stands.
class FileSink final : public ByteSink {
public:
    explicit FileSink(int fd) : fd_(fd) {}
    bool write(const char* data, std::size_t size) override;

private:
    int fd_;
};

// What a compressed backup records of the database it holds, at its very end: the
// list reads the number of histories there, and the size and hash let a restore
// prove that it gave back every byte.
struct CompressedRecord {
    qint64 histories = -1;
    quint64 size = 0;      // bytes of the database
    quint64 dataBytes = 0; // bytes of the zstd frame before this record
    QByteArray hash;       // SHA-1 of the database: against a fault of the disk or of this code, not of a person
    bool unfit = false;    // the database is not one the start-up would open (a record of before it was kept: false)
    qint64 takenMs = 0;    // when the backup was taken, ms since the epoch; 0: not known (a record of before it was kept)
};

inline constexpr qint64 kRecordBytes = 72;
inline constexpr auto kHash = QCryptographicHash::Sha1;

QByteArray encodeRecord(const CompressedRecord& r);
// The record at the end of a compressed backup of fileBytes bytes, when it is there
// and fits the file (a file cut short has none).
std::optional<CompressedRecord> readRecord(int fd, qint64 fileBytes);

// How a backup that cannot be read back is described.
extern const QString kCutShort;
extern const QString kDamaged;

// Compresses a database into a sink as one frame, with zstd's checksum, at level 3
// (a fraction of a second a hundred megabytes, about a fifth of the size).
class Compressor {
public:
    explicit Compressor(ByteSink& sink);
    ~Compressor();
    Compressor(const Compressor&) = delete;
    Compressor& operator=(const Compressor&) = delete;

    // Empty when ready for pledgedSize bytes; else the reason.
    QString begin(quint64 pledgedSize);
    // The next bytes, end on the last call: empty, or the reason (zstd's, when the
    // input is not the size pledged; the system's, when the sink refuses).
    QString add(const char* data, std::size_t size, bool end);
    // Bytes handed to the sink so far.
    quint64 written() const { return written_; }

private:
    ByteSink& sink_;
    ZSTD_CCtx* cctx_;
    std::vector<char> out_;
    quint64 written_ = 0;
};

// Decompresses the frame of a compressed backup (its first dataBytes bytes, expected
// to give expectedSize bytes) into sink (none: only hashed), hashing what it gives.
// Empty when the frame was whole; never more than expectedSize bytes are written,
// whatever a damaged frame goes on to give.
QString decompress(int source, quint64 dataBytes, quint64 expectedSize, ByteSink* sink, const QString& sinkShown,
                   QCryptographicHash& hash, quint64& produced, const JobControl& job, bool& cancelled);

} // namespace store::container
