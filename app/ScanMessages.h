#pragma once

// What the scanner's program (tavolmera-scan) and Tavolmera say to each other over
// the program's standard output: messages of one kind letter, an 8-byte length and
// that many bytes. The program answers one request, given on its command line:
//
//     tavolmera-scan devices                      -> Devices, or Failed
//     tavolmera-scan modes DEVICE                 -> Modes, or Failed
//     tavolmera-scan scan DEVICE DPI MODE         -> Progress..., then Page, Stopped or Failed
//
// Tavolmera asks a scan to stop by closing the program's standard input.

#include "app/Scanner.h"

#include <QByteArray>
#include <QImage>
#include <optional>
#include <vector>

namespace app::scanmessages {

enum class Kind : char {
    Progress = 'P', // done and total bytes, two qint64
    Devices = 'D',
    Modes = 'M',
    Page = 'I',
    Stopped = 'S',
    Failed = 'E', // the message the user is shown
};

struct Message {
    Kind kind;
    QByteArray payload;
};

// Every byte of the message, or false (the other end has gone).
bool send(int fd, Kind kind, const QByteArray& payload = {});

// Bytes as they come off the pipe, whole messages as they are complete.
class Reader {
public:
    void add(const char* data, qsizetype size) { buffer_.append(data, size); }
    // The next whole message; none until one is whole. A message of a kind not
    // known or of an impossible length sets broken().
    std::optional<Message> next();
    bool broken() const { return broken_; }

private:
    QByteArray buffer_;
    bool broken_ = false;
};

QByteArray progress(qint64 done, qint64 total);
bool progressFrom(const QByteArray& payload, qint64& done, qint64& total);

QByteArray devices(const std::vector<ScannerDevice>& devices);
std::optional<std::vector<ScannerDevice>> devicesFrom(const QByteArray& payload);

QByteArray text(const QStringList& lines);
std::optional<QStringList> textFrom(const QByteArray& payload);

// The page as its pixels are, so that a large page is neither encoded nor decoded.
QByteArray page(const QImage& image);
// A null image unless the bytes are a whole page.
QImage pageFrom(const QByteArray& payload);

} // namespace app::scanmessages
