// New, Add, Edit, Update, Undo, Cancel and Delete on the real history form, driven
// by its buttons and menu items with scripted answers, checked against the store.

#include "EditingFixture.h"

#include "history/Editing.h"
#include "store/sqlite/Compaction.h"

using app::kAnswerCancel;
using app::kAnswerOk;
using history::HistoryFormMode;

// Qt Test carries column values through the meta-type system, so the mode column of
// commandStates() needs this declaration. The macro has to stand at global scope, outside the
// unnamed namespace below.
Q_DECLARE_METATYPE(HistoryFormMode)

namespace {

// These texts are compared whole with the prompts shown, CR LF breaks included, so a change of
// wording in the form has to be repeated here.
const QString kNewQuestion = QStringLiteral("Do you want to add a new Clinical History?");
// Both Add and Update ask this question, under the same title.
const QString kAddQuestion = QStringLiteral("Are you sure you want to add this History to the database?");
const QString kEditQuestion = QStringLiteral("Do you really wnat to edit (modify any\r\ndata) this History?");
const QString kRequired = QStringLiteral("The fields Index, Last Name 1st and Name are required:\r\n"
                                         "you must type a valid entry for each one");

// The row of the file (not of the form's row set) whose Índice is given.
store::HistoryRecord storedRow(const QString& index)
{
    // A data source of its own, opened on the file, sees what has been stored. The form's row set
    // could still show values that never got there.
    store::DataSource source;
    source.setDatabaseName(editingtest::Fixture::storeName());
    // Without a wildcard, Like matches the whole index: "1" does not also find 10, 11 or 12.
    source.setRecordSource(QStringLiteral("SELECT * FROM CONSULTA WHERE [Índice] Like '") + index
                           + QStringLiteral("'"));
    source.refresh();
    // No match, or more than one, gives an empty record whose fields are null. delete_() relies on
    // this to show that a row is gone.
    if (source.rowSet().count() != 1)
        return {};
    return source.rowSet().currentRecord();
}

} // namespace

// Runs the form's commands through their buttons and menu items, with the answers to the questions
// queued beforehand, and checks each result on several sides: the messages shown, the mode with
// its commands and locks, the texts and caption, the row set and often the file itself. New leads
// to Adding, which Add or Undo ends; Edit leads to Editing, which Update or Cancel ends; a
// declined or refused command leaves the mode as it was. Row positions in the code count from 0,
// those in the caption from 1. One fixture serves all tests and is closed after each.
class TestEditing : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { editingtest::Fixture::registerForms(); }
    void cleanup() { f.close(); }

    void commandStates_data();
    void commandStates();

    void newHistoryDeclined();
    void newHistoryStartsAnEmptyRow();
    void newHistoryOnAReadOnlyDatabase();

    void addRefusesWithoutRequiredData_data();
    void addRefusesWithoutRequiredData();
    void addDeclinedStaysInAdding();
    void addWritesEveryField();
    void addWithOnlyTheRequiredFields();
    void addAfterTheRowSetWasReopened();

    void editWithoutHistories();
    void editDeclined();
    void editKeepsTheTabInFront();
    void updateStoresTheChanges();
    void updateRefusesWithoutRequiredData();
    void updateDeclinedKeepsTheChanges();
    void updateAndCancelAfterTheRowSetWasReopened();
    void cancelShowsTheStoredValues();

    void undo_data();
    void undo();
    void undoOnAnEmptySet();

    // The slot cannot be called delete, a C++ keyword. Qt Test looks for its data under the slot's
    // name plus "_data", hence the two underscores.
    void delete__data();
    void delete_();
    void deleteTheOnlyHistory();
    void deleteDeclined();
    void deleteWithoutHistories();
    void deleteQuestionWithMissingFields_data();
    void deleteQuestionWithMissingFields();
    void deleteFromANarrowedSet();

private:
    editingtest::Fixture f;

    void checkMode(HistoryFormMode mode);
    // Declared as a private slot's neighbour but not under "private slots", so Qt Test does not
    // take it for a test.
    QStringList storedOrder();
};

// The form as the user finds it in the mode: its commands, the move bar and the
// locks, the fields taking typing only while adding or editing.
void TestEditing::checkMode(HistoryFormMode mode)
{
    editingtest::checkCommands(f.form, mode);
    editingtest::checkCommandsEveryModeKeeps(f.form);
    // The fields are expected to be locked in Browsing alone; Adding and Editing both take typing.
    editingtest::checkLocks(f.form, mode == HistoryFormMode::Browsing);
}

void TestEditing::commandStates_data()
{
    // The script is a list of steps separated by spaces, run in order by commandStates(). The
    // other two columns give the mode it must end in and the change in the number of rows.
    QTest::addColumn<QString>("script");
    QTest::addColumn<HistoryFormMode>("mode");
    QTest::addColumn<int>("rowsAdded");

    QTest::newRow("opened") << "" << HistoryFormMode::Browsing << 0;
    QTest::newRow("New confirmed") << "new" << HistoryFormMode::Adding << 0;
    QTest::newRow("New declined") << "new-declined" << HistoryFormMode::Browsing << 0;
    QTest::newRow("New, Add") << "new add" << HistoryFormMode::Browsing << 1;
    QTest::newRow("New, Add declined") << "new add-declined" << HistoryFormMode::Adding << 0;
    // The new step fills both names and clear empties Nombre again, so Add is refused and the form
    // stays in Adding.
    QTest::newRow("New, Add without data") << "new clear add" << HistoryFormMode::Adding << 0;
    QTest::newRow("New, Undo") << "new undo" << HistoryFormMode::Browsing << 0;
    QTest::newRow("Edit confirmed") << "edit" << HistoryFormMode::Editing << 0;
    QTest::newRow("Edit declined") << "edit-declined" << HistoryFormMode::Browsing << 0;
    QTest::newRow("Edit, Update") << "edit update" << HistoryFormMode::Browsing << 0;
    QTest::newRow("Edit, Update declined") << "edit update-declined" << HistoryFormMode::Editing << 0;
    QTest::newRow("Edit, Update without data") << "edit clear update" << HistoryFormMode::Editing << 0;
    QTest::newRow("Edit, Cancel") << "edit cancel" << HistoryFormMode::Browsing << 0;
    QTest::newRow("Delete declined") << "delete-declined" << HistoryFormMode::Browsing << 0;
    QTest::newRow("Delete") << "delete" << HistoryFormMode::Browsing << -1;
    // Goes through both modes and back before adding, to show that a finished command leaves
    // nothing behind that disturbs the next.
    QTest::newRow("New, Undo, Edit, Cancel, New, Add")
        << "new undo edit cancel new add" << HistoryFormMode::Browsing << 1;
}

