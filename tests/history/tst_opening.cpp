// Opening the database when the history form loads: both data sources, the
// position captions, the move bar, the bound fields, the locks and the command
// state the form opens with, and what happens when the file cannot be opened.

#include "app/DataControl.h"
#include "app/FieldText.h"
#include "app/Forms.h"
#include "app/Twips.h"
#include "history/HistoryForm.h"
#include "history/Modes.h"
#include "history/Opening.h"
#include "list/PatientListWindow.h"
#include "store/core/DataSource.h"
#include "store/sqlite/Compaction.h"
#include "store/core/RowSet.h"
#include "tests/support/DatabaseFixture.h"
#include "tests/support/TestServices.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <map>

using history::HistoryFormMode;

// QTest stores the mode in a QVariant for the data column of the Índice test, which takes a
// metatype for the enum. The macro has to stay at global scope, outside the namespace below.
Q_DECLARE_METATYPE(HistoryFormMode)

namespace {

using Row = std::map<QString, QString>;

// Writes a new database at path holding the rows given, in that order.
void writeDatabase(const QString& path, const std::vector<Row>& rows)
{
    // Names the file and the table before refresh(), which opens the row set that the loop then
    // fills. Fields missing from a row's map are never set, so the store decides what they hold;
    // boundFieldsShowTheCurrentRow counts on that for Índice. The map hands its fields over in key
    // order, not in the order written in the test.
    store::createDatabase(path);
    store::DataSource source;
    source.setDatabaseName(path);
    source.setRecordSource(QStringLiteral("CONSULTA"));
    source.refresh();
    for (const Row& row : rows) {
        // addNew() starts the row and update() stores it, so the setField() calls must fall
        // between the two.
        source.rowSet().addNew();
        for (const auto& [field, value] : row)
            source.rowSet().setField(field, value);
        source.rowSet().update();
    }
}

// Finds a button of the move bar by object name and gives null when there is none. Latin-1 is
// enough because the four names used are plain ASCII.
QToolButton* moveButton(app::DataControl* data, const char* name)
{
    return data->findChild<QToolButton*>(QString::fromLatin1(name));
}

// Longer than the 50 characters Apellido1 normally takes, so longValuesAreShownWhole can tell
// whether a stored value is cut on display.
const QString kLongSurname = QString(80, QLatin1Char('x'));

} // namespace

// QtTest runs the private slots in the order declared, once per data row where a matching _data
// slot exists. Most tests begin with open() or openRows(), which set env and form; beforeOpening,
// baseModificableFalseForReadOnlyFile and missingOrDamagedFileEndsTheProgram build env themselves
// because they need a step between the environment and the loading.
class TestOpening : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void captions_data();
    void captions();
    void beforeOpening();
    void openingState();
    void moveBar();
    void moveBarAtTheEnds_data();
    void moveBarAtTheEnds();
    void moveBarOnAnEmptyTable();
    void disabledMoveBarDoesNotMove();
    void data2CaptionIsData2sOwn();
    void captionIsReadAloud();
    void boundFieldsShowTheCurrentRow();
    void longValuesAreShownWhole();
    void untouchedFieldsGiveBackTheStoredText();
    void lockedFieldsRefuseTyping_data();
    void lockedFieldsRefuseTyping();
    void lockedFieldsStillSelect();
    void indiceRefusesTypingInEveryMode_data();
    void indiceRefusesTypingInEveryMode();
    void baseModificable();
    void baseModificableFalseForReadOnlyFile();
    void missingOrDamagedFileEndsTheProgram_data();
    void missingOrDamagedFileEndsTheProgram();

private:
    // Owned here and made anew in each test, before a form is loaded, since loading opens the
    // database the environment provides.
    std::unique_ptr<testsupport::TestEnvironment> env;
    // Borrowed from app::Forms, never deleted here. It stays null in tests that do not go through
    // load().
    history::HistoryForm* form = nullptr;

    void open(int histories);
    void openRows(const std::vector<Row>& rows);
    void load();
    app::DataControl* data2() const;
    // The warning prints the name of a missing control before the null pointer reaches the caller,
    // so a misspelt or renamed control can be told from the log.
    template <class T> T* child(const QString& name) const
    {
        T* found = form->findChild<T*>(name);
        if (!found)
            qWarning("no control %s", qPrintable(name));
        return found;
    }
};

