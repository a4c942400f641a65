#include "store/backup/BackupContainer.h"

#include "store/files/DurableFile.h"

#include <QtEndian>
#include <zstd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <unistd.h>
#include <vector>

namespace store::container {

namespace {

constexpr std::size_t kChunk = 1 << 20;
constexpr quint32 kSkippableMagic = 0x184D2A5B; // zstd skips frames from 0x184D2A50 to 0x184D2A5F
constexpr quint32 kRecordPayload = 64;
constexpr char kRecordTag[4] = {'T', 'V', 'B', 'K'};
constexpr quint32 kRecordVersion = 1;
static_assert(kRecordBytes == 8 + kRecordPayload);

} // namespace

QByteArray encodeRecord(const CompressedRecord& r)
{
    // Zeros stay wherever nothing is written: byte 61, the last two, and the rest of a hash
    // shorter than 20 bytes.
    QByteArray out(int(kRecordBytes), '\0');
    char* p = out.data();
    qToLittleEndian<quint32>(kSkippableMagic, p);
    qToLittleEndian<quint32>(kRecordPayload, p + 4);
    std::memcpy(p + 8, kRecordTag, 4);
    qToLittleEndian<quint32>(kRecordVersion, p + 12);
    qToLittleEndian<qint64>(r.histories, p + 16);
    qToLittleEndian<quint64>(r.size, p + 24);
    qToLittleEndian<quint64>(r.dataBytes, p + 32);
    // At most 20 bytes go in, so that a longer hash cannot run over the flag at byte 60.
    std::memcpy(p + 40, r.hash.constData(), std::size_t(std::min<qsizetype>(r.hash.size(), 20)));
    p[60] = r.unfit ? 1 : 0;
    // In bytes that records written before were left zero: either program reads the other's.
    qToLittleEndian<qint64>(r.takenMs, p + 62);
    return out;
}

// The record at the end of a compressed backup of fileBytes bytes, when it is
// there and fits the file (a file cut short has none).
std::optional<CompressedRecord> readRecord(int fd, qint64 fileBytes)
{
    // A record of 72 bytes and a magic of 4 make 76 the least that can pass, which also keeps the
    // offset of the second read from going negative.
    if (fileBytes < kRecordBytes + 4)
        return std::nullopt;
    char magic[4];
    char p[kRecordBytes];
    if (::pread(fd, magic, 4, 0) != 4 || qFromLittleEndian<quint32>(magic) != ZSTD_MAGICNUMBER)
        return std::nullopt;
    if (::pread(fd, p, kRecordBytes, fileBytes - kRecordBytes) != kRecordBytes)
        return std::nullopt;
    if (qFromLittleEndian<quint32>(p) != kSkippableMagic || qFromLittleEndian<quint32>(p + 4) != kRecordPayload
        || std::memcmp(p + 8, kRecordTag, 4) != 0 || qFromLittleEndian<quint32>(p + 12) != kRecordVersion)
        return std::nullopt;
    CompressedRecord r;
    r.histories = qFromLittleEndian<qint64>(p + 16);
    r.size = qFromLittleEndian<quint64>(p + 24);
    r.dataBytes = qFromLittleEndian<quint64>(p + 32);
    r.hash = QByteArray(p + 40, QCryptographicHash::hashLength(kHash));
    r.unfit = p[60] == 1;
    r.takenMs = qFromLittleEndian<qint64>(p + 62);
    // Frame and record must fill the file exactly: with a dataBytes of 1000, a file of 1072 bytes
    // passes and one of 1071 does not.
    if (r.dataBytes + quint64(kRecordBytes) != quint64(fileBytes))
        return std::nullopt;
    return r;
}

const QString kCutShort = QStringLiteral("it is cut short or damaged");
const QString kDamaged = QStringLiteral("it is damaged");

bool FileSink::write(const char* data, std::size_t size) { return whole::writeAll(fd_, data, size); }

Compressor::Compressor(ByteSink& sink) : sink_(sink), cctx_(ZSTD_createCCtx()), out_(ZSTD_CStreamOutSize()) {}

Compressor::~Compressor() { ZSTD_freeCCtx(cctx_); }

QString Compressor::begin(quint64 pledgedSize)
{
    // An allocation that failed in the constructor shows here, before zstd is handed the null
    // context.
    if (!cctx_ || ZSTD_isError(ZSTD_CCtx_setParameter(cctx_, ZSTD_c_compressionLevel, 3))
        || ZSTD_isError(ZSTD_CCtx_setParameter(cctx_, ZSTD_c_checksumFlag, 1))
        || ZSTD_isError(ZSTD_CCtx_setPledgedSrcSize(cctx_, pledgedSize)))
        return QStringLiteral("out of memory");
    return QString();
}

QString Compressor::add(const char* data, std::size_t size, bool end)
{
    ZSTD_inBuffer input{data, size, 0};
    const ZSTD_EndDirective mode = end ? ZSTD_e_end : ZSTD_e_continue;
    for (;;) {
        ZSTD_outBuffer output{out_.data(), out_.size(), 0};
        const std::size_t left = ZSTD_compressStream2(cctx_, &output, &input, mode);
        // A file that grew or shrank under the compressor ends here too.
        if (ZSTD_isError(left))
            return QString::fromUtf8(ZSTD_getErrorName(left));
        if (!sink_.write(out_.data(), output.pos))
            return whole::systemError(errno);
        written_ += output.pos;
        // Without end it is enough that the input was taken, though zstd may still hold output
        // back. With end the loop runs until nothing is left to flush, so a last call of 0 bytes
        // still closes the frame.
        if (end ? left == 0 : input.pos == input.size)
            return QString();
    }
}

QString decompress(int source, quint64 dataBytes, quint64 expectedSize, ByteSink* sink, const QString& sinkShown,
                   QCryptographicHash& hash, quint64& produced, const JobControl& job, bool& cancelled)
{
    std::unique_ptr<ZSTD_DCtx, decltype(&ZSTD_freeDCtx)> dctx(ZSTD_createDCtx(), ZSTD_freeDCtx);
    if (!dctx)
        return QStringLiteral("out of memory");
    std::vector<char> in(kChunk), out(ZSTD_DStreamOutSize());
    if (::lseek(source, 0, SEEK_SET) != 0)
        return whole::systemError(errno);
    quint64 remaining = dataBytes;
    std::size_t last = 1;
    produced = 0;
    while (remaining > 0) {
        const ssize_t n = whole::readSome(source, in.data(), std::size_t(std::min<quint64>(remaining, in.size())));
        if (n < 0)
            return whole::systemError(errno);
        if (n == 0)
            return kCutShort;
        remaining -= quint64(n);
        ZSTD_inBuffer input{in.data(), std::size_t(n), 0};
        for (;;) {
            if (job.stop.stop_requested()) {
                cancelled = true;
                return QString();
            }
            ZSTD_outBuffer output{out.data(), out.size(), 0};
            const std::size_t read = input.pos;
            const std::size_t r = ZSTD_decompressStream(dctx.get(), &output, &input);
            if (ZSTD_isError(r))
                return kDamaged;
            // A frame whose last block filled the output buffer exactly is ended by
            // then; the call after it, reading and writing nothing, already waits for
            // a next frame and says so: it tells nothing of the one that ended.
            if (output.pos > 0 || input.pos > read)
                last = r;
            // A few kilobytes may expand without end: no more is written than the
            // record promised, whatever the frame goes on to give.
            if (produced + output.pos > expectedSize)
                return kDamaged;
            hash.addData(QByteArrayView(out.data(), qsizetype(output.pos)));
            produced += output.pos;
            if (sink && !sink->write(out.data(), output.pos))
                return QStringLiteral("\"%1\" cannot be written: %2").arg(sinkShown, whole::systemError(errno));
            if (job.progress)
                job.progress(qint64(produced), qint64(expectedSize));
            // A full output buffer may leave more waiting inside the decoder.
            if (input.pos == input.size && output.pos < output.size)
                break;
        }
    }
    return last == 0 ? QString() : kCutShort;
}

} // namespace store::container
