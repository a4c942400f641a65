// The patient list window: the window, its buttons, menus and tab order, the grid
// PatientGrid, its data source Data2 with the move bar and caption, the commands each
// control runs, and the ways out (Exit button, File > Exit).

#include "app/Commands.h"
#include "app/DataControl.h"
#include "app/Forms.h"
#include "app/Twips.h"
#include "history/HistoryForm.h"
#include "list/PatientListWindow.h"
#include "list/PatientGrid.h"
#include "store/core/DataSource.h"
#include "tests/support/TestServices.h"

#include <QAction>
#include <QHeaderView>
#include <QStyleOption>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

// Checks the list window by finding its child widgets and actions by object name and comparing
// their state with expected values, many of them held in data tables. Every test gets its window
// from patientListWindow(), which builds a test environment with 12 records on first use and opens
// the history form so that the list is loaded. Tests that need real geometry, focus or clicks show
// the window first; the others read properties while it is still hidden. cleanup() drops the
// environment between runs, so a moved record or a selection does not carry over.
class TestPatientListWindow : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void window();
    // Qt Test calls a slot ending in _data first, then runs the slot of the same name once for
    // each row it added. The pairing is by name alone, so both must be renamed together.
    void controls_data();
    void controls();
    void fileMenu();
    void buttons_data();
    void buttons();
    void menus_data();
    void menus();
    void tabOrder();
    void grid();
    void gridColumns_data();
    void gridColumns();
    void commands_data();
    void commands();
    void data2Caption();
    void exitAsks_data();
    void exitAsks();

private:
    // Empty between tests. patientListWindow() fills it, so a test that reads env directly, as
    // exitAsks() does, must call that first.
    std::unique_ptr<testsupport::TestEnvironment> env;
    QMainWindow* patientListWindow();
};

// Qt Test runs this once, before the first test. The form registrations have to be in place before
// patientListWindow() asks app::Forms for a form.
void TestPatientListWindow::initTestCase()
{
    app::installFontSubstitutes();
    history::registerForms();
    list::registerForms();
}

// Qt Test runs this after each test function and, for table-driven tests, after each row, even
// when the row failed. The next call of patientListWindow() therefore starts from a new
// environment.
void TestPatientListWindow::cleanup()
{
    env.reset();
}

// Calling this twice in one test reuses the same environment. The result is null if the list form
// is not loaded or is not a QMainWindow. The window belongs to the forms registry, so callers must
// not delete it or keep the pointer past cleanup().
QMainWindow* TestPatientListWindow::patientListWindow()
{
    // The 12 records are relied on elsewhere: grid() expects 12 rows and compares the height of
    // row 11, the last one, and data2Caption() expects "of 12" in the captions.
    if (!env)
        env = std::make_unique<testsupport::TestEnvironment>(12);
    // Opening the history form loads the list, hidden.
    app::Forms::form(app::FormId::History);
    return qobject_cast<QMainWindow*>(app::Forms::loaded(app::FormId::PatientList));
}

void TestPatientListWindow::window()
{
    QMainWindow* form = patientListWindow();
    QVERIFY(form);
    // Has to be checked before show() below, since it proves that loading the list did not display
    // it.
    QVERIFY(form->isHidden());
    QCOMPARE(form->objectName(), QStringLiteral("Form3"));
    const QString title = QStringLiteral("Tavolmera") + QString(64, QLatin1Char(' ')) + QStringLiteral("Patients list");
    QCOMPARE(form->windowTitle(), title);
    // 9 characters of program name, 64 spaces and 13 characters of "Patients list" make 86.
    QCOMPARE(form->windowTitle().size(), 86);
    const Qt::WindowFlags flags = form->windowFlags();
    // This hint turns off the default title bar buttons, so the missing close and system menu
    // flags below really mean that those controls are absent.
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(!(flags & Qt::WindowCloseButtonHint));
    QVERIFY(!(flags & Qt::WindowSystemMenuHint));
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    // The test called plain show(), so the maximized state must come from the form itself.
    QVERIFY(form->windowState() & Qt::WindowMaximized);
}