// Runs once, ahead of the tests. The list forms are registered as well as the history forms
// because opening the history form also loads the patient list.
void TestOpening::initTestCase()
{
    app::installFontSubstitutes();
    history::registerForms();
    list::registerForms();
}

// Runs after each test and each data row, also when a check failed. The borrowed pointer is
// cleared first so that it never outlasts the environment.
void TestOpening::cleanup()
{
    form = nullptr;
    env.reset();
}

// Opens the form over a generated database with the given number of histories; 0 gives an empty
// table.
void TestOpening::open(int histories)
{
    env = std::make_unique<testsupport::TestEnvironment>(histories);
    load();
}

// Starts from an environment without a database, so Datos.dat holds exactly the rows passed in.
// They must be written before load(), because the form reads its first row while loading.
void TestOpening::openRows(const std::vector<Row>& rows)
{
    env = std::make_unique<testsupport::TestEnvironment>(testsupport::TestEnvironment::kNoDatabase);
    writeDatabase(env->path(QStringLiteral("Datos.dat")), rows);
    load();
}

// Gets the form through app::Forms, as opposed to beforeOpening, which builds one directly. The
// wait for exposure matters to the tests that follow with simulated clicks, keys and focus
// changes, which need a window on screen.
void TestOpening::load()
{
    form = qobject_cast<history::HistoryForm*>(app::Forms::form(app::FormId::History));
    QVERIFY(form);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
}

// Reaches the second data source through the hidden list form. Null when that form is not loaded,
// which captions() checks before using the result.
app::DataControl* TestOpening::data2() const
{
    QWidget* form3 = app::Forms::loaded(app::FormId::PatientList);
    return form3 ? form3->findChild<app::DataControl*>(QStringLiteral("Data2")) : nullptr;
}

// The caption counts from 1 while the row set's position counts from 0. An empty table has no
// current row and must read "0 of 0", not "1 of 0".
void TestOpening::captions_data()
{
    QTest::addColumn<int>("histories");
    QTest::addColumn<QString>("caption1");
    QTest::addColumn<QString>("caption2");
    QTest::newRow("empty table") << 0 << QStringLiteral("History 0 of 0") << QStringLiteral("History 0 of 0");
    QTest::newRow("one history") << 1 << QStringLiteral("History 1 of 1") << QStringLiteral("History 1 of 1");
    QTest::newRow("twelve histories") << 12 << QStringLiteral("History 1 of 12") << QStringLiteral("History 1 of 12");
}

void TestOpening::captions()
{
    QFETCH(int, histories);
    QFETCH(QString, caption1);
    QFETCH(QString, caption2);
    open(histories);
    QCOMPARE(form->dataControl()->caption(), caption1);
    QVERIFY(data2());
    QCOMPARE(data2()->caption(), caption2);
    // The text the user sees is held by a label inside the control, so it is checked apart from
    // the caption() property.
    QCOMPARE(form->dataControl()->findChild<QLabel*>(QStringLiteral("Caption"))->text(), caption1);
}

void TestOpening::beforeOpening()
{
    // Built but not loaded: EC shows "Status" until the data source fills it.
    env = std::make_unique<testsupport::TestEnvironment>(12);
    {
        // Built on the stack instead of through app::Forms, so the state between construction and
        // load() can be looked at.
        history::HistoryForm built;
        auto* ec = built.findChild<QComboBox*>(QStringLiteral("EC"));
        QCOMPARE(ec->currentText(), QStringLiteral("Status"));
        QCOMPARE(built.dataControl()->caption(), QString());
        built.load();
        QCOMPARE(ec->currentText(), built.dataControl()->source().rowSet().field(u"EC").text());
        // Without this, a first row whose stored EC happened to be "Status" would let the
        // comparison above pass even if the box had never been filled.
        QVERIFY(ec->currentText() != QLatin1String("Status"));
        QCOMPARE(built.dataControl()->caption(), QStringLiteral("History 1 of 12"));
        // Forms that load() brought in are unloaded while built and the environment both still
        // exist.
        app::Forms::unloadAll();
    }
}

