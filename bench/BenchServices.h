#pragma once

// Services for the benchmarks that drive the real forms: the program's folder is
// the bench's own temporary folder, and messages go to the terminal instead of
// waiting for a click.

#include "app/QtServices.h"
#include "app/Services.h"

#include <QString>

#include <cstdio>
#include <utility>

namespace bench {

class BenchFiles : public app::QtFiles {
public:
    explicit BenchFiles(QString folder) : folder_(std::move(folder)) {}
    QString programFolder() override { return folder_; }

private:
    QString folder_;
};

class TerminalMessages : public app::MessageBoxService {
public:
    int show(const QString& prompt, int, const QString&) override
    {
        std::fprintf(stderr, "message: %s\n", qPrintable(prompt));
        ++shown;
        return app::kAnswerOk;
    }
    int shown = 0;
};

} // namespace bench