void TestPatientListWindow::controls_data()
{
    QTest::addColumn<QString>("name");
    // QRect only carries four numbers here: x, y, width and height in twips. controls() converts
    // them to pixels before comparing.
    QTest::addColumn<QRect>("twips");
    QTest::newRow("cmdSalir") << QStringLiteral("cmdSalir") << QRect(8640, 0, 732, 372);
    QTest::newRow("Data2") << QStringLiteral("Data2") << QRect(3120, 6120, 3132, 276);
    QTest::newRow("Historia") << QStringLiteral("Historia") << QRect(0, 0, 852, 492);
    // Neighbouring buttons overlap slightly: this one ends at 1560 + 972 = 2532, while the next
    // starts at 2520. Keep the exact values when editing the table instead of lining up the edges.
    QTest::newRow("BuscarSiguiente") << QStringLiteral("BuscarSiguiente") << QRect(1560, 0, 972, 492);
    QTest::newRow("BuscarTodas") << QStringLiteral("BuscarTodas") << QRect(2520, 0, 972, 492);
    QTest::newRow("Ordenar") << QStringLiteral("Ordenar") << QRect(3480, 0, 972, 492);
    QTest::newRow("cmdImprimirLista") << QStringLiteral("cmdImprimirLista") << QRect(6240, 0, 972, 492);
    QTest::newRow("Rejilla") << QStringLiteral("Rejilla") << QRect(0, 480, 9552, 5436);
}

void TestPatientListWindow::controls()
{
    QFETCH(QString, name);
    QFETCH(QRect, twips);
    QMainWindow* form = patientListWindow();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    auto* widget = form->findChild<QWidget*>(name);
    QVERIFY(widget);
    // geometry() is relative to the parent, so the comparison below is only meaningful once the
    // parent is known to be the central widget.
    QCOMPARE(widget->parentWidget(), form->centralWidget());
    QCOMPARE(widget->geometry(), app::rectTwips(twips.x(), twips.y(), twips.width(), twips.height()));
    // isVisible() is true only when all ancestors are shown too, which is why the window is shown
    // and exposed first.
    QVERIFY(widget->isVisible());
}

void TestPatientListWindow::fileMenu()
{
    QMainWindow* form = patientListWindow();
    auto* salir = form->findChild<QPushButton*>(QStringLiteral("cmdSalir"));
    QCOMPARE(salir->text(), QStringLiteral("Exit"));
    QCOMPARE(salir->font().pixelSize(), app::pointsToPixels(9.6));
    QVERIFY(salir->font().bold());
    QCOMPARE(salir->palette().color(QPalette::Button), QColor(0, 255, 255));

    auto* menu = form->findChild<QMenu*>(QStringLiteral("MenuArchivo"));
    QVERIFY(menu);
    QCOMPARE(menu->title(), QStringLiteral("&File"));
    auto* item = form->findChild<QAction*>(QStringLiteral("ArchivoSalir"));
    QVERIFY(item);
    QCOMPARE(item->text(), QStringLiteral("&Exit"));
    QCOMPARE(item->shortcut(), QKeySequence(QStringLiteral("Ctrl+E")));
    QVERIFY(item->isEnabled());
    // findChild() finds the action anywhere below the form; this line ties it to the File menu.
    QVERIFY(menu->actions().contains(item));

    // A QToolButton accepts Tab focus by default, so the move buttons need NoFocus set explicitly.
    // With it, clicking one leaves the keyboard focus where it was.
    for (const char* name : {"MoveFirst", "MovePrevious", "MoveNext", "MoveLast"})
        QCOMPARE(form->findChild<QToolButton*>(QString::fromLatin1(name))->focusPolicy(), Qt::NoFocus);
}

void TestPatientListWindow::buttons_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<double>("points");
    QTest::addColumn<bool>("cyan");
    QTest::newRow("Historia") << QStringLiteral("Historia") << QStringLiteral("History") << 7.8 << false;
    QTest::newRow("BuscarSiguiente") << QStringLiteral("BuscarSiguiente") << QStringLiteral("Search next...") << 7.8
                                     << true;
    QTest::newRow("BuscarTodas") << QStringLiteral("BuscarTodas") << QStringLiteral("Search all...") << 7.8 << true;
    // The run of spaces inside the caption is part of the expected text and is compared exactly.
    QTest::newRow("Ordenar") << QStringLiteral("Ordenar") << QStringLiteral("Order     by...") << 7.8 << true;
    QTest::newRow("cmdImprimirLista") << QStringLiteral("cmdImprimirLista") << QStringLiteral("Print list") << 7.8
                                      << false;
    QTest::newRow("cmdSalir") << QStringLiteral("cmdSalir") << QStringLiteral("Exit") << 9.6 << true;
}

