// The list at work with the history form: the switch both ways, histories being
// added or edited meanwhile, erasing the selected histories (menu and Delete key),
// and the grid reading rows without moving either data source.

#include "tests/history/EditingFixture.h"

#include "list/PatientListWindow.h"
#include "list/PatientGrid.h"
#include "store/sqlite/Compaction.h"

#include <QHeaderView>
#include <QLabel>
#include <QScrollBar>
#include <QSignalSpy>

using editingtest::Fixture;

namespace {

const QString kErasePrompt = QStringLiteral("Are you sure you want to erase\r\nall the selected Clinical Histories?");
const QString kEraseTitle = QStringLiteral("Erase Histories?");
// The pattern works on the digits of the number: with histories 1 to 12 it keeps 1, 10, 11 and 12,
// which is where the "of 4" captions come from.
const QString kOnes = QStringLiteral("SELECT * FROM CONSULTA WHERE [Índice] Like '1*';");
// Matches no surname in the test store, so refreshing with it leaves a source without rows and
// with the caption "History 0 of 0".
const QString kNothing = QStringLiteral("SELECT * FROM CONSULTA WHERE [Apellido1] Like 'Zzzz*';");

} // namespace

// Plays a user going back and forth between the history form and the list. The fixture f opens a
// store with a given number of histories and drives the form with its source, Data1; the private
// helpers reach the list window and its own source, Data2, so f.open() has to come first. Both
// sources read the same store but keep their own statement and current row, and the tests follow
// what the switch hands over. Results are checked on three levels: the captions and grid, the row
// sets, and the file read afresh through a separate source.
class TestList : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Fixture::registerForms(); }
    // Runs after each data row as well, so a row that erases or adds histories does not change
    // what the next one starts with.
    void cleanup() { f.close(); }

    void listShowsTheCurrentHistory_data();
    void listShowsTheCurrentHistory();
    void listTakesTheFilter();
    void emptyHistorySetKeepsTheListsOwn();
    void historyShowsTheChosenRow();
    void emptyListKeepsTheFormsOwn();
    void changeSurvivesALookAtTheList_data();
    void changeSurvivesALookAtTheList();
    void editedHistoryErasedFromTheList();
    void editedHistoryMovedUpByAnErase();

    void erase_data();
    void erase();
    void eraseEmptyList();
    void choosingARowSelectsNothing_data();
    void choosingARowSelectsNothing();
    void deleteKey_data();
    void deleteKey();

    void gridFollowsTheHistoryForm();
    void gridReadsMoveNothing();
    void gridAndData2MoveTogether();
    void headingLeavesTheScrollBarWhole();

