// The progress of long work: when the dialog comes up, how Cancel reaches the job,
// that the window keeps being served meanwhile; work run in the background while the
// window stays painted; and the splash of a compaction that runs past its three
// seconds.

#include "app/Forms.h"
#include "app/Progress.h"
#include "app/SplashWindow.h"
#include "app/Twips.h"
#include "app/Startup.h"
#include "tests/support/TestServices.h"

#include <QLabel>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <stdexcept>

using testsupport::TestEnvironment;
using testsupport::TestFiles;

namespace {

// Records what app::Progress tells its view as text lines, so that a test can compare the whole
// exchange with a list. The log belongs to the test and must outlive the view; the tests declare
// it before their Progress object, which is therefore destroyed first.
struct FakeView : app::ProgressView {
    QStringList* log;
    int cancelAtValue;
    FakeView(QStringList* record, int cancelAt) : log(record), cancelAtValue(cancelAt) {}
    void show(const QString& label, int maximum) override { *log << QStringLiteral("show %1 of %2").arg(label).arg(maximum); }
    void setValue(int value) override
    {
        *log << QStringLiteral("value %1").arg(value);
        last = value;
    }
    // Answers from the value last set, so the press arrives in the same advance that showed the
    // value. With cancelAtValue 2, advance(1) goes on and advance(2) is refused; 0 never cancels.
    bool cancelPressed() override { return cancelAtValue > 0 && last >= cancelAtValue; }
    int last = 0;
};

// Looked up afresh on each call. The cast gives null if the loaded form is not a SplashWindow, and
// the callers dereference the result directly, so they need the splash to be loaded.
app::SplashWindow* splash()
{
    return qobject_cast<app::SplashWindow*>(app::Forms::loaded(app::FormId::Splash));
}

} // namespace

class TestProgress : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void dialogComesUpAfterHalfASecond_data();
    void dialogComesUpAfterHalfASecond();
    void windowIsServedWhileTheJobRuns();
    void realDialogCancels();
    void backgroundWorkKeepsTimersAndRaisesItsFailure();
    void longCompactionShowsOnTheSplash();
    void shortCompactionShowsNothingMore();

private:
    // Filled only by the two compaction tests and dropped in cleanup().
    std::unique_ptr<TestEnvironment> env;
};

void TestProgress::initTestCase()
{
    app::installFontSubstitutes();
    app::registerShellForms();
}

// Qt Test runs this after each test function and each data row, even when a check has failed and
// returned early. The view factory and the clock are static settings of app::Progress whose
// lambdas refer to a test's locals, so they must not carry over into the next test;
// realDialogCancels() also relies on no factory being set.
void TestProgress::cleanup()
{
    app::Progress::setViewFactory({});
    app::Progress::setElapsed({});
    env.reset();
}

void TestProgress::dialogComesUpAfterHalfASecond_data()
{
    QTest::addColumn<QList<int>>("times");     // ms since the job began, at each advance
    QTest::addColumn<int>("cancelAt");         // the user presses Cancel once this value shows; 0: never
    QTest::addColumn<QStringList>("seen");     // what the view was told
    QTest::addColumn<int>("advancesTaken");    // advances that answered "go on"

    QTest::newRow("quick job: nothing shows") << QList<int>{10, 100, 300, 499} << 0 << QStringList{} << 4;
    // Nothing is told at 200 and 499 ms; 500 ms opens the view with value 3. Value 4 follows 60 ms
    // later, but value 5 comes only 10 ms after that and is skipped, though its advance still
    // answers "go on".
    QTest::newRow("slow job: shows at half a second")
        << QList<int>{200, 499, 500, 560, 570, 900} << 0
        << QStringList{"show Exporting of 6", "value 3", "value 4", "value 6"} << 6;
    QTest::newRow("first row already slow") << QList<int>{2000, 2010} << 0
                                            << QStringList{"show Exporting of 6", "value 1"} << 2;
    // The second advance shows value 2 and is refused at once, so only the first one counts as
    // taken.
    QTest::newRow("cancel stops the job") << QList<int>{600, 700, 800, 900, 1000} << 2
                                          << QStringList{"show Exporting of 6", "value 1", "value 2"} << 1;
}

void TestProgress::dialogComesUpAfterHalfASecond()
{
    QFETCH(QList<int>, times);
    QFETCH(int, cancelAt);
    QFETCH(QStringList, seen);
    QFETCH(int, advancesTaken);

    QStringList log;
    app::Progress::setViewFactory([&] { return std::make_unique<FakeView>(&log, cancelAt); });
    // Shared with the clock lambda, which app::Progress keeps until cleanup(), after this
    // function's locals are gone.
    auto now = std::make_shared<qint64>(0);
    app::Progress::setElapsed([now](const QElapsedTimer&) { return *now; });

    app::Progress progress(QStringLiteral("Exporting"), 6);
    int taken = 0;
    for (int i = 0; i < times.size(); ++i) {
        *now = times[i];
        if (!progress.advance(i + 1))
            break;
        ++taken;
    }
    // Compared before the extra advance(6) below, which could add a line of its own to the log.
    QCOMPARE(log, seen);
    QCOMPARE(taken, advancesTaken);
    QCOMPARE(progress.cancelled(), cancelAt > 0);
    QCOMPARE(progress.advance(6), !progress.cancelled()); // a cancelled job stays cancelled
}

