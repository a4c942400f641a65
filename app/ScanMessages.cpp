/*
 * Frames messages on a byte stream and converts their payloads to and from bytes. send writes a
 * header and payload; at the other end Reader gathers the bytes and next cuts whole messages from
 * them, whose payload then goes to the matching ...From function. Those functions check what they
 * decode and give false, nullopt or a null image for a payload that does not fit. Each writer and
 * its reader must keep the same fields in the same order.
 */
#include "app/ScanMessages.h"

#include "store/files/DurableFile.h"

#include <QDataStream>
#include <QIODevice>
#include <cstring>

namespace app::scanmessages {

namespace {

constexpr qsizetype kHeader = 1 + 8;
// Larger than any page a scanner makes (A3 at 2400 dpi in 48-bit colour is 3.4 GB).
constexpr quint64 kLargest = quint64(8) << 30;

bool known(char kind)
{
    switch (Kind(kind)) {
    case Kind::Progress:
    case Kind::Devices:
    case Kind::Modes:
    case Kind::Page:
    case Kind::Stopped:
    case Kind::Failed: return true;
    }
    return false;
}

// Both ends are built together, but the version is pinned all the same.
struct Writing : QDataStream {
    explicit Writing(QByteArray& bytes) : QDataStream(&bytes, QIODevice::WriteOnly) { setVersion(Qt_6_0); }
};

struct Reading : QDataStream {
    explicit Reading(const QByteArray& bytes) : QDataStream(bytes) { setVersion(Qt_6_0); }
};

// Bytes left over count as a failure, just as missing ones do, so a payload must match its fields
// exactly.
bool whole(const QDataStream& in)
{
    return in.status() == QDataStream::Ok && in.atEnd();
}

} // namespace

bool send(int fd, Kind kind, const QByteArray& payload)
{
    char header[kHeader];
    header[0] = char(kind);
    const quint64 length = quint64(payload.size());
    // The length is copied in the machine's own byte order, and next reads it back the same way.
    std::memcpy(header + 1, &length, sizeof length);
    return store::whole::writeAll(fd, header, sizeof header)
           && store::whole::writeAll(fd, payload.constData(), std::size_t(payload.size()));
}

// Bytes stay in the buffer until a message is complete: a Progress message needs 9 header bytes
// and 16 of payload, so with 24 there is none yet and with 25 it is taken out. Call it until it
// gives none, as one add may bring several messages. Once broken_ is set it stays set, because the
// start of the next message can no longer be found.
std::optional<Message> Reader::next()
{
    if (broken_ || buffer_.size() < kHeader)
        return std::nullopt;
    quint64 length = 0;
    std::memcpy(&length, buffer_.constData() + 1, sizeof length);
    // Checked before waiting for the payload, and before length is narrowed to qsizetype below.
    if (!known(buffer_[0]) || length > kLargest) {
        broken_ = true;
        return std::nullopt;
    }
    if (quint64(buffer_.size() - kHeader) < length)
        return std::nullopt;
    Message message{Kind(buffer_[0]), buffer_.mid(kHeader, qsizetype(length))};
    buffer_.remove(0, kHeader + qsizetype(length));
    return message;
}

QByteArray progress(qint64 done, qint64 total)
{
    QByteArray bytes;
    Writing(bytes) << done << total;
    return bytes;
}

bool progressFrom(const QByteArray& payload, qint64& done, qint64& total)
{
    Reading in(payload);
    in >> done >> total;
    return whole(in);
}

QByteArray devices(const std::vector<ScannerDevice>& devices)
{
    QByteArray bytes;
    Writing out(bytes);
    out << quint32(devices.size());
    for (const ScannerDevice& d : devices)
        out << d.name << d.vendor << d.model << d.type;
    return bytes;
}

std::optional<std::vector<ScannerDevice>> devicesFrom(const QByteArray& payload)
{
    Reading in(payload);
    quint32 count = 0;
    in >> count;
    std::vector<ScannerDevice> found;
    // count comes from the payload, so a failed read ends the loop early instead of letting it run
    // to a false count.
    for (quint32 i = 0; i < count && in.status() == QDataStream::Ok; ++i) {
        ScannerDevice d;
        in >> d.name >> d.vendor >> d.model >> d.type;
        found.push_back(std::move(d));
    }
    if (!whole(in))
        return std::nullopt;
    return found;
}

QByteArray text(const QStringList& lines)
{
    QByteArray bytes;
    Writing out(bytes);
    out << lines;
    return bytes;
}

std::optional<QStringList> textFrom(const QByteArray& payload)
{
    Reading in(payload);
    QStringList lines;
    in >> lines;
    if (!whole(in))
        return std::nullopt;
    return lines;
}

QByteArray page(const QImage& image)
{
    QByteArray bytes;
    // Only these fields go through the stream; the pixels are appended raw after them.
    Writing(bytes) << qint32(image.format()) << qint32(image.width()) << qint32(image.height())
                   << qint32(image.dotsPerMeterX()) << qint32(image.dotsPerMeterY()) << image.colorTable();
    bytes.reserve(bytes.size() + image.sizeInBytes());
    bytes.append(reinterpret_cast<const char*>(image.constBits()), image.sizeInBytes());
    return bytes;
}

QImage pageFrom(const QByteArray& payload)
{
    Reading in(payload);
    qint32 format = 0, width = 0, height = 0, dpmX = 0, dpmY = 0;
    QList<QRgb> colours;
    in >> format >> width >> height >> dpmX >> dpmY >> colours;
    if (in.status() != QDataStream::Ok || width <= 0 || height <= 0 || format <= QImage::Format_Invalid
        || format >= QImage::NImageFormats)
        return QImage();
    QImage image(width, height, QImage::Format(format));
    if (image.isNull())
        return QImage();
    const qsizetype header = qsizetype(in.device()->pos());
    // The sizes must be equal for the memcpy below to stay within both buffers. sizeInBytes counts
    // the padding of each line to 4 bytes: an 8-bit page 5 wide and 2 high takes 16 bytes, not 10.
    if (payload.size() - header != image.sizeInBytes())
        return QImage();
    if (!colours.isEmpty())
        image.setColorTable(colours);
    std::memcpy(image.bits(), payload.constData() + header, std::size_t(image.sizeInBytes()));
    image.setDotsPerMeterX(dpmX);
    image.setDotsPerMeterY(dpmY);
    return image;
}

} // namespace app::scanmessages