private:
    Fixture f;

    // Looked up on each call and not kept in a member, because the window belongs to the forms
    // opened by the fixture and goes from one test to the next.
    list::PatientListWindow* patientListWindow() const { return qobject_cast<list::PatientListWindow*>(app::Forms::loaded(app::FormId::PatientList)); }
    app::DataControl* data2() const { return patientListWindow()->dataControl(); }
    store::DataSource& source2() const { return data2()->source(); }
    list::PatientGrid* grid() const { return patientListWindow()->grid(); }
    // Reads the box on the history form, so it tells what the user sees and not what Data1's row
    // set holds.
    QString indice() const { return f.text(QStringLiteral("Índice")); }
    // Reads the first column of the stored histories through a source of its own. What the two
    // forms have loaded, filtered or not yet stored has no part in the result.
    QStringList storedIndices() const
    {
        store::DataSource s;
        s.setDatabaseName(f.storeFile());
        s.refresh();
        QStringList out;
        for (int i = 0; i < s.rowSet().count(); ++i)
            out << s.rowSet().valueAt(i, 0).text();
        return out;
    }

    void showList()
    {
        // The form's own button does the switch, so the handing over of statement and row is
        // tested along with the change of windows.
        f.click(QStringLiteral("Lista"));
        QVERIFY(patientListWindow()->isVisible());
        QVERIFY(!f.form->isVisible());
        // Later clicks aim at positions taken from the grid's layout, which can be relied on only
        // once the window is up.
        QVERIFY(QTest::qWaitForWindowExposed(patientListWindow()));
    }
    void backToHistory()
    {
        auto* historia = patientListWindow()->findChild<QPushButton*>(QStringLiteral("Historia"));
        QTest::mouseClick(historia, Qt::LeftButton);
        QVERIFY(f.form->isVisible());
        QVERIFY(!patientListWindow()->isVisible());
    }
    // Clicks a row's record selector, as the user does (Ctrl adds it to the selection).
    void clickSelector(int row, Qt::KeyboardModifiers modifiers = {})
    {
        QHeaderView* selectors = grid()->verticalHeader();
        // A row outside the visible part has a section position outside the viewport, where the
        // click would miss it, so it is scrolled into view before the position is read.
        grid()->scrollTo(grid()->model()->index(row, 0));
        // The middle of the row's section, away from the edges where a header may take a press as
        // the start of a resize.
        const int y = selectors->sectionViewportPosition(row) + selectors->sectionSize(row) / 2;
        // Sent to the viewport and not to the header itself, because item views handle mouse
        // events there, and the section position is in viewport coordinates.
        QTest::mouseClick(selectors->viewport(), Qt::LeftButton, modifiers, QPoint(selectors->width() / 2, y));
    }
    // Changes the list's statement alone, behind the back of the history form. The new statement
    // takes effect with the refresh, which also makes the first row current.
    void setData2Statement(const QString& statement)
    {
        source2().setRecordSource(statement);
        source2().refresh();
    }
};

void TestList::listShowsTheCurrentHistory_data()
{
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("caption");
    // Positions count from 0 and captions from 1, so position 4 is "History 5 of 12".
    QTest::newRow("first") << 0 << QStringLiteral("History 1 of 12");
    QTest::newRow("fifth") << 4 << QStringLiteral("History 5 of 12");
    QTest::newRow("last") << 11 << QStringLiteral("History 12 of 12");
}

void TestList::listShowsTheCurrentHistory()
{
    QFETCH(int, position);
    QFETCH(QString, caption);
    QVERIFY(f.open(12));
    setData2Statement(kOnes); // whatever the list had before is replaced
    f.goTo(position);
    showList();
    QCOMPARE(source2().recordSource(), QStringLiteral("CONSULTA"));
    QCOMPARE(source2().rowSet().position(), position);
    QCOMPARE(data2()->caption(), caption);
    QCOMPARE(grid()->currentIndex().row(), position);
    // All 12 rows and not the 4 of kOnes, which shows that the statement set beforehand is gone.
    QCOMPARE(grid()->model()->rowCount(), 12);
    QCOMPARE(grid()->model()->index(position, 0).data().toString(), QString::number(position + 1));
    // The grid has the keyboard once the window system has activated the list's
    // window, which comes a moment after it is shown.
    QTRY_COMPARE(QApplication::focusWidget(), grid());
    QVERIFY(f.prompts().isEmpty());
}

void TestList::listTakesTheFilter()
{
    QVERIFY(f.open(12));
    f.source().setRecordSource(kOnes);
    f.source().refresh();
    // Third of the filtered rows 1, 10, 11 and 12, so the list must show number 11 and the caption
    // 3 of 4. A position taken in the whole table would give number 3.
    f.goTo(2);
    showList();
    QCOMPARE(source2().recordSource(), kOnes);
    QCOMPARE(data2()->caption(), QStringLiteral("History 3 of 4"));
    QCOMPARE(grid()->model()->rowCount(), 4);
    QCOMPARE(grid()->model()->index(2, 0).data().toString(), QStringLiteral("11"));
}

void TestList::emptyHistorySetKeepsTheListsOwn()
{
    QVERIFY(f.open(12));
    setData2Statement(kOnes);
    // Puts Data2 on its 4th row, so that the "1 of 4" expected below can only come from a reread
    // and not from a list left as it was.
    source2().rowSet().moveLast();
    f.source().setRecordSource(kNothing);
    f.source().refresh();
    showList();
    // Its own statement reread, its first row current; the empty filter stays behind.
    QCOMPARE(source2().recordSource(), kOnes);
    QCOMPARE(data2()->caption(), QStringLiteral("History 1 of 4"));
    QCOMPARE(grid()->currentIndex().row(), 0);
    QVERIFY(f.prompts().isEmpty());
}

