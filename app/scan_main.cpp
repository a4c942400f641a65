// tavolmera-scan: drives the scanners through SANE for Tavolmera, one request per
// run (app/ScanMessages.h gives the requests and the answers). SANE's drivers run
// in this process, not in Tavolmera's: a driver that crashes, or hangs on a lock
// one of its threads died holding (they are cancelled asynchronously), takes only
// this process with it, and Tavolmera ends it when it does not end by itself.
#include "app/ScanMessages.h"
#include "app/Scanner.h"
#include "store/core/StoreError.h"

#include <QByteArray>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <csignal>
#include <cstring>
#include <optional>
#include <poll.h>
#include <pthread.h>
#include <stop_token>
#include <unistd.h>

#include <sane/sane.h>
#include <sane/saneopts.h>

using app::ScannerDevice;
using app::ScanSettings;
namespace messages = app::scanmessages;

namespace {

QString statusText(SANE_Status status)
{
    switch (status) {
    case SANE_STATUS_DEVICE_BUSY: return QStringLiteral("the scanner is busy with another job");
    case SANE_STATUS_JAMMED: return QStringLiteral("the paper is jammed");
    case SANE_STATUS_NO_DOCS: return QStringLiteral("there is no page in the feeder");
    case SANE_STATUS_COVER_OPEN: return QStringLiteral("the scanner's cover is open");
    case SANE_STATUS_IO_ERROR: return QStringLiteral("the scanner stopped answering");
    case SANE_STATUS_NO_MEM: return QStringLiteral("there is not enough memory");
    case SANE_STATUS_ACCESS_DENIED: return QStringLiteral("this user may not use the scanner");
    case SANE_STATUS_UNSUPPORTED: return QStringLiteral("the scanner cannot do what was asked");
    case SANE_STATUS_INVAL: return QStringLiteral("the scanner refused the settings");
    default: return QString::fromLocal8Bit(sane_strstatus(status)).toLower();
    }
}

[[noreturn]] void fail(const QString& what, SANE_Status status)
{
    throw store::StoreError(QStringLiteral("%1: %2.").arg(what, statusText(status)));
}

// The library and the one device open on it: a scan left by an exception, a stop or
// a failing read is cancelled and the device closed, so that the scanner is ready
// for the next run. SANE is not ended (sane_exit): this process ends as soon as the
// answer is out, which frees whatever the drivers hold, and unloading them first
// would only give their threads one more place to hang.
class SaneConnection {
public:
    SaneConnection()
    {
        SANE_Int version = 0;
        const SANE_Status status = sane_init(&version, nullptr);
        if (status != SANE_STATUS_GOOD)
            fail(QStringLiteral("The scanners cannot be reached"), status);
    }
    ~SaneConnection()
    {
        if (handle_) {
            if (started_)
                sane_cancel(handle_);
            sane_close(handle_);
        }
    }
    SaneConnection(const SaneConnection&) = delete;
    SaneConnection& operator=(const SaneConnection&) = delete;

    std::vector<ScannerDevice> devices()
    {
        const SANE_Device** list = nullptr;
        const SANE_Status status = sane_get_devices(&list, SANE_FALSE);
        if (status != SANE_STATUS_GOOD)
            fail(QStringLiteral("The scanners cannot be listed"), status);
        std::vector<ScannerDevice> found;
        for (; list && *list; ++list)
            found.push_back({QString::fromLocal8Bit((*list)->name), QString::fromLocal8Bit((*list)->vendor),
                             QString::fromLocal8Bit((*list)->model), QString::fromLocal8Bit((*list)->type)});
        return found;
    }

    void open(const QString& device)
    {
        device_ = device;
        const SANE_Status status = sane_open(device.toLocal8Bit().constData(), &handle_);
        if (status != SANE_STATUS_GOOD) {
            handle_ = nullptr;
            fail(QStringLiteral("The scanner \"%1\" cannot be opened").arg(device), status);
        }
    }

