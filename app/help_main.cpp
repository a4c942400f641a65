// tavolmera-help: the help viewer that the Help command starts on Tavolmera.hlp.

#include "app/HelpViewer.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QStringList>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("tavolmera-help"));
    // Ties the viewer's windows to the desktop entry tavolmera, not to one named after this
    // executable.
    QGuiApplication::setDesktopFileName(QStringLiteral("tavolmera"));
    const QString folder = QCoreApplication::applicationDirPath();
    // The PNG beside the executable serves only where the icon theme has no such icon.
    QApplication::setWindowIcon(
        QIcon::fromTheme(QStringLiteral("tavolmera"), QIcon(QDir(folder).filePath(QStringLiteral("tavolmera.png")))));

    const QStringList arguments = QCoreApplication::arguments();
    // Without an argument the file beside the executable is taken, whatever the current folder.
    const QString file = arguments.size() > 1 ? arguments.at(1) : QDir(folder).filePath(QStringLiteral("Tavolmera.hlp"));
    app::HelpViewer viewer;
    viewer.open(file);
    viewer.show();
    return application.exec();
}