void TestList::historyShowsTheChosenRow()
{
    QVERIFY(f.open(12));
    showList();
    // Set after the switch, so the list now has an order the form does not know and has to take
    // over on the way back.
    setData2Statement(QStringLiteral("SELECT * FROM CONSULTA ORDER BY CONSULTA.Índice DESC;"));
    // The 7th row, chosen with the mouse.
    const QRect cell = grid()->visualRect(grid()->model()->index(6, 2));
    QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, cell.center());
    QCOMPARE(data2()->caption(), QStringLiteral("History 7 of 12"));
    backToHistory();
    QCOMPARE(f.source().recordSource(), QStringLiteral("SELECT * FROM CONSULTA ORDER BY CONSULTA.Índice DESC;"));
    QCOMPARE(f.caption(), QStringLiteral("History 7 of 12"));
    // Downwards from 12 the 7th row is 12 - 6 = 6. This also shows that the order goes by number:
    // sorted as text, 9, 8, 7, 6, 5, 4, 3 would put 3 there.
    QCOMPARE(indice(), QStringLiteral("6"));
    QCOMPARE(history::currentMode(), history::HistoryFormMode::Browsing);
}

void TestList::emptyListKeepsTheFormsOwn()
{
    QVERIFY(f.open(12));
    f.source().setRecordSource(kOnes);
    f.source().refresh();
    // The last of the 4 rows, number 12. The form must come back on number 1, so a row merely kept
    // would be noticed.
    f.goTo(3);
    showList();
    setData2Statement(kNothing);
    QCOMPARE(data2()->caption(), QStringLiteral("History 0 of 0"));
    backToHistory();
    // No error: the form rereads its own set from its first row.
    QVERIFY(f.prompts().isEmpty());
    QCOMPARE(f.source().recordSource(), kOnes);
    QCOMPARE(f.caption(), QStringLiteral("History 1 of 4"));
    QCOMPARE(indice(), QStringLiteral("1"));
}

void TestList::changeSurvivesALookAtTheList_data()
{
    QTest::addColumn<bool>("adding");
    QTest::newRow("Adding") << true;
    QTest::newRow("Editing") << false;
}

// With a record being added or edited, the way back must not load the row chosen in the list,
// since that would overwrite the typed text. Mode, boxes, number and edit state are compared with
// what they were before the switch, and the record is then stored to see that it reaches the right
// row.
void TestList::changeSurvivesALookAtTheList()
{
    QFETCH(bool, adding);
    QVERIFY(f.open(12));
    f.goTo(2);
    if (adding)
        f.startNew();
    else
        f.startEdit();
    const history::HistoryFormMode mode = history::currentMode();
    // For a new history this is the number it was given on the form, for an edited one that of the
    // third row. The stored record must carry the same one.
    const QString shownIndice = indice();
    f.type(QStringLiteral("Apellido1"), QStringLiteral("Tecleado"));
    f.type(QStringLiteral("Nombre"), QStringLiteral("Pendiente"));
    showList();
    // A history still being added has no row in the set yet, so the list starts at the first one;
    // an edited one is found at its own row.
    QCOMPARE(data2()->caption(), adding ? QStringLiteral("History 1 of 12") : QStringLiteral("History 3 of 12"));
    // A look around the list, then back.
    source2().rowSet().moveLast();
    backToHistory();
    QCOMPARE(history::currentMode(), mode);
    QCOMPARE(f.text(QStringLiteral("Apellido1")), QStringLiteral("Tecleado"));
    QCOMPARE(f.text(QStringLiteral("Nombre")), QStringLiteral("Pendiente"));
    QCOMPARE(indice(), shownIndice);
    QCOMPARE(f.source().editState(), adding ? store::EditState::Adding : store::EditState::Editing);
    QVERIFY(!f.box(QStringLiteral("Apellido1"))->isReadOnly());

    // And it is stored where it belongs.
    f.clickAnswering(adding ? QStringLiteral("AñadirHistoria") : QStringLiteral("Actualizar"), app::kAnswerOk);
    QCOMPARE(history::currentMode(), history::HistoryFormMode::Browsing);
    store::DataSource check;
    check.setDatabaseName(f.storeFile());
    // Without a wildcard the pattern has to match the whole surname, so the count of 1 below also
    // rules out a second copy of the typed text.
    check.setRecordSource(QStringLiteral("SELECT * FROM CONSULTA WHERE [Apellido1] Like 'Tecleado';"));
    check.refresh();
    QCOMPARE(check.rowSet().count(), 1);
    QCOMPARE(check.rowSet().field(0).text(), shownIndice);
    // Adding makes 13 of the 12 histories; editing rewrites a row and leaves the count alone.
    QCOMPARE(f.storedCount(), adding ? 13 : 12);
}

