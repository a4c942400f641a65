/*
 * Carries out the work of the doubles that replace the program's message boxes, printer and file
 * operations, and of the environment that installs them around a test. The printer keeps a
 * position, page and job number that its calls move on, and each print stores a copy of them with
 * the text. Rename, remove, compact and the database check ask failsNow first, then run the real
 * operation and log how it ended. The environment's destructor unloads the forms while the doubles
 * are still installed, then puts the program's global state back.
 */
#include "tests/support/TestServices.h"

#include "app/Twips.h"

#include "app/Exit.h"
#include "app/ExitBackup.h"
#include "app/Forms.h"
#include "app/QtServices.h"
#include "app/Startup.h"
#include "store/sqlite/Compaction.h"
#include "store/Stores.h"
#include "store/server/PgDatabase.h"
#include "store/core/StoreError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QWidget>
#include <cmath>

namespace testsupport {

// ---------------------------------------------------------------- message boxes

int ScriptedMessageBox::show(const QString& prompt, int style, const QString& title)
{
    const ShownMessage message{prompt, style, title};
    shown.append(message);
    // The box is already the last entry of shown and its answer is not yet taken, so the callback
    // can inspect it and even enqueue the answer it will give.
    if (onShow)
        onShow(message);
    return answers.isEmpty() ? app::kAnswerOk : answers.takeFirst();
}

QStringList ScriptedMessageBox::prompts() const
{
    QStringList list;
    for (const ShownMessage& m : shown)
        list << m.prompt;
    return list;
}

// ---------------------------------------------------------------- printer


RecordingPrinter::RecordingPrinter() = default;

void RecordingPrinter::failOn(const QString& operation, int code, int afterCalls)
{
    failures_.insert(operation, Failure{code, afterCalls});
    // Counting starts afresh, so afterCalls 2 lets the next two calls through and refuses every
    // later one, however often the operation ran before.
    callCounts_.remove(operation);
}

void RecordingPrinter::check(const QString& operation) const
{
    // Calls are counted even when no failure is set. The counter is mutable because the const
    // position getters pass through here too.
    const int calls = ++callCounts_[operation];
    const auto it = failures_.constFind(operation);
    if (it != failures_.cend() && calls > it->afterCalls)
        throw app::PrinterError(it->code, QStringLiteral("The printer refused %1").arg(operation));
}

QFont RecordingPrinter::font() const
{
    // Measured as the real printer measures outside a job.
    return app::printFont(fontName_, fontSize_, bold_, underline_);
}

double RecordingPrinter::lineHeight() const
{
    return QFontMetricsF(font(), app::twipMetricsDevice()).lineSpacing();
}

QStringList RecordingPrinter::texts() const
{
    QStringList list;
    if (printed.isEmpty())
        return list;
    // The job of the last printed text, not job_, which endDoc and killDoc have already moved on:
    // the texts of a finished job stay readable until the next one prints.
    const int last = printed.last().job;
    for (const PrintedText& p : printed)
        if (p.job == last)
            list << p.text;
    return list;
}

void RecordingPrinter::setCopies(int c)
{
    // As in the other setters, the check comes before any change, so a refused call leaves the old
    // value and records nothing.
    check(QStringLiteral("Copies"));
    copies = c;
    calls << QStringLiteral("Copies=%1").arg(c);
}

void RecordingPrinter::setFontName(const QString& family)
{
    check(QStringLiteral("FontName"));
    fontName_ = family;
}

void RecordingPrinter::setFontSize(double points)
{
    check(QStringLiteral("FontSize"));
    fontSize_ = points;
}

void RecordingPrinter::setFontBold(bool bold)
{
    check(QStringLiteral("FontBold"));
    bold_ = bold;
}

void RecordingPrinter::setFontUnderline(bool underline)
{
    check(QStringLiteral("FontUnderline"));
    underline_ = underline;
}

double RecordingPrinter::currentX() const
{
    // Reading and setting share one name and one count, so a read also uses up one of the calls
    // that afterCalls lets through.
    check(QStringLiteral("CurrentX"));
    return x_;
}

double RecordingPrinter::currentY() const
{
    check(QStringLiteral("CurrentY"));
    return y_;
}

void RecordingPrinter::setCurrentX(double twips)
{
    check(QStringLiteral("CurrentX"));
    x_ = twips;
}

void RecordingPrinter::setCurrentY(double twips)
{
    check(QStringLiteral("CurrentY"));
    y_ = twips;
}

void RecordingPrinter::beginJob()
{
    // Only the call that opens the job records its name; a name set while the job is open shows up
    // with the next job.
    if (!jobOpen)
        jobNames << jobName;
    jobOpen = true;
}

void RecordingPrinter::print(const QString& text)
{
    check(QStringLiteral("Print"));
    beginJob();
    printed.append(PrintedText{text, x_, y_, fontName_, fontSize_, bold_, underline_, page_, job_});
    // As the real printer: each line break of the text is one more line.
    QString t = text;
    // CR LF is folded first so that it counts as one break: "a\r\nb" moves down two line heights,
    // not three.
    t.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    t.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    y_ += lineHeight() * (t.count(QLatin1Char('\n')) + 1);
    // Each print ends its line, so a caller that wants an indent has to set the horizontal
    // position again.
    x_ = 0;
}

double RecordingPrinter::textWidth(const QString& text)
{
    check(QStringLiteral("TextWidth"));
    QString t = text;
    t.remove(QLatin1Char('\r'));
    const QFontMetricsF metrics(font(), app::twipMetricsDevice());
    double widest = 0;
    for (const QString& line : t.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

void RecordingPrinter::newPage()
{
    check(QStringLiteral("NewPage"));
    calls << QStringLiteral("NewPage");
    // A page break opens a job by itself, so an endDoc after it counts a job even when no text was
    // printed.
    beginJob();
    ++page_;
    x_ = 0;
    y_ = 0;
}

void RecordingPrinter::endDoc()
{
    check(QStringLiteral("EndDoc"));
    calls << QStringLiteral("EndDoc");
    // With no job open, the page and position are still reset but the job number stays, so job
    // numbers have no gaps.
    if (jobOpen) {
        ++jobsEnded;
        ++job_;
    }
    jobOpen = false;
    page_ = 1;
    x_ = 0;
    y_ = 0;
}

void RecordingPrinter::killDoc()
{
    check(QStringLiteral("KillDoc"));
    calls << QStringLiteral("KillDoc");
    // Counts every call, with or without an open job; only the job number depends on one being
    // open.
    ++jobsKilled;
    if (jobOpen)
        ++job_;
    jobOpen = false;
    page_ = 1;
    x_ = 0;
    y_ = 0;
}

// ---------------------------------------------------------------- files

TestFiles::TestFiles(QString programFolder)
    : folder_(std::move(programFolder))
{
}

void TestFiles::fail(Step step, int occurrence)
{
    failAt_.insert(int(step), occurrence);
    // The n-th call is counted from here, not from the start of the test.
    count_.remove(int(step));
}

void TestFiles::clearFailures()
{
    failAt_.clear();
    count_.clear();
}

bool TestFiles::failsNow(Step step)
{
    // Runs before the count and the lookup, so a callback that calls fail or clearFailures already
    // affects this very call.
    if (beforeStep)
        beforeStep(step);
    const int n = ++count_[int(step)];
    const auto it = failAt_.constFind(int(step));
    // With occurrence 2 the first call works, the second fails and the third works again; 0
    // matches every call.
    return it != failAt_.cend() && (it.value() == 0 || it.value() == n);
}

bool TestFiles::setCurrentFolder(const QString& folder)
{
    return QDir::setCurrent(folder);
}

bool TestFiles::exists(const QString& path)
{
    return QFileInfo::exists(path);
}

bool TestFiles::rename(const QString& from, const QString& to)
{
    const QString entry = QStringLiteral("rename %1 %2").arg(from, to);
    // An injected failure short-circuits the real rename, so the disk is untouched. The log marks
    // injected and real failures alike.
    const bool done = !failsNow(Step::Rename) && app::QtFiles().rename(from, to);
    log << (done ? entry : entry + QStringLiteral(" FAILED"));
    return done;
}

bool TestFiles::remove(const QString& path)
{
    const QString entry = QStringLiteral("remove %1").arg(path);
    const bool done = !failsNow(Step::Remove) && app::QtFiles().remove(path);
    log << (done ? entry : entry + QStringLiteral(" FAILED"));
    return done;
}

QStringList TestFiles::fileNames(const QString& folder)
{
    return app::QtFiles().fileNames(folder);
}

void TestFiles::compactDatabase(const QString& source, const QString& destination)
{
    const QString entry = QStringLiteral("compact %1 %2").arg(source, destination);
    // Decided before the real compaction starts, so an injected failure leaves both source and
    // destination as they were.
    if (failsNow(Step::Compact)) {
        log << entry + QStringLiteral(" FAILED");
        throw store::StoreError(kInjectedFailure + QStringLiteral(": the disk is full."));
    }
    try {
        store::CompactDatabase(source, destination);
    } catch (...) {
        log << entry + QStringLiteral(" FAILED");
        throw;
    }
    log << entry;
}

store::Problem TestFiles::checkDatabase(const QString& path)
{
    const QString entry = QStringLiteral("check %1").arg(path);
    const store::Problem problem = failsNow(Step::Check)
        ? store::Problem(kInjectedFailure + QStringLiteral(": \"%1\" is damaged.").arg(path))
        : store::checkDatabase(path);
    log << (problem ? entry + QStringLiteral(" FAILED") : entry);
    return problem;
}

store::Problem TestFiles::checkStore(const QString& path, bool* linkUnverified)
{
    // Does not go through failsNow: neither beforeStep nor a failure set for Step::Check reaches
    // this call.
    const store::Problem problem = store::checkStore(path, linkUnverified);
    log << (problem ? QStringLiteral("check server %1 FAILED").arg(path) : QStringLiteral("check server %1").arg(path));
    return problem;
}

// ---------------------------------------------------------------- environment

TestEnvironment::TestEnvironment(int histories, int clinicalBytes)
    : previousFolder_(QDir::currentPath())
    , services_(new TestServices(dir_.path()))
    , messages(services_->messages_)
    , printer(services_->printer_)
    , clipboard(services_->clipboard_)
    , shell(services_->shell_)
    , files(services_->files_)
    , clock(services_->clock_)
    , fileChooser(services_->fileChooser_)
{
    // Ownership passes to the program here; services_ and the public references only borrow the
    // doubles, which must stay installed as long as the environment is used.
    app::installServices(std::unique_ptr<app::Services>(services_));
    app::setEndProgramHandler([this](int exitCode) { endedWith = exitCode; });
    QDir::setCurrent(dir_.path());
    // A count of 0 still writes the file, without histories; a negative one leaves the folder
    // empty.
    if (histories >= 0)
        store::createDemoDatabase(path(QStringLiteral("Datos.dat")), histories, 1, clinicalBytes);
}

TestEnvironment::~TestEnvironment()
{
    unloadFormsNow();
    // The handler captured this environment, so it must not outlive it.
    app::setEndProgramHandler({});
    app::installServices(nullptr);
    app::releaseInstanceLock();
    app::forgetDayOfWork();
    // Must happen before dir_ is destroyed, after this body: Windows does not remove a folder that
    // is some process's current one.
    QDir::setCurrent(previousFolder_);
}

QStringList TestEnvironment::fileNames() const
{
    return QDir(dir_.path()).entryList(QDir::Files, QDir::Name);
}

void unloadFormsNow()
{
    app::Forms::unloadAll();
    // Qt carries out deleteLater only from an event loop, which a test may not be running, so
    // pending deletions are delivered by hand.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void registerStandInForm2()
{
    app::Forms::registerForm(app::FormId::History, [] {
        auto* form = new QWidget;
        form->setObjectName(QStringLiteral("Form2"));
        // Owned by the form as its child, so deleting the form deletes it too.
        auto* data1 = new QWidget(form);
        data1->setObjectName(QStringLiteral("Data1"));
        return form;
    });
}

} // namespace testsupport
