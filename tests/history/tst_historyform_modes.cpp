// The command state of each mode of the history form, the mode read back from the
// controls, and the locks of the entry fields.

#include "app/DataControl.h"
#include "app/Exit.h"
#include "app/Forms.h"
#include "app/Services.h"
#include "app/Twips.h"
#include "history/HistoryForm.h"
#include "history/Modes.h"
#include "list/PatientListWindow.h"
#include "tests/support/TestServices.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

using history::HistoryFormMode;

Q_DECLARE_METATYPE(HistoryFormMode)

namespace {

struct Command {
    const char* button;
    const char* item;
};

const Command kCommands[] = {
    {"NuevaHistoria", "HistoriasNueva"},       {"AñadirHistoria", "HistoriasAñadir"},
    {"BotónDeshacer", "HistoriasDeshacer"},    {"EditarHistoria", "HistoriasEditar"},
    {"Actualizar", "HistoriasActualizar"},     {"BotónCancelar", "HistoriasCancelar"},
    {"BotónEliminar", "HistoriasEliminar"},    {"BuscarSiguiente", "BuscarBuscarSiguiente"},
    {"BuscarTodas", "BuscarBuscarTodas"},      {"Ordenar", "BuscarOrdenar"},
    {"cmdImprimirHistoria", "ArchivoImprimir"},
};

const char* const kEntryFields[] = {
    "Apellido1", "Apellido2",    "Nombre",  "Dirección", "CP",          "Población", "Teléfono", "Edad",
    "EC",        "Fecha",        "Profesión", "Compañía", "Antecedentes", "Tóxicos", "Anamnesis",
    "Exploración", "ExpSolic",   "Diagnóstico", "Tratamiento", "Evolución", "Honorarios", "Observaciones",
};

} // namespace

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
    QWidget* form = nullptr;
};

void TestHistoryFormModes::initTestCase()
{
    app::installFontSubstitutes();
    history::registerForms();
    list::registerForms();
}

void TestHistoryFormModes::init()
{
    env = std::make_unique<testsupport::TestEnvironment>(5);
    form = app::Forms::form(app::FormId::History);
    QVERIFY(form);
}

void TestHistoryFormModes::cleanup()
{
    form = nullptr;
    env.reset();
}

void TestHistoryFormModes::commandState_data()
{
    QTest::addColumn<HistoryFormMode>("mode");
    // The commands shown, by button name; every other one is hidden.
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<bool>("data1Enabled");

    QTest::newRow("Browsing") << HistoryFormMode::Browsing
                              << QStringList{"NuevaHistoria", "EditarHistoria", "BotónEliminar", "BuscarSiguiente",
                                             "BuscarTodas", "Ordenar", "cmdImprimirHistoria"}
                              << true;
    QTest::newRow("Adding") << HistoryFormMode::Adding << QStringList{"AñadirHistoria", "BotónDeshacer"} << false;
    QTest::newRow("Editing") << HistoryFormMode::Editing << QStringList{"Actualizar", "BotónCancelar"} << false;
}

void TestHistoryFormModes::commandState()
{
    QFETCH(HistoryFormMode, mode);
    QFETCH(QStringList, shown);
    QFETCH(bool, data1Enabled);

    history::setCommandState(mode);
    for (const Command& c : kCommands) {
        const QString button = QString::fromUtf8(c.button);
        const QString item = QString::fromUtf8(c.item);
        const bool on = shown.contains(button);
        QVERIFY2(form->findChild<QPushButton*>(button)->isHidden() == !on, qPrintable(button));
        QVERIFY2(form->findChild<QAction*>(item)->isEnabled() == on, qPrintable(item));
    }
    auto* data1 = form->findChild<app::DataControl*>(QStringLiteral("Data1"));
    QCOMPARE(data1->isEnabled(), data1Enabled);
    QCOMPARE(history::currentMode(), mode);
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
            history::setCommandState(to);
            QCOMPARE(history::currentMode(), to);
            QCOMPARE(form->findChild<QAction*>(QStringLiteral("HistoriasCancelar"))->isEnabled(),
                     to == HistoryFormMode::Editing);
            QCOMPARE(form->findChild<QPushButton*>(QStringLiteral("NuevaHistoria"))->isHidden(),
                     to != HistoryFormMode::Browsing);
        }
    }
}

void TestHistoryFormModes::untouchedByModes()
{
    for (HistoryFormMode mode : {HistoryFormMode::Adding, HistoryFormMode::Editing, HistoryFormMode::Browsing}) {
        history::setCommandState(mode);
        for (const char* button : {"Lista", "cmdSalir", "cmdFecha"})
            QVERIFY2(!form->findChild<QPushButton*>(QString::fromLatin1(button))->isHidden(), button);
        for (const char* item : {"ArchivoSalir", "Ayuda", "MenuAcercaDe"})
            QVERIFY2(form->findChild<QAction*>(QString::fromLatin1(item))->isEnabled(), item);
    }
}

void TestHistoryFormModes::locks()
{
    history::unlockFields();
    for (const char* name : kEntryFields)
        QVERIFY2(!history::isLocked(form->findChild<QWidget*>(QString::fromUtf8(name))), name);
    QVERIFY(form->findChild<QComboBox*>(QStringLiteral("EC"))->isEnabled());
    QVERIFY(form->findChild<QAction*>(QStringLiteral("EdiciónPegar"))->isEnabled());
    // Índice is in neither list: locked whatever happens.
    QVERIFY(form->findChild<QLineEdit*>(QStringLiteral("Índice"))->isReadOnly());

    history::lockFields();
    for (const char* name : kEntryFields)
        QVERIFY2(history::isLocked(form->findChild<QWidget*>(QString::fromUtf8(name))), name);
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
    env->messages.enqueue(app::kAnswerCancel);
    app::exitProgram();
    QCOMPARE(env->messages.prompts(), QStringList{told});
    QVERIFY(!env->endedWith);
    QVERIFY(app::Forms::loaded(app::FormId::History));
}

QTEST_MAIN(TestHistoryFormModes)
#include "tst_historyform_modes.moc"
