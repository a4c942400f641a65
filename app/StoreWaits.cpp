#include "app/StoreWaits.h"

#include "store/sqlite/SharedFile.h"

#include <QApplication>
#include <QEvent>
#include <QMetaObject>
#include <QPointer>
#include <QThread>

namespace app {

namespace {

class StoreWaits : public QObject, public store::LockWaitObserver {
public:
    explicit StoreWaits(QObject* parent) : QObject(parent) { store::setLockWaitObserver(this); }
    ~StoreWaits() override { store::setLockWaitObserver(nullptr); }

    void waitBegins() override
    {
        // The engine's second thread (the count of a compaction) has no window to show.
        if (QThread::currentThread() != thread())
            return;
        if (waiting_) {
            waitedAgain_ = true;
            return;
        }
        waiting_ = true;
        QApplication::setOverrideCursor(Qt::WaitCursor);
        qApp->installEventFilter(this);
        // Runs once the command that waited has returned to an event loop, the
        // message box's included.
        QMetaObject::invokeMethod(this, [this] { over(); }, Qt::QueuedConnection);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        if (waiting_ && event->isInputEvent())
            return true;
        return QObject::eventFilter(watched, event);
    }

private:
    void over()
    {
        // What the window system still holds of the input given during the wait is
        // fetched now; what is already queued is delivered, and dropped, before
        // done() comes.
        QGuiApplication::sync();
        QMetaObject::invokeMethod(this, [this] { done(); }, Qt::QueuedConnection);
    }

    void done()
    {
        if (waitedAgain_) {
            waitedAgain_ = false;
            over();
            return;
        }
        qApp->removeEventFilter(this);
        waiting_ = false;
        QApplication::restoreOverrideCursor();
        store::lockWaitsOver();
    }

    bool waiting_ = false;
    bool waitedAgain_ = false; // a wait began while the input of the last was dropped
};

} // namespace

void watchStoreWaits()
{
    static QPointer<StoreWaits> watcher;
    if (watcher || !qobject_cast<QApplication*>(QCoreApplication::instance()))
        return;
    watcher = new StoreWaits(qApp);
}

} // namespace app