void TestOpening::openingState()
{
    open(12);
    // The list form is loaded, hidden, with its own data source over the table.
    QWidget* form3 = app::Forms::loaded(app::FormId::PatientList);
    QVERIFY(form3);
    QVERIFY(form3->isHidden());
    QCOMPARE(data2()->source().recordSource(), QStringLiteral("CONSULTA"));
    // Both sources keep the bare file name, not the path that env->path() builds.
    QCOMPARE(data2()->source().databaseName(), QStringLiteral("Datos.dat"));
    QCOMPARE(form->dataControl()->source().recordSource(), QStringLiteral("CONSULTA"));
    QCOMPARE(form->dataControl()->source().databaseName(), QStringLiteral("Datos.dat"));
    // Position 0 is the first row, the one captioned "History 1 of 12".
    QCOMPARE(data2()->source().rowSet().position(), 0);

    // Tabs count from 0; index 2 is the one holding Dirección, Apellido1 and Honorarios, as the
    // table of lockedFieldsRefuseTyping lists them.
    QCOMPARE(form->tabs()->currentIndex(), 2);
    QCOMPARE(history::currentMode(), HistoryFormMode::Browsing);
    QVERIFY(form->dataControl()->isEnabled());

    // Browsing: the Histories menu offers New, Edit and Delete only; Print and the
    // search items are on; the fields are locked and Paste is off.
    const QStringList on = {"HistoriasNueva", "HistoriasEditar", "HistoriasEliminar", "ArchivoImprimir",
                            "BuscarBuscarSiguiente", "BuscarBuscarTodas", "BuscarOrdenar", "ArchivoSalir",
                            "Ayuda", "MenuAcercaDe"};
    const QStringList off = {"HistoriasAñadir", "HistoriasDeshacer", "HistoriasActualizar", "HistoriasCancelar",
                             "EdiciónPegar", "EdiciónCortar", "EdiciónCopiar"};
    for (const QString& name : on)
        QVERIFY2(child<QAction>(name)->isEnabled(), qPrintable(name));
    for (const QString& name : off)
        QVERIFY2(!child<QAction>(name)->isEnabled(), qPrintable(name));
    // Several object names have accented letters, so they are decoded as UTF-8; reading them as
    // Latin-1 would find no control.
    for (const char* name : {"Apellido1", "Dirección", "Edad", "Fecha", "Honorarios", "Índice"})
        QVERIFY2(child<QLineEdit>(QString::fromUtf8(name))->isReadOnly(), name);
    for (const char* name : {"Antecedentes", "ExpSolic", "Evolución", "Observaciones"})
        QVERIFY2(child<QPlainTextEdit>(QString::fromUtf8(name))->isReadOnly(), name);
    // QComboBox has no read-only state as the line edits do, so for EC being locked means being
    // disabled.
    QVERIFY(!child<QComboBox>(QStringLiteral("EC"))->isEnabled());
}

void TestOpening::moveBar()
{
    open(12);
    app::DataControl* data = form->dataControl();
    store::RowSet& rows = data->source().rowSet();
    // Two steps from position 0 lead to position 2, captioned as history 3. Real clicks are used
    // so that the wiring from button to row set to bound fields is covered, not just the control's
    // methods.
    QTest::mouseClick(moveButton(data, "MoveNext"), Qt::LeftButton);
    QTest::mouseClick(moveButton(data, "MoveNext"), Qt::LeftButton);
    QCOMPARE(data->caption(), QStringLiteral("History 3 of 12"));
    QCOMPARE(rows.position(), 2);
    // The bound fields follow the row.
    QCOMPARE(child<QLineEdit>(QStringLiteral("Apellido1"))->text(), rows.field(u"Apellido1").text());
    QCOMPARE(child<QLineEdit>(QStringLiteral("Índice"))->text(), rows.field(u"Índice").text());

    // From the last row, 12, one step back gives 11, which shows that MovePrevious starts from
    // where MoveLast left the row set.
    QTest::mouseClick(moveButton(data, "MoveLast"), Qt::LeftButton);
    QCOMPARE(data->caption(), QStringLiteral("History 12 of 12"));
    QTest::mouseClick(moveButton(data, "MovePrevious"), Qt::LeftButton);
    QCOMPARE(data->caption(), QStringLiteral("History 11 of 12"));
    QTest::mouseClick(moveButton(data, "MoveFirst"), Qt::LeftButton);
    QCOMPARE(data->caption(), QStringLiteral("History 1 of 12"));
}

// toEnd is the button that reaches an end and pastEnd the one that then tries to leave it.
void TestOpening::moveBarAtTheEnds_data()
{
    QTest::addColumn<QString>("toEnd");
    QTest::addColumn<QString>("pastEnd");
    QTest::addColumn<QString>("caption");
    QTest::newRow("past the last") << "MoveLast" << "MoveNext" << "History 12 of 12";
    QTest::newRow("before the first") << "MoveFirst" << "MovePrevious" << "History 1 of 12";
}

