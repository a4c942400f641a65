#include "app/Exit.h"
#include "app/Help.h"
#include "app/Startup.h"
#include "app/StoreWaits.h"
#include "app/Twips.h"
#include "history/HistoryForm.h"
#include "list/PatientListWindow.h"
#include "print/Printing.h"
#include "search/Search.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    // The desktop groups the windows under the launcher tavolmera.desktop.
    QGuiApplication::setDesktopFileName(QStringLiteral("tavolmera"));
    QApplication::setWindowIcon(app::programIcon());
    app::installFontSubstitutes();
    app::watchStoreWaits();
    history::registerForms();
    list::registerForms();
    search::registerForms();
    print::registerForms();
    app::registerShellForms();
    app::registerHelpForms();
    app::startProgram();
    // A start that ended before the event loop ran (its message answered inside a
    // message box's own loop) ends here, with its status.
    if (app::programEnding())
        return app::endingCode();
    return application.exec();
}