void TestPatientListWindow::buttons()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(double, points);
    QFETCH(bool, cyan);
    QMainWindow* form = patientListWindow();
    auto* button = form->findChild<QPushButton*>(name);
    QVERIFY(button);
    QCOMPARE(button->text(), caption);
    QCOMPARE(button->font().pixelSize(), app::pointsToPixels(points));
    QVERIFY(button->font().bold());
    // QFont::family() returns the family that was asked for, not the substitute actually used, so
    // this holds on a machine without that font.
    QCOMPARE(button->font().family(), QStringLiteral("MS Sans Serif"));
    if (cyan)
        QCOMPARE(button->palette().color(QPalette::Button), QColor(0, 255, 255));
    else
        QVERIFY(button->palette().color(QPalette::Button) != QColor(0, 255, 255));
    // The window is not shown in this test, so isVisible() would be false for every button.
    // isHidden() tells only whether the button itself was hidden.
    QVERIFY(!button->isHidden());
    QVERIFY(button->isEnabled());
}

void TestPatientListWindow::menus_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("title");
    QTest::addColumn<QStringList>("items");   // objectName=caption, in order
    // Must have as many entries as items, because menus() reads both lists with the same index.
    QTest::addColumn<QStringList>("shortcuts"); // per item, empty when none
    QTest::newRow("MenuArchivo") << QStringLiteral("MenuArchivo") << QStringLiteral("&File")
                                 << QStringList{"ArchivoImprimirListado=&Print list",
                                                "ArchivoGuardarListadoPDF=Save &list as PDF...",
                                                "ArchivoExportarCSV=Export list as &CSV...", "ArchivoCopias=&Backups...",
                                                "Separador=", "ArchivoSalir=&Exit"}
                                 << QStringList{"Ctrl+P", "", "", "", "", "Ctrl+E"};
    QTest::newRow("MenuHistorias") << QStringLiteral("MenuHistorias") << QStringLiteral("H&istories")
                                   << QStringList{"HistoriasEliminar=&Erase Histories", "HistoriasSeparador=",
                                                  "HistoriasHistoria=&Go to History"}
                                   << QStringList{"", "", "Ctrl+H"};
    QTest::newRow("MenuBuscar") << QStringLiteral("MenuBuscar") << QStringLiteral("&Search Histories")
                                << QStringList{"BuscarBuscarSiguiente=&Search next...", "BuscarBuscarTodas=Search &all...",
                                               "BuscarOrdenar=&Order by..."}
                                << QStringList{"", "", ""};
    QTest::newRow("MenuAyuda") << QStringLiteral("MenuAyuda") << QStringLiteral("&Help")
                               << QStringList{"Ayuda=&Tavolmera Help", "AyudaSeparador=",
                                              "MenuAcercaDe=&About Tavolmera..."}
                               << QStringList{"F1", "", ""};
}

void TestPatientListWindow::menus()
{
    QFETCH(QString, menu);
    QFETCH(QString, title);
    QFETCH(QStringList, items);
    QFETCH(QStringList, shortcuts);
    QMainWindow* form = patientListWindow();
    auto* m = form->findChild<QMenu*>(menu);
    QVERIFY(m);
    QCOMPARE(m->title(), title);
    const QList<QAction*> actions = m->actions();
    // QCOMPARE leaves the function on failure, so the loop below never indexes past the end of
    // actions.
    QCOMPARE(actions.size(), items.size());
    for (int i = 0; i < items.size(); ++i) {
        // An item such as "BuscarOrdenar=&Order by..." splits into the object name before the
        // first '=' and the caption after it. The second call gives no end position, so a further
        // '=' would stay in the caption.
        const QString name = items[i].section(QLatin1Char('='), 0, 0);
        const QString caption = items[i].section(QLatin1Char('='), 1);
        QCOMPARE(actions[i]->objectName(), name);
        // An item with nothing after the '=', such as "Separador=", stands for a separator; its
        // text and enabled state are not compared.
        QCOMPARE(actions[i]->isSeparator(), caption.isEmpty());
        if (!caption.isEmpty()) {
            QCOMPARE(actions[i]->text(), caption);
            QVERIFY(actions[i]->isEnabled());
            QVERIFY(!actions[i]->isCheckable());
        }
        QCOMPARE(actions[i]->shortcut(), QKeySequence(shortcuts[i]));
    }
    // The bar's order.
    const QList<QAction*> bar = form->menuBar()->actions();
    QStringList titles;
    for (QAction* a : bar)
        titles << a->text();
    QCOMPARE(titles, (QStringList{"&File", "H&istories", "&Search Histories", "&Help"}));
}