void TestOpening::moveBarAtTheEnds()
{
    QFETCH(QString, toEnd);
    QFETCH(QString, pastEnd);
    QFETCH(QString, caption);
    open(12);
    app::DataControl* data = form->dataControl();
    QTest::mouseClick(moveButton(data, toEnd.toLatin1().constData()), Qt::LeftButton);
    // The surname must not be empty, or the later comparison could not tell the end row from a
    // blank form.
    const QString surname = child<QLineEdit>(QStringLiteral("Apellido1"))->text();
    QVERIFY(!surname.isEmpty());
    // Pressed three times because a single press could not show a position that drifts further
    // with each one.
    for (int i = 0; i < 3; ++i)
        QTest::mouseClick(moveButton(data, pastEnd.toLatin1().constData()), Qt::LeftButton);
    // Still on the end row, never on a blank form.
    QCOMPARE(data->caption(), caption);
    QCOMPARE(child<QLineEdit>(QStringLiteral("Apellido1"))->text(), surname);
    // The row set itself must not rest past either end, even if the caption and the fields look
    // right.
    QVERIFY(!data->source().rowSet().afterLast());
    QVERIFY(!data->source().rowSet().beforeFirst());
}

// With no row to go to, the four moves must leave the caption and fields alone. EC is blank here
// too: the "Status" text belongs to a form that has not been loaded.
void TestOpening::moveBarOnAnEmptyTable()
{
    open(0);
    app::DataControl* data = form->dataControl();
    for (const char* name : {"MoveNext", "MoveLast", "MovePrevious", "MoveFirst"})
        QTest::mouseClick(moveButton(data, name), Qt::LeftButton);
    QCOMPARE(data->caption(), QStringLiteral("History 0 of 0"));
    QCOMPARE(child<QLineEdit>(QStringLiteral("Apellido1"))->text(), QString());
    QCOMPARE(child<QComboBox>(QStringLiteral("EC"))->currentText(), QString());
}

void TestOpening::disabledMoveBarDoesNotMove()
{
    open(12);
    app::DataControl* data = form->dataControl();
    // Entering Editing disables the data control, so the row being edited cannot be changed from
    // under the user.
    history::setCommandState(HistoryFormMode::Editing);
    QVERIFY(!data->isEnabled());
    QCOMPARE(history::currentMode(), HistoryFormMode::Editing);
    QTest::mouseClick(moveButton(data, "MoveNext"), Qt::LeftButton);
    QTest::mouseClick(moveButton(data, "MoveLast"), Qt::LeftButton);
    // Calls the control directly, past the greyed buttons, so the refusal has to be in moveNext()
    // as well.
    data->moveNext();
    QCOMPARE(data->source().rowSet().position(), 0);
    QCOMPARE(data->caption(), QStringLiteral("History 1 of 12"));

    // Going back to Browsing enables the bar again. One click then gives history 2, so the refused
    // moves were dropped and not queued.
    history::setCommandState(HistoryFormMode::Browsing);
    QTest::mouseClick(moveButton(data, "MoveNext"), Qt::LeftButton);
    QCOMPARE(data->caption(), QStringLiteral("History 2 of 12"));
}

void TestOpening::data2CaptionIsData2sOwn()
{
    open(12);
    app::DataControl* data = form->dataControl();
    // Data1 goes to the last row while Data2 stays on its first: the two share a table but not a
    // position.
    QTest::mouseClick(moveButton(data, "MoveLast"), Qt::LeftButton);
    QCOMPARE(data->caption(), QStringLiteral("History 12 of 12"));
    QCOMPARE(data2()->caption(), QStringLiteral("History 1 of 12"));

    // Data2's bar moves Data2 alone.
    data2()->moveNext();
    data2()->moveNext();
    QCOMPARE(data2()->caption(), QStringLiteral("History 3 of 12"));
    QCOMPARE(data->caption(), QStringLiteral("History 12 of 12"));

    // A new row written into the file by another program, counted by Data1's
    // reread set only: Data2's caption keeps its own count.
    {
        // Written straight into the file, past both data sources, so neither can know of the row
        // until it rereads.
        QVERIFY(testsupport::execSql(env->path(QStringLiteral("Datos.dat")),
                                     QStringLiteral("INSERT INTO CONSULTA (\"Índice\", Apellido1, Nombre) "
                                                    "VALUES ('9999', 'Nuevo', 'Paciente')")));
    }
    // Rereading puts Data1 back on its first row and counts the new one, so "12 of 12" turns into
    // "1 of 13". Data2 is not refreshed and stays at "3 of 12".
    data->source().refresh();
    QCOMPARE(data->caption(), QStringLiteral("History 1 of 13"));
    QCOMPARE(data2()->caption(), QStringLiteral("History 3 of 12"));
}