    // The option of that well-known name, if the device has it and it is in use.
    std::optional<std::pair<SANE_Int, const SANE_Option_Descriptor*>> option(const char* name) const
    {
        SANE_Int count = 0;
        if (sane_control_option(handle_, 0, SANE_ACTION_GET_VALUE, &count, nullptr) != SANE_STATUS_GOOD)
            return std::nullopt;
        for (SANE_Int i = 1; i < count; ++i) {
            const SANE_Option_Descriptor* descriptor = sane_get_option_descriptor(handle_, i);
            if (descriptor && descriptor->name && std::strcmp(descriptor->name, name) == 0
                && SANE_OPTION_IS_ACTIVE(descriptor->cap))
                return std::make_pair(i, descriptor);
        }
        return std::nullopt;
    }

    void set(SANE_Int option, void* value, const QString& what)
    {
        const SANE_Status status = sane_control_option(handle_, option, SANE_ACTION_SET_VALUE, value, nullptr);
        if (status != SANE_STATUS_GOOD)
            fail(QStringLiteral("The scanner \"%1\" cannot scan %2").arg(device_, what), status);
    }

    void get(SANE_Int option, void* value)
    {
        sane_control_option(handle_, option, SANE_ACTION_GET_VALUE, value, nullptr);
    }

    SANE_Parameters start()
    {
        started_ = true;
        SANE_Status status = sane_start(handle_);
        if (status != SANE_STATUS_GOOD)
            fail(QStringLiteral("The scanner \"%1\" cannot start").arg(device_), status);
        SANE_Parameters parameters{};
        status = sane_get_parameters(handle_, &parameters);
        if (status != SANE_STATUS_GOOD)
            fail(QStringLiteral("The scanner \"%1\" does not say what it sends").arg(device_), status);
        return parameters;
    }

    // Up to size bytes of the frame; 0 at its end.
    int read(unsigned char* buffer, int size)
    {
        SANE_Int length = 0;
        const SANE_Status status = sane_read(handle_, buffer, size, &length);
        if (status == SANE_STATUS_EOF)
            return 0;
        if (status != SANE_STATUS_GOOD)
            fail(QStringLiteral("The scan on \"%1\" failed").arg(device_), status);
        return length;
    }

    // The standard asks for sane_cancel after the last frame too, before the next start.
    void finish()
    {
        if (started_)
            sane_cancel(handle_);
        started_ = false;
    }

