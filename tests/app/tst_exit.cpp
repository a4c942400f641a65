// Exit: the refusal while a history is pending, the question, the unloading in
// order, the end of the program, and the window manager's close request.

#include "app/Commands.h"
#include "app/Exit.h"
#include "app/Forms.h"
#include "app/Services.h"
#include "tests/support/FormNames.h"
#include "tests/support/TestServices.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

using testsupport::TestEnvironment;

namespace {

// A lone carriage return without a line feed, then two tabs. The prompts are compared whole, so
// these count too.
const QString kRefusal = QStringLiteral("You can't exit the program without adding/updating or canceling")
                         + QChar(13) + QChar(9) + QChar(9) + QStringLiteral("the present Clinical History!");
const QString kQuestion = QStringLiteral("Are you sure you want to exit Tavolmera?");

// Every form of the program as a plain widget that reports its deletion.
void registerForms(QStringList* deleted)
{
    // The reverse of the order in which they should be unloaded, so that the right order of
    // deletion cannot come about merely from the order of registration.
    const QStringList names = {"Form7", "Form6L", "Form6H", "Form5", "Form4L", "Form4H", "Form3", "Form1"};
    for (const QString& name : names) {
        app::Forms::registerForm(testsupport::formNamed(name), [name, deleted] {
            auto* form = new QWidget;
            // destroyed comes when the widget is really deleted, not when it is hidden or closed.
            // The list is reached through a pointer and has to outlive the forms.
            QObject::connect(form, &QObject::destroyed, [name, deleted] { deleted->append(name); });
            return form;
        });
    }
    // Registered apart because it alone needs an Exit button and the handling of close requests.
    app::Forms::registerForm(app::FormId::History, [deleted] {
        auto* form = new QWidget;
        auto* salir = new QPushButton(QStringLiteral("Exit"), form);
        salir->setObjectName(QStringLiteral("cmdSalir"));
        QObject::connect(salir, &QPushButton::clicked, form, [] { app::exitProgram(); });
        QObject::connect(form, &QObject::destroyed, [deleted] { deleted->append(QStringLiteral("Form2")); });
        // Without this a close event would close the window by itself and never reach the
        // question.
        app::routeCloseToExit(form);
        return form;
    });
}

// Only looks the form up: null once it has been unloaded, so a test that goes on to exit takes the
// pointer first.
QWidget* historyForm()
{
    return app::Forms::loaded(app::FormId::History);
}

void loadEveryForm()
{
    // Asking for a form creates it, so all nine exist afterwards, though only the history form is
    // shown.
    for (app::FormId id : app::Forms::unloadOrder())
        app::Forms::form(id);
    historyForm()->show();
}

} // namespace

class ExitTest : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void refusedWhileAHistoryIsPending_data();
    void refusedWhileAHistoryIsPending();
    void cancelLeavesEverything();
    void okUnloadsInOrderAndEnds();
    void exitFromAButtonOfTheFormBeingUnloaded();
    void closeRequestGoesThroughExit_data();
    void closeRequestGoesThroughExit();
    void sessionEnd();
    void endsTheEventLoop(); // last: it runs the application's event loop to its end

private:
    std::unique_ptr<TestEnvironment> env;
    // The names of the forms in the order of their deletion, added by the factories in
    // registerForms().
    QStringList deleted;
    bool pending = false; // what the history form answers: a history being added or edited
};

void ExitTest::init()
{
    deleted.clear();
    pending = false;
    // Reads the member at each call, so a test can change pending between two attempts to exit.
    app::commands().changePending = [this] { return pending; };
    registerForms(&deleted);
    env = std::make_unique<TestEnvironment>(TestEnvironment::kNoDatabase);
    loadEveryForm();
}

void ExitTest::cleanup()
{
    // Dropped first, then the forms and their factories; changePending is emptied because it holds
    // a pointer to this test object.
    env.reset();
    app::Forms::reset();
    app::commands().changePending = {};
}

void ExitTest::refusedWhileAHistoryIsPending_data()
{
    QTest::addColumn<bool>("fromList");
    QTest::newRow("from the history form") << false;
    QTest::newRow("from the list, the history form hidden") << true;
}

void ExitTest::refusedWhileAHistoryIsPending()
{
    QFETCH(bool, fromList);
    pending = true; // Adding or Editing
    // The refusal must not depend on the history form being the one in view.
    if (fromList) {
        historyForm()->hide();
        app::Forms::form(app::FormId::PatientList)->show();
    }
    app::exitProgram();

    QCOMPARE(env->messages.shown.size(), 1);
    QCOMPARE(env->messages.shown[0].prompt, kRefusal);
    QCOMPARE(env->messages.shown[0].style, 0);
    QVERIFY(env->messages.shown[0].title.isEmpty());
    QVERIFY(!env->endedWith);
    // deleteLater takes effect only when these events are delivered. Sending them now brings out a
    // form that was marked for deletion despite the refusal.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(deleted.isEmpty());
    for (app::FormId id : app::Forms::unloadOrder())
        QVERIFY(app::Forms::loaded(id));
    // A refusal neither shows a hidden history form nor hides a visible one.
    QCOMPARE(historyForm()->isVisible(), !fromList);
}