void TestOpening::captionIsReadAloud()
{
    open(12);
    app::DataControl* data = form->dataControl();
    data->moveNext();
    data->moveNext();
    // Screen readers take the accessible name, so it has to follow the moves just as the visible
    // caption does.
    QCOMPARE(data->accessibleName(), QStringLiteral("History 3 of 12"));
    auto* label = data->findChild<QLabel*>(QStringLiteral("Caption"));
    QCOMPARE(label->alignment() & Qt::AlignHCenter, Qt::AlignHCenter);
    // The whole caption fits the bar, large counts included.
    data->setCaption(QStringLiteral("History 100000 of 100000"));
    QVERIFY(label->fontMetrics().horizontalAdvance(label->text()) <= label->contentsRect().width());
    // Keeps the fit above from being reached by shrinking the text too far. QFont gives -1 for a
    // size set in points, so the label's font must also be sized in pixels.
    QVERIFY(label->font().pixelSize() >= 9);
}

void TestOpening::boundFieldsShowTheCurrentRow()
{
    // The first row fills most fields, with accents, symbols and CR LF breaks; the second holds
    // two names only, so that moving to it shows whether old values are cleared.
    openRows({
        {{"Apellido1", "Muñoz"},
         {"Apellido2", "Íñiguez"},
         {"Nombre", "José Ángel"},
         {"Edad", "61"},
         {"EC", "Viudo"},
         {"Fecha", "03/14/1961"},
         {"Dirección", "Calle Mayor, 7 - 2º"},
         {"CP", "28013"},
         {"Teléfono", "915 555 123"},
         {"Población", "Alcalá de Henares"},
         {"Profesión", "Ebanista"},
         {"Compañía", "Mútua"},
         {"Antecedentes", "Línea uno\r\nLínea dos\r\n\r\nLínea cuatro"},
         {"Exp solic", "Rx tórax\r\nAnalítica"},
         {"Evolución", "Mejoría"},
         {"Honorarios", "60 €"},
         {"Observaciones", ""}},
        {{"Apellido1", "Sánchez"}, {"Nombre", "Ana"}},
    });
    QCOMPARE(form->dataControl()->caption(), QStringLiteral("History 1 of 2"));
    // The rows above give no Índice, so a value here is one the store supplied when the row was
    // added.
    const QString indice = form->dataControl()->source().rowSet().field(u"Índice").text();
    QVERIFY(!indice.isEmpty());
    QCOMPARE(child<QLineEdit>(QStringLiteral("Índice"))->text(), indice);
    QCOMPARE(child<QLineEdit>(QStringLiteral("Apellido1"))->text(), QStringLiteral("Muñoz"));
    QCOMPARE(child<QLineEdit>(QStringLiteral("Apellido2"))->text(), QStringLiteral("Íñiguez"));
    QCOMPARE(child<QLineEdit>(QStringLiteral("Nombre"))->text(), QStringLiteral("José Ángel"));
    QCOMPARE(child<QLineEdit>(QStringLiteral("Dirección"))->text(), QStringLiteral("Calle Mayor, 7 - 2º"));
    QCOMPARE(child<QLineEdit>(QStringLiteral("Población"))->text(), QStringLiteral("Alcalá de Henares"));
    QCOMPARE(child<QLineEdit>(QStringLiteral("Honorarios"))->text(), QStringLiteral("60 €"));
    // A status that is not in the list is shown as stored.
    QCOMPARE(child<QComboBox>(QStringLiteral("EC"))->currentText(), QStringLiteral("Viudo"));
    auto* antecedentes = child<QPlainTextEdit>(QStringLiteral("Antecedentes"));
    // Three CR LF pairs split the text into four blocks, the third of them empty. The box shows
    // each pair as a single line feed, and boundText() gives the pairs back.
    QCOMPARE(antecedentes->document()->blockCount(), 4);
    QCOMPARE(antecedentes->toPlainText(), QStringLiteral("Línea uno\nLínea dos\n\nLínea cuatro"));
    QCOMPARE(app::boundText(antecedentes), QStringLiteral("Línea uno\r\nLínea dos\r\n\r\nLínea cuatro"));
    // The control is named ExpSolic but its column is "Exp solic", with a space; the binding has
    // to map one to the other.
    QCOMPARE(child<QPlainTextEdit>(QStringLiteral("ExpSolic"))->toPlainText(), QStringLiteral("Rx tórax\nAnalítica"));

    // The second row: fields it does not hold show empty, EC included.
    form->dataControl()->moveNext();
    QCOMPARE(child<QLineEdit>(QStringLiteral("Apellido1"))->text(), QStringLiteral("Sánchez"));
    QCOMPARE(child<QLineEdit>(QStringLiteral("Apellido2"))->text(), QString());
    QCOMPARE(child<QComboBox>(QStringLiteral("EC"))->currentText(), QString());
    QCOMPARE(child<QPlainTextEdit>(QStringLiteral("Antecedentes"))->toPlainText(), QString());
}