void TestList::editedHistoryErasedFromTheList()
{
    QVERIFY(f.open(12));
    // Position 2 is number 3, the same row that clickSelector(2) marks for erasing further down.
    f.goTo(2);
    f.startEdit();
    f.type(QStringLiteral("Apellido1"), QStringLiteral("Tecleado"));
    showList();
    clickSelector(2);
    f.messages().enqueue(app::kAnswerOk);
    patientListWindow()->findChild<QAction*>(QStringLiteral("HistoriasEliminar"))->trigger();
    QCOMPARE(storedIndices().contains(QStringLiteral("3")), false);
    backToHistory();
    QCOMPARE(history::currentMode(), history::HistoryFormMode::Editing);
    QCOMPARE(f.text(QStringLiteral("Apellido1")), QStringLiteral("Tecleado"));
    QCOMPARE(indice(), QStringLiteral("3"));
    QCOMPARE(f.caption(), QStringLiteral("History 0 of 11")); // no longer in the set

    // The erase question has already been counted, so the message from the button is measured
    // against this number and not against zero.
    const int shownBefore = int(f.messages().shown.size());
    // No answer is queued: the form has nothing to ask, because the row it would write to is gone.
    f.click(QStringLiteral("Actualizar"));
    // Told plainly, asked nothing, stored nothing; the typed text stays.
    QCOMPARE(f.messages().shown.size(), shownBefore + 1);
    const testsupport::ShownMessage told = f.messages().shown.last();
    QCOMPARE(told.style, app::kStyleCritical);
    QVERIFY2(told.prompt.contains(QStringLiteral("erased")), qPrintable(told.prompt));
    QVERIFY2(told.prompt.contains(QStringLiteral("cannot be stored")), qPrintable(told.prompt));
    QCOMPARE(history::currentMode(), history::HistoryFormMode::Editing);
    QCOMPARE(f.text(QStringLiteral("Apellido1")), QStringLiteral("Tecleado"));
    // Number 3 must not come back under the update, and no neighbour may be lost or overwritten by
    // it.
    QCOMPARE(storedIndices(), (QStringList{"1", "2", "4", "5", "6", "7", "8", "9", "10", "11", "12"}));
    {
        store::DataSource check;
        check.setDatabaseName(f.storeFile());
        check.setRecordSource(QStringLiteral("SELECT * FROM CONSULTA WHERE [Apellido1] Like 'Tecleado';"));
        check.refresh();
        QCOMPARE(check.rowSet().count(), 0);
    }
    // Cancel leaves it for the history that followed; never an empty record.
    f.click(QStringLiteral("BotónCancelar"));
    QCOMPARE(history::currentMode(), history::HistoryFormMode::Browsing);
    // Number 4 has moved up into the place of the erased 3: in 1, 2, 4 it is the third row, hence
    // "3 of 11".
    QCOMPARE(indice(), QStringLiteral("4"));
    QCOMPARE(f.caption(), QStringLiteral("History 3 of 11"));
}