void ExitTest::cancelLeavesEverything()
{
    env->messages.enqueue(app::kAnswerCancel);
    app::exitProgram();

    QCOMPARE(env->messages.shown.size(), 1);
    QCOMPARE(env->messages.shown[0].prompt, kQuestion);
    QCOMPARE(env->messages.shown[0].style, 33);
    QCOMPARE(env->messages.shown[0].title, QStringLiteral("Exit Tavolmera?"));
    QVERIFY(!env->endedWith);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(deleted.isEmpty());
    QVERIFY(historyForm()->isVisible());
}

void ExitTest::okUnloadsInOrderAndEnds()
{
    // No answer is queued, and the question is then taken as answered with OK.
    app::exitProgram();

    QCOMPARE(env->messages.prompts(), QStringList{kQuestion});
    QCOMPARE(env->endedWith, std::optional<int>(0));
    // The forms count as unloaded at once, while the widgets are deleted only with the events sent
    // below.
    for (app::FormId id : app::Forms::unloadOrder())
        QVERIFY(!app::Forms::loaded(id));
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(deleted, (QStringList{"Form1", "Form2", "Form3", "Form4H", "Form4L", "Form5", "Form6H", "Form6L", "Form7"}));
}

void ExitTest::exitFromAButtonOfTheFormBeingUnloaded()
{
    QWidget* form2 = historyForm();
    auto* salir = form2->findChild<QPushButton*>(QStringLiteral("cmdSalir"));
    // The click is a real mouse event to the button, so the window has to be on the screen first.
    QVERIFY(QTest::qWaitForWindowExposed(form2));
    QTest::mouseClick(salir, Qt::LeftButton); // the form is deleted once the click is over
    QCOMPARE(env->endedWith, std::optional<int>(0));
    // Runs the event loop until the deferred deletions are done: the eight plain forms and the
    // history form.
    QTRY_COMPARE(deleted.size(), 9);
}

void ExitTest::closeRequestGoesThroughExit_data()
{
    QTest::addColumn<bool>("historyPending");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("prompts");
    QTest::addColumn<bool>("ends");
    // OK is queued but changes nothing: a pending history is refused before the question comes up.
    QTest::newRow("history pending") << true << app::kAnswerOk << QStringList{kRefusal} << false;
    QTest::newRow("Cancel") << false << app::kAnswerCancel << QStringList{kQuestion} << false;
    QTest::newRow("OK") << false << app::kAnswerOk << QStringList{kQuestion} << true;
}

void ExitTest::closeRequestGoesThroughExit()
{
    QFETCH(bool, historyPending);
    QFETCH(int, answer);
    QFETCH(QStringList, prompts);
    QFETCH(bool, ends);

    // Becomes null by itself when the form is deleted, so it can be tested afterwards without
    // touching a dead widget.
    QPointer<QWidget> form2 = historyForm();
    pending = historyPending;
    env->messages.enqueue(answer);
    // As Alt+F4 or the task bar would ask.
    QCloseEvent request;
    // Delivered directly, not queued: the whole exit has run, question included, when this
    // returns.
    QCoreApplication::sendEvent(form2, &request);

    QVERIFY(!request.isAccepted()); // the window never closes by itself
    QCOMPARE(env->messages.prompts(), prompts);
    QCOMPARE(env->endedWith.has_value(), ends);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(form2.isNull(), ends);
    if (!ends)
        QVERIFY(form2->isVisible());
}

void ExitTest::sessionEnd()
{
    // Without interaction nothing can be asked.
    QVERIFY(app::exitForSessionEnd(false));
    QVERIFY(env->messages.shown.isEmpty());
    // True only lets the session end go on; the program has not ended itself.
    QVERIFY(!env->endedWith);

    pending = true;
    QVERIFY(!app::exitForSessionEnd(true)); // refused: the shutdown is cancelled
    // Checked before the next attempt, as the prompts pile up over the whole test.
    QCOMPARE(env->messages.prompts(), QStringList{kRefusal});

    pending = false;
    env->messages.enqueue(app::kAnswerCancel);
    // Cancel at the question holds up the session end just as a pending history does.
    QVERIFY(!app::exitForSessionEnd(true));
    QVERIFY(!env->endedWith);

    QVERIFY(app::exitForSessionEnd(true));
    QCOMPARE(env->endedWith, std::optional<int>(0));
}

// The environment only records the ending in endedWith. The empty handler takes that away, so that
// exiting really ends the event loop.
void ExitTest::endsTheEventLoop()
{
    // The real ending: Exit from a click, in the application's own event loop.
    app::setEndProgramHandler({});
    QWidget* form2 = historyForm();
    QVERIFY(QTest::qWaitForWindowExposed(form2));
    auto* salir = form2->findChild<QPushButton*>(QStringLiteral("cmdSalir"));
    // Waits for the loop started by exec() below; a click made before it would have no loop to
    // end.
    QTimer::singleShot(0, salir, [salir] { salir->click(); });
    QTimer guard; // a loop that did not end would fail here, not hang
    guard.setSingleShot(true);
    // 99 cannot be mistaken for the 0 of a proper ending.
    connect(&guard, &QTimer::timeout, [] { QCoreApplication::exit(99); });
    guard.start(20000);
    const int code = QCoreApplication::exec();
    QCOMPARE(code, 0);
    // No deferred events are sent by hand here: the loop has to delete the forms itself on its way
    // out.
    QCOMPARE(deleted.size(), 9); // deleted before the loop returned
}

QTEST_MAIN(ExitTest)
#include "tst_exit.moc"