void TestEditing::commandStates()
{
    QFETCH(QString, script);
    QFETCH(HistoryFormMode, mode);
    QFETCH(int, rowsAdded);
    QVERIFY(f.open(12));
    // The fifth of twelve rows has neighbours on both sides, so no step meets the special cases at
    // the ends of the set.
    f.goTo(4);
    const int before = f.rows().count();

    // Skipping empty parts makes the empty script of the "opened" row run no step at all.
    for (const QString& step : script.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        if (step == QLatin1String("new")) {
            f.startNew();
            // Types both required names, so that a later add step is not refused. Only the clear
            // step takes one away.
            f.type(QStringLiteral("Apellido1"), QStringLiteral("Ruiz"));
            f.type(QStringLiteral("Nombre"), QStringLiteral("Ana"));
        } else if (step == QLatin1String("new-declined")) {
            f.clickAnswering(QStringLiteral("NuevaHistoria"), kAnswerCancel);
        } else if (step == QLatin1String("add")) {
            f.clickAnswering(QStringLiteral("AñadirHistoria"), kAnswerOk);
        } else if (step == QLatin1String("add-declined")) {
            f.clickAnswering(QStringLiteral("AñadirHistoria"), kAnswerCancel);
        } else if (step == QLatin1String("clear")) {
            // Empties one required field; it serves for Adding and Editing alike.
            f.type(QStringLiteral("Nombre"), QString());
        } else if (step == QLatin1String("undo")) {
            f.click(QStringLiteral("BotónDeshacer"));
        } else if (step == QLatin1String("edit")) {
            f.startEdit();
        } else if (step == QLatin1String("edit-declined")) {
            f.clickAnswering(QStringLiteral("EditarHistoria"), kAnswerCancel);
        } else if (step == QLatin1String("update")) {
            f.clickAnswering(QStringLiteral("Actualizar"), kAnswerOk);
        } else if (step == QLatin1String("update-declined")) {
            f.clickAnswering(QStringLiteral("Actualizar"), kAnswerCancel);
        } else if (step == QLatin1String("cancel")) {
            f.click(QStringLiteral("BotónCancelar"));
        } else if (step == QLatin1String("delete")) {
            f.clickAnswering(QStringLiteral("BotónEliminar"), kAnswerOk);
        } else if (step == QLatin1String("delete-declined")) {
            f.clickAnswering(QStringLiteral("BotónEliminar"), kAnswerCancel);
        } else {
            // A mistyped step fails the row instead of passing as a step that did nothing.
            QFAIL(qPrintable(step));
        }
    }
    checkMode(mode);
    QCOMPARE(f.rows().count(), before + rowsAdded);
    // The row set and the file are counted separately. From 12 rows, Delete must leave 11 in both,
    // and New without Add must leave 12 in both.
    QCOMPARE(f.storedCount(), qint64(before + rowsAdded));
}

void TestEditing::newHistoryDeclined()
{
    QVERIFY(f.open(12));
    f.goTo(3);
    // A confirmed New brings tab 2 to the front, so starting on tab 0 shows that declining leaves
    // the tab alone.
    f.sstab()->setCurrentIndex(0);
    const QString index = f.text(QStringLiteral("Índice"));
    const QString caption = f.caption();

    // From the menu this time; the button is the same command.
    f.messages().enqueue(kAnswerCancel);
    f.item(QStringLiteral("HistoriasNueva"))->trigger();

    QCOMPARE(f.messages().shown.size(), 1);
    QCOMPARE(f.messages().shown[0].prompt, kNewQuestion);
    QCOMPARE(f.messages().shown[0].style, app::kStyleOkCancelQuestion);
    QCOMPARE(f.messages().shown[0].title, QStringLiteral("New History?"));
    checkMode(HistoryFormMode::Browsing);
    QCOMPARE(f.text(QStringLiteral("Índice")), index);
    QCOMPARE(f.caption(), caption);
    QCOMPARE(f.sstab()->currentIndex(), 0);
    // Not only the form but also the data source must be outside any edit.
    QCOMPARE(f.source().editState(), store::EditState::None);
}

