#pragma once

// The documents kept with a history (letters, results, scans) as the program shows,
// prints and lists them. Each takes the document's bytes and its kind ("image/png",
// "application/pdf"): none of it knows where the bytes are kept.

#include <QByteArray>
#include <QImage>
#include <QString>

class QPrinter;
class QWidget;

namespace history {

// Whether showDocument can show a document of that kind: PDF, and every kind of
// picture this installation reads (TIFF among them where Qt's image formats are
// installed). Any other kind is for the program the system opens it with.
bool canShowInProgram(const QString& mimeKind);

// A window of its own (FormDocumento, its title the document's name), not modal, that
// shows the document's pages with zoom, the way from page to page and Print...;
// deleted when closed. A document that cannot be read shows why, in the window.
void showDocument(QWidget* parent, const QByteArray& bytes, const QString& mimeKind, const QString& name);

// Prints the document's pages on printer (from its first page to its last, or the
// range the print dialog chose), each fitted to the page; false when it cannot be read.
bool printDocument(QPrinter& printer, const QByteArray& bytes, const QString& mimeKind);

// The document in small, to fit side x side: a picture upright as it was taken, a
// PDF's first page. A null image for any other kind or bytes that cannot be read.
QImage documentThumbnail(const QByteArray& bytes, const QString& mimeKind, int side);
// A thumbnail as a file's bytes to keep beside the document (PNG or JPEG, whichever
// is smaller; PNG where it has transparency). QImage::fromData reads it back.
QByteArray thumbnailBytes(const QImage& thumbnail);

} // namespace history