void TestList::editedHistoryMovedUpByAnErase()
{
    QVERIFY(f.open(12));
    // Position 6 is number 7. Erasing the two rows above moves it to position 4, so the caption
    // becomes 5 of 10.
    f.goTo(6);
    f.startEdit();
    f.type(QStringLiteral("Nombre"), QStringLiteral("Cambiado"));
    showList();
    clickSelector(0);
    clickSelector(1, Qt::ControlModifier);
    f.messages().enqueue(app::kAnswerOk);
    patientListWindow()->findChild<QAction*>(QStringLiteral("HistoriasEliminar"))->trigger();
    backToHistory();
    QCOMPARE(f.caption(), QStringLiteral("History 5 of 10"));
    QCOMPARE(f.text(QStringLiteral("Nombre")), QStringLiteral("Cambiado"));
    f.clickAnswering(QStringLiteral("Actualizar"), app::kAnswerOk);
    QCOMPARE(history::currentMode(), history::HistoryFormMode::Browsing);
    // Stored under its own number, and only there.
    store::DataSource check;
    check.setDatabaseName(f.storeFile());
    check.setRecordSource(QStringLiteral("SELECT * FROM CONSULTA WHERE [Nombre] Like 'Cambiado';"));
    check.refresh();
    QCOMPARE(check.rowSet().count(), 1);
    // The update has to follow the history and not its old position: after the erase, position 6
    // holds number 9, which would have been overwritten.
    QCOMPARE(check.rowSet().field(0).text(), QStringLiteral("7"));
    QCOMPARE(f.caption(), QStringLiteral("History 5 of 10"));
}

// Rows are positions, while left and current hold the numbers stored there, one higher. After an
// erase the current row is the one that followed the lowest erased row in the grid, or the last
// one left if nothing follows.
void TestList::erase_data()
{
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("current");
    const QStringList all = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
    QTest::newRow("three rows, OK") << QList<int>{2, 3, 4} << app::kAnswerOk
                                    << QStringList{"1", "2", "6", "7", "8", "9", "10", "11", "12"}
                                    << QStringLiteral("History 3 of 9") << QStringLiteral("6");
    // Clicked out of order on purpose. The last click is on number 6, but the current row comes
    // after number 9, the furthest down: number 10, 7th of those left. Going by the last click
    // would give number 7.
    QTest::newRow("apart, OK") << QList<int>{8, 0, 5} << app::kAnswerOk
                               << QStringList{"2", "3", "4", "5", "7", "8", "10", "11", "12"}
                               << QStringLiteral("History 7 of 9") << QStringLiteral("10");
    // Nothing follows numbers 11 and 12, so the current row falls back to number 10.
    QTest::newRow("the last rows, OK") << QList<int>{10, 11} << app::kAnswerOk
                                       << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"}
                                       << QStringLiteral("History 10 of 10") << QStringLiteral("10");
    // Clicking a selector also makes its row current, so after Cancel the list stays on the last
    // one clicked, position 4.
    QTest::newRow("three rows, Cancel") << QList<int>{2, 3, 4} << app::kAnswerCancel << all
                                        << QStringLiteral("History 5 of 12") << QStringLiteral("5");
    // The menu asks even with nothing selected, and OK then erases nothing. The Delete key
    // differs, see deleteKey_data().
    QTest::newRow("none selected, OK") << QList<int>{} << app::kAnswerOk << all << QStringLiteral("History 1 of 12")
                                       << QStringLiteral("1");
}