void TestEditing::newHistoryStartsAnEmptyRow()
{
    QVERIFY(f.open(12));
    f.goTo(5);
    // Starts on a tab other than 2, so that the change of tab below is visible.
    f.sstab()->setCurrentIndex(1);
    const QString previousIndex = f.text(QStringLiteral("Índice"));

    f.startNew();

    QCOMPARE(f.prompts(), QStringList{kNewQuestion});
    checkMode(HistoryFormMode::Adding);
    QCOMPARE(f.source().editState(), store::EditState::Adding);
    QCOMPARE(f.sstab()->currentIndex(), 2);
    // The focus may arrive after the command has returned, so the comparison is repeated until it
    // holds or times out.
    QTRY_COMPARE(QApplication::focusWidget(), f.get(QStringLiteral("Edad")));
    // The status is preset to the first entry of its list. It is the one locked field that does
    // not start empty, hence its exception in the loop below.
    QCOMPARE(f.ec()->currentText(), QStringLiteral("Sing"));
    QCOMPARE(f.ec()->currentIndex(), 0);
    // The new row has no place in the set yet, so the caption is empty.
    QCOMPARE(f.caption(), QString());
    const QString index = f.text(QStringLiteral("Índice"));
    // The new index is there before anything is typed or stored, and it differs from that of the
    // row left behind.
    QVERIFY(!index.isEmpty());
    QVERIFY(index != previousIndex);
    for (const QString& name : editingtest::lockedFields())
        if (name != QLatin1String("EC"))
            QVERIFY2(f.text(name).isEmpty(), qPrintable(name));
    // The move bar does not react.
    QTest::mouseClick(f.data1()->findChild<QWidget*>(QStringLiteral("MoveFirst")), Qt::LeftButton);
    // Had the click moved to the first row, both the index and the caption would have changed.
    QCOMPARE(f.text(QStringLiteral("Índice")), index);
    QCOMPARE(f.caption(), QString());
    // Typing is taken.
    f.type(QStringLiteral("Dirección"), QStringLiteral("Calle Mayor 3"));
    QCOMPARE(f.text(QStringLiteral("Dirección")), QStringLiteral("Calle Mayor 3"));
}

void TestEditing::newHistoryOnAReadOnlyDatabase()
{
    QVERIFY(f.open(12));
    f.source().setReadOnly(true);
    // The row set is reopened with the read-only flag in force before New is tried.
    f.source().refresh();
    const QString index = f.text(QStringLiteral("Índice"));

    f.startNew();

    // The question comes first and is accepted; only then does the form report that it cannot add.
    // It stays in Browsing on the same row.
    QCOMPARE(f.messages().shown.size(), 2);
    QCOMPARE(f.messages().shown[1].prompt, QStringLiteral("The database can't be modified"));
    QCOMPARE(f.messages().shown[1].style, app::kStyleOkOnly);
    QCOMPARE(f.messages().shown[1].title, QString());
    checkMode(HistoryFormMode::Browsing);
    QCOMPARE(f.text(QStringLiteral("Índice")), index);
    QCOMPARE(f.source().editState(), store::EditState::None);
}

void TestEditing::addRefusesWithoutRequiredData_data()
{
    QTest::addColumn<QString>("apellido1");
    QTest::addColumn<QString>("nombre");
    // Índice is missing from the columns because New fills it in; these rows leave out one name,
    // the other, or both.
    QTest::newRow("no name") << "García" << "";
    QTest::newRow("no first surname") << "" << "Luis";
    QTest::newRow("neither") << "" << "";
}

void TestEditing::addRefusesWithoutRequiredData()
{
    QFETCH(QString, apellido1);
    QFETCH(QString, nombre);
    QVERIFY(f.open(12));
    f.startNew();
    f.type(QStringLiteral("Apellido1"), apellido1);
    f.type(QStringLiteral("Nombre"), nombre);
    // Fields that are not required are filled too, so the checks below can show that a refusal
    // keeps what was typed.
    f.type(QStringLiteral("Dirección"), QStringLiteral("Plaza Nueva 1"));
    f.type(QStringLiteral("Apellido2"), QStringLiteral("Sanz"));

    f.click(QStringLiteral("AñadirHistoria"));

    // The first message is New's question and the second the refusal, so Add did not get as far as
    // asking for confirmation.
    QCOMPARE(f.messages().shown.size(), 2);
    QCOMPARE(f.messages().shown[1].prompt, kRequired);
    QCOMPARE(f.messages().shown[1].style, app::kStyleCritical);
    QCOMPARE(f.messages().shown[1].title, QStringLiteral("Required data!"));
    checkMode(HistoryFormMode::Adding);
    QVERIFY(f.item(QStringLiteral("EdiciónPegar"))->isEnabled());
    QCOMPARE(f.text(QStringLiteral("Apellido1")), apellido1);
    QCOMPARE(f.text(QStringLiteral("Dirección")), QStringLiteral("Plaza Nueva 1"));
    QCOMPARE(f.text(QStringLiteral("Apellido2")), QStringLiteral("Sanz"));
    // The pending row survives the refusal; the user can complete the data and press Add again.
    QCOMPARE(f.source().editState(), store::EditState::Adding);
    QCOMPARE(f.rows().count(), 12);
}

void TestEditing::addDeclinedStaysInAdding()
{
    QVERIFY(f.open(12));
    f.startNew();
    f.type(QStringLiteral("Apellido1"), QStringLiteral("Ortega"));
    f.type(QStringLiteral("Nombre"), QStringLiteral("Inés"));

    // This time the command comes from the menu item, and it must ask the same question as the
    // button.
    f.messages().enqueue(kAnswerCancel);
    f.item(QStringLiteral("HistoriasAñadir"))->trigger();

    QCOMPARE(f.prompts().last(), kAddQuestion);
    QCOMPARE(f.messages().shown.last().style, app::kStyleOkCancelQuestion);
    QCOMPARE(f.messages().shown.last().title, QStringLiteral("Add History?"));
    checkMode(HistoryFormMode::Adding);
    QCOMPARE(f.text(QStringLiteral("Nombre")), QStringLiteral("Inés"));
    // Declining keeps the typed row pending: neither the row set nor the file counts it.
    QCOMPARE(f.rows().count(), 12);
    QCOMPARE(f.storedCount(), qint64(12));
}

