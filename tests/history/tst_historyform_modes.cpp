// The command state of each mode of the history form, the mode read back from the
// controls, and the locks of the entry fields.

#include "EditingFixture.h"
#include "app/Exit.h"

using history::HistoryFormMode;

// Qt Test cases that push the history form into a mode or lock state through the history
// functions, then read its widgets and actions back by object name. Forms are registered once for
// the run; a test environment is then built around each test function and each data row, and the
// form is looked up inside it. The exit test also uses the environment's message queue, which
// supplies the answer and records the prompts.
Q_DECLARE_METATYPE(HistoryFormMode)

class TestHistoryFormModes : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void commandState_data();
    void commandState();
    void commandStateOverwritesWhateverWasThere();
    void untouchedByModes();
    void locks();
    void exitWaitsForThePendingHistory_data();
    void exitWaitsForThePendingHistory();

private:
    std::unique_ptr<testsupport::TestEnvironment> env;
    // Borrowed from app::Forms, not owned: init sets it for each run, and cleanup nulls it before
    // the environment is destroyed.
    QWidget* form = nullptr;
};

void TestHistoryFormModes::initTestCase()
{
    editingtest::Fixture::registerForms();
}

void TestHistoryFormModes::init()
{
    env = std::make_unique<testsupport::TestEnvironment>(5);
    form = app::Forms::form(app::FormId::History);
    // A failure in init makes Qt Test skip the test function, so the tests can use form without a
    // null check.
    QVERIFY(form);
}

void TestHistoryFormModes::cleanup()
{
    form = nullptr;
    env.reset();
}

// The column name and type must match the QFETCH in commandState, or the fetch aborts the test.
void TestHistoryFormModes::commandState_data()
{
    QTest::addColumn<HistoryFormMode>("mode");

    QTest::newRow("Browsing") << HistoryFormMode::Browsing;
    QTest::newRow("Adding") << HistoryFormMode::Adding;
    QTest::newRow("Editing") << HistoryFormMode::Editing;
}

void TestHistoryFormModes::commandState()
{
    QFETCH(HistoryFormMode, mode);

    history::setCommandState(mode);
    editingtest::checkCommands(form, mode);
}

void TestHistoryFormModes::commandStateOverwritesWhateverWasThere()
{
    // From any state, setting a mode gives exactly that mode's commands.
    for (HistoryFormMode from : {HistoryFormMode::Browsing, HistoryFormMode::Adding, HistoryFormMode::Editing}) {
        for (HistoryFormMode to : {HistoryFormMode::Browsing, HistoryFormMode::Adding, HistoryFormMode::Editing}) {
            history::setCommandState(from);
            // Scramble a few flags too.
            form->findChild<QAction*>(QStringLiteral("HistoriasCancelar"))->setEnabled(true);
            form->findChild<QPushButton*>(QStringLiteral("NuevaHistoria"))->setVisible(false);
            // Going to Browsing must undo both scrambled flags. Going to Editing, both already
            // hold the expected values, so there the check on the mode carries the weight.
            history::setCommandState(to);
            QCOMPARE(history::currentMode(), to);
            QCOMPARE(form->findChild<QAction*>(QStringLiteral("HistoriasCancelar"))->isEnabled(),
                     to == HistoryFormMode::Editing);
            // isHidden reads the button's own flag; isVisible would also be false whenever a
            // parent is not shown.
            QCOMPARE(form->findChild<QPushButton*>(QStringLiteral("NuevaHistoria"))->isHidden(),
                     to != HistoryFormMode::Browsing);
        }
    }
}

void TestHistoryFormModes::untouchedByModes()
{
    for (HistoryFormMode mode : {HistoryFormMode::Adding, HistoryFormMode::Editing, HistoryFormMode::Browsing}) {
        history::setCommandState(mode);
        editingtest::checkCommandsEveryModeKeeps(form);
        // A failed QVERIFY or QCOMPARE in a helper returns only from that helper, so the loop has
        // to stop itself.
        if (QTest::currentTestFailed())
            return;
    }
}

void TestHistoryFormModes::locks()
{
    history::unlockFields();
    editingtest::checkLocks(form, false);
    // A combo box has no read-only state, nor has an action, so their lock is read from the
    // enabled flag.
    QVERIFY(form->findChild<QComboBox*>(QStringLiteral("EC"))->isEnabled());
    QVERIFY(form->findChild<QAction*>(QStringLiteral("EdiciónPegar"))->isEnabled());
    // Índice is in neither list: locked whatever happens.
    QVERIFY(form->findChild<QLineEdit*>(QStringLiteral("Índice"))->isReadOnly());

    history::lockFields();
    editingtest::checkLocks(form, true);
    QVERIFY(!form->findChild<QComboBox*>(QStringLiteral("EC"))->isEnabled());
    QVERIFY(!form->findChild<QAction*>(QStringLiteral("EdiciónPegar"))->isEnabled());
    QVERIFY(form->findChild<QLineEdit*>(QStringLiteral("Índice"))->isReadOnly());

    // The locks are the fields' own: the mode's command state does not touch them.
    history::setCommandState(HistoryFormMode::Adding);
    QVERIFY(history::isLocked(form->findChild<QWidget*>(QStringLiteral("Apellido1"))));
}

// Exit, from either main window, is refused while a history is being added or
// edited, and asks otherwise.
void TestHistoryFormModes::exitWaitsForThePendingHistory_data()
{
    // Compared character for character, including the carriage return and the two tabs.
    const QString refusal = QStringLiteral("You can't exit the program without adding/updating or canceling")
                            + QChar(13) + QChar(9) + QChar(9) + QStringLiteral("the present Clinical History!");
    QTest::addColumn<HistoryFormMode>("mode");
    QTest::addColumn<QString>("told");
    QTest::newRow("Browsing") << HistoryFormMode::Browsing << QStringLiteral("Are you sure you want to exit Tavolmera?");
    QTest::newRow("Adding") << HistoryFormMode::Adding << refusal;
    QTest::newRow("Editing") << HistoryFormMode::Editing << refusal;
}

void TestHistoryFormModes::exitWaitsForThePendingHistory()
{
    QFETCH(HistoryFormMode, mode);
    QFETCH(QString, told);
    history::setCommandState(mode);
    // Queued before the call, so the answer is ready when exitProgram prompts. In the Browsing
    // row, Cancel is what keeps the program running.
    env->messages.enqueue(app::kAnswerCancel);
    app::exitProgram();
    // Comparing the whole list also fails on a missing or a second prompt.
    QCOMPARE(env->messages.prompts(), QStringList{told});
    QVERIFY(!env->endedWith);
    QVERIFY(app::Forms::loaded(app::FormId::History));
}

// Supplies main with a QApplication, which widgets need; the moc include follows because the
// Q_OBJECT class is defined in a .cpp.
QTEST_MAIN(TestHistoryFormModes)
#include "tst_historyform_modes.moc"
