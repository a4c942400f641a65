/*
 * Splits a command line into a program and its arguments and launches it detached, or hands a
 * local file to the desktop's handler.
 */
#include "app/QtProgramStart.h"

#include <QDesktopServices>
#include <QProcess>
#include <QUrl>

namespace app {

bool QtProgramStart::shell(const QString& commandLine)
{
    QStringList arguments = QProcess::splitCommand(commandLine);
    if (arguments.isEmpty())
        return false;
    // takeFirst also removes the program: `a "b c"` leaves one argument, `b c`.
    const QString program = arguments.takeFirst();
    return start(program, arguments);
}

bool QtProgramStart::start(const QString& program, const QStringList& arguments)
{
    if (program.isEmpty())
        return false;
    return QProcess::startDetached(program, arguments);
}

bool QtProgramStart::openWithDesktop(const QString& path)
{
    return QDesktopServices::openUrl(QUrl::fromLocalFile(path));
}

} // namespace app
