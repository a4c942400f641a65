#pragma once

// Scanning a paper to keep with a history: the scanner, how finely and in what
// colours, page after page, into one document.

#include <QByteArray>
#include <QString>
#include <optional>

class QWidget;

namespace history {

struct ScannedDocument {
    QByteArray bytes;
    QString kind; // "image/png", "image/jpeg" or "application/pdf"
    QString name; // "Scan 2027-01-04 10.15.pdf", when it was scanned
};

// The Scan dialog (FormEscanear), modal over parent. One page gives a picture (PNG
// in gray or line art, JPEG in colour), several pages one PDF. None when the user
// cancelled, scanned nothing, or no scanner was found (which the user is told).
std::optional<ScannedDocument> scanDocument(QWidget* parent);

} // namespace history
