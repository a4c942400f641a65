#include "list/PatientListWindow.h"

#include "app/CommandButton.h"
#include "app/Commands.h"
#include "app/DataControl.h"
#include "app/Exit.h"
#include "app/Forms.h"
#include "app/Guard.h"
#include "app/Twips.h"
#include "list/CsvExport.h"
#include "list/PatientGrid.h"
#include "store/core/DataSource.h"
#include "store/core/Position.h"
#include "store/core/RowSet.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace list {

namespace {

const QString kSansSerif = QStringLiteral("MS Sans Serif");
const QColor kCyan(0, 255, 255);

using app::menuItem;
using app::topRowButton;

} // namespace

PatientListWindow::PatientListWindow(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("Form3"));
    setWindowTitle(QStringLiteral("Tavolmera") + QString(64, QLatin1Char(' ')) + QStringLiteral("Patients list"));

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Client"));
    client->setFont(app::uiFont(kSansSerif, 7.8));
    setCentralWidget(client);

    data2_ = new app::DataControl(client);
    data2_->setObjectName(QStringLiteral("Data2"));
    data2_->setGeometry(app::rectTwips(3120, 6120, 3132, 276));

    rejilla_ = new PatientGrid(data2_->source(), client);
    rejilla_->setGeometry(app::rectTwips(0, 480, 9552, 5436));

    // The buttons lie over the grid's top edge where the two meet.
    auto* historia = topRowButton(client, QStringLiteral("Historia"), QStringLiteral("History"), 0, 852);
    auto* buscarSiguiente =
        topRowButton(client, QStringLiteral("BuscarSiguiente"), QStringLiteral("Search next..."), 1560, 972);
    buscarSiguiente->setBackColour(kCyan);
    auto* buscarTodas = topRowButton(client, QStringLiteral("BuscarTodas"), QStringLiteral("Search all..."), 2520, 972);
    buscarTodas->setBackColour(kCyan);
    auto* ordenar = topRowButton(client, QStringLiteral("Ordenar"), QStringLiteral("Order     by..."), 3480, 972);
    ordenar->setBackColour(kCyan);
    auto* imprimir = topRowButton(client, QStringLiteral("cmdImprimirLista"), QStringLiteral("Print list"), 6240, 972);
    auto* salir = topRowButton(client, QStringLiteral("cmdSalir"), QStringLiteral("Exit"), 8640, 732, 372, 9.6);
    salir->setBackColour(kCyan);

    using C = app::Commands;
    connect(historia, &QPushButton::clicked, this, [] { app::runCommand(&C::showHistory); });
    connect(buscarSiguiente, &QPushButton::clicked, this, [] { app::runCommand(&C::searchNext); });
    connect(buscarTodas, &QPushButton::clicked, this, [] { app::runCommand(&C::searchAllList); });
    connect(ordenar, &QPushButton::clicked, this, [] { app::runCommand(&C::arrangeList); });
    connect(imprimir, &QPushButton::clicked, this, [] { app::runCommand(&C::printList); });
    connect(salir, &QPushButton::clicked, this, [] { app::guarded(app::exitProgram); });
    connect(rejilla_, &PatientGrid::deleteKeyPressed, this, [] { app::guarded(eraseSelectedHistories); });
    // Enter or a double-click on a row: that history, as the History button shows it.
    connect(rejilla_, &PatientGrid::rowChosen, this, [] { app::runCommand(&C::showHistory); });

    buildMenus();
    buildTabOrder();

    // repositioned of Data2: its caption, from its own row set, and the grid's current row.
    connect(&data2_->source(), &store::DataSource::repositioned, this, [this] {
        store::DataSource& source = data2_->source();
        const bool open = source.isOpen();
        data2_->setCaption(open ? store::positionCaption(source.rowSet()) : store::positionCaption(-1, 0));
        rejilla_->showCurrentRow(open ? source.rowSet().position() : -1);
    });

    app::placeMaximized(this, 840, 1428, 6444, 4548);
    app::routeCloseToExit(this);
    rejilla_->setFocus(Qt::OtherFocusReason);
}

PatientListWindow::~PatientListWindow() = default;

