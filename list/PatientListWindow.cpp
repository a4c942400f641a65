/*
 * Builds the patient list window and connects it to the rest of the program. Rows reach the grid
 * from the data control's source, whose repositioned signal also refreshes the caption and the
 * grid's current row. What the user does goes out through app::runCommand() and the members of
 * app::Commands, or directly through app::guarded() for exit and erasing. registerForms() supplies
 * the window's factory and fills the command slots, among them the one that loads this window once
 * a database is open.
 */
#include "list/PatientListWindow.h"

#include "app/CommandButton.h"
#include "app/Commands.h"
#include "app/DataControl.h"
#include "app/Exit.h"
#include "app/Forms.h"
#include "app/Guard.h"
#include "app/Twips.h"
#include "list/CsvExport.h"
#include "list/ListCommands.h"
#include "list/PatientGrid.h"
#include "store/core/DataSource.h"
#include "store/core/Position.h"
#include "store/core/RowSet.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

#include <array>

namespace list {

namespace {

const QString kSansSerif = QStringLiteral("MS Sans Serif");
const QColor kCyan(0, 255, 255);

using app::menuItem;
using app::topRowButton;

} // namespace

// The order of construction matters: the data control comes before the grid that reads from it,
// and the grid before the buttons, because a sibling made later is stacked above an earlier one.
PatientListWindow::PatientListWindow(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    // Object names are separate from the visible texts: findChild() and style sheets go by them,
    // so a caption can change without touching them.
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Tavolmera") + QString(64, QLatin1Char(' ')) + QStringLiteral("Patients list"));

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Client"));
    client->setFont(app::uiFont(kSansSerif, 7.8));
    setCentralWidget(client);

    // Must exist before the grid, whose constructor takes a reference to this control's source and
    // keeps it.
    dataControl_ = new app::DataControl(client);
    dataControl_->setObjectName(QStringLiteral("Data2"));
    dataControl_->setGeometry(app::rectTwips(3120, 6120, 3132, 276));

    grid_ = new PatientGrid(dataControl_->source(), client);
    // The lower edge falls at 480 + 5436 = 5916 twips, which leaves 204 above Data2 at 6120.
    grid_->setGeometry(app::rectTwips(0, 480, 9552, 5436));

    // The buttons lie over the grid's top edge where the two meet.
    auto* historyButton = topRowButton(client, QStringLiteral("Historia"), QStringLiteral("History"), 0, 852);
    // Neighbouring buttons share an edge: this one ends at 1560 + 972 = 2532 twips, 12 past the
    // start of the next at 2520. The same holds between the next one and the one at 3480.
    auto* searchNextButton =
        topRowButton(client, QStringLiteral("BuscarSiguiente"), QStringLiteral("Search next..."), 1560, 972);
    searchNextButton->setBackColour(kCyan);
    auto* searchAllButton =
        topRowButton(client, QStringLiteral("BuscarTodas"), QStringLiteral("Search all..."), 2520, 972);
    searchAllButton->setBackColour(kCyan);
    auto* arrangeButton = topRowButton(client, QStringLiteral("Ordenar"), QStringLiteral("Order     by..."), 3480, 972);
    arrangeButton->setBackColour(kCyan);
    auto* printButton =
        topRowButton(client, QStringLiteral("cmdImprimirLista"), QStringLiteral("Print list"), 6240, 972);
    // Ends at 8640 + 732 = 9372 twips, inside the grid's right edge at 9552.
    auto* exitButton = topRowButton(client, QStringLiteral("cmdSalir"), QStringLiteral("Exit"), 8640, 732, 372, 9.6);
    exitButton->setBackColour(kCyan);

    using C = app::Commands;
    // A pointer to a member of app::Commands is passed, not a function, so the slot's content is
    // looked up at the click. For showHistory that is what registerForms() stored there.
    connect(historyButton, &QPushButton::clicked, this, [] { app::runCommand(&C::showHistory); });
    connect(searchNextButton, &QPushButton::clicked, this, [] { app::runCommand(&C::searchNext); });
    connect(searchAllButton, &QPushButton::clicked, this, [] { app::runCommand(&C::searchAllList); });
    connect(arrangeButton, &QPushButton::clicked, this, [] { app::runCommand(&C::arrangeList); });
    connect(printButton, &QPushButton::clicked, this, [] { app::runCommand(&C::printList); });
    connect(exitButton, &QPushButton::clicked, this, [] { app::guarded(app::exitProgram); });
    // The grid removes nothing itself: it emits this only when rows are selected, and
    // eraseSelectedHistories() asks before it deletes.
    connect(grid_, &PatientGrid::deleteKeyPressed, this, [] { app::guarded(eraseSelectedHistories); });
    // Enter or a double-click on a row: that history, as the History button shows it.
    connect(grid_, &PatientGrid::rowChosen, this, [] { app::runCommand(&C::showHistory); });

    buildMenus();
    // Tab starts in the grid and takes Print before the search buttons, which differs from their
    // order on screen. The array size must follow the list: with fewer entries than 7 the rest
    // would be null pointers.
    const std::array<QWidget*, 7> tabOrder = {grid_,           historyButton,  printButton, searchNextButton,
                                              searchAllButton, arrangeButton, exitButton};
    app::chainTabOrder(tabOrder);

    // repositioned of Data2: its caption, from its own row set, and the grid's current row.
    connect(&dataControl_->source(), &store::DataSource::repositioned, this, [this] {
        store::DataSource& source = dataControl_->source();
        // A closed source has no row set to ask, so both uses below fall back to -1, meaning no
        // current row.
        const bool open = source.isOpen();
        dataControl_->setCaption(open ? store::positionCaption(source.rowSet()) : store::positionCaption(-1, 0));
        // This closes the loop between grid and source. When the user picks row 7, the grid sets
        // the source's position to 7, the signal comes back here, and showCurrentRow(7) marks it.
        // While it does so the grid ignores its own current-row changes, so the position is not
        // written a second time.
        grid_->showCurrentRow(open ? source.rowSet().position() : -1);
    });

    app::placeMaximized(this, 840, 1428, 6444, 4548);
    app::routeCloseToExit(this);
    grid_->setFocus(Qt::OtherFocusReason);
}

PatientListWindow::~PatientListWindow() = default;

// Called once, from the constructor. Each button of the top row has an item here that runs the
// same command, so a change to one needs the same change to the other; PDF, CSV, backups, erasing,
// help and about are reached from the menus without a button.
void PatientListWindow::buildMenus()
{
    auto* bar = new QMenuBar(this);
    bar->setObjectName(QStringLiteral("MenuBar"));
    setMenuBar(bar);

    QMenu* fileMenu = bar->addMenu(QStringLiteral("&File"));
    fileMenu->setObjectName(QStringLiteral("MenuArchivo"));
    QAction* printItem = menuItem(fileMenu, QStringLiteral("ArchivoImprimirListado"), QStringLiteral("&Print list"),
                                  QKeySequence(QStringLiteral("Ctrl+P")));
    // Access keys must differ within a menu: P belongs to Print, so this item takes L.
    QAction* savePdfItem =
        menuItem(fileMenu, QStringLiteral("ArchivoGuardarListadoPDF"), QStringLiteral("Save &list as PDF..."));
    QAction* exportCsvItem =
        menuItem(fileMenu, QStringLiteral("ArchivoExportarCSV"), QStringLiteral("Export list as &CSV..."));
    QAction* backupsItem = menuItem(fileMenu, QStringLiteral("ArchivoCopias"), QStringLiteral("&Backups..."));
    fileMenu->addSeparator()->setObjectName(QStringLiteral("Separador"));
    QAction* exitItem = menuItem(fileMenu, QStringLiteral("ArchivoSalir"), QStringLiteral("&Exit"),
                                 QKeySequence(QStringLiteral("Ctrl+E")));

    // The access key is the i, because H opens Help in the same bar.
    QMenu* historiesMenu = bar->addMenu(QStringLiteral("H&istories"));
    historiesMenu->setObjectName(QStringLiteral("MenuHistorias"));
    QAction* eraseItem =
        menuItem(historiesMenu, QStringLiteral("HistoriasEliminar"), QStringLiteral("&Erase Histories"));
    historiesMenu->addSeparator()->setObjectName(QStringLiteral("HistoriasSeparador"));
    // Named after the button it stands for; the history form comes here with Ctrl+L (List).
    QAction* historyItem = menuItem(historiesMenu, QStringLiteral("HistoriasHistoria"),
                                    QStringLiteral("&Go to History"), QKeySequence(QStringLiteral("Ctrl+H")));

    QMenu* searchMenu = bar->addMenu(QStringLiteral("&Search Histories"));
    searchMenu->setObjectName(QStringLiteral("MenuBuscar"));
    QAction* searchNextItem =
        menuItem(searchMenu, QStringLiteral("BuscarBuscarSiguiente"), QStringLiteral("&Search next..."));
    QAction* searchAllItem =
        menuItem(searchMenu, QStringLiteral("BuscarBuscarTodas"), QStringLiteral("Search &all..."));
    QAction* arrangeItem = menuItem(searchMenu, QStringLiteral("BuscarOrdenar"), QStringLiteral("&Order by..."));

    QMenu* helpMenu = bar->addMenu(QStringLiteral("&Help"));
    helpMenu->setObjectName(QStringLiteral("MenuAyuda"));
    QAction* helpItem =
        menuItem(helpMenu, QStringLiteral("Ayuda"), QStringLiteral("&Tavolmera Help"), QKeySequence(Qt::Key_F1));
    helpMenu->addSeparator()->setObjectName(QStringLiteral("AyudaSeparador"));
    QAction* aboutItem = menuItem(helpMenu, QStringLiteral("MenuAcercaDe"), QStringLiteral("&About Tavolmera..."));

    using C = app::Commands;
    connect(printItem, &QAction::triggered, this, [] { app::runCommand(&C::printList); });
    connect(savePdfItem, &QAction::triggered, this, [] { app::runCommand(&C::saveListAsPdf); });
    connect(exportCsvItem, &QAction::triggered, this, [] { app::runCommand(&C::exportListAsCsv); });
    connect(backupsItem, &QAction::triggered, this, [] { app::runCommand(&C::backups); });
    connect(exitItem, &QAction::triggered, this, [] { app::guarded(app::exitProgram); });
    // Unlike the Delete key, this item also runs with no row selected; eraseSelectedHistories()
    // then returns after its question without removing anything.
    connect(eraseItem, &QAction::triggered, this, [] { app::guarded(eraseSelectedHistories); });
    connect(historyItem, &QAction::triggered, this, [] { app::runCommand(&C::showHistory); });
    connect(searchNextItem, &QAction::triggered, this, [] { app::runCommand(&C::searchNext); });
    connect(searchAllItem, &QAction::triggered, this, [] { app::runCommand(&C::searchAllList); });
    connect(arrangeItem, &QAction::triggered, this, [] { app::runCommand(&C::arrangeList); });
    connect(helpItem, &QAction::triggered, this, [] { app::runCommand(&C::help); });
    connect(aboutItem, &QAction::triggered, this, [] { app::runCommand(&C::about); });
}

void PatientListWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    // Only the first showing moves the focus to the grid. Later ones, after a visit to the history
    // form, leave it on the widget that had it.
    if (!shownBefore_) {
        shownBefore_ = true;
        grid_->setFocus(Qt::OtherFocusReason);
    }
}