void TestList::erase()
{
    QFETCH(QList<int>, rows);
    QFETCH(int, answer);
    QFETCH(QStringList, left);
    QFETCH(QString, caption);
    QFETCH(QString, current);
    QVERIFY(f.open(12));
    showList();
    // The first click goes without Ctrl and starts a new selection, the others add to it.
    for (int i = 0; i < rows.size(); ++i)
        clickSelector(rows[i], i == 0 ? Qt::NoModifier : Qt::ControlModifier);
    f.messages().enqueue(answer);
    patientListWindow()->findChild<QAction*>(QStringLiteral("HistoriasEliminar"))->trigger();
    QCOMPARE(f.prompts(), QStringList{kErasePrompt});
    QCOMPARE(f.messages().shown[0].style, app::kStyleOkCancelQuestion);
    QCOMPARE(f.messages().shown[0].title, kEraseTitle);
    // The file is checked before the grid, so a row that only vanished from view does not pass as
    // erased.
    QCOMPARE(storedIndices(), left);
    // The grid shows what is left, its current row with its caption.
    QCOMPARE(grid()->model()->rowCount(), left.size());
    for (int i = 0; i < left.size(); ++i)
        QCOMPARE(grid()->model()->index(i, 0).data().toString(), left[i]);
    QCOMPARE(data2()->caption(), caption);
    QCOMPARE(source2().rowSet().field(0).text(), current);
    QCOMPARE(grid()->currentIndex().row(), source2().rowSet().position());
    // Data1 follows at once, without an empty record.
    QCOMPARE(f.rows().count(), left.size());
    QVERIFY(!f.rows().field(0).text().isEmpty());
}

void TestList::eraseEmptyList()
{
    QVERIFY(f.open(12));
    showList();
    setData2Statement(kNothing);
    // No answer is queued, because an empty list gives a plain notice in place of the question.
    // The 12 histories are still stored, only filtered out of the list.
    patientListWindow()->findChild<QAction*>(QStringLiteral("HistoriasEliminar"))->trigger();
    QCOMPARE(f.prompts(), QStringList{QStringLiteral("There is no History to delete")});
    QCOMPARE(f.messages().shown[0].style, app::kStyleOkOnly);
    QCOMPARE(f.messages().shown[0].title, QString());
    QCOMPARE(storedIndices().size(), 12);
}

void TestList::choosingARowSelectsNothing_data()
{
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("caption");
    QTest::newRow("click in a cell") << "cell" << "History 7 of 12";
    // Six steps down from the first row and one more with Shift reach position 7, hence "History 8
    // of 12".
    QTest::newRow("arrow keys") << "keys" << "History 8 of 12";
    QTest::newRow("selector, then a cell") << "selector then cell" << "History 7 of 12";
}

// Rows are selected with the record selectors alone. A row the user only chose, with
// the mouse in a cell or with the keys, is the current row and not a selected one:
// Erase Histories then asks and erases nothing, as with no row selected.
void TestList::choosingARowSelectsNothing()
{
    QFETCH(QString, how);
    QFETCH(QString, caption);
    QVERIFY(f.open(12));
    showList();
    const auto clickCell = [this](int row) {
        const QRect cell = grid()->visualRect(grid()->model()->index(row, 2));
        QTest::mouseClick(grid()->viewport(), Qt::LeftButton, {}, cell.center());
    };
    if (how == QLatin1String("cell")) {
        clickCell(6);
    } else if (how == QLatin1String("keys")) {
        grid()->setFocus();
        for (int i = 0; i < 6; ++i)
            QTest::keyClick(grid(), Qt::Key_Down);
        // Shift with an arrow key normally extends the selection in a Qt view; here it may only
        // move the current row.
        QTest::keyClick(grid(), Qt::Key_Down, Qt::ShiftModifier);
    } else {
        clickSelector(2);
        // Makes sure there is a selection to lose, so the check after the cell click shows that
        // the click cleared it.
        QVERIFY(grid()->selectionModel()->isRowSelected(2, {}));
        clickCell(6);
    }
    QCOMPARE(data2()->caption(), caption);
    QVERIFY(!grid()->selectionModel()->hasSelection());

    // OK is queued, not Cancel, so that nothing but the empty selection keeps the histories from
    // being erased.
    f.messages().enqueue(app::kAnswerOk);
    patientListWindow()->findChild<QAction*>(QStringLiteral("HistoriasEliminar"))->trigger();
    QCOMPARE(f.prompts(), QStringList{kErasePrompt});
    QCOMPARE(storedIndices().size(), 12);
    QCOMPARE(grid()->model()->rowCount(), 12);
}

