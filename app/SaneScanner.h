#pragma once

#include "app/Scanner.h"

#include <QString>
#include <chrono>

namespace app {

// The scanners SANE reaches (scanners on USB, on the network through saned, and
// SANE's own test device), through the scanner's program (tavolmera-scan) beside
// this one: each call is one run of it, so that SANE's drivers never run in this
// process and a scanner plugged in since the last call is found. One call at a time.
class SaneScanner : public Scanner {
public:
    // program: the scanner's program; by default tavolmera-scan beside this program.
    // grace: how long the program has to end by itself once it has answered or been
    // asked to stop, before it is ended.
    explicit SaneScanner(QString program = {}, std::chrono::milliseconds grace = std::chrono::seconds(10));

    std::vector<ScannerDevice> devices() override;
    QStringList modes(const QString& device) override;
    QImage scanPage(const ScanSettings& settings, const store::JobControl& job) override;

private:
    QString program_;
    std::chrono::milliseconds grace_;
};

} // namespace app
