#pragma once

#include "app/Scanner.h"

namespace app {

// The scanners SANE reaches (scanners on USB, on the network through saned, and
// SANE's own test device). SANE is not made for calls from two threads at once:
// every call holds one lock for as long as it uses the library, and starts and ends
// the library itself, so that a scanner plugged in since the last call is found.
class SaneScanner : public Scanner {
public:
    std::vector<ScannerDevice> devices() override;
    QStringList modes(const QString& device) override;
    QImage scanPage(const ScanSettings& settings, const store::JobControl& job) override;
};

} // namespace app