void TestPatientListWindow::tabOrder()
{
    QMainWindow* form = patientListWindow();
    form->show();
    form->activateWindow();
    // QApplication::focusWidget() is null until a window of the program is active, so being
    // exposed is not enough here.
    QVERIFY(QTest::qWaitForWindowActive(form));
    // The grid has the focus when the window is first shown.
    QCOMPARE(QApplication::focusWidget()->objectName(), QStringLiteral("Rejilla"));
    QStringList seen;
    QWidget* w = QApplication::focusWidget();
    // Takes one step for each of the seven expected names. The focus chain is a ring, so a wrong
    // count would either wrap round to the grid again or miss the last button.
    for (int i = 0; i < 7; ++i) {
        seen << w->objectName();
        w = w->nextInFocusChain();
        // The chain also links widgets that Tab skips. ClickFocus and NoFocus lack the TabFocus
        // bit, while StrongFocus contains it, so the mask keeps just the stops a user reaches with
        // Tab.
        while (w && (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisible()))
            w = w->nextInFocusChain();
    }
    // Tab order differs from the order on screen: cmdImprimirLista, at x 6240, comes before
    // BuscarSiguiente, at x 1560.
    QCOMPARE(seen, (QStringList{"Rejilla", "Historia", "cmdImprimirLista", "BuscarSiguiente", "BuscarTodas", "Ordenar",
                                "cmdSalir"}));
    // The move bar takes no focus.
    for (QWidget* child : form->findChild<QWidget*>(QStringLiteral("Data2"))->findChildren<QWidget*>())
        QCOMPARE(child->focusPolicy(), Qt::NoFocus);
}