void TestEditing::addWritesEveryField()
{
    QVERIFY(f.open(12));
    // Starts from a row in the middle, so that the caption at the end shows a move to the added
    // row and not a return to this one.
    f.goTo(6);
    f.startNew();
    const QString index = f.text(QStringLiteral("Índice"));

    f.type(QStringLiteral("Edad"), QStringLiteral("42"));
    f.type(QStringLiteral("EC"), QStringLiteral("Viudo")); // not in the list
    // Typed in short form. Leaving the field completes it to "03/07/2024", and that is the text
    // stored.
    f.type(QStringLiteral("Fecha"), QStringLiteral("3/7/24"));
    f.type(QStringLiteral("Apellido1"), QStringLiteral("Núñez"));
    f.type(QStringLiteral("Nombre"), QStringLiteral("José María"));
    f.type(QStringLiteral("Dirección"), QStringLiteral("C/ Mayor, 5 - 2º"));
    f.type(QStringLiteral("CP"), QStringLiteral("28013"));
    f.type(QStringLiteral("Población"), QStringLiteral("Madrid"));
    f.type(QStringLiteral("Compañía"), QStringLiteral("Sanitas"));
    f.type(QStringLiteral("Honorarios"), QStringLiteral("50 €"));
    f.type(QStringLiteral("Antecedentes"), QStringLiteral("Asma"));
    // Return starts a new line in the box; in the file the break has to appear as CR LF.
    QTest::keyClick(f.get(QStringLiteral("Antecedentes")), Qt::Key_Return);
    editingtest::Fixture::keys(f.get(QStringLiteral("Antecedentes")), QStringLiteral("HTA"));
    f.type(QStringLiteral("Evolución"), QStringLiteral("Mejora"));
    // Fecha was left, so its date check has run.
    QTRY_COMPARE(f.text(QStringLiteral("Fecha")), QStringLiteral("03/07/2024"));

    f.clickAnswering(QStringLiteral("AñadirHistoria"), kAnswerOk);
    checkMode(HistoryFormMode::Browsing);
    QCOMPARE(f.sstab()->currentIndex(), 2);

    // Starts with each column empty and then overwrites the typed ones, so fields left alone are
    // checked as well.
    QHash<QString, QString> expected;
    for (const QString& field : testsupport::historyColumns())
        expected.insert(field, QString());
    expected[QStringLiteral("Índice")] = index;
    expected[QStringLiteral("Edad")] = QStringLiteral("42");
    expected[QStringLiteral("EC")] = QStringLiteral("Viudo");
    expected[QStringLiteral("Fecha")] = QStringLiteral("03/07/2024");
    expected[QStringLiteral("Apellido1")] = QStringLiteral("Núñez");
    expected[QStringLiteral("Nombre")] = QStringLiteral("José María");
    expected[QStringLiteral("Dirección")] = QStringLiteral("C/ Mayor, 5 - 2º");
    expected[QStringLiteral("CP")] = QStringLiteral("28013");
    expected[QStringLiteral("Población")] = QStringLiteral("Madrid");
    expected[QStringLiteral("Compañía")] = QStringLiteral("Sanitas");
    expected[QStringLiteral("Honorarios")] = QStringLiteral("50 €");
    expected[QStringLiteral("Antecedentes")] = QStringLiteral("Asma\r\nHTA");
    expected[QStringLiteral("Evolución")] = QStringLiteral("Mejora");

    // In the file, every field written, the empty ones as empty texts.
    const store::HistoryRecord row = storedRow(index);
    const QStringList& columns = testsupport::historyColumns();
    for (int i = 0; i < columns.size(); ++i) {
        // Null and empty text can read the same through text(), so null is ruled out first.
        QVERIFY2(!row[std::size_t(i)].isNull(), qPrintable(columns[i]));
        QCOMPARE(row[std::size_t(i)].text(), expected.value(columns[i]));
    }
    // The added history is the current one and the caption shows its place.
    QCOMPARE(f.rows().count(), 13);
    // The caption gives the added row's place: the thirteenth, after the twelve that were there.
    QCOMPARE(f.caption(), QStringLiteral("History 13 of 13"));
    QCOMPARE(f.text(QStringLiteral("Índice")), index);
    QCOMPARE(f.text(QStringLiteral("EC")), QStringLiteral("Viudo"));
}

void TestEditing::addWithOnlyTheRequiredFields()
{
    QVERIFY(f.open(3));
    f.startNew();
    const QString index = f.text(QStringLiteral("Índice"));
    // Clears the status that New has preset; otherwise it would be stored along with the two
    // names.
    f.type(QStringLiteral("EC"), QString());
    f.type(QStringLiteral("Apellido1"), QStringLiteral("Gil"));
    f.type(QStringLiteral("Nombre"), QStringLiteral("Eva"));
    f.clickAnswering(QStringLiteral("AñadirHistoria"), kAnswerOk);

    const store::HistoryRecord row = storedRow(index);
    const QStringList& columns = testsupport::historyColumns();
    for (int i = 0; i < columns.size(); ++i) {
        QVERIFY2(!row[std::size_t(i)].isNull(), qPrintable(columns[i]));
        // Column 0 is Índice, filled in by the form. Apart from it and the two names, each column
        // must hold empty text and not null.
        if (i == 0)
            QCOMPARE(row[0].text(), index);
        else if (columns[i] == QLatin1String("Apellido1"))
            QCOMPARE(row[std::size_t(i)].text(), QStringLiteral("Gil"));
        else if (columns[i] == QLatin1String("Nombre"))
            QCOMPARE(row[std::size_t(i)].text(), QStringLiteral("Eva"));
        else
            QVERIFY2(row[std::size_t(i)].text().isEmpty(), qPrintable(columns[i]));
    }
    QCOMPARE(f.caption(), QStringLiteral("History 4 of 4"));
}

