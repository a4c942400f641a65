/*
 * Connects the Help menu to what it opens. Registration only stores a factory and two handlers, so
 * the About box is built at its first use and then kept; the help text is left to a separate
 * viewer program.
 */
#include "app/Help.h"

#include "app/Commands.h"
#include "app/SplashWindow.h"
#include "app/AboutBox.h"
#include "app/Forms.h"
#include "app/Services.h"

#include <QDir>

namespace app {

void registerHelpForms()
{
    Forms::registerForm(FormId::About, [] { return new AboutBox; });
    commands().help = showHelp;
    commands().about = showAbout;
}

void showHelp()
{
    const QDir folder(services().files().programFolder());
    const QString viewer = folder.filePath(kHelpViewer);
    // The full path, so that the viewer finds the file whatever its own current folder.
    const QString helpFile = folder.filePath(kHelpFile);
    if (!services().programStart().start(viewer, {helpFile}))
        MsgBox(QStringLiteral("The help viewer could not be started:\r\n") + QDir::toNativeSeparators(viewer),
               kStyleCritical);
}

void showAbout()
{
    // Null while no factory is registered, so About does nothing before registerHelpForms has run.
    if (auto* about = Forms::get<AboutBox>(FormId::About))
        about->showModal();
}

QIcon programIcon()
{
    QIcon icon;
    for (int size : {16, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(SplashWindow::picture(size));
    return icon;
}

} // namespace app