void TestList::deleteKey_data()
{
    QTest::addColumn<QList<int>>("rows");
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("left");
    QTest::addColumn<int>("questions");
    QTest::newRow("two rows, OK") << QList<int>{3, 4} << app::kAnswerOk << 10 << 1;
    QTest::newRow("two rows, Cancel") << QList<int>{3, 4} << app::kAnswerCancel << 12 << 1;
    // The queued OK is not used: with no row selected the key does nothing and asks nothing.
    QTest::newRow("nothing selected") << QList<int>{} << app::kAnswerOk << 12 << 0;
}

void TestList::deleteKey()
{
    QFETCH(QList<int>, rows);
    QFETCH(int, answer);
    QFETCH(int, left);
    QFETCH(int, questions);
    QVERIFY(f.open(12));
    showList();
    for (int i = 0; i < rows.size(); ++i)
        clickSelector(rows[i], i == 0 ? Qt::NoModifier : Qt::ControlModifier);
    f.messages().enqueue(answer);
    grid()->setFocus();
    QTest::keyClick(grid(), Qt::Key_Delete);
    QCOMPARE(f.messages().shown.size(), questions);
    if (questions) {
        QCOMPARE(f.prompts()[0], kErasePrompt);
        QCOMPARE(f.messages().shown[0].title, kEraseTitle);
        QCOMPARE(f.messages().shown[0].style, app::kStyleOkCancelQuestion);
    }
    QCOMPARE(storedIndices().size(), left);
    QCOMPARE(grid()->model()->rowCount(), left);
    if (left == 10) {
        // Positions 3 and 4 are numbers 4 and 5. What is left starts 1, 2, 3, 6, so the row that
        // followed them is now the 4th.
        QCOMPARE(data2()->caption(), QStringLiteral("History 4 of 10"));
        QCOMPARE(source2().rowSet().field(0).text(), QStringLiteral("6"));
    }
}

void TestList::gridFollowsTheHistoryForm()
{
    // The list is not shown in this test. Its grid exists as soon as the history form is open, and
    // its model must keep up while hidden.
    QVERIFY(f.open(12));
    QAbstractItemModel* model = grid()->model();
    // Changed on the form: the list's row shows it at once.
    f.goTo(3);
    f.startEdit();
    f.type(QStringLiteral("Apellido1"), QStringLiteral("Cambiado"));
    f.clickAnswering(QStringLiteral("Actualizar"), app::kAnswerOk);
    QCOMPARE(model->index(3, 1).data().toString(), QStringLiteral("Cambiado"));
    // Deleted on the form: the row leaves the list, no empty row in its place.
    f.clickAnswering(QStringLiteral("BotónEliminar"), app::kAnswerOk);
    QCOMPARE(model->rowCount(), 11);
    QCOMPARE(model->index(3, 0).data().toString(), QStringLiteral("5"));
    QCOMPARE(source2().rowSet().count(), 11);
    // Data2 has stayed on its own first row through the changes made on the form; only the total
    // goes from 12 to 11, and back to 12 after the adding below.
    QCOMPARE(data2()->caption(), QStringLiteral("History 1 of 11"));
    // Added on the form: it joins the end of the list.
    f.startNew();
    f.type(QStringLiteral("Apellido1"), QStringLiteral("Nuevo"));
    f.type(QStringLiteral("Nombre"), QStringLiteral("Paciente"));
    f.clickAnswering(QStringLiteral("AñadirHistoria"), app::kAnswerOk);
    QCOMPARE(model->rowCount(), 12);
    QCOMPARE(model->index(11, 1).data().toString(), QStringLiteral("Nuevo"));
    QCOMPARE(model->index(11, 0).data().toString(), indice());
    QCOMPARE(data2()->caption(), QStringLiteral("History 1 of 12"));
}

