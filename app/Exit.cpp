#include "app/Exit.h"

#include "app/Commands.h"
#include "app/ExitBackup.h"
#include "app/Forms.h"
#include "app/Services.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QMetaObject>
#include <QSessionManager>
#include <QWidget>

namespace app {

namespace {

struct Ending {
    std::function<void(int)> handler;
    bool ending = false;
    int code = 0;
};

Ending& ending()
{
    static Ending e;
    return e;
}

// The steps of Exit; true when the program is being ended.
bool confirmAndExit()
{
    if (const auto& changePending = commands().changePending; changePending && changePending()) {
        MsgBox(QStringLiteral("You can't exit the program without adding/updating or canceling") + QChar(13)
                   + QChar(9) + QChar(9) + QStringLiteral("the present Clinical History!"),
               kStyleOkOnly);
        return false;
    }
    if (MsgBox(QStringLiteral("Are you sure you want to exit Tavolmera?"), kStyleOkCancelQuestion,
               QStringLiteral("Exit Tavolmera?"))
        != kAnswerOk)
        return false;
    // While every window is still there to show its progress and what went wrong.
    keepBackupAtExit();
    Forms::unloadAll();
    endProgram(0);
    return true;
}

// Turns the window manager's close request into Exit; the window itself closes
// only by being unloaded.
class CloseToExit : public QObject {
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (event->type() != QEvent::Close || programEnding())
            return QObject::eventFilter(watched, event);
        event->ignore();
        confirmAndExit();
        return true;
    }
};

} // namespace

void exitProgram()
{
    confirmAndExit();
}

bool exitForSessionEnd(bool interactionAllowed)
{
    if (programEnding())
        return true;
    if (!interactionAllowed)
        return true; // nothing can be asked; the session manager decides
    return confirmAndExit();
}

void routeCloseToExit(QWidget* mainWindow)
{
    if (!mainWindow)
        return;
    mainWindow->installEventFilter(new CloseToExit(mainWindow));

    static bool sessionConnected = false;
    if (!sessionConnected) {
        if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
            QObject::connect(gui, &QGuiApplication::commitDataRequest, gui, [](QSessionManager& manager) {
                if (!exitForSessionEnd(manager.allowsInteraction()))
                    manager.cancel();
                manager.release();
            });
            sessionConnected = true;
        }
    }
}

void endProgram(int exitCode)
{
    Ending& e = ending();
    e.ending = true;
    e.code = exitCode;
    if (e.handler) {
        e.handler(exitCode);
        return;
    }
    // Queued, so that an end asked for before the event loop runs is not lost, and
    // forms unloaded just before are deleted first.
    if (QCoreApplication* application = QCoreApplication::instance())
        QMetaObject::invokeMethod(application, [exitCode] { QCoreApplication::exit(exitCode); }, Qt::QueuedConnection);
}

void setEndProgramHandler(std::function<void(int)> handler)
{
    ending().handler = std::move(handler);
    ending().ending = false;
}

bool programEnding()
{
    return ending().ending;
}

int endingCode()
{
    return ending().code;
}

} // namespace app