void PatientListWindow::buildMenus()
{
    auto* bar = new QMenuBar(this);
    bar->setObjectName(QStringLiteral("MenuBar"));
    setMenuBar(bar);

    QMenu* archivo = bar->addMenu(QStringLiteral("&File"));
    archivo->setObjectName(QStringLiteral("MenuArchivo"));
    QAction* imprimir = menuItem(archivo, QStringLiteral("ArchivoImprimirListado"), QStringLiteral("&Print list"),
                             QKeySequence(QStringLiteral("Ctrl+P")));
    QAction* guardarPdf =
        menuItem(archivo, QStringLiteral("ArchivoGuardarListadoPDF"), QStringLiteral("Save &list as PDF..."));
    QAction* exportarCsv = menuItem(archivo, QStringLiteral("ArchivoExportarCSV"), QStringLiteral("Export list as &CSV..."));
    QAction* copias = menuItem(archivo, QStringLiteral("ArchivoCopias"), QStringLiteral("&Backups..."));
    archivo->addSeparator()->setObjectName(QStringLiteral("Separador"));
    QAction* salir =
        menuItem(archivo, QStringLiteral("ArchivoSalir"), QStringLiteral("&Exit"), QKeySequence(QStringLiteral("Ctrl+E")));

    QMenu* historias = bar->addMenu(QStringLiteral("H&istories"));
    historias->setObjectName(QStringLiteral("MenuHistorias"));
    QAction* eliminar = menuItem(historias, QStringLiteral("HistoriasEliminar"), QStringLiteral("&Erase Histories"));
    historias->addSeparator()->setObjectName(QStringLiteral("HistoriasSeparador"));
    // Named after the button it stands for; the history form comes here with Ctrl+L (List).
    QAction* historia = menuItem(historias, QStringLiteral("HistoriasHistoria"), QStringLiteral("&Go to History"),
                                 QKeySequence(QStringLiteral("Ctrl+H")));

    QMenu* buscar = bar->addMenu(QStringLiteral("&Search Histories"));
    buscar->setObjectName(QStringLiteral("MenuBuscar"));
    QAction* siguiente = menuItem(buscar, QStringLiteral("BuscarBuscarSiguiente"), QStringLiteral("&Search next..."));
    QAction* todas = menuItem(buscar, QStringLiteral("BuscarBuscarTodas"), QStringLiteral("Search &all..."));
    QAction* ordenar = menuItem(buscar, QStringLiteral("BuscarOrdenar"), QStringLiteral("&Order by..."));

    QMenu* ayuda = bar->addMenu(QStringLiteral("&Help"));
    ayuda->setObjectName(QStringLiteral("MenuAyuda"));
    QAction* ayudaItem = menuItem(ayuda, QStringLiteral("Ayuda"), QStringLiteral("&Tavolmera Help"), QKeySequence(Qt::Key_F1));
    ayuda->addSeparator()->setObjectName(QStringLiteral("AyudaSeparador"));
    QAction* acercaDe = menuItem(ayuda, QStringLiteral("MenuAcercaDe"), QStringLiteral("&About Tavolmera..."));

    using C = app::Commands;
    connect(imprimir, &QAction::triggered, this, [] { app::runCommand(&C::printList); });
    connect(guardarPdf, &QAction::triggered, this, [] { app::runCommand(&C::saveListAsPdf); });
    connect(exportarCsv, &QAction::triggered, this, [] { app::runCommand(&C::exportListAsCsv); });
    connect(copias, &QAction::triggered, this, [] { app::runCommand(&C::backups); });
    connect(salir, &QAction::triggered, this, [] { app::guarded(app::exitProgram); });
    connect(eliminar, &QAction::triggered, this, [] { app::guarded(eraseSelectedHistories); });
    connect(historia, &QAction::triggered, this, [] { app::runCommand(&C::showHistory); });
    connect(siguiente, &QAction::triggered, this, [] { app::runCommand(&C::searchNext); });
    connect(todas, &QAction::triggered, this, [] { app::runCommand(&C::searchAllList); });
    connect(ordenar, &QAction::triggered, this, [] { app::runCommand(&C::arrangeList); });
    connect(ayudaItem, &QAction::triggered, this, [] { app::runCommand(&C::help); });
    connect(acercaDe, &QAction::triggered, this, [] { app::runCommand(&C::about); });
}

void PatientListWindow::buildTabOrder()
{
    static const char* const order[] = {
        "Rejilla", "Historia", "cmdImprimirLista", "BuscarSiguiente", "BuscarTodas", "Ordenar", "cmdSalir",
    };
    app::chainTabOrder(this, order);
}

void PatientListWindow::showEvent(QShowEvent* event)
{
    QMainWindow::showEvent(event);
    if (!shownBefore_) {
        shownBefore_ = true;
        rejilla_->setFocus(Qt::OtherFocusReason);
    }
}

PatientListWindow* patientListWindow()
{
    return qobject_cast<PatientListWindow*>(app::Forms::loaded(app::FormId::PatientList));
}

void registerForms()
{
    app::Forms::registerForm(app::FormId::PatientList, [] { return new PatientListWindow; });
    app::commands().showList = showList;
    app::commands().showHistory = showHistory;
    app::commands().exportListAsCsv = exportListAsCsv;
    // The list is loaded here, hidden, to give its data source the file too.
    app::commands().databaseOpened = [](const QString& databaseName, const QString& recordSource) {
        auto* list = app::Forms::get<PatientListWindow>(app::FormId::PatientList);
        if (!list)
            return;
        store::DataSource& source = list->dataControl()->source();
        source.setDatabaseName(databaseName);
        source.setRecordSource(recordSource);
        source.refresh();
    };
}

} // namespace list
