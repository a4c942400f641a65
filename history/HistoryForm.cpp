#include "history/HistoryForm.h"

#include "app/CommandButton.h"
#include "app/Commands.h"
#include "app/DataControl.h"
#include "app/Exit.h"
#include "app/Forms.h"
#include "app/Guard.h"
#include "app/Twips.h"
#include "history/Modes.h"
#include "history/Procedures.h"
#include "store/FieldCatalogue.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>

namespace history {

namespace {

HistoryForm* g_instance = nullptr;

// Where a control inside SSTab belongs, in twips from SSTab's top left corner
// (tab strip included), kept on the control so it can be placed again whenever
// the page control lays its pages out.
constexpr const char* kTwipsRect = "twipsRect";

const QString kSansSerif = QStringLiteral("MS Sans Serif");

QFont formFont() { return app::uiFont(kSansSerif, 7.8); }

template <class W> W* named(W* widget, const QString& name)
{
    widget->setObjectName(name);
    return widget;
}

// A control on the client area below the menu bar.
template <class W> W* onClient(W* widget, const QString& name, int left, int top, int width, int height)
{
    named(widget, name);
    widget->setGeometry(app::rectTwips(left, top, width, height));
    return widget;
}

// A control on a tab page, placed relative to SSTab.
template <class W> W* onPage(W* widget, const QString& name, int left, int top, int width, int height)
{
    named(widget, name);
    widget->setProperty(kTwipsRect, QRect(left, top, width, height));
    widget->setGeometry(app::rectTwips(left, top, width, height));
    return widget;
}

QLabel* label(QWidget* page, const QString& name, const QString& caption, int left, int top, int width,
              int height, const QFont& font)
{
    auto* l = onPage(new QLabel(caption, page), name, left, top, width, height);
    l->setFont(font);
    l->setTextFormat(Qt::PlainText);
    // Captions wider than their label run on below, as the two-line labels are laid out.
    l->setWordWrap(true);
    l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    return l;
}

QLineEdit* textBox(QWidget* page, const QString& name, int left, int top, int width, int height)
{
    return onPage(new QLineEdit(page), name, left, top, width, height);
}

QPlainTextEdit* multiLine(QWidget* page, const QString& name, int left, int top, int width, int height,
                          bool verticalScrollBar)
{
    auto* box = onPage(new QPlainTextEdit(page), name, left, top, width, height);
    box->setVerticalScrollBarPolicy(verticalScrollBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab moves on to the next field; Enter breaks the line.
    box->setTabChangesFocus(true);
    return box;
}

QFrame* verticalLine(QWidget* page, const QString& name)
{
    // One pixel wide, from the top of SSTab down past its bottom edge.
    auto* line = onPage(new QFrame(page), name, 360, 0, app::kTwipsPerPixel, 6120);
    line->setFrameShape(QFrame::VLine);
    line->setFrameShadow(QFrame::Plain);
    line->setLineWidth(1);
    return line;
}

using app::menuItem;
using app::topRowButton;

} // namespace

HistoryForm::HistoryForm(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    g_instance = this;
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Tavolmera") + QString(57, QLatin1Char(' ')) + QStringLiteral("Clinical Histories"));
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Client"));
    client->setFont(formFont());
    setCentralWidget(client);

    buildButtons(client);
    buildTabs(client);
    buildMenus();
    bindFields();
    buildTabOrder();

    app::placeMaximized(this, 816, 1896, 7332, 4308);

    connect(&data1_->source(), &store::DataSource::repositioned, this, [] { app::guarded(showPosition); });

    // Browsing, as the form opens; opening locks the fields.
    setCommandState(HistoryFormMode::Browsing);

    app::routeCloseToExit(this);
    installFieldHandlers(this);
}

HistoryForm::~HistoryForm()
{
    if (g_instance == this)
        g_instance = nullptr;
}

HistoryForm* HistoryForm::instance()
{
    return g_instance;
}

void HistoryForm::load()
{
    openDatabase();
}

void HistoryForm::buildButtons(QWidget* client)
{
    auto* lista = topRowButton(client, QStringLiteral("Lista"), QStringLiteral("List"), 0, 732);
    lista->setBackColour(QColor(255, 128, 128));
    const QColor cyan(0, 255, 255);

    auto* nueva = topRowButton(client, QStringLiteral("NuevaHistoria"), QStringLiteral("New History"), 720, 852);
    auto* anadir = topRowButton(client, QStringLiteral("AñadirHistoria"), QStringLiteral("Add History"), 720, 852);
    auto* deshacer = topRowButton(client, QStringLiteral("BotónDeshacer"), QStringLiteral("Undo"), 1560, 972);
    auto* cancelar = topRowButton(client, QStringLiteral("BotónCancelar"), QStringLiteral("Cancel"), 1560, 972);
    auto* editar = topRowButton(client, QStringLiteral("EditarHistoria"), QStringLiteral("Edit History"), 2520, 972);
    auto* actualizar =
        topRowButton(client, QStringLiteral("Actualizar"), QStringLiteral("Update History"), 2520, 972);
    auto* eliminar =
        topRowButton(client, QStringLiteral("BotónEliminar"), QStringLiteral("Delete History"), 3480, 852);
    auto* buscarSiguiente =
        topRowButton(client, QStringLiteral("BuscarSiguiente"), QStringLiteral("Search Next..."), 4320, 972);
    buscarSiguiente->setBackColour(cyan);
    auto* buscarTodas = topRowButton(client, QStringLiteral("BuscarTodas"), QStringLiteral("Search All..."), 5280, 972);
    buscarTodas->setBackColour(cyan);
    auto* ordenar = topRowButton(client, QStringLiteral("Ordenar"), QStringLiteral("Order    by..."), 6240, 972);
    ordenar->setBackColour(cyan);
    auto* imprimir =
        topRowButton(client, QStringLiteral("cmdImprimirHistoria"), QStringLiteral("Print History"), 7320, 972);
    auto* salir = topRowButton(client, QStringLiteral("cmdSalir"), QStringLiteral("Exit"), 8640, 732, 372, 9.6);
    salir->setBackColour(cyan);

    connect(nueva, &QPushButton::clicked, this, [] { app::guarded(startNewHistory); });
    connect(anadir, &QPushButton::clicked, this, [] { app::guarded(addNewHistory); });
    connect(deshacer, &QPushButton::clicked, this, [] { app::guarded(undoNewHistory); });
    connect(cancelar, &QPushButton::clicked, this, [] { app::guarded(cancelEditing); });
    connect(editar, &QPushButton::clicked, this, [] { app::guarded(startEditing); });
    connect(actualizar, &QPushButton::clicked, this, [] { app::guarded(storeChanges); });
    connect(eliminar, &QPushButton::clicked, this, [] { app::guarded(deleteShownHistory); });
    connect(salir, &QPushButton::clicked, this, [] { app::guarded(app::exitProgram); });

    using C = app::Commands;
    connect(lista, &QPushButton::clicked, this, [] { app::runCommand(&C::showList); });
    connect(buscarSiguiente, &QPushButton::clicked, this, [] { app::runCommand(&C::searchNext); });
    connect(buscarTodas, &QPushButton::clicked, this, [] { app::runCommand(&C::searchAllHistories); });
    connect(ordenar, &QPushButton::clicked, this, [] { app::runCommand(&C::arrangeHistories); });
    connect(imprimir, &QPushButton::clicked, this, [] { app::runCommand(&C::printHistory); });
}

void HistoryForm::buildTabs(QWidget* client)
{
    sstab_ = onClient(new QTabWidget(client), QStringLiteral("SSTab"), 120, 600, 9372, 6012);
    sstab_->tabBar()->setFont(app::uiFont(QStringLiteral("Arial"), 7.8, true));
    // A low tab strip, as the tab's controls begin 312 twips below SSTab's top edge
    // and would otherwise be cut by it.
    sstab_->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { height: 16px; }"));
    // Only the fields take the Tab key; the tabs are chosen by click or Ctrl+Tab.
    sstab_->setFocusPolicy(Qt::ClickFocus);
    sstab_->tabBar()->setFocusPolicy(Qt::ClickFocus);

    auto* tab0 = named(new QWidget, QStringLiteral("Tab0"));
    auto* tab1 = named(new QWidget, QStringLiteral("Tab1"));
    auto* tab2 = named(new QWidget, QStringLiteral("Tab2"));
    sstab_->addTab(tab0, QStringLiteral("Evolution"));
    sstab_->addTab(tab1, QStringLiteral("Clínical data"));
    sstab_->addTab(tab2, QStringLiteral("Personal data"));

    buildEvolution(tab0);
    buildClinicalData(tab1);
    buildPersonalData(tab2);

    // The pages sit below the tab strip; their controls are given relative to SSTab,
    // so they are placed again whenever the page control moves its pages.
    for (QWidget* page : {tab0, tab1, tab2})
        page->installEventFilter(this);
    if (QWidget* stack = tab0->parentWidget())
        stack->installEventFilter(this);
    sstab_->setCurrentIndex(2);
}

void HistoryForm::buildPersonalData(QWidget* page)
{
    const QFont labelFont = app::uiFont(kSansSerif, 9.6);
    const QFont bigLabelFont = app::uiFont(kSansSerif, 12);
    const QFont nameFont = app::uiFont(kSansSerif, 9.6);

    verticalLine(page, QStringLiteral("Line1"));

    auto* l1 = label(page, QStringLiteral("Label1"), QStringLiteral("Index:"), 600, 360, 732, 252, labelFont);
    auto* indice = textBox(page, QStringLiteral("Índice"), 1320, 360, 852, 288);
    indice->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Never typed: the store gives it. Reachable by a click, skipped by Tab.
    indice->setReadOnly(true);
    indice->setFocusPolicy(Qt::ClickFocus);
    l1->setBuddy(indice);

    auto* l2 = label(page, QStringLiteral("Label2"), QStringLiteral("Age:"), 2880, 360, 504, 252, labelFont);
    l2->setBuddy(textBox(page, QStringLiteral("Edad"), 3480, 360, 732, 288));

    auto* l3 = label(page, QStringLiteral("Label3"), QStringLiteral("Status:"), 4680, 360, 732, 252, labelFont);
    auto* ec = onPage(new QComboBox(page), QStringLiteral("EC"), 5640, 360, 972, 288);
    ec->setEditable(true);
    ec->setInsertPolicy(QComboBox::NoInsert);
    ec->addItems({QStringLiteral("Sing"), QStringLiteral("Mar"), QStringLiteral("Sep"), QStringLiteral("Div"),
                  QStringLiteral("Wid")});
    ec->setEditText(QStringLiteral("Status"));
    l3->setBuddy(ec);

    auto* fechaButton =
        onPage(new app::CommandButton(QStringLiteral("Date:"), page), QStringLiteral("cmdFecha"), 6720, 312, 924, 372);
    fechaButton->setFont(app::uiFont(kSansSerif, 9.6));
    auto* fecha = textBox(page, QStringLiteral("Fecha"), 7680, 360, 1092, 288);
    fecha->setAccessibleName(QStringLiteral("Date:"));

    auto* l5 = label(page, QStringLiteral("Label5"), QStringLiteral("Last Name, 1st:"), 600, 1080, 1812, 372, bigLabelFont);
    auto* apellido1 = textBox(page, QStringLiteral("Apellido1"), 2400, 1080, 4332, 372);
    apellido1->setFont(nameFont);
    l5->setBuddy(apellido1);

    auto* l6 = label(page, QStringLiteral("Label6"), QStringLiteral("Last Name, 2nd:"), 600, 1800, 1812, 372, bigLabelFont);
    auto* apellido2 = textBox(page, QStringLiteral("Apellido2"), 2400, 1800, 4332, 372);
    apellido2->setFont(nameFont);
    l6->setBuddy(apellido2);

    auto* l7 = label(page, QStringLiteral("Label7"), QStringLiteral("Name:"), 600, 2520, 972, 372, bigLabelFont);
    auto* nombre = textBox(page, QStringLiteral("Nombre"), 1680, 2520, 3252, 372);
    nombre->setFont(nameFont);
    l7->setBuddy(nombre);

    label(page, QStringLiteral("Label12"), QStringLiteral("Profession:"), 5160, 2640, 1092, 252, labelFont)
        ->setBuddy(textBox(page, QStringLiteral("Profesión"), 6360, 2640, 2412, 288));
    label(page, QStringLiteral("Label8"), QStringLiteral("Address:"), 600, 3240, 972, 252, labelFont)
        ->setBuddy(textBox(page, QStringLiteral("Dirección"), 1680, 3240, 5052, 288));
    label(page, QStringLiteral("Label9"), QStringLiteral("ZIP:"), 7080, 3240, 492, 252, labelFont)
        ->setBuddy(textBox(page, QStringLiteral("CP"), 7680, 3240, 1092, 288));
    label(page, QStringLiteral("Label13"), QStringLiteral("Insurance Company:"), 6240, 3720, 972, 492, labelFont)
        ->setBuddy(textBox(page, QStringLiteral("Compañía"), 7320, 3960, 1452, 288));
    label(page, QStringLiteral("Label10"), QStringLiteral("City:"), 600, 3960, 972, 252, labelFont)
        ->setBuddy(textBox(page, QStringLiteral("Población"), 1680, 3960, 4212, 288));
    label(page, QStringLiteral("Label11"), QStringLiteral("Telephone number:"), 600, 4440, 1092, 492, labelFont)
        ->setBuddy(textBox(page, QStringLiteral("Teléfono"), 1920, 4680, 3732, 288));
    label(page, QStringLiteral("Label22"), QStringLiteral("Fee:"), 6240, 4680, 492, 252, labelFont)
        ->setBuddy(textBox(page, QStringLiteral("Honorarios"), 6840, 4680, 1932, 288));

    data1_ = onPage(new app::DataControl(page), QStringLiteral("Data1"), 3000, 5280, 3252, 276);
}

void HistoryForm::buildClinicalData(QWidget* page)
{
    const QFont font = formFont();
    verticalLine(page, QStringLiteral("Line2"));
    label(page, QStringLiteral("Label14"), QStringLiteral("Past history:"), 600, 360, 1332, 252, font)
        ->setBuddy(multiLine(page, QStringLiteral("Antecedentes"), 2040, 360, 6972, 612, true));
    label(page, QStringLiteral("Label15"), QStringLiteral("Habits:"), 600, 1080, 732, 252, font)
        ->setBuddy(multiLine(page, QStringLiteral("Tóxicos"), 2040, 1080, 6972, 612, true));
    label(page, QStringLiteral("Label16"), QStringLiteral("Present history:"), 600, 1800, 1092, 492, font)
        ->setBuddy(multiLine(page, QStringLiteral("Anamnesis"), 2040, 1800, 6972, 732, true));
    label(page, QStringLiteral("Label17"), QStringLiteral("Examination:"), 600, 2640, 1212, 252, font)
        ->setBuddy(multiLine(page, QStringLiteral("Exploración"), 2040, 2640, 6972, 732, true));
    label(page, QStringLiteral("Label18"), QStringLiteral("Other Studies:"), 600, 3480, 1332, 252, font)
        ->setBuddy(multiLine(page, QStringLiteral("ExpSolic"), 2040, 3480, 6972, 612, false));
    label(page, QStringLiteral("Label19"), QStringLiteral("Diagnostic:"), 600, 4200, 1212, 252, font)
        ->setBuddy(multiLine(page, QStringLiteral("Diagnóstico"), 2040, 4200, 6972, 612, false));
    label(page, QStringLiteral("Label20"), QStringLiteral("Treatment:"), 600, 4920, 1212, 252, font)
        ->setBuddy(multiLine(page, QStringLiteral("Tratamiento"), 2040, 4920, 6972, 732, true));
}

void HistoryForm::buildEvolution(QWidget* page)
{
    const QFont font = formFont();
    verticalLine(page, QStringLiteral("Line3"));
    label(page, QStringLiteral("Label21"), QStringLiteral("Evolution:"), 600, 360, 972, 252, font)
        ->setBuddy(multiLine(page, QStringLiteral("Evolución"), 1680, 360, 7332, 2652, true));
    label(page, QStringLiteral("Label23"), QStringLiteral("Notes:"), 600, 3120, 1452, 252, font)
        ->setBuddy(multiLine(page, QStringLiteral("Observaciones"), 1680, 3480, 7332, 2292, true));
}

void HistoryForm::buildMenus()
{
    auto* bar = named(new QMenuBar(this), QStringLiteral("MenuBar"));
    setMenuBar(bar);

    QMenu* archivo = named(bar->addMenu(QStringLiteral("&File")), QStringLiteral("MenuArchivo"));
    QAction* archivoImprimir = menuItem(archivo, QStringLiteral("ArchivoImprimir"), QStringLiteral("&Print"),
                                    QKeySequence(QStringLiteral("Ctrl+P")));
    archivo->addSeparator()->setObjectName(QStringLiteral("ArchivoSeparador"));
    QAction* archivoSalir =
        menuItem(archivo, QStringLiteral("ArchivoSalir"), QStringLiteral("&Exit"), QKeySequence(QStringLiteral("Ctrl+E")));

    QMenu* edicion = named(bar->addMenu(QStringLiteral("&Edit")), QStringLiteral("MenuEdición"));
    QAction* cortar =
        menuItem(edicion, QStringLiteral("EdiciónCortar"), QStringLiteral("&Cut"), QKeySequence(QStringLiteral("Ctrl+X")));
    QAction* copiar =
        menuItem(edicion, QStringLiteral("EdiciónCopiar"), QStringLiteral("C&opy"), QKeySequence(QStringLiteral("Ctrl+C")));
    QAction* pegar =
        menuItem(edicion, QStringLiteral("EdiciónPegar"), QStringLiteral("&Paste"), QKeySequence(QStringLiteral("Ctrl+V")));
    cortar->setEnabled(false);
    copiar->setEnabled(false);
    pegar->setEnabled(false);

    QMenu* historias = named(bar->addMenu(QStringLiteral("H&istories")), QStringLiteral("MenuHistorias"));
    QAction* nueva = menuItem(historias, QStringLiteral("HistoriasNueva"), QStringLiteral("&New History"));
    QAction* anadir = menuItem(historias, QStringLiteral("HistoriasAñadir"), QStringLiteral("&Add History"));
    QAction* deshacer = menuItem(historias, QStringLiteral("HistoriasDeshacer"), QStringLiteral("&Undo Changes"));
    QAction* editar = menuItem(historias, QStringLiteral("HistoriasEditar"), QStringLiteral("&Edit History"));
    QAction* actualizar = menuItem(historias, QStringLiteral("HistoriasActualizar"), QStringLiteral("U&pdate History"));
    QAction* cancelar = menuItem(historias, QStringLiteral("HistoriasCancelar"), QStringLiteral("&Cancel Edit"));
    QAction* eliminar = menuItem(historias, QStringLiteral("HistoriasEliminar"), QStringLiteral("&Delete History"));

    QMenu* buscar = named(bar->addMenu(QStringLiteral("&Search Histories")), QStringLiteral("MenuBuscar"));
    QAction* buscarSiguiente = menuItem(buscar, QStringLiteral("BuscarBuscarSiguiente"), QStringLiteral("&Search next..."));
    QAction* buscarTodas = menuItem(buscar, QStringLiteral("BuscarBuscarTodas"), QStringLiteral("Search &all..."));
    QAction* ordenar = menuItem(buscar, QStringLiteral("BuscarOrdenar"), QStringLiteral("&Order by..."));

    QMenu* ayuda = named(bar->addMenu(QStringLiteral("&Help")), QStringLiteral("MenuAyuda"));
    QAction* ayudaItem =
        menuItem(ayuda, QStringLiteral("Ayuda"), QStringLiteral("&Tavolmera Help"), QKeySequence(Qt::Key_F1));
    ayuda->addSeparator()->setObjectName(QStringLiteral("AyudaSeparador"));
    QAction* acercaDe = menuItem(ayuda, QStringLiteral("MenuAcercaDe"), QStringLiteral("&About Tavolmera..."));

    using C = app::Commands;
    connect(archivoImprimir, &QAction::triggered, this, [] { app::runCommand(&C::printHistory); });
    connect(buscarSiguiente, &QAction::triggered, this, [] { app::runCommand(&C::searchNext); });
    connect(buscarTodas, &QAction::triggered, this, [] { app::runCommand(&C::searchAllHistories); });
    connect(ordenar, &QAction::triggered, this, [] { app::runCommand(&C::arrangeHistories); });
    connect(ayudaItem, &QAction::triggered, this, [] { app::runCommand(&C::help); });
    connect(acercaDe, &QAction::triggered, this, [] { app::runCommand(&C::about); });

    connect(archivoSalir, &QAction::triggered, this, [] { app::guarded(app::exitProgram); });
    connect(cortar, &QAction::triggered, this, [] { app::guarded(cutText); });
    connect(copiar, &QAction::triggered, this, [] { app::guarded(copyText); });
    connect(pegar, &QAction::triggered, this, [] { app::guarded(pasteText); });
    connect(nueva, &QAction::triggered, this, [] { app::guarded(startNewHistory); });
    connect(anadir, &QAction::triggered, this, [] { app::guarded(addNewHistory); });
    connect(deshacer, &QAction::triggered, this, [] { app::guarded(undoNewHistory); });
    connect(editar, &QAction::triggered, this, [] { app::guarded(startEditing); });
    connect(actualizar, &QAction::triggered, this, [] { app::guarded(storeChanges); });
    connect(cancelar, &QAction::triggered, this, [] { app::guarded(cancelEditing); });
    connect(eliminar, &QAction::triggered, this, [] { app::guarded(deleteShownHistory); });
}

void HistoryForm::bindFields()
{
    for (const store::FieldInfo& field : store::fieldCatalogue()) {
        QWidget* box = findChild<QWidget*>(field.control);
        if (!box)
            continue;
        app::DataControl::setTextLimit(box, field.limit);
        data1_->bind(box, field.name);
    }
}

void HistoryForm::buildTabOrder()
{
    static const char* const order[] = {
        "Edad",          "EC",           "Fecha",         "Apellido1",       "Apellido2",      "Nombre",
        "Profesión",     "Dirección",    "CP",            "Población",       "Compañía",       "Teléfono",
        "Honorarios",    "Antecedentes", "Tóxicos",       "Anamnesis",       "Exploración",    "ExpSolic",
        "Diagnóstico",   "Tratamiento",  "Evolución",     "Observaciones",   "cmdImprimirHistoria",
        "Ordenar",       "BuscarTodas",  "BuscarSiguiente", "Actualizar",    "EditarHistoria", "BotónCancelar",
        "BotónDeshacer", "Lista",        "BotónEliminar", "AñadirHistoria",  "NuevaHistoria",  "cmdFecha",
        "cmdSalir",
    };
    app::chainTabOrder(this, order);
}

void HistoryForm::placeOnPages()
{
    for (int i = 0; i < sstab_->count(); ++i) {
        QWidget* page = sstab_->widget(i);
        const QPoint offset = page->mapTo(sstab_, QPoint(0, 0));
        for (QObject* child : page->children()) {
            auto* widget = qobject_cast<QWidget*>(child);
            if (!widget)
                continue;
            const QVariant twips = widget->property(kTwipsRect);
            if (!twips.isValid())
                continue;
            const QRect r = twips.toRect();
            widget->setGeometry(app::rectTwips(r.x(), r.y(), r.width(), r.height()).translated(-offset));
        }
    }
}

bool HistoryForm::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
        if (sstab_)
            placeOnPages();
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

QWidget* historyForm()
{
    return HistoryForm::instance();
}

app::DataControl* data1()
{
    HistoryForm* form = HistoryForm::instance();
    return form ? form->data1() : nullptr;
}

void registerForms()
{
    app::Forms::registerForm(QStringLiteral("Form2"), [] {
        auto* form = new HistoryForm;
        form->load();
        return form;
    });
}

} // namespace history