// Uses the real clock. Sleeping does not deliver timer events, so the ticks counted here can only
// come from inside advance().
void TestProgress::windowIsServedWhileTheJobRuns()
{
    // A timer of the window's fires during a job that never returns to the event
    // loop, before the dialog is up as well as after.
    int fired = 0;
    QTimer tick;
    tick.setInterval(10);
    QObject::connect(&tick, &QTimer::timeout, [&] { ++fired; });
    tick.start();

    QStringList log;
    app::Progress::setViewFactory([&] { return std::make_unique<FakeView>(&log, 0); });
    app::Progress progress(QStringLiteral("Printing"), 100000);
    QElapsedTimer running;
    running.start();
    int value = 0;
    // Stops at 400 ms, short of the half second, so the log must still be empty; the second loop
    // runs to 800 ms and passes it.
    while (running.elapsed() < 400) {
        QThread::msleep(2);
        progress.advance(++value);
    }
    QVERIFY(log.isEmpty());
    // A 10 ms timer could fire about 40 times in 400 ms; asking for 4 leaves room for a slow
    // machine.
    QVERIFY2(fired >= 4, qPrintable(QString::number(fired)));
    const int firedBefore = fired;
    while (running.elapsed() < 800) {
        QThread::msleep(2);
        progress.advance(++value);
    }
    QCOMPARE(log.value(0), QStringLiteral("show Printing of 100000"));
    QVERIFY2(fired >= firedBefore + 4, qPrintable(QString::number(fired)));
}

void TestProgress::realDialogCancels()
{
    auto now = std::make_shared<qint64>(0);
    // Every reading moves the clock on by 100 ms. At one reading per advance, the fifth sees 500
    // and the sixth 600, so the dialog is up after the loop without any waiting.
    app::Progress::setElapsed([now](const QElapsedTimer&) { return *now += 100; });
    app::Progress progress(QStringLiteral("Exporting the list..."), 1000);
    for (int i = 1; i <= 6; ++i)
        QVERIFY(progress.advance(i));
    QVERIFY(progress.shown());
    auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
    QVERIFY(dialog);
    QCOMPARE(dialog->objectName(), QStringLiteral("Progreso"));
    QCOMPARE(dialog->labelText(), QStringLiteral("Exporting the list..."));
    QCOMPARE(dialog->windowModality(), Qt::ApplicationModal);
    // Steps of 100 ms are far enough apart for value 6 not to be skipped, unlike the 10 ms steps
    // in the table above.
    QCOMPARE(dialog->value(), 6);
    QTRY_VERIFY(dialog->isVisible());
    auto* cancel = dialog->findChild<QPushButton*>();
    QVERIFY(cancel);
    QCOMPARE(cancel->text(), QStringLiteral("Cancel"));
    // The click does not interrupt the job; the job learns of it from the answer to its next
    // advance.
    QTest::mouseClick(cancel, Qt::LeftButton);
    QVERIFY(!progress.advance(7));
    QVERIFY(progress.cancelled());
}

void TestProgress::backgroundWorkKeepsTimersAndRaisesItsFailure()
{
    int fired = 0;
    QTimer tick;
    tick.setInterval(20);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        ++fired;
        QVERIFY(app::backgroundWorkRunning());
    });
    tick.start();
    bool ran = false;
    // Returns only when the work has finished, which is why ran can be checked straight
    // afterwards, while the 20 ms timer keeps firing during the 200 ms of work.
    app::runInBackground([&] {
        QThread::msleep(200);
        ran = true;
    });
    QVERIFY(ran);
    QVERIFY2(fired >= 3, qPrintable(QString::number(fired)));
    QVERIFY(!app::backgroundWorkRunning());

    bool raised = false;
    try {
        // An exception thrown by the work comes out of the call itself, with its type and message
        // kept.
        app::runInBackground([] { throw std::runtime_error("disk gone"); });
    } catch (const std::runtime_error& e) {
        raised = QString::fromUtf8(e.what()) == QStringLiteral("disk gone");
    }
    QVERIFY(raised);
}

void TestProgress::longCompactionShowsOnTheSplash()
{
    env = std::make_unique<TestEnvironment>(12);
    testsupport::registerStandInForm2();
    // Starts as true, and the flags below as false, so the test fails if the compaction step is
    // never reached.
    bool barBeforeTimeUp = true;
    QStringList textsAfter;
    bool barShown = false;
    bool barBusy = false;
    env->files.beforeStep = [&](TestFiles::Step step) {
        if (step != TestFiles::Step::Compact)
            return;
        barBeforeTimeUp = splash()->compactionBar() != nullptr;
        // A compaction in the background that takes longer than the splash's three seconds.
        app::runInBackground([] { QThread::msleep(3400); });
        // The splash is read here, inside the step, because it is hidden once the program has
        // started.
        for (const auto& line : splash()->printedTexts())
            textsAfter << line.text;
        QProgressBar* bar = splash()->compactionBar();
        barShown = bar && bar->isVisible() && splash()->isVisible();
        // A Qt progress bar whose minimum and maximum are both 0 shows a busy indicator instead of
        // a percentage.
        barBusy = bar && bar->minimum() == 0 && bar->maximum() == 0;
    };
    app::startProgram();
    QVERIFY(!barBeforeTimeUp);
    QVERIFY(textsAfter.contains(QStringLiteral("Compacting the database...")));
    QVERIFY(barShown);
    QVERIFY(barBusy);
    QTRY_VERIFY(!splash()->isVisible()); // the history form takes over as before
}

void TestProgress::shortCompactionShowsNothingMore()
{
    env = std::make_unique<TestEnvironment>(12);
    testsupport::registerStandInForm2();
    env->files.beforeStep = [&](TestFiles::Step step) {
        if (step == TestFiles::Step::Compact)
            app::runInBackground([] { QThread::msleep(300); });
    };
    app::startProgram();
    // At 300 ms the work ends well within the three seconds, so the count must stay at five, with
    // no compaction line added.
    QCOMPARE(splash()->printedTexts().size(), 5);
    QVERIFY(!splash()->compactionBar());
}

QTEST_MAIN(TestProgress)
#include "tst_progress.moc"
