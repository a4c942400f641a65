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
#include <malloc.h>

int main(int argc, char* argv[])
{
    // A row set's row ids, a scan's and an ordering's buffers run to megabytes, and
    // are freed when a set is opened again. glibc maps such a block of its own and
    // unmaps it when freed, but once one is freed it raises the size it maps from to
    // that block's and puts the next ones in the heap, whose holes stay resident: at a
    // million histories the list would keep some 20 MB of freed room. Fixed at its
    // default (128 KB), every large block goes back to the system when freed.
    mallopt(M_MMAP_THRESHOLD, 128 * 1024);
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
