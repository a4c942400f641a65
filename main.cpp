#include "app/Startup.h"
#include "app/Twips.h"
#include "history/Form2.h"
#include "list/Form3.h"
#include "print/Printing.h"

#include <QApplication>

int main(int argc, char* argv[])
{
    QApplication application(argc, argv);
    app::installFontSubstitutes();
    history::registerForms();
    list::registerForms();
    print::registerForms();
    app::registerShellForms();
    app::startProgram();
    return application.exec();
}
