#pragma once

#include "app/Services.h"

#include <QString>
#include <QStringList>

namespace app {

// Starts programs directly (no shell), detached. A command line is split as a shell
// would split it, quotes respected, so nothing in it is ever run as a command; start()
// takes the arguments as they are. Both report a program that could not be started.
class QtProgramStart : public ProgramStart {
public:
    bool shell(const QString& commandLine) override;
    bool start(const QString& program, const QStringList& arguments) override;
    bool openWithDesktop(const QString& path) override;
};

} // namespace app