void TestList::gridReadsMoveNothing()
{
    QVERIFY(f.open(300));
    f.goTo(4);
    showList();
    // Set up after goTo() and the switch, which move rows themselves, so the counts cover just the
    // scrolling and painting.
    QSignalSpy moved1(&f.source(), &store::DataSource::repositioned);
    QSignalSpy moved2(&source2(), &store::DataSource::repositioned);
    const QString apellido = f.text(QStringLiteral("Apellido1"));
    // Every row painted, down to the end and back up.
    QScrollBar* bar = grid()->verticalScrollBar();
    // repaint() paints at once, where update() would wait for the event loop and could merge
    // several steps into one.
    for (int v = 0; v <= bar->maximum(); v += 10) {
        bar->setValue(v);
        grid()->viewport()->repaint();
    }
    // Steps of 10 can stop short of the end: with a maximum of 285 the loop's last stop is 280.
    bar->setValue(bar->maximum());
    grid()->viewport()->repaint();
    QCOMPARE(grid()->model()->index(299, 0).data().toString(), QStringLiteral("300"));
    bar->setValue(0);
    grid()->viewport()->repaint();
    QCOMPARE(moved1.count(), 0);
    QCOMPARE(moved2.count(), 0);
    QCOMPARE(f.rows().position(), 4);
    QCOMPARE(source2().rowSet().position(), 4);
    QCOMPARE(f.caption(), QStringLiteral("History 5 of 300"));
    QCOMPARE(data2()->caption(), QStringLiteral("History 5 of 300"));
    QCOMPARE(f.text(QStringLiteral("Apellido1")), apellido);
}

void TestList::gridAndData2MoveTogether()
{
    QVERIFY(f.open(40));
    showList();
    data2()->moveLast();
    QCOMPARE(grid()->currentIndex().row(), 39);
    QCOMPARE(data2()->caption(), QStringLiteral("History 40 of 40"));
    // The selection is the user's: moving with the bar leaves it alone.
    QVERIFY(!grid()->selectionModel()->hasSelection());
    grid()->setFocus();
    // Ctrl+Home goes to the first row; Home alone would stay in the current row and go to its
    // first column.
    QTest::keyClick(grid(), Qt::Key_Home, Qt::ControlModifier);
    QCOMPARE(data2()->caption(), QStringLiteral("History 1 of 40"));
    QTest::keyClick(grid(), Qt::Key_Down);
    QTest::keyClick(grid(), Qt::Key_Down);
    QCOMPARE(data2()->caption(), QStringLiteral("History 3 of 40"));
    QCOMPARE(source2().rowSet().field(0).text(), QStringLiteral("3"));
    // Data1 keeps its own row.
    QCOMPARE(f.caption(), QStringLiteral("History 1 of 40"));
}

// The "Patients list" heading runs above the columns; the vertical scroll bar, with
// both its arrows, is below it, never under it.
void TestList::headingLeavesTheScrollBarWhole()
{
    // Enough rows to overflow the grid, since the scroll bar is expected only when they do not
    // fit.
    QVERIFY(f.open(60));
    showList();
    QScrollBar* bar = grid()->verticalScrollBar();
    QTRY_VERIFY(bar->isVisible());
    QLabel* heading = grid()->heading();
    QVERIFY(heading && heading->isVisible());
    // The bar sits in a container inside the scroll area, so its own geometry() is not in grid
    // coordinates and has to be mapped before the two rectangles are compared.
    const QRect barInGrid(bar->mapTo(grid(), QPoint(0, 0)), bar->size());
    QVERIFY2(!heading->geometry().intersects(barInGrid),
             qPrintable(QStringLiteral("heading %1,%2 %3x%4 over the scroll bar at %5,%6 %7x%8")
                            .arg(heading->x()).arg(heading->y()).arg(heading->width()).arg(heading->height())
                            .arg(barInGrid.x()).arg(barInGrid.y()).arg(barInGrid.width()).arg(barInGrid.height())));
    // The bar still reaches the foot of the rows.
    const QRect rows(grid()->viewport()->mapTo(grid(), QPoint(0, 0)), grid()->viewport()->size());
    // Keeps the check above from being met by a bar that is merely too short or moved out of the
    // way.
    QVERIFY(barInGrid.bottom() >= rows.bottom());
}

QTEST_MAIN(TestList)
#include "tst_list.moc"