void TestPatientListWindow::grid()
{
    QMainWindow* form = patientListWindow();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    auto* rejilla = form->findChild<list::PatientGrid*>(QStringLiteral("Rejilla"));
    QVERIFY(rejilla);
    QCOMPARE(rejilla->heading()->text(), QStringLiteral("Patients list"));
    QVERIFY(rejilla->heading()->isVisible());
    // Above the column headings.
    QVERIFY(rejilla->heading()->geometry().bottom() <= rejilla->horizontalHeader()->geometry().top()
            + rejilla->horizontalHeader()->height() / 2);
    // Matches the 23 rows of gridColumns_data(); a new column needs a change in both places and in
    // the selection count below.
    QCOMPARE(rejilla->model()->columnCount(), 23);
    QCOMPARE(rejilla->model()->rowCount(), 12);
    QCOMPARE(rejilla->selectionBehavior(), QAbstractItemView::SelectRows);
    QCOMPARE(rejilla->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(rejilla->editTriggers(), QAbstractItemView::NoEditTriggers);
    // Checked as well as the edit triggers: those stop the user from opening an editor, while a
    // missing editable flag also refuses one opened from code.
    QVERIFY(!(rejilla->model()->flags(rejilla->model()->index(0, 0)) & Qt::ItemIsEditable));
    QVERIFY(rejilla->verticalHeader()->isVisible()); // the record selectors
    QVERIFY(rejilla->horizontalHeader()->isVisible());
    QCOMPARE(rejilla->verticalHeader()->sectionResizeMode(0), QHeaderView::Fixed);
    QCOMPARE(rejilla->verticalHeader()->sectionSize(0), rejilla->verticalHeader()->sectionSize(11));
    QCOMPARE(rejilla->font().pixelSize(), app::pointsToPixels(7.8));
    QVERIFY(!rejilla->font().bold());
    QCOMPARE(rejilla->horizontalHeader()->font().pixelSize(), app::pointsToPixels(7.8));
    QVERIFY(!rejilla->horizontalHeader()->font().bold());
    QVERIFY(rejilla->showGrid());
    QStyleOptionViewItem option;
    // Gives the style the grid's own palette and state, as QTableView does when it asks for the
    // line colour before painting.
    option.initFrom(rejilla);
    // styleHint() returns an int, which the cast turns back into the colour bits. The line colour
    // therefore comes from the style in use, not from a property of the grid.
    const QColor grid = QColor::fromRgba(
        QRgb(rejilla->style()->styleHint(QStyle::SH_Table_GridLineColor, &option, rejilla)));
    QCOMPARE(grid, QColor(128, 128, 128));
    // Samples one cell, the fourth row in the Status column.
    QCOMPARE(rejilla->model()->index(3, 5).data(Qt::TextAlignmentRole).value<Qt::Alignment>(), Qt::AlignCenter);
    // A selected row is the whole row.
    rejilla->selectRow(2);
    // selectedRows() counts a row only if all its columns are selected. One row of 23 columns then
    // gives the 23 indexes expected below.
    QCOMPARE(rejilla->selectionModel()->selectedRows().size(), 1);
    QCOMPARE(rejilla->selectionModel()->selectedIndexes().size(), 23);
}

void TestPatientListWindow::gridColumns_data()
{
    QTest::addColumn<int>("column");
    QTest::addColumn<QString>("heading");
    QTest::addColumn<int>("twips");
    // The position in this list is the column number in the model, so the order matters as much as
    // the widths.
    const QList<QPair<const char*, int>> columns = {
        {"Index", 636},          {"Last Name, 1st", 1728}, {"Last Name, 2nd", 1728}, {"Name", 1728},
        {"Age", 636},            {"Status", 636},          {"Date", 720},            {"Address", 1728},
        {"ZIP", 468},            {"Telephone", 1728},      {"City", 1728},           {"Profession", 1728},
        {"Company", 1728},       {"Past history", 1728},   {"Habits", 1728},         {"Present history", 1728},
        {"Examination", 1728},   {"Other studies", 1728},  {"Diagnostic", 1728},     {"Treatment", 1728},
        {"Evolution", 1728},     {"Fee", 1728},            {"Notes", 1728},
    };
    // Row labels count from 1 and columns from 0: "Column9" tests column 8, ZIP, 468 twips wide.
    for (int i = 0; i < columns.size(); ++i)
        QTest::newRow(qPrintable(QStringLiteral("Column%1").arg(i + 1)))
            << i << QString::fromUtf8(columns[i].first) << columns[i].second;
}

void TestPatientListWindow::gridColumns()
{
    QFETCH(int, column);
    QFETCH(QString, heading);
    QFETCH(int, twips);
    auto* rejilla = patientListWindow()->findChild<list::PatientGrid*>(QStringLiteral("Rejilla"));
    QCOMPARE(rejilla->model()->headerData(column, Qt::Horizontal).toString(), heading);
    QCOMPARE(rejilla->horizontalHeader()->sectionSize(column), app::px(twips));
    // Fixed sections cannot be dragged and do not stretch with the window, so the width checked
    // above stays as it was set.
    QCOMPARE(rejilla->horizontalHeader()->sectionResizeMode(column), QHeaderView::Fixed);
    QVERIFY(!rejilla->isColumnHidden(column));
}

void TestPatientListWindow::commands_data()
{
    QTest::addColumn<QString>("control");
    // The label that commands() records when the command runs. A button and its menu item share
    // one label, which proves that both lead to the same command. The two Exit controls are
    // covered by exitAsks().
    QTest::addColumn<QString>("entry");
    QTest::newRow("Historia") << QStringLiteral("Historia") << QStringLiteral("volverAHistoria");
    QTest::newRow("BuscarSiguiente") << QStringLiteral("BuscarSiguiente") << QStringLiteral("buscarSiguiente");
    QTest::newRow("BuscarBuscarSiguiente") << QStringLiteral("BuscarBuscarSiguiente")
                                           << QStringLiteral("buscarSiguiente");
    QTest::newRow("BuscarTodas") << QStringLiteral("BuscarTodas") << QStringLiteral("buscarTodasListado");
    QTest::newRow("BuscarBuscarTodas") << QStringLiteral("BuscarBuscarTodas") << QStringLiteral("buscarTodasListado");
    QTest::newRow("Ordenar") << QStringLiteral("Ordenar") << QStringLiteral("ordenarListado");
    QTest::newRow("BuscarOrdenar") << QStringLiteral("BuscarOrdenar") << QStringLiteral("ordenarListado");
    QTest::newRow("cmdImprimirLista") << QStringLiteral("cmdImprimirLista") << QStringLiteral("imprimirListado");
    QTest::newRow("ArchivoImprimirListado") << QStringLiteral("ArchivoImprimirListado")
                                            << QStringLiteral("imprimirListado");
    QTest::newRow("Ayuda") << QStringLiteral("Ayuda") << QStringLiteral("ayuda");
    QTest::newRow("MenuAcercaDe") << QStringLiteral("MenuAcercaDe") << QStringLiteral("acercaDe");
}

void TestPatientListWindow::commands()
{
    QFETCH(QString, control);
    QFETCH(QString, entry);
    QMainWindow* form = patientListWindow();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    // A reference to the shared table, changed after the window was built. The test passes only if
    // the controls look up their command when used, not when they were created.
    app::Commands& table = app::commands();
    const app::Commands saved = table;
    QStringList ran;
    // Makes a command that only notes its label. The inner lambda outlives this call, so it copies
    // the name pointer, which points to a string literal, and refers to ran, which lives until the
    // test returns.
    auto record = [&ran](const char* name) { return [&ran, name] { ran << QString::fromLatin1(name); }; };
    table.showHistory = record("volverAHistoria");
    table.searchNext = record("buscarSiguiente");
    table.searchAllList = record("buscarTodasListado");
    // No row expects this label, nor those of arrangeHistories and printHistory. They are recorded
    // so that a list control wired to the history form's command shows up as a wrong label.
    table.searchAllHistories = record("buscarTodasHistorias");
    table.arrangeList = record("ordenarListado");
    table.arrangeHistories = record("ordenarHistorias");
    table.printList = record("imprimirListado");
    table.printHistory = record("imprimirHistoria");
    table.help = record("ayuda");
    table.about = record("acercaDe");
    // A name that belongs to no QPushButton is taken as a menu action. The button gets a real
    // mouse click, which is why the window is shown first.
    if (auto* button = form->findChild<QPushButton*>(control))
        QTest::mouseClick(button, Qt::LeftButton);
    else
        form->findChild<QAction*>(control)->trigger();
    // Must come before QCOMPARE, which returns on failure. Otherwise the shared table would keep
    // recorders that refer to the destroyed ran list.
    table = saved;
    // Comparing whole lists also fails when the command ran twice or another one ran with it.
    QCOMPARE(ran, QStringList{entry});
}

void TestPatientListWindow::data2Caption()
{
    QMainWindow* form = patientListWindow();
    auto* data2 = form->findChild<app::DataControl*>(QStringLiteral("Data2"));
    QCOMPARE(data2->caption(), QStringLiteral("History 1 of 12"));
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    QTest::mouseClick(data2->findChild<QToolButton*>(QStringLiteral("MoveLast")), Qt::LeftButton);
    QCOMPARE(data2->caption(), QStringLiteral("History 12 of 12"));
    // Already on the last record, so Next must leave the position alone. The step back to 11 below
    // confirms that it did not run past the end unseen.
    QTest::mouseClick(data2->findChild<QToolButton*>(QStringLiteral("MoveNext")), Qt::LeftButton);
    QCOMPARE(data2->caption(), QStringLiteral("History 12 of 12"));
    QTest::mouseClick(data2->findChild<QToolButton*>(QStringLiteral("MovePrevious")), Qt::LeftButton);
    QCOMPARE(data2->caption(), QStringLiteral("History 11 of 12"));
    // Data1 keeps its own.
    QCOMPARE(app::Forms::loaded(app::FormId::History)->findChild<app::DataControl*>(QStringLiteral("Data1"))->caption(),
             QStringLiteral("History 1 of 12"));
}

void TestPatientListWindow::exitAsks_data()
{
    QTest::addColumn<bool>("viaMenu");
    QTest::newRow("cmdSalir") << false;
    QTest::newRow("ArchivoSalir") << true;
}

void TestPatientListWindow::exitAsks()
{
    QFETCH(bool, viaMenu);
    QMainWindow* form = patientListWindow();
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
    // The answer must be queued before Exit is used, because the checks right after the click
    // expect the question to have been asked and answered already.
    env->messages.enqueue(app::kAnswerCancel);
    if (viaMenu)
        form->findChild<QAction*>(QStringLiteral("ArchivoSalir"))->trigger();
    else
        QTest::mouseClick(form->findChild<QPushButton*>(QStringLiteral("cmdSalir")), Qt::LeftButton);
    // Exit asked, the answer was Cancel: the program goes on.
    QCOMPARE(env->messages.shown.size(), 1);
    // endedWith stays empty as long as no end of the program was recorded.
    QVERIFY(!env->endedWith.has_value());
    QVERIFY(app::Forms::loaded(app::FormId::PatientList));
}

// Supplies main() with a QApplication, which widgets need. The .moc include that follows is
// required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestPatientListWindow)
#include "tst_patientlistwindow.moc"