    const QString& device() const { return device_; }

private:
    SANE_Handle handle_ = nullptr;
    bool started_ = false;
    QString device_;
};

// Which of the program's three modes a device's own name stands for: devices name
// them in their own words ("24bit Color", "True Gray", "Binary").
QString modeOf(const QString& deviceMode)
{
    const QString name = deviceMode.toLower();
    if (name.contains(QLatin1String("color")) || name.contains(QLatin1String("colour")))
        return QStringLiteral("Color");
    if (name.contains(QLatin1String("gray")) || name.contains(QLatin1String("grey")))
        return QStringLiteral("Gray");
    if (name.contains(QLatin1String("lineart")) || name.contains(QLatin1String("binary"))
        || name.contains(QLatin1String("black")))
        return QStringLiteral("Lineart");
    return QString();
}

QStringList deviceModes(const SaneConnection& connection)
{
    QStringList names;
    const auto mode = connection.option(SANE_NAME_SCAN_MODE);
    if (mode && mode->second->type == SANE_TYPE_STRING
        && mode->second->constraint_type == SANE_CONSTRAINT_STRING_LIST)
        for (const SANE_String_Const* s = mode->second->constraint.string_list; *s; ++s)
            names.append(QString::fromLocal8Bit(*s));
    return names;
}

void chooseMode(SaneConnection& connection, const QString& wanted)
{
    const auto mode = connection.option(SANE_NAME_SCAN_MODE);
    if (!mode || !SANE_OPTION_IS_SETTABLE(mode->second->cap))
        return;
    const QStringList names = deviceModes(connection);
    auto chosen = std::find_if(names.begin(), names.end(),
                               [&](const QString& name) { return name.compare(wanted, Qt::CaseInsensitive) == 0; });
    if (chosen == names.end())
        chosen = std::find_if(names.begin(), names.end(), [&](const QString& name) { return modeOf(name) == wanted; });
    if (chosen == names.end())
        throw store::StoreError(
            QStringLiteral("The scanner \"%1\" cannot scan in %2.").arg(connection.device(), wanted.toLower()));
    QByteArray value = chosen->toLocal8Bit();
    value.resize(std::max<qsizetype>(value.size() + 1, mode->second->size), '\0');
    connection.set(mode->first, value.data(), QStringLiteral("in %1").arg(wanted.toLower()));
}

// Sets the resolution nearest the one asked that the device allows, and gives the
// one it took.
int chooseResolution(SaneConnection& connection, int wanted)
{
    const auto option = connection.option(SANE_NAME_SCAN_RESOLUTION);
    // One number; a device with one for each direction keeps its own.
    if (!option || option->second->size != SANE_Int(sizeof(SANE_Word))
        || (option->second->type != SANE_TYPE_INT && option->second->type != SANE_TYPE_FIXED))
        return wanted;
    const auto [index, descriptor] = *option;
    const bool fixed = descriptor->type == SANE_TYPE_FIXED;
    const auto toDpi = [fixed](SANE_Word word) { return fixed ? SANE_UNFIX(word) : double(word); };
    const auto toWord = [fixed](double dpi) { return fixed ? SANE_FIX(dpi) : SANE_Word(std::lround(dpi)); };
    double dpi = wanted;
    if (descriptor->constraint_type == SANE_CONSTRAINT_RANGE) {
        const SANE_Range* range = descriptor->constraint.range;
        dpi = std::clamp(dpi, toDpi(range->min), toDpi(range->max));
    } else if (descriptor->constraint_type == SANE_CONSTRAINT_WORD_LIST) {
        const SANE_Word* list = descriptor->constraint.word_list;
        double nearest = -1;
        for (SANE_Word i = 1; i <= list[0]; ++i)
            if (nearest < 0 || std::abs(toDpi(list[i]) - wanted) < std::abs(nearest - wanted))
                nearest = toDpi(list[i]);
        if (nearest > 0)
            dpi = nearest;
    }
    if (SANE_OPTION_IS_SETTABLE(descriptor->cap)) {
        SANE_Word word = toWord(dpi);
        connection.set(index, &word, QStringLiteral("at %1 dots per inch").arg(wanted));
    }
    SANE_Word taken = toWord(dpi);
    connection.get(index, &taken);
    return std::max(1, int(std::lround(toDpi(taken))));
}

// One frame's bytes as the device sent them, read until its end or a stop.
struct Frame {
    SANE_Parameters parameters{};
    QByteArray bytes;
};

QImage gray(const Frame& frame)
{
    const SANE_Parameters& p = frame.parameters;
    const int width = p.pixels_per_line;
    const int height = int(frame.bytes.size() / p.bytes_per_line);
    const QImage::Format format = p.depth == 1    ? QImage::Format_Mono
                                  : p.depth == 16 ? QImage::Format_Grayscale16
                                                  : QImage::Format_Grayscale8;
    QImage image(width, height, format);
    if (p.depth == 1)
        // SANE's line art: a set bit is black, the first pixel in the highest bit, as QImage's Mono.
        image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    const int lineBytes = std::min<int>(p.bytes_per_line, int(image.bytesPerLine()));
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), frame.bytes.constData() + qsizetype(y) * p.bytes_per_line, lineBytes);
    return image;
}

// The sample of channel (0 red, 1 green, 2 blue) at pixel x of a line, in 8 bits.
// planes: one frame holding all three interleaved, or three frames of one each.
int sample(const unsigned char* line, int x, int channel, int channels, int depth)
{
    const int index = x * channels + channel;
    if (depth == 16) {
        quint16 value;
        std::memcpy(&value, line + index * 2, 2);
        return value >> 8;
    }
    if (depth == 1)
        return (line[index / 8] >> (7 - index % 8)) & 1 ? 255 : 0;
    return line[index];
}