// The list form reopens Data1 while the form is in Adding: Add then stores nothing
// and only returns the commands to Browsing.
void TestEditing::addAfterTheRowSetWasReopened()
{
    QVERIFY(f.open(12));
    f.startNew();
    f.type(QStringLiteral("Apellido1"), QStringLiteral("Vidal"));
    f.type(QStringLiteral("Nombre"), QStringLiteral("Rosa"));
    // Reopening the row set drops the pending new row, while the form still shows the commands of
    // Adding.
    f.source().refresh();

    f.click(QStringLiteral("AñadirHistoria"));

    // Both names are filled, yet no confirmation is asked, as there is no pending row left to
    // store.
    QCOMPARE(f.prompts(), QStringList{kNewQuestion});
    QCOMPARE(f.rows().count(), 12);
    QCOMPARE(f.storedCount(), qint64(12));
    // checkMode() would not do here, since it expects locked fields in Browsing and these stay
    // unlocked. Mode, move bar and button are therefore checked one by one.
    QCOMPARE(history::currentMode(), HistoryFormMode::Browsing);
    QVERIFY(f.data1()->isEnabled());
    QVERIFY(f.button(QStringLiteral("NuevaHistoria"))->isVisibleTo(f.form));
    // The locks are left as they were.
    QVERIFY(!history::isLocked(f.get(QStringLiteral("Nombre"))));
}

void TestEditing::editWithoutHistories()
{
    QVERIFY(f.open(0));
    f.click(QStringLiteral("EditarHistoria"));
    // With no rows the form shows a plain notice in place of the question, and no edit begins.
    QCOMPARE(f.messages().shown.size(), 1);
    QCOMPARE(f.messages().shown[0].prompt, QStringLiteral("There is no History to modify"));
    QCOMPARE(f.messages().shown[0].style, app::kStyleOkOnly);
    QCOMPARE(f.messages().shown[0].title, QString());
    checkMode(HistoryFormMode::Browsing);
}

void TestEditing::editDeclined()
{
    QVERIFY(f.open(12));
    // goTo() counts from 0, so this is the row the caption calls "History 3 of 12".
    f.goTo(2);
    f.sstab()->setCurrentIndex(1);
    f.clickAnswering(QStringLiteral("EditarHistoria"), kAnswerCancel);
    QCOMPARE(f.messages().shown.size(), 1);
    QCOMPARE(f.messages().shown[0].prompt, kEditQuestion);
    QCOMPARE(f.messages().shown[0].style, app::kStyleOkCancelQuestion);
    QCOMPARE(f.messages().shown[0].title, QStringLiteral("Edit History?"));
    checkMode(HistoryFormMode::Browsing);
    QCOMPARE(f.source().editState(), store::EditState::None);
    // The tab chosen before the question must still be in front after it is declined.
    QCOMPARE(f.sstab()->currentIndex(), 1);
    QCOMPARE(f.caption(), QStringLiteral("History 3 of 12"));
}

void TestEditing::editKeepsTheTabInFront()
{
    QVERIFY(f.open(12));
    f.goTo(2);
    // New brings tab 2 to the front, but Edit must leave the tab and the focus where they are;
    // hence the start on tab 0 with the caret in one of its fields.
    f.sstab()->setCurrentIndex(0);
    f.focusField(QStringLiteral("Evolución"));

    f.messages().enqueue(kAnswerOk);
    f.item(QStringLiteral("HistoriasEditar"))->trigger();

    checkMode(HistoryFormMode::Editing);
    QCOMPARE(f.source().editState(), store::EditState::Editing);
    QCOMPARE(f.sstab()->currentIndex(), 0);
    // The trigger itself moves no focus, so the caret must still be in Evolución and ready for
    // typing.
    QCOMPARE(QApplication::focusWidget(), f.get(QStringLiteral("Evolución")));
    // The move bar does not react.
    QTest::mouseClick(f.data1()->findChild<QWidget*>(QStringLiteral("MoveNext")), Qt::LeftButton);
    // A working click on the bar would have led to "History 4 of 12".
    QCOMPARE(f.caption(), QStringLiteral("History 3 of 12"));
}

void TestEditing::updateStoresTheChanges()
{
    QVERIFY(f.open(12));
    f.goTo(7);
    const QString index = f.text(QStringLiteral("Índice"));
    // Read from the file before the edit, as the measure for the fields that are not touched.
    const store::HistoryRecord before = storedRow(index);
    f.startEdit();
    f.sstab()->setCurrentIndex(0);
    f.type(QStringLiteral("Nombre"), QStringLiteral("Águeda"));
    f.type(QStringLiteral("Evolución"), QStringLiteral("Alta"));
    // An emptied field has to be stored as empty text, which is not the same as null; position 9
    // below checks both.
    f.type(QStringLiteral("Teléfono"), QString());

    f.clickAnswering(QStringLiteral("Actualizar"), kAnswerOk);

    // Update confirms with Add's question and title.
    QCOMPARE(f.prompts().last(), kAddQuestion);
    QCOMPARE(f.messages().shown.last().title, QStringLiteral("Add History?"));
    checkMode(HistoryFormMode::Browsing);
    // Update brings tab 2 to the front again, although the editing was done on tab 0.
    QCOMPARE(f.sstab()->currentIndex(), 2);
    QCOMPARE(f.caption(), QStringLiteral("History 8 of 12"));
    QCOMPARE(f.text(QStringLiteral("Índice")), index);
    const store::HistoryRecord after = storedRow(index);
    // Records are read by column position: 3 is Nombre, 9 Teléfono and 20 Evolución.
    QCOMPARE(after[3].text(), QStringLiteral("Águeda"));
    QCOMPARE(after[20].text(), QStringLiteral("Alta"));
    QCOMPARE(after[9].text(), QString());
    QVERIFY(!after[9].isNull());
    // The fields not touched keep their stored values exactly.
    for (int pos : {1, 2, 4, 5, 6, 7, 8, 13, 15, 22})
        QCOMPARE(after[pos], before[pos]);
}