void TestOpening::longValuesAreShownWhole()
{
    // Beyond the 255 characters this box accepts, as the last checks of the test show.
    const QString longStudies = QString(300, QLatin1Char('s'));
    openRows({
        {{"Apellido1", kLongSurname}, {"Nombre", "Ana"}, {"Exp solic", longStudies}},
        {{"Apellido1", "Corto"}, {"Nombre", "Eva"}},
    });
    // QLineEdit cuts text set beyond its maximum length, so 80 characters show whole only if the
    // limit of 50 is lifted for this row.
    auto* apellido1 = child<QLineEdit>(QStringLiteral("Apellido1"));
    QCOMPARE(apellido1->text(), kLongSurname);
    QCOMPARE(app::boundText(apellido1), kLongSurname);
    auto* studies = child<QPlainTextEdit>(QStringLiteral("ExpSolic"));
    QCOMPARE(studies->toPlainText(), longStudies);

    // The long value may be kept but not lengthened.
    history::unlockFields();
    // Fields are unlocked first, so it is the length limit and not the lock that turns the
    // insertion away.
    studies->moveCursor(QTextCursor::End);
    studies->insertPlainText(QStringLiteral("more"));
    QCOMPARE(studies->toPlainText(), longStudies);

    // A shorter value brings the box's own limit back.
    history::lockFields();
    form->dataControl()->moveNext();
    QCOMPARE(apellido1->text(), QStringLiteral("Corto"));
    QCOMPARE(apellido1->maxLength(), 50);
    history::unlockFields();
    studies->setFocus();
    studies->moveCursor(QTextCursor::End);
    // The second row has no studies, so the box starts empty and 254 characters leave room for
    // exactly one more of the 255.
    studies->insertPlainText(QString(254, QLatin1Char('a')));
    QCOMPARE(studies->toPlainText().size(), 254);
    // A line break is stored as CR LF: two characters, one too many here.
    studies->insertPlainText(QStringLiteral("\n"));
    QCOMPARE(app::boundText(studies), QString(254, QLatin1Char('a')));
    // One place is left, so "bcd" is cut to its first letter: 254 + 1 = 255. Inserted text is
    // trimmed to what fits, whereas the line break before it was refused whole.
    studies->insertPlainText(QStringLiteral("bcd"));
    QCOMPARE(app::boundText(studies), QString(254, QLatin1Char('a')) + QLatin1Char('b'));
    // The box is now full, so a typed key is refused just as inserted text is.
    QTest::keyClick(studies, Qt::Key_Z);
    QCOMPARE(app::boundText(studies).size(), 255);
}

void TestOpening::untouchedFieldsGiveBackTheStoredText()
{
    // Texts a multi-line box cannot show as they are: a lone line feed, a lone
    // carriage return. Unchanged, they go back to the store exactly.
    const QString oddBreaks = QStringLiteral("uno\ndos\rtres\r\ncuatro  ");
    openRows({{{"Apellido1", "Pérez"}, {"Nombre", "Luis"}, {"Tóxicos", oddBreaks}}});
    auto* toxicos = child<QPlainTextEdit>(QStringLiteral("Tóxicos"));
    // Holds only if the stored text is remembered next to the displayed one, since the box turns
    // its three kinds of break into the same one.
    QCOMPARE(app::boundText(toxicos), oddBreaks);

    // Once the user changes the text, every line break goes back as CR LF.
    history::unlockFields();
    toxicos->moveCursor(QTextCursor::End);
    // A single added character is enough to count as a change. The text is then rebuilt from what
    // the box shows, with the three breaks alike and the two trailing spaces kept.
    toxicos->insertPlainText(QStringLiteral("!"));
    QCOMPARE(app::boundText(toxicos), QStringLiteral("uno\r\ndos\r\ntres\r\ncuatro  !"));
}

