#pragma once

#include <QElapsedTimer>
#include <QString>
#include <functional>
#include <memory>

namespace app {

// What the user sees of a long job: a box with the job's text, how far it has come
// and Cancel. The Qt one is a QProgressDialog; tests put in their own.
class ProgressView {
public:
    virtual ~ProgressView() = default;
    // maximum 0: no figure is known, the bar only shows that the job goes on.
    virtual void show(const QString& label, int maximum) = 0;
    virtual void setValue(int value) = 0;
    virtual bool cancelPressed() = 0;
};

// The progress of one long job (a printout, a PDF, an export). Nothing shows for a
// job that ends within kShowAfterMs, so short jobs look as they always did; after
// that a ProgressView comes up with Cancel. Between rows the job calls advance(),
// which keeps the windows painted and tells it when the user has cancelled.
class Progress {
public:
    static constexpr qint64 kShowAfterMs = 500;
    // How often, at most, the window's events are processed: often enough to stay
    // responsive, seldom enough that 100,000 rows cost no more than before.
    static constexpr qint64 kEventsEveryMs = 40;

    Progress(QString label, int maximum);
    ~Progress();
    Progress(const Progress&) = delete;
    Progress& operator=(const Progress&) = delete;

    // The job has come to value (of maximum); false once the user has cancelled.
    bool advance(int value);
    bool cancelled() const { return cancelled_; }
    bool shown() const { return view_ != nullptr; }

    // For tests: the view each job makes when it comes up (empty: the Qt dialog), and
    // the milliseconds since the job began (empty: the real time).
    using ViewFactory = std::function<std::unique_ptr<ProgressView>()>;
    using Elapsed = std::function<qint64(const QElapsedTimer& started)>;
    static void setViewFactory(ViewFactory factory);
    static void setElapsed(Elapsed elapsed);

private:
    qint64 elapsed() const;

    QString label_;
    int maximum_;
    QElapsedTimer started_;
    qint64 lastEvents_ = 0;
    std::unique_ptr<ProgressView> view_;
    bool cancelled_ = false;
};

// Runs work on a thread of its own and returns when it has ended, raising what it
// raised. Meanwhile this thread keeps its windows painted and its timers running;
// clicks and keys wait until the work is done.
void runInBackground(const std::function<void()>& work);
// Whether runInBackground is waiting for work.
bool backgroundWorkRunning();

// The job was cancelled by the user: the caller abandons it and says nothing more.
struct Cancelled {};

} // namespace app