QImage color(const std::vector<Frame>& frames)
{
    const SANE_Parameters& p = frames.front().parameters;
    const bool interleaved = p.format == SANE_FRAME_RGB;
    qsizetype lines = frames.front().bytes.size() / p.bytes_per_line;
    for (const Frame& f : frames)
        lines = std::min(lines, f.bytes.size() / f.parameters.bytes_per_line);
    QImage image(p.pixels_per_line, int(lines), QImage::Format_RGB888);
    const Frame* planes[3] = {nullptr, nullptr, nullptr};
    if (!interleaved)
        for (const Frame& f : frames)
            planes[f.parameters.format - SANE_FRAME_RED] = &f;
    for (int y = 0; y < image.height(); ++y) {
        uchar* out = image.scanLine(y);
        for (int x = 0; x < image.width(); ++x)
            for (int c = 0; c < 3; ++c) {
                const Frame& f = interleaved ? frames.front() : *planes[c];
                const auto* line = reinterpret_cast<const unsigned char*>(f.bytes.constData())
                                   + qsizetype(y) * f.parameters.bytes_per_line;
                out[x * 3 + c] = uchar(sample(line, x, interleaved ? c : 0, interleaved ? 3 : 1, p.depth));
            }
    }
    return image;
}

QStringList modes(SaneConnection& connection, const QString& device)
{
    connection.open(device);
    QStringList offered;
    const QStringList names = deviceModes(connection);
    for (const QString& mode : {QStringLiteral("Color"), QStringLiteral("Gray"), QStringLiteral("Lineart")})
        if (std::any_of(names.begin(), names.end(), [&](const QString& name) { return modeOf(name) == mode; }))
            offered.append(mode);
    // A device without a choice of mode scans in the one it has, which it does not name.
    return names.isEmpty() ? QStringList{QStringLiteral("Color"), QStringLiteral("Gray"), QStringLiteral("Lineart")}
                           : offered;
}

QImage scanPage(SaneConnection& connection, const ScanSettings& settings, const store::JobControl& job)
{
    connection.open(settings.device);
    chooseMode(connection, settings.mode);
    const int dpi = chooseResolution(connection, settings.resolution);

    std::vector<Frame> frames;
    qint64 done = 0;
    std::vector<unsigned char> buffer(64 * 1024);
    for (;;) {
        Frame frame;
        frame.parameters = connection.start();
        const SANE_Parameters& p = frame.parameters;
        if (p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB && p.format != SANE_FRAME_RED
            && p.format != SANE_FRAME_GREEN && p.format != SANE_FRAME_BLUE)
            throw store::StoreError(QStringLiteral("The scanner \"%1\" sends its pages in a form this program "
                                                   "does not read.").arg(settings.device));
        if ((p.depth != 1 && p.depth != 8 && p.depth != 16) || p.bytes_per_line <= 0 || p.pixels_per_line <= 0)
            throw store::StoreError(QStringLiteral("The scanner \"%1\" sends pages of %2 bits a sample, which this "
                                                   "program does not read.").arg(settings.device).arg(p.depth));
        // A hand scanner does not know the page's length beforehand (lines -1).
        const bool threePass = p.format != SANE_FRAME_GRAY && p.format != SANE_FRAME_RGB;
        const qint64 total = p.lines > 0 ? qint64(p.bytes_per_line) * p.lines * (threePass ? 3 : 1) : 0;
        if (p.lines > 0)
            frame.bytes.reserve(qsizetype(p.bytes_per_line) * p.lines);
        for (;;) {
            if (job.stop.stop_requested())
                return QImage(); // the connection cancels the scan as it goes
            const int length = connection.read(buffer.data(), int(buffer.size()));
            if (length == 0)
                break;
            frame.bytes.append(reinterpret_cast<const char*>(buffer.data()), length);
            done += length;
            if (job.progress)
                job.progress(done, total);
        }
        const bool last = p.last_frame;
        frames.push_back(std::move(frame));
        if (last)
            break;
        if (frames.size() >= 3)
            throw store::StoreError(
                QStringLiteral("The scanner \"%1\" sent more frames than a page has.").arg(settings.device));
    }
    connection.finish();

    const Frame& first = frames.front();
    if (first.bytes.size() < first.parameters.bytes_per_line)
        throw store::StoreError(QStringLiteral("The scanner \"%1\" sent an empty page.").arg(settings.device));
    QImage page;
    if (first.parameters.format == SANE_FRAME_GRAY) {
        page = gray(first);
    } else {
        if (first.parameters.format != SANE_FRAME_RGB && frames.size() != 3)
            throw store::StoreError(
                QStringLiteral("The scanner \"%1\" sent a colour page without all its colours.").arg(settings.device));
        page = color(frames);
    }
    const int dotsPerMeter = int(std::lround(dpi / 0.0254));
    page.setDotsPerMeterX(dotsPerMeter);
    page.setDotsPerMeterY(dotsPerMeter);
    return page;
}


