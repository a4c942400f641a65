/*
 * Holds each service by value and hands out references, which stay valid only as long as this
 * object lives.
 */
#pragma once

#include "app/QtClipboard.h"
#include "app/QtClock.h"
#include "app/QtFileChooser.h"
#include "app/QtFiles.h"
#include "app/QtMessageBox.h"
#include "app/QtPrinter.h"
#include "app/QtProgramStart.h"
#include "app/Services.h"

namespace app {

// The services of the running program, one Qt implementation of each.
class QtServices : public Services {
public:
    MessageBoxService& messageBox() override { return messageBox_; }
    Printer& printer() override { return printer_; }
    Clipboard& clipboard() override { return clipboard_; }
    ProgramStart& programStart() override { return programStart_; }
    Clock& clock() override { return clock_; }
    FileChooser& fileChooser() override { return fileChooser_; }
    Files& files() override { return files_; }

private:
    QtMessageBox messageBox_;
    // Callers share this printer: font settings carry over from one job to the next, and a job
    // left open is abandoned on destruction.
    QtPrinter printer_;
    QtClipboard clipboard_;
    QtProgramStart programStart_;
    QtFiles files_;
    QtClock clock_;
    QtFileChooser fileChooser_;
};

} // namespace app