void TestOpening::lockedFieldsRefuseTyping_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("tab");
    QTest::newRow("Dirección") << QStringLiteral("Dirección") << 2;
    QTest::newRow("Apellido1") << QStringLiteral("Apellido1") << 2;
    QTest::newRow("Honorarios") << QStringLiteral("Honorarios") << 2;
    QTest::newRow("Antecedentes") << QStringLiteral("Antecedentes") << 1;
    QTest::newRow("Observaciones") << QStringLiteral("Observaciones") << 0;
}

void TestOpening::lockedFieldsRefuseTyping()
{
    QFETCH(QString, name);
    QFETCH(int, tab);
    open(12);
    // A field on a hidden tab page cannot take the focus, so its tab is brought forward first;
    // that is what the tab column is for.
    form->tabs()->setCurrentIndex(tab);
    auto* field = child<QWidget>(name);
    // boundText() takes a plain QWidget, which lets one test serve line edits and multi-line boxes
    // alike.
    const QString before = app::boundText(field);
    field->setFocus();
    QTest::keyClicks(field, QStringLiteral("abc"));
    // Backspace and Delete are tried as well as letters, since a lock must also stop text from
    // being removed on either side of the cursor.
    QTest::keyClick(field, Qt::Key_Backspace);
    QTest::keyClick(field, Qt::Key_Delete);
    QCOMPARE(app::boundText(field), before);

    // Unlocked, the same keys reach the field.
    history::unlockFields();
    QVERIFY(!history::isLocked(field));
    field->setFocus();
    // Ctrl+End reaches the end of a multi-line box and End that of a line edit. With both, "abc"
    // is typed last in either kind, as endsWith() expects.
    QTest::keyClick(field, Qt::Key_End, Qt::ControlModifier);
    QTest::keyClick(field, Qt::Key_End);
    QTest::keyClicks(field, QStringLiteral("abc"));
    QVERIFY(app::boundText(field).endsWith(QLatin1String("abc")));
    // Paste follows the lock: unlockFields() turns it on and lockFields() turns it off again.
    QVERIFY(child<QAction>(QStringLiteral("EdiciónPegar"))->isEnabled());
    history::lockFields();
    QVERIFY(history::isLocked(field));
    QVERIFY(!child<QAction>(QStringLiteral("EdiciónPegar"))->isEnabled());
}

void TestOpening::lockedFieldsStillSelect()
{
    open(12);
    form->activateWindow();
    // Keyboard focus is only given inside an active window, so the focus checks below have to wait
    // for this.
    QVERIFY(QTest::qWaitForWindowActive(form));
    auto* direccion = child<QLineEdit>(QStringLiteral("Dirección"));
    QTest::mouseClick(direccion, Qt::LeftButton, {}, QPoint(4, direccion->height() / 2));
    QTRY_VERIFY(direccion->hasFocus());
    QTest::keyClick(direccion, Qt::Key_Home);
    QTest::keyClick(direccion, Qt::Key_End, Qt::ShiftModifier);
    // Read-only must still let the user mark the text: Home followed by Shift+End selects the
    // whole line.
    QCOMPARE(direccion->selectedText(), direccion->text());

    form->tabs()->setCurrentIndex(1);
    auto* anamnesis = child<QPlainTextEdit>(QStringLiteral("Anamnesis"));
    // An empty box would have nothing to select, and the selection check below would fail for the
    // wrong reason.
    QVERIFY(!anamnesis->toPlainText().isEmpty());
    // A QPlainTextEdit gets its mouse events through its viewport, so the click goes there and not
    // to the box.
    QTest::mouseClick(anamnesis->viewport(), Qt::LeftButton, {}, QPoint(4, 4));
    QTRY_VERIFY(anamnesis->hasFocus());
    QTest::keyClick(anamnesis, Qt::Key_Home, Qt::ControlModifier);
    // Shift+End stops at the end of the first line, so the check asks for some selection and not
    // for the whole text.
    QTest::keyClick(anamnesis, Qt::Key_End, Qt::ShiftModifier);
    QVERIFY(anamnesis->textCursor().hasSelection());

    // EC is greyed in Browsing and takes neither focus nor input.
    auto* ec = child<QComboBox>(QStringLiteral("EC"));
    QVERIFY(!ec->isEnabled());
    history::unlockFields();
    QVERIFY(ec->isEnabled());
}