// Tavolmera closes this process's standard input (or sends a byte) to stop the
// scan; it is also closed when Tavolmera itself has gone.
bool askedToStop()
{
    pollfd in{STDIN_FILENO, POLLIN, 0};
    return ::poll(&in, 1, 0) > 0 && (in.revents & (POLLIN | POLLHUP | POLLERR | POLLNVAL));
}

int usage()
{
    const char text[] = "usage: tavolmera-scan devices | modes DEVICE | scan DEVICE DPI MODE\n";
    if (::write(STDERR_FILENO, text, sizeof text - 1) < 0) {
        // Nothing more can be said.
    }
    return 2;
}

} // namespace

// The first cancel in a process makes the C library load its unwinder, and the
// first thread's end sets up what every later end reuses. A driver cancels its
// reading thread asynchronously, as that thread may be ending: done once here on a
// thread of this program's own, neither is left to happen in that moment.
void prepareForTheDriversThreads()
{
    pthread_t idle;
    if (::pthread_create(&idle, nullptr, [](void*) -> void* {
            for (;;)
                ::pause();
        }, nullptr) != 0)
        return;
    ::pthread_cancel(idle);
    ::pthread_join(idle, nullptr);
}

int main(int argc, char** argv)
{
    // A Tavolmera that has gone reads no answer: this process ends with it.
    std::signal(SIGPIPE, SIG_DFL);
    const QByteArray request = argc > 1 ? QByteArray(argv[1]) : QByteArray();
    const bool listing = request == "devices" && argc == 2;
    const bool offering = request == "modes" && argc == 3;
    const bool scanning = request == "scan" && argc == 5;
    if (!listing && !offering && !scanning)
        return usage();
    const int out = STDOUT_FILENO;

    prepareForTheDriversThreads();
    std::optional<SaneConnection> connection;
    try {
        connection.emplace();
        if (listing) {
            messages::send(out, messages::Kind::Devices, messages::devices(connection->devices()));
        } else if (offering) {
            const QStringList offered = modes(*connection, QString::fromLocal8Bit(argv[2]));
            messages::send(out, messages::Kind::Modes, messages::text(offered));
        } else {
            bool number = false;
            const ScanSettings settings{QString::fromLocal8Bit(argv[2]), QByteArray(argv[3]).toInt(&number),
                                        QString::fromLocal8Bit(argv[4])};
            if (!number || settings.resolution <= 0)
                return usage();
            std::stop_source stop;
            const store::JobControl job{stop.get_token(), [&](qint64 done, qint64 total) {
                                            messages::send(out, messages::Kind::Progress,
                                                           messages::progress(done, total));
                                            if (askedToStop())
                                                stop.request_stop();
                                        }};
            const QImage page = scanPage(*connection, settings, job);
            if (page.isNull())
                messages::send(out, messages::Kind::Stopped);
            else
                messages::send(out, messages::Kind::Page, messages::page(page));
        }
    } catch (const store::StoreError& error) {
        messages::send(out, messages::Kind::Failed, messages::text({error.message()}));
    }
    // The answer is out before the device is let go: a driver that hangs in its
    // cancel or close keeps nothing from Tavolmera.
    connection.reset();
    return 0;
}
