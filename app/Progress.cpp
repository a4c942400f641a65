/*
 * Keeps the windows alive during long work in two ways. A job on the calling thread reports
 * through advance(), which checks the time, brings up a view when the job has lasted long enough
 * and polls it for Cancel. runInBackground() moves the work to a second thread and runs an event
 * loop here until it ends. The view factory and time source are process-wide, so a replacement
 * also serves later jobs.
 */
#include "app/Progress.h"

#include "app/Services.h"

#include <QApplication>
#include <QEventLoop>
#include <QThread>
#include <exception>
#include <QProgressDialog>
#include <QPointer>

namespace app {

namespace {

class QtProgressView : public ProgressView {
public:
    ~QtProgressView() override { delete dialog_; }

    void show(const QString& label, int maximum) override
    {
        dialog_ = new QProgressDialog(label, QStringLiteral("Cancel"), 0, maximum, QApplication::activeWindow());
        dialog_->setObjectName(QStringLiteral("Progreso"));
        dialog_->setWindowTitle(kProgramTitle);
        // The job reads the rows the windows show: nothing else may move them meanwhile.
        dialog_->setWindowModality(Qt::ApplicationModal);
        // Without these two, reaching the maximum would hide and reset the dialog while the job
        // may still be finishing.
        dialog_->setAutoClose(false);
        dialog_->setAutoReset(false);
        dialog_->setMinimumDuration(0);
        dialog_->show();
    }
    void setValue(int value) override
    {
        // With maximum 0 the bar is a busy indicator and has no position to set.
        if (dialog_ && dialog_->maximum() > 0)
            dialog_->setValue(value);
    }
    bool cancelPressed() override { return dialog_ && dialog_->wasCanceled(); }

private:
    // The dialog is a child of the active window and can be deleted with it; this pointer then
    // turns null, so the destructor deletes nothing.
    QPointer<QProgressDialog> dialog_;
};

Progress::ViewFactory& viewFactory()
{
    static Progress::ViewFactory factory;
    return factory;
}

Progress::Elapsed& elapsedSource()
{
    static Progress::Elapsed elapsed;
    return elapsed;
}

// A count and not a flag: a timer served by the waiting loop may start another run, whose end must
// not hide the outer one.
int& backgroundDepth()
{
    static int depth = 0;
    return depth;
}

} // namespace

void runInBackground(const std::function<void()>& work)
{
    // An exception leaving the thread's function would end the program, so it is carried over and
    // rethrown here, after wait() has made it sure that the thread no longer writes it.
    std::exception_ptr failure;
    std::unique_ptr<QThread> thread(QThread::create([&] {
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
    }));
    QEventLoop loop;
    // The signal comes from the other thread and is queued for this one, so work that ends before
    // exec() still stops the loop.
    QObject::connect(thread.get(), &QThread::finished, &loop, &QEventLoop::quit);
    ++backgroundDepth();
    thread->start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
    thread->wait();
    --backgroundDepth();
    if (failure)
        std::rethrow_exception(failure);
}

bool backgroundWorkRunning()
{
    return backgroundDepth() > 0;
}

Progress::Progress(QString label, int maximum) : label_(std::move(label)), maximum_(maximum)
{
    started_.start();
}

Progress::~Progress() = default;

void Progress::setViewFactory(ViewFactory factory)
{
    viewFactory() = std::move(factory);
}

void Progress::setElapsed(Elapsed elapsed)
{
    elapsedSource() = std::move(elapsed);
}

qint64 Progress::elapsed() const
{
    return elapsedSource() ? elapsedSource()(started_) : started_.elapsed();
}

bool Progress::advance(int value)
{
    if (cancelled_)
        return false;
    const qint64 now = elapsed();
    // With 40 ms between rounds, a call at 30 ms does nothing, one at 45 handles events, and the
    // next round is due at 85. A view coming up forces a round so that it is painted at once.
    bool due = now - lastEvents_ >= kEventsEveryMs;
    if (!view_ && now >= kShowAfterMs) {
        view_ = viewFactory() ? viewFactory()() : std::make_unique<QtProgressView>();
        view_->show(label_, maximum_);
        due = true;
    }
    if (due) {
        lastEvents_ = now;
        if (view_)
            view_->setValue(value);
        // Until the box is up, clicks and keys wait: they would act on the rows the
        // job is reading. Once it is up it is modal and takes them itself.
        QCoreApplication::processEvents(view_ ? QEventLoop::AllEvents : QEventLoop::ExcludeUserInputEvents);
    }
    if (view_ && view_->cancelPressed())
        cancelled_ = true;
    return !cancelled_;
}

} // namespace app
