#pragma once

#include "store/core/JobControl.h"

#include <QImage>
#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

namespace app {

// A scanner as the system names it ("test:0", "genesys:libusb:001:004") and as a
// user would know it.
struct ScannerDevice {
    QString name;
    QString vendor;
    QString model;
    QString type;
};

// mode is one of "Color", "Gray" and "Lineart", whatever the device itself calls them.
struct ScanSettings {
    QString device;
    int resolution = 200;
    QString mode = QStringLiteral("Color");
};

class Scanner {
public:
    virtual ~Scanner() = default;
    // May take seconds (scanners on the network answer slowly); empty when none.
    virtual std::vector<ScannerDevice> devices() = 0;
    // Which of "Color", "Gray" and "Lineart" the device can scan in, in that order.
    // A scanner that cannot say is taken to offer all three.
    virtual QStringList modes(const QString& device)
    {
        (void)device;
        return {QStringLiteral("Color"), QStringLiteral("Gray"), QStringLiteral("Lineart")};
    }
    // One page, its dots per metre those scanned at. Throws store::StoreError
    // (store/core/StoreError.h) with a plain message on failure; a null image when
    // job.stop was requested.
    virtual QImage scanPage(const ScanSettings& settings, const store::JobControl& job) = 0;
};

// The scanner service in force: the SANE one unless a test installed another.
Scanner& scanner();
void installScanner(std::unique_ptr<Scanner> scanner);

} // namespace app