void TestEditing::updateRefusesWithoutRequiredData()
{
    QVERIFY(f.open(12));
    f.startEdit();
    // A valid change beside the missing name, to show that the refusal does not throw it away.
    f.type(QStringLiteral("Apellido2"), QStringLiteral("Otero"));
    f.type(QStringLiteral("Nombre"), QString());

    f.click(QStringLiteral("Actualizar"));

    // Exactly two prompts: Edit's question and the refusal. The confirmation is not asked when a
    // required field is empty.
    QCOMPARE(f.prompts(), (QStringList{kEditQuestion, kRequired}));
    QCOMPARE(f.messages().shown.last().style, app::kStyleCritical);
    QCOMPARE(f.messages().shown.last().title, QStringLiteral("Required data!"));
    checkMode(HistoryFormMode::Editing);
    QCOMPARE(f.text(QStringLiteral("Apellido2")), QStringLiteral("Otero"));
    QCOMPARE(f.source().editState(), store::EditState::Editing);
}

void TestEditing::updateDeclinedKeepsTheChanges()
{
    QVERIFY(f.open(12));
    const QString index = f.text(QStringLiteral("Índice"));
    const QString stored = f.text(QStringLiteral("Apellido2"));
    f.startEdit();
    f.type(QStringLiteral("Apellido2"), QStringLiteral("Otero"));
    f.clickAnswering(QStringLiteral("Actualizar"), kAnswerCancel);
    checkMode(HistoryFormMode::Editing);
    QCOMPARE(f.text(QStringLiteral("Apellido2")), QStringLiteral("Otero"));
    // The box shows "Otero" while position 2 of the stored row, Apellido2, still has its old
    // value.
    QCOMPARE(storedRow(index)[2].text(), stored);
}

// The list form reopens Data1 while a history is edited: the boxes then show the
// stored row again. Update stores what they show into that row; Cancel just ends.
void TestEditing::updateAndCancelAfterTheRowSetWasReopened()
{
    QVERIFY(f.open(12));
    f.goTo(4);
    f.startEdit();
    f.source().refresh();
    // Reopening goes back to the first row, so the edited one has to be found again before typing.
    f.goTo(4);
    const QString index = f.text(QStringLiteral("Índice"));
    f.type(QStringLiteral("Población"), QStringLiteral("Soria"));
    f.clickAnswering(QStringLiteral("Actualizar"), kAnswerOk);
    checkMode(HistoryFormMode::Browsing);
    // Position 10 is Población. The change must have landed in the row shown when Update was
    // pressed.
    QCOMPARE(storedRow(index)[10].text(), QStringLiteral("Soria"));

    f.startEdit();
    f.source().refresh();
    f.click(QStringLiteral("BotónCancelar"));
    checkMode(HistoryFormMode::Browsing);
    // After the reopening the first row is current, and Cancel stays there instead of returning to
    // the fifth.
    QCOMPARE(f.caption(), QStringLiteral("History 1 of 12"));
}

void TestEditing::cancelShowsTheStoredValues()
{
    QVERIFY(f.open(12));
    f.goTo(9);
    const QString index = f.text(QStringLiteral("Índice"));
    const store::HistoryRecord before = storedRow(index);
    f.startEdit();
    f.type(QStringLiteral("Apellido1"), QStringLiteral("Cambiado"));
    f.type(QStringLiteral("Edad"), QStringLiteral("9"));
    f.type(QStringLiteral("EC"), QStringLiteral("Otro"));
    f.type(QStringLiteral("Tratamiento"), QStringLiteral("Nada"));
    // Leaves tab 2, so that the check below shows Cancel bringing it back.
    f.sstab()->setCurrentIndex(1);

    f.messages().enqueue(kAnswerOk); // no question is expected; an answer must not be taken
    f.item(QStringLiteral("HistoriasCancelar"))->trigger();

    // The one message is Edit's question; Cancel drops the changes without asking.
    QCOMPARE(f.messages().shown.size(), 1);
    checkMode(HistoryFormMode::Browsing);
    QCOMPARE(f.sstab()->currentIndex(), 2);
    QCOMPARE(f.caption(), QStringLiteral("History 10 of 12"));
    // The boxes are compared with the record read from the file before the edit, at positions 1, 4
    // and 5 for Apellido1, Edad and EC.
    QCOMPARE(f.text(QStringLiteral("Apellido1")), before[1].text());
    QCOMPARE(f.text(QStringLiteral("Edad")), before[4].text());
    QCOMPARE(f.text(QStringLiteral("EC")), before[5].text());
    // Compares the whole record, so a change that slipped into any column of the file would be
    // noticed.
    QCOMPARE(storedRow(index), before);
    QCOMPARE(f.source().editState(), store::EditState::None);
}