void TestOpening::indiceRefusesTypingInEveryMode_data()
{
    QTest::addColumn<HistoryFormMode>("mode");
    QTest::newRow("Browsing") << HistoryFormMode::Browsing;
    QTest::newRow("Adding") << HistoryFormMode::Adding;
    QTest::newRow("Editing") << HistoryFormMode::Editing;
}

void TestOpening::indiceRefusesTypingInEveryMode()
{
    QFETCH(HistoryFormMode, mode);
    open(12);
    history::setCommandState(mode);
    // setCommandState() alone does not stand for a full change of mode here, so the fields are
    // unlocked separately. Índice has to stay read-only even after unlockFields().
    if (mode != HistoryFormMode::Browsing)
        history::unlockFields();
    auto* indice = child<QLineEdit>(QStringLiteral("Índice"));
    const QString before = indice->text();
    indice->setFocus();
    QTest::keyClicks(indice, QStringLiteral("99"));
    QTest::keyClick(indice, Qt::Key_Backspace);
    QCOMPARE(indice->text(), before);
    QVERIFY(indice->isReadOnly());
    QCOMPARE(indice->alignment() & Qt::AlignRight, Qt::AlignRight);
}

// Setting the read-only flag on Data1's source is enough to change the answer, without touching
// the file.
void TestOpening::baseModificable()
{
    open(3);
    QVERIFY(history::databaseIsWritable());
    form->dataControl()->source().setReadOnly(true);
    QVERIFY(!history::databaseIsWritable());
}

void TestOpening::baseModificableFalseForReadOnlyFile()
{
    env = std::make_unique<testsupport::TestEnvironment>(3);
    // Done before load(), so the form meets a file that is already write-protected when it opens
    // it.
    QFile::setPermissions(env->path(QStringLiteral("Datos.dat")), QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther);
    load();
    QCOMPARE(form->dataControl()->caption(), QStringLiteral("History 1 of 3"));
    // The source's own flag is off, so the refusal checked next must come from the file and not
    // from the case baseModificable covers.
    QVERIFY(!form->dataControl()->source().isReadOnly());
    QVERIFY(!history::databaseIsWritable());
    // Gives write permission back before cleanup() drops the environment.
    QFile::setPermissions(env->path(QStringLiteral("Datos.dat")), QFile::ReadOwner | QFile::WriteOwner);
}

void TestOpening::missingOrDamagedFileEndsTheProgram_data()
{
    QTest::addColumn<QByteArray>("contents"); // empty: no file at all
    QTest::newRow("missing") << QByteArray();
    // The line is 40 bytes long, so 200 of them make 8000, well beyond the 100-byte header of a
    // SQLite file: it is rejected for its content, not for being too short.
    QTest::newRow("damaged") << QByteArray("This is not a database, just some text.\n").repeated(200);
}

void TestOpening::missingOrDamagedFileEndsTheProgram()
{
    QFETCH(QByteArray, contents);
    env = std::make_unique<testsupport::TestEnvironment>(testsupport::TestEnvironment::kNoDatabase);
    if (!contents.isEmpty()) {
        // The file closes at the end of this block, so its text is on disk before the form tries
        // to open it.
        QFile file(env->path(QStringLiteral("Datos.dat")));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
    }
    // Called directly and not through load(), which expects a form to come back and be shown. The
    // result is ignored; what counts is what the environment recorded.
    app::Forms::form(app::FormId::History);
    // Told with a critical box, then the program ends; nothing is left half open.
    QCOMPARE(env->messages.shown.size(), 1);
    QCOMPARE(env->messages.shown[0].style, 16);
    QVERIFY(env->messages.shown[0].prompt.contains(QLatin1String("Datos.dat")));
    // The environment records the exit code instead of ending the process, which is why the test
    // can go on and compare it with 1.
    QVERIFY(env->endedWith.has_value());
    QCOMPARE(*env->endedWith, 1);
    // The file is left as it was.
    QCOMPARE(QFile::exists(env->path(QStringLiteral("Datos.dat"))), !contents.isEmpty());
}

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestOpening)
#include "tst_opening.moc"