PatientListWindow* patientListWindow()
{
    // The cast gives null when no form is loaded or it is of another class, so callers must test
    // the result, as showHistory() and eraseSelectedHistories() do.
    return qobject_cast<PatientListWindow*>(app::Forms::loaded(app::FormId::PatientList));
}

// Has to run before the slots set here are used: the History button and the CSV item depend on
// them, as does the switch from the history form.
void registerForms()
{
    app::Forms::registerForm(app::FormId::PatientList, [] { return new PatientListWindow; });
    app::commands().showList = showList;
    app::commands().showHistory = showHistory;
    app::commands().exportListAsCsv = exportListAsCsv;
    // The list is loaded here, hidden, to give its data source the file too.
    app::commands().databaseOpened = [](const QString& databaseName, const QString& recordSource) {
        // get() is used here, as in showList(), because the window may not exist yet;
        // patientListWindow() only looks for one already loaded.
        auto* list = app::Forms::get<PatientListWindow>(app::FormId::PatientList);
        if (!list)
            return;
        store::DataSource& source = list->dataControl()->source();
        source.setDatabaseName(databaseName);
        source.setRecordSource(recordSource);
        // Comes last, so that the rows are read with both the new database and the new record
        // source. The grid's model then follows through the source's signals.
        source.refresh();
    };
}

} // namespace list