void TestEditing::undo_data()
{
    QTest::addColumn<int>("from");     // 0-based row current at New History
    QTest::addColumn<int>("shown");    // 0-based row shown after Undo
    // Undo shows the row before the one left by New: from position 5 it goes to 4, which the
    // caption calls "History 5 of 12".
    QTest::newRow("middle row") << 5 << 4;
    QTest::newRow("last row") << 11 << 10;
    QTest::newRow("second row") << 1 << 0;
    // One row back from the first would leave no history: the first is shown.
    QTest::newRow("first row") << 0 << 0;
}

void TestEditing::undo()
{
    QFETCH(int, from);
    QFETCH(int, shown);
    QVERIFY(f.open(12));
    // Visits the expected row first to note what it shows, then goes to the row where New is
    // pressed.
    f.goTo(shown);
    const QString expectedIndex = f.text(QStringLiteral("Índice"));
    const QString expectedName = f.text(QStringLiteral("Nombre"));
    f.goTo(from);
    f.startNew();
    f.type(QStringLiteral("Apellido1"), QStringLiteral("Pérez"));
    f.type(QStringLiteral("Nombre"), QStringLiteral("Luz"));
    // Undo has to bring tab 2 back, so the test leaves it first.
    f.sstab()->setCurrentIndex(0);

    f.click(QStringLiteral("BotónDeshacer"));

    // New's question is the only message; typed data is dropped without another one.
    QCOMPARE(f.messages().shown.size(), 1);
    checkMode(HistoryFormMode::Browsing);
    QCOMPARE(f.source().editState(), store::EditState::None);
    QCOMPARE(f.sstab()->currentIndex(), 2);
    QCOMPARE(f.rows().count(), 12);
    QCOMPARE(f.storedCount(), qint64(12));
    QCOMPARE(f.rows().position(), shown);
    QCOMPARE(f.caption(), QStringLiteral("History %1 of 12").arg(shown + 1));
    QCOMPARE(f.text(QStringLiteral("Índice")), expectedIndex);
    QCOMPARE(f.text(QStringLiteral("Nombre")), expectedName);
}

void TestEditing::undoOnAnEmptySet()
{
    QVERIFY(f.open(0));
    f.startNew();
    f.type(QStringLiteral("Apellido1"), QStringLiteral("Pérez"));
    f.messages().enqueue(kAnswerOk);
    // There is no row to go back to, so Undo must end with blank fields and "History 0 of 0".
    f.item(QStringLiteral("HistoriasDeshacer"))->trigger();

    checkMode(HistoryFormMode::Browsing);
    QCOMPARE(f.rows().count(), 0);
    QCOMPARE(f.storedCount(), qint64(0));
    QCOMPARE(f.caption(), QStringLiteral("History 0 of 0"));
    for (const QString& name : editingtest::lockedFields())
        QVERIFY2(f.text(name).isEmpty(), qPrintable(name));
    QVERIFY(f.text(QStringLiteral("Índice")).isEmpty());
    // The form works on: a history can be added to the empty set.
    f.startNew();
    f.type(QStringLiteral("Apellido1"), QStringLiteral("Pérez"));
    f.type(QStringLiteral("Nombre"), QStringLiteral("Luz"));
    f.clickAnswering(QStringLiteral("AñadirHistoria"), kAnswerOk);
    // The first row added to an empty set becomes the current one, and the caption counts it.
    QCOMPARE(f.caption(), QStringLiteral("History 1 of 1"));
}

void TestEditing::delete__data()
{
    QTest::addColumn<int>("position");  // 0-based row deleted
    QTest::addColumn<int>("shownFrom"); // 0-based row (before deleting) shown after
    QTest::addColumn<QString>("caption");
    // The row after the deleted one moves into its place and is shown. The last row has none after
    // it, so the one before is shown: deleting position 11 shows position 10.
    QTest::newRow("last row") << 11 << 10 << "History 11 of 11";
    // Deleting position 6 shows the former position 7, which has moved up to 6 and is therefore
    // "History 7 of 11".
    QTest::newRow("middle row") << 6 << 7 << "History 7 of 11";
    QTest::newRow("first row") << 0 << 1 << "History 1 of 11";
}

void TestEditing::delete_()
{
    QFETCH(int, position);
    QFETCH(int, shownFrom);
    QFETCH(QString, caption);
    QVERIFY(f.open(12));
    // The index of the row expected afterwards is noted before the deletion, because positions
    // shift with it.
    f.goTo(shownFrom);
    const QString shownIndex = f.text(QStringLiteral("Índice"));
    f.goTo(position);
    // Kept as a copy, since its first four fields make up the question and its index is looked up
    // in the file after the row is gone.
    const store::HistoryRecord row = f.rows().currentRecord();
    f.sstab()->setCurrentIndex(1);

    f.clickAnswering(QStringLiteral("BotónEliminar"), kAnswerOk);

    QCOMPARE(f.messages().shown.size(), 1);
    // The question names the row as index, both surnames and name, in the form "index - surname
    // surname, name?".
    QCOMPARE(f.messages().shown[0].prompt,
             QStringLiteral("Are you sure you want to delete this History:\r\n") + row[0].text()
                 + QStringLiteral(" - ") + row[1].text() + QStringLiteral(" ") + row[2].text()
                 + QStringLiteral(", ") + row[3].text() + QStringLiteral("?"));
    QCOMPARE(f.messages().shown[0].style, app::kStyleOkCancelQuestion);
    QCOMPARE(f.messages().shown[0].title, QStringLiteral("Delete History?"));
    QCOMPARE(f.rows().count(), 11);
    QCOMPARE(f.storedCount(), qint64(11));
    QCOMPARE(f.text(QStringLiteral("Índice")), shownIndex);
    QCOMPARE(f.caption(), caption);
    QCOMPARE(f.sstab()->currentIndex(), 2);
    checkMode(HistoryFormMode::Browsing);
    // storedRow() finds nothing for the deleted index and returns its empty record, so the first
    // field is null.
    QVERIFY(storedRow(row[0].text())[0].isNull());
}

