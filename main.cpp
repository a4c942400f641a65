#include "app/Exit.h"
#include "app/Startup.h"
#include "app/Twips.h"
#include "history/Form2.h"
#include "list/Form3.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    app::installFontSubstitutes();
    history::registerForms();
    list::registerForms();
    app::registerShellForms();
    app::startProgram();
    // A start that ended before the event loop ran (its message answered inside a
    // message box's own loop) ends here, with its status.
    if (app::programEnding())
        return app::endingCode();
    return application.exec();
}