void TestEditing::deleteTheOnlyHistory()
{
    QVERIFY(f.open(1));
    f.messages().enqueue(kAnswerOk);
    f.item(QStringLiteral("HistoriasEliminar"))->trigger();
    // With no neighbour to show, the form ends as on an empty store: no rows, empty fields and
    // "History 0 of 0".
    QCOMPARE(f.rows().count(), 0);
    QCOMPARE(f.caption(), QStringLiteral("History 0 of 0"));
    QVERIFY(f.text(QStringLiteral("Índice")).isEmpty());
    QVERIFY(f.text(QStringLiteral("Apellido1")).isEmpty());
    // And then there is nothing left to delete.
    f.click(QStringLiteral("BotónEliminar"));
    // No answer is queued for this click, because a notice replaces the question when there are no
    // rows.
    QCOMPARE(f.prompts().last(), QStringLiteral("There is no History to delete"));
}

void TestEditing::deleteDeclined()
{
    QVERIFY(f.open(12));
    f.goTo(3);
    // A confirmed Delete brings tab 2 to the front; a declined one must leave tab 0 there.
    f.sstab()->setCurrentIndex(0);
    const QString index = f.text(QStringLiteral("Índice"));
    f.clickAnswering(QStringLiteral("BotónEliminar"), kAnswerCancel);
    QCOMPARE(f.rows().count(), 12);
    QCOMPARE(f.storedCount(), qint64(12));
    QCOMPARE(f.text(QStringLiteral("Índice")), index);
    QCOMPARE(f.caption(), QStringLiteral("History 4 of 12"));
    QCOMPARE(f.sstab()->currentIndex(), 0);
}

void TestEditing::deleteWithoutHistories()
{
    QVERIFY(f.open(0));
    f.sstab()->setCurrentIndex(1);
    f.click(QStringLiteral("BotónEliminar"));
    QCOMPARE(f.messages().shown.size(), 1);
    QCOMPARE(f.messages().shown[0].prompt, QStringLiteral("There is no History to delete"));
    QCOMPARE(f.messages().shown[0].style, app::kStyleOkOnly);
    QCOMPARE(f.messages().shown[0].title, QString());
    // The notice changes nothing on screen, so the tab chosen above stays in front.
    QCOMPARE(f.sstab()->currentIndex(), 1);
}

void TestEditing::deleteQuestionWithMissingFields_data()
{
    QTest::addColumn<QString>("update");
    QTest::addColumn<QString>("question");
    // Null and empty text give the same question. The space before the missing second surname
    // remains, hence "García , Juan".
    QTest::newRow("no second surname (null)")
        << "Apellido1 = 'García', Apellido2 = NULL, Nombre = 'Juan'"
        << "Are you sure you want to delete this History:\r\n3 - García , Juan?";
    QTest::newRow("no second surname (empty)")
        << "Apellido1 = 'García', Apellido2 = '', Nombre = 'Juan'"
        << "Are you sure you want to delete this History:\r\n3 - García , Juan?";
    // With all three names null the separators alone are left: two spaces between the dash and the
    // comma, and one before the question mark.
    QTest::newRow("names only null")
        << "Apellido1 = NULL, Apellido2 = NULL, Nombre = NULL"
        << "Are you sure you want to delete this History:\r\n3 -  , ?";
}

void TestEditing::deleteQuestionWithMissingFields()
{
    QFETCH(QString, update);
    QFETCH(QString, question);
    // The callback changes the third row of the file by SQL, giving values the form itself would
    // refuse, such as null names.
    QVERIFY(f.open(5, [&](const QString& file) {
        return testsupport::execSql(file, QStringLiteral("UPDATE CONSULTA SET ") + update + QStringLiteral(" WHERE rowid = 3"));
    }));
    // Position 2 is the row changed above; the index check makes sure of it before the question is
    // compared.
    f.goTo(2);
    QCOMPARE(f.text(QStringLiteral("Índice")), QStringLiteral("3"));

    f.clickAnswering(QStringLiteral("BotónEliminar"), kAnswerCancel);
    // Declining is enough here, as only the wording matters; the list also shows that nothing else
    // was asked.
    QCOMPARE(f.prompts(), QStringList{question});
    QCOMPARE(f.rows().count(), 5);
}

void TestEditing::deleteFromANarrowedSet()
{
    QVERIFY(f.open(12));
    // The asterisk matches any ending, so of the indexes 1 to 12 the set keeps 1, 10, 11 and 12.
    f.source().setRecordSource(QStringLiteral("SELECT * FROM CONSULTA WHERE [Índice] Like '1*'"));
    f.source().refresh();
    const int narrowed = f.rows().count(); // 1, 10, 11, 12
    QCOMPARE(narrowed, 4);
    f.rows().moveLast();
    QCOMPARE(f.text(QStringLiteral("Índice")), QStringLiteral("12"));
    f.clickAnswering(QStringLiteral("BotónEliminar"), kAnswerOk);
    QCOMPARE(f.rows().count(), 3);
    // The deleted row was the last of the narrowed set, so the one before it in that set, 11, is
    // shown and counted as third of three.
    QCOMPARE(f.caption(), QStringLiteral("History 3 of 3"));
    QCOMPARE(f.text(QStringLiteral("Índice")), QStringLiteral("11"));
    // The file is counted as a whole: it loses one of its twelve rows, and those outside the
    // narrowed set stay.
    QCOMPARE(f.storedCount(), qint64(11));
}

QTEST_MAIN(TestEditing)
#include "tst_editing.moc"
