/*
 * Builds the clinical histories window in code: command buttons, a page control with the entry
 * fields, a menu bar and one data control. The layout joins two tables by field name: kFieldPlaces
 * says where a field stands, app::fieldTable() gives its kind, tab, limit and position. fields_
 * holds the finished boxes by that position, and binding, Tab order, shownTexts() and
 * fieldControl() read from it. Buttons and menu items lead to free functions or to app::Commands.
 * The constructor builds the window, load() then opens the database, and registerForms() hands
 * both steps to app::Forms.
 */
#include "history/HistoryForm.h"

#include "history/DocumentsPage.h"

#include "app/CommandButton.h"
#include "app/Commands.h"
#include "app/DataControl.h"
#include "app/Exit.h"
#include "app/FieldTable.h"
#include "app/FieldText.h"
#include "app/Forms.h"
#include "app/Guard.h"
#include "app/Twips.h"
#include "history/ChangeRecordWindows.h"
#include "history/Clipboard.h"
#include "history/Editing.h"
#include "history/FieldHandlers.h"
#include "history/Modes.h"
#include "history/Opening.h"
#include "store/core/DataSource.h"
#include "store/core/FieldCatalogue.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QShortcut>
#include <QStackedWidget>
#include <QTabBar>
#include <QTabWidget>

#include <vector>

namespace history {

namespace {

// Where a control inside SSTab belongs, in twips from SSTab's top left corner
// (tab strip included), kept on the control so it can be placed again whenever
// the page control lays its pages out.
constexpr const char* kTwipsRect = "twipsRect";

const QString kSansSerif = QStringLiteral("MS Sans Serif");

QFont formFont() { return app::uiFont(kSansSerif, 7.8); }

// Returns the widget with its own type, so that naming can be wrapped around a new expression.
// Names matter beyond display: keyRuleOf() picks a field's key rule by objectName.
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
    // The rectangle is kept in twips, not pixels, because placeOnPages() converts it afresh each
    // time. A child of a page without this property is never moved by it.
    widget->setProperty(kTwipsRect, QRect(left, top, width, height));
    // A provisional place: it takes the page's corner for SSTab's corner. placeOnPages() takes the
    // difference off once the pages have been laid out.
    widget->setGeometry(app::rectTwips(left, top, width, height));
    return widget;
}

QLabel* label(QWidget* page, const QString& name, const QString& caption, int left, int top, int width,
              int height, const QFont& font)
{
    auto* l = onPage(new QLabel(caption, page), name, left, top, width, height);
    l->setFont(font);
    // Without this QLabel guesses the format and would read a caption that looks like markup as
    // rich text.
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
    // A bar that is always there keeps the text width constant, so lines do not wrap anew when the
    // text outgrows the box. A box without the bar still scrolls with the cursor.
    box->setVerticalScrollBarPolicy(verticalScrollBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    box->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Wrapping at the widget's width goes with the missing horizontal bar: no line can run out of
    // sight to the right.
    box->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab moves on to the next field; Enter breaks the line.
    box->setTabChangesFocus(true);
    return box;
}

// The height of 6120 twips is 108 more than SSTab's 6012, so the line reaches the bottom edge
// wherever the page begins; the page clips the rest.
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

// Where each field stands on its page, in twips from SSTab's top left corner, with
// its label; each page's fields in the order Tab visits them.
enum class Look {
    // The default of FieldPlace::look, which is why most rows of the table end after their two
    // rectangles.
    Plain,
    Name,             // a 12-point label and a larger text
    NoScrollBar,      // a multi-line box without its vertical scroll bar
    AfterDateButton,  // no label: the button "Date:" stands before it
};
struct FieldPlace {
    QStringView field;
    QStringView label; // the label's objectName (the button's, before Fecha)
    // Both rectangles are left, top, width and height in twips; QRect serves only as a holder of
    // four numbers here and must go through app::rectTwips() before it reaches a widget.
    QRect labelTwips;
    QRect twips;
    Look look = Look::Plain;
};
// The page of a field is not stated here: it comes from the tab in app::fieldTable(), and the
// headings below only follow it. Every field of that table needs a row, because bindFields() goes
// through the whole table and expects a box for each. Moving a row within its page changes the Tab
// order, as buildTabOrder() reads the rows from top to bottom.
constexpr FieldPlace kFieldPlaces[] = {
    // Evolution
    {u"Evolución", u"Label21", {600, 360, 972, 252}, {1680, 360, 7332, 2652}},
    {u"Observaciones", u"Label23", {600, 3120, 1452, 252}, {1680, 3480, 7332, 2292}},
    // Clínical data
    {u"Antecedentes", u"Label14", {600, 360, 1332, 252}, {2040, 360, 6972, 612}},
    {u"Tóxicos", u"Label15", {600, 1080, 732, 252}, {2040, 1080, 6972, 612}},
    {u"Anamnesis", u"Label16", {600, 1800, 1092, 492}, {2040, 1800, 6972, 732}},
    {u"Exploración", u"Label17", {600, 2640, 1212, 252}, {2040, 2640, 6972, 732}},
    {u"Exp solic", u"Label18", {600, 3480, 1332, 252}, {2040, 3480, 6972, 612}, Look::NoScrollBar},
    {u"Diagnóstico", u"Label19", {600, 4200, 1212, 252}, {2040, 4200, 6972, 612}, Look::NoScrollBar},
    {u"Tratamiento", u"Label20", {600, 4920, 1212, 252}, {2040, 4920, 6972, 732}},
    // Personal data
    {u"Índice", u"Label1", {600, 360, 732, 252}, {1320, 360, 852, 288}},
    {u"Edad", u"Label2", {2880, 360, 504, 252}, {3480, 360, 732, 288}},
    {u"EC", u"Label3", {4680, 360, 732, 252}, {5640, 360, 972, 288}},
    {u"Fecha", u"cmdFecha", {6720, 312, 924, 372}, {7680, 360, 1092, 288}, Look::AfterDateButton},
    {u"Apellido1", u"Label5", {600, 1080, 1812, 372}, {2400, 1080, 4332, 372}, Look::Name},
    {u"Apellido2", u"Label6", {600, 1800, 1812, 372}, {2400, 1800, 4332, 372}, Look::Name},
    {u"Nombre", u"Label7", {600, 2520, 972, 372}, {1680, 2520, 3252, 372}, Look::Name},
    {u"Profesión", u"Label12", {5160, 2640, 1092, 252}, {6360, 2640, 2412, 288}},
    {u"Dirección", u"Label8", {600, 3240, 972, 252}, {1680, 3240, 5052, 288}},
    {u"CP", u"Label9", {7080, 3240, 492, 252}, {7680, 3240, 1092, 288}},
    {u"Población", u"Label10", {600, 3960, 972, 252}, {1680, 3960, 4212, 288}},
    {u"Compañía", u"Label13", {6240, 3720, 972, 492}, {7320, 3960, 1452, 288}},
    {u"Teléfono", u"Label11", {600, 4440, 1092, 492}, {1920, 4680, 3732, 288}},
    {u"Honorarios", u"Label22", {6240, 4680, 492, 252}, {6840, 4680, 1932, 288}},
};

// An index into the pages that buildTabs() makes, and the tab number the field table uses; it must
// change together with the order of the addTab() calls.
constexpr int kPersonalDataTab = 2;

// The control of a field, on its page.
QWidget* fieldBox(QWidget* page, const app::FieldView& view, const FieldPlace& place)
{
    const QRect& r = place.twips;
    // The field table decides the kind of control, the place table only its rectangle and look. A
    // text box breaks out of the switch and is made below it.
    switch (view.kind) {
    case app::FieldControl::MultiLine:
        return multiLine(page, view.control, r.x(), r.y(), r.width(), r.height(), place.look != Look::NoScrollBar);
    case app::FieldControl::ComboBox: {
        auto* combo = onPage(new QComboBox(page), view.control, r.x(), r.y(), r.width(), r.height());
        combo->setEditable(true);
        // A status typed by hand stays in the field but is not added to the list of choices.
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->addItems({QStringLiteral("Sing"), QStringLiteral("Mar"), QStringLiteral("Sep"), QStringLiteral("Div"),
                         QStringLiteral("Wid")});
        // Must follow addItems(): the first item added to an empty combo box becomes the current
        // one, and its text would replace this one.
        combo->setEditText(QStringLiteral("Status"));
        return combo;
    }
    case app::FieldControl::TextBox:
        break;
    }
    QLineEdit* box = textBox(page, view.control, r.x(), r.y(), r.width(), r.height());
    // The same flag keeps the field out of the Tab chain in buildTabOrder() and out of the fields
    // that update the Edit menu.
    if (!view.typed) {
        // The index: the store gives it. Reachable by a click, skipped by Tab.
        box->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
        box->setReadOnly(true);
        box->setFocusPolicy(Qt::ClickFocus);
    }
    return box;
}


} // namespace

// The order of the build steps matters. buildTabs() makes the data control and the field boxes;
// buildMenus() takes its move actions from the data control, bindFields() and buildTabOrder() need
// the boxes, and the Tab chain also needs the buttons. setCommandState() comes after both buttons
// and menu items exist. The window flags leave a title bar without minimize, maximize and close
// buttons.
HistoryForm::HistoryForm(QWidget* parent)
    : QMainWindow(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setObjectName(QStringLiteral("Form2"));
    setWindowTitle(QStringLiteral("Tavolmera") + QString(57, QLatin1Char(' ')) + QStringLiteral("Clinical Histories"));
    // Closing the window hides it and leaves the object alive; it is not destroyed behind the back
    // of whoever holds a pointer to it.
    setAttribute(Qt::WA_DeleteOnClose, false);

    auto* client = new QWidget(this);
    client->setObjectName(QStringLiteral("Client"));
    client->setFont(formFont());
    setCentralWidget(client);

    buildButtons(client);
    buildTabs(client);
    buildMenus();
    bindFields();
    // The chain starts with Edad, since Índice, the first row of the personal data, is not a typed
    // field. The focus set next relies on that.
    buildTabOrder();
    // The window opens in the first field of the Tab order, not on whichever button
    // happens to come first, so that the keyboard starts where the work does.
    fieldControl(u"Edad")->setFocus(Qt::OtherFocusReason);

    app::placeMaximized(this, 816, 1896, 7332, 4308);

    // Whatever moves the data source to another record, be it the move bar, a menu key or code,
    // arrives here, so no caller has to refresh the position display itself.
    connect(&dataControl_->source(), &store::DataSource::repositioned, this,
            [this] { app::guarded([this] { showPosition(*this); }); });

    // Browsing, as the form opens; opening locks the fields.
    setCommandState(*this, HistoryFormMode::Browsing);

    app::routeCloseToExit(this);
    installFieldHandlers(*this);
}

HistoryForm::~HistoryForm() = default;

void HistoryForm::load()
{
    openDatabase(*this);
}

// Looks the box up by the store's position of the name, while buildFields() files it under the
// field table's pos; the two numbers must agree. An unknown name has a negative position and gives
// nullptr, so a name that is not a fixed one has to be tested by the caller.
QWidget* HistoryForm::fieldControl(QStringView fieldName) const
{
    const int position = store::fieldPosition(fieldName);
    return position >= 0 ? fields_[std::size_t(position)] : nullptr;
}

// Goes by the form's mode alone. registerForms() offers this answer to the rest of the program
// through app::commands().
bool HistoryForm::changePending() const
{
    return mode_ != HistoryFormMode::Browsing;
}

// Wider than changePending(): it is also true when the form is browsing but its data source still
// has an edit open.
bool HistoryForm::editPending() const
{
    return changePending() || dataControl_->source().editState() != store::EditState::None;
}

// A copy of what the boxes show now, saved or not, indexed by field position like fields_. A
// position without a box keeps its default entry, so the indexes of the others do not shift.
ShownTexts HistoryForm::shownTexts() const
{
    ShownTexts texts;
    for (std::size_t i = 0; i < texts.size(); ++i)
        if (fields_[i])
            texts[i] = app::boundText(fields_[i]);
    return texts;
}

void HistoryForm::buildButtons(QWidget* client)
{
    app::CommandButton* listButton = topRowButton(client, QStringLiteral("Lista"), QStringLiteral("List"), 0, 732);
    listButton->setBackColour(QColor(255, 128, 128));
    listButton_ = listButton;
    const QColor cyan(0, 255, 255);

    // New and Add, Undo and Cancel, Edit and Update share one place each (left 720, 1560 and
    // 2520). Only one of a pair can be seen at a time; with both shown, one would cover the other.
    ModeCommands& c = modeCommands_;
    c.newHistory.button =
        topRowButton(client, QStringLiteral("NuevaHistoria"), QStringLiteral("New History"), 720, 852);
    c.addHistory.button =
        topRowButton(client, QStringLiteral("AñadirHistoria"), QStringLiteral("Add History"), 720, 852);
    c.undo.button = topRowButton(client, QStringLiteral("BotónDeshacer"), QStringLiteral("Undo"), 1560, 972);
    c.cancelEdit.button = topRowButton(client, QStringLiteral("BotónCancelar"), QStringLiteral("Cancel"), 1560, 972);
    c.editHistory.button =
        topRowButton(client, QStringLiteral("EditarHistoria"), QStringLiteral("Edit History"), 2520, 972);
    c.updateHistory.button =
        topRowButton(client, QStringLiteral("Actualizar"), QStringLiteral("Update History"), 2520, 972);
    c.deleteHistory.button =
        topRowButton(client, QStringLiteral("BotónEliminar"), QStringLiteral("Delete History"), 3480, 852);
    app::CommandButton* searchNext =
        topRowButton(client, QStringLiteral("BuscarSiguiente"), QStringLiteral("Search Next..."), 4320, 972);
    searchNext->setBackColour(cyan);
    c.searchNext.button = searchNext;
    app::CommandButton* searchAll =
        topRowButton(client, QStringLiteral("BuscarTodas"), QStringLiteral("Search All..."), 5280, 972);
    searchAll->setBackColour(cyan);
    c.searchAll.button = searchAll;
    app::CommandButton* arrange =
        topRowButton(client, QStringLiteral("Ordenar"), QStringLiteral("Order    by..."), 6240, 972);
    arrange->setBackColour(cyan);
    c.arrange.button = arrange;
    c.print.button =
        topRowButton(client, QStringLiteral("cmdImprimirHistoria"), QStringLiteral("Print History"), 7320, 972);
    app::CommandButton* exitButton =
        topRowButton(client, QStringLiteral("cmdSalir"), QStringLiteral("Exit"), 8640, 732, 372, 9.6);
    exitButton->setBackColour(cyan);
    exitButton_ = exitButton;

    // These functions take no form: they find the loaded one through historyForm(). The form is
    // named as the receiver so that the connections end with it.
    connect(c.newHistory.button, &QPushButton::clicked, this, [] { app::guarded(startNewHistory); });
    connect(c.addHistory.button, &QPushButton::clicked, this, [] { app::guarded(addNewHistory); });
    connect(c.undo.button, &QPushButton::clicked, this, [] { app::guarded(undoNewHistory); });
    connect(c.cancelEdit.button, &QPushButton::clicked, this, [] { app::guarded(cancelEditing); });
    connect(c.editHistory.button, &QPushButton::clicked, this, [] { app::guarded(startEditing); });
    connect(c.updateHistory.button, &QPushButton::clicked, this, [] { app::guarded(storeChanges); });
    connect(c.deleteHistory.button, &QPushButton::clicked, this, [] { app::guarded(deleteShownHistory); });
    connect(exitButton_, &QPushButton::clicked, this, [] { app::guarded(app::exitProgram); });

    using C = app::Commands;
    // These commands are named by member pointer, so the function is taken from app::Commands when
    // the button is clicked, not when the form is built. It may therefore be filled in after this
    // window exists.
    connect(listButton_, &QPushButton::clicked, this, [] { app::runCommand(&C::showList); });
    connect(c.searchNext.button, &QPushButton::clicked, this, [] { app::runCommand(&C::searchNext); });
    connect(c.searchAll.button, &QPushButton::clicked, this, [] { app::runCommand(&C::searchAllHistories); });
    connect(c.arrange.button, &QPushButton::clicked, this, [] { app::runCommand(&C::arrangeHistories); });
    connect(c.print.button, &QPushButton::clicked, this, [] { app::runCommand(&C::printHistory); });
}

void HistoryForm::buildTabs(QWidget* client)
{
    tabs_ = onClient(new QTabWidget(client), QStringLiteral("SSTab"), 120, 600, 9372, 6012);
    tabs_->tabBar()->setFont(app::uiFont(QStringLiteral("Arial"), 7.8, true));
    // A low tab strip, as the tab's controls begin 312 twips below SSTab's top edge
    // and would otherwise be cut by it.
    tabs_->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { height: 16px; }"));
    // Only the fields take the Tab key; the tabs are chosen by click or Ctrl+Tab.
    tabs_->setFocusPolicy(Qt::ClickFocus);
    tabs_->tabBar()->setFocusPolicy(Qt::ClickFocus);

    auto* evolutionPage = named(new QWidget, QStringLiteral("Tab0"));
    auto* clinicalPage = named(new QWidget, QStringLiteral("Tab1"));
    auto* personalPage = named(new QWidget, QStringLiteral("Tab2"));
    // The order of these calls gives the tab numbers 0, 1 and 2 by which the field table names its
    // pages; the array handed to buildFields() repeats it.
    tabs_->addTab(evolutionPage, QStringLiteral("Evolution"));
    tabs_->addTab(clinicalPage, QStringLiteral("Clínical data"));
    tabs_->addTab(personalPage, QStringLiteral("Personal data"));

    verticalLine(evolutionPage, QStringLiteral("Line3"));
    verticalLine(clinicalPage, QStringLiteral("Line2"));
    verticalLine(personalPage, QStringLiteral("Line1"));
    QWidget* const pages[3] = {evolutionPage, clinicalPage, personalPage};
    buildFields(pages);
    // Made here rather than with the menus, because buildMenus() asks it for its move actions. It
    // sits on the personal data page and is placed again like any field there.
    dataControl_ = onPage(new app::DataControl(personalPage), QStringLiteral("Data1"), 3000, 5280, 3252, 276);

    // The pages sit below the tab strip; their controls are given relative to SSTab,
    // so they are placed again whenever the page control moves its pages.
    for (QWidget* page : {evolutionPage, clinicalPage, personalPage})
        page->installEventFilter(this);
    // Once added, a page is a child of the page control's inner stack. When the tab strip changes
    // height it is the stack that moves, while the page keeps its place inside it and gets no Move
    // event, so the stack has to be watched as well.
    if (QWidget* stack = evolutionPage->parentWidget())
        stack->installEventFilter(this);
    // After the three pages of the fields, so that their places and keys stay theirs.
    documentsPage_ = new DocumentsPage(*this);
    tabs_->addTab(documentsPage_, QStringLiteral("Documents"));
    // Personal data is the page in front when the window opens. It holds Edad, which the
    // constructor gives the focus.
    tabs_->setCurrentIndex(2);
}

void HistoryForm::buildFields(QWidget* const (&pages)[3])
{
    const QFont largeFont = app::uiFont(kSansSerif, 9.6);
    const QFont nameLabelFont = app::uiFont(kSansSerif, 12);
    for (const FieldPlace& place : kFieldPlaces) {
        const app::FieldView& view = app::fieldView(place.field);
        // The tab number is used unchecked: a field in the table must have 0, 1 or 2 here. The
        // Documents page has no place in this array.
        QWidget* page = pages[view.tab];
        // The personal data are labelled in larger type than the clinical notes.
        const QFont labelFont = view.tab != kPersonalDataTab ? formFont()
                                : place.look == Look::Name ? nameLabelFont
                                                           : largeFont;
        const QRect& l = place.labelTwips;
        QLabel* caption = nullptr;
        // Fecha is the one row with this look. Its label rectangle becomes the button, from 6720
        // to 6720 + 924 = 7644 twips, just short of the box at 7680. The caption stays null, which
        // is how the code below knows that there is no label to tie to the box.
        if (place.look == Look::AfterDateButton) {
            auto* button = onPage(new app::CommandButton(QStringLiteral("Date:"), page), place.label.toString(),
                                  l.x(), l.y(), l.width(), l.height());
            button->setFont(largeFont);
            dateButton_ = button;
        } else {
            caption = label(page, place.label.toString(), view.formLabel, l.x(), l.y(), l.width(), l.height(),
                            labelFont);
        }
        QWidget* box = fieldBox(page, view, place);
        if (caption)
            caption->setBuddy(box);
        else
            box->setAccessibleName(QStringLiteral("Date:"));
        if (place.look == Look::Name)
            box->setFont(largeFont);
        // Filed by the field's position and not by its row, as the place table is ordered by page
        // and Tab order.
        fields_[std::size_t(view.pos)] = box;
    }
}

void HistoryForm::buildMenus()
{
    auto* bar = named(new QMenuBar(this), QStringLiteral("MenuBar"));
    setMenuBar(bar);
    // Every item goes into menuItems_ as it is made.
    const auto item = [this](QMenu* menu, const QString& name, const QString& caption,
                             const QKeySequence& shortcut = {}) {
        // menuItems_ is what FieldHandlers::shortcutOverride() searches when a key is pressed in a
        // field. An item missing from it would lose a key such as Ctrl+X to the text box, which
        // takes the editing keys for itself.
        QAction* action = menuItem(menu, name, caption, shortcut);
        menuItems_.push_back(action);
        return action;
    };
    // A command's menu item is stored beside its button, so both can be reached through one
    // ModeCommands entry. savePdf and changes have an item but get no button.
    ModeCommands& c = modeCommands_;

    QMenu* fileMenu = named(bar->addMenu(QStringLiteral("&File")), QStringLiteral("MenuArchivo"));
    c.print.item = item(fileMenu, QStringLiteral("ArchivoImprimir"), QStringLiteral("&Print"),
                        QKeySequence(QStringLiteral("Ctrl+P")));
    c.savePdf.item = item(fileMenu, QStringLiteral("ArchivoGuardarPDF"), QStringLiteral("Save &History as PDF..."));
    QAction* backupsItem = item(fileMenu, QStringLiteral("ArchivoCopias"), QStringLiteral("&Backups..."));
    fileMenu->addSeparator()->setObjectName(QStringLiteral("ArchivoSeparador"));
    QAction* exitItem =
        item(fileMenu, QStringLiteral("ArchivoSalir"), QStringLiteral("&Exit"), QKeySequence(QStringLiteral("Ctrl+E")));

    QMenu* editMenu = named(bar->addMenu(QStringLiteral("&Edit")), QStringLiteral("MenuEdición"));
    cutItem_ =
        item(editMenu, QStringLiteral("EdiciónCortar"), QStringLiteral("&Cut"), QKeySequence(QStringLiteral("Ctrl+X")));
    copyItem_ = item(editMenu, QStringLiteral("EdiciónCopiar"), QStringLiteral("C&opy"),
                     QKeySequence(QStringLiteral("Ctrl+C")));
    pasteItem_ = item(editMenu, QStringLiteral("EdiciónPegar"), QStringLiteral("&Paste"),
                      QKeySequence(QStringLiteral("Ctrl+V")));
    // Nothing is selected yet and no field has reported itself. The field handlers update Paste
    // when a field gains the focus, and Cut and Copy after a mouse release. While an item is
    // disabled, its key is left to the field.
    cutItem_->setEnabled(false);
    copyItem_->setEnabled(false);
    pasteItem_->setEnabled(false);

    QMenu* historiesMenu = named(bar->addMenu(QStringLiteral("H&istories")), QStringLiteral("MenuHistorias"));
    c.newHistory.item = item(historiesMenu, QStringLiteral("HistoriasNueva"), QStringLiteral("&New History"));
    c.addHistory.item = item(historiesMenu, QStringLiteral("HistoriasAñadir"), QStringLiteral("&Add History"));
    c.undo.item = item(historiesMenu, QStringLiteral("HistoriasDeshacer"), QStringLiteral("&Undo Changes"));
    c.editHistory.item = item(historiesMenu, QStringLiteral("HistoriasEditar"), QStringLiteral("&Edit History"));
    c.updateHistory.item =
        item(historiesMenu, QStringLiteral("HistoriasActualizar"), QStringLiteral("U&pdate History"));
    c.cancelEdit.item = item(historiesMenu, QStringLiteral("HistoriasCancelar"), QStringLiteral("&Cancel Edit"));
    c.deleteHistory.item = item(historiesMenu, QStringLiteral("HistoriasEliminar"), QStringLiteral("&Delete History"));
    // The record of changes: who changed the shown history, from what, and the way back.
    historiesMenu->addSeparator()->setObjectName(QStringLiteral("HistoriasSeparadorCambios"));
    c.changes.item = item(historiesMenu, QStringLiteral("HistoriasCambios"), QStringLiteral("C&hanges of this History..."));
    QAction* erasedItem =
        item(historiesMenu, QStringLiteral("HistoriasBorradas"), QStringLiteral("E&rased histories..."));
    // The move bar's moves, for a morning without the mouse. Ctrl+Home/End and
    // Ctrl+PgUp/PgDn belong to the text boxes and the tabs, Alt+Up/Down open the
    // status list: Alt with Home, PgUp, PgDn and End is taken by none of them.
    historiesMenu->addSeparator()->setObjectName(QStringLiteral("HistoriasSeparador"));
    using Move = app::DataControl::Move;
    struct MoveItem {
        Move move;
        const char* name;
        const char* caption;
        QKeyCombination key;
    };
    static const MoveItem kMoveItems[] = {
        {Move::First, "HistoriasPrimera", "&First History", Qt::ALT | Qt::Key_Home},
        {Move::Previous, "HistoriasAnterior", "Pre&vious History", Qt::ALT | Qt::Key_PageUp},
        {Move::Next, "HistoriasSiguiente", "Ne&xt History", Qt::ALT | Qt::Key_PageDown},
        {Move::Last, "HistoriasÚltima", "&Last History", Qt::ALT | Qt::Key_End},
    };
    for (const MoveItem& moveItem : kMoveItems) {
        // The action comes from the data control and not from the item() helper, so its name,
        // caption and key are set here and it has to be added to menuItems_ by hand.
        QAction* action = dataControl_->moveAction(moveItem.move);
        // Names and captions are plain char literals, and HistoriasÚltima holds a letter outside
        // ASCII, hence the conversion from UTF-8.
        action->setObjectName(QString::fromUtf8(moveItem.name));
        action->setText(QString::fromUtf8(moveItem.caption));
        action->setShortcut(QKeySequence(moveItem.key));
        historiesMenu->addAction(action);
        menuItems_.push_back(action);
        // A greyed item lets its key through to the field, where the status list would
        // take Alt+PgDown as a step down its list: while adding or editing the key
        // does nothing at all.
        auto* swallow = new QShortcut(QKeySequence(moveItem.key), this);
        swallow->setObjectName(QString::fromUtf8(moveItem.name) + QStringLiteral("Tecla"));
        // Action and shortcut share one key, so exactly one of them may be enabled: with both on,
        // Qt finds the key ambiguous and triggers neither. The state is set once here because the
        // signal below reports only later changes. For example, when Next is disabled, its
        // shortcut is enabled, Alt+PgDown ends there, and nothing is connected to it.
        swallow->setEnabled(!action->isEnabled());
        connect(action, &QAction::enabledChanged, swallow, [swallow](bool on) { swallow->setEnabled(!on); });
    }
    historiesMenu->addSeparator()->setObjectName(QStringLiteral("HistoriasSeparadorLista"));
    // Named after the button it stands for; the list goes back with Ctrl+H (History).
    QAction* listItem = item(historiesMenu, QStringLiteral("HistoriasLista"), QStringLiteral("&Go to List"),
                             QKeySequence(QStringLiteral("Ctrl+L")));

    QMenu* searchMenu = named(bar->addMenu(QStringLiteral("&Search Histories")), QStringLiteral("MenuBuscar"));
    c.searchNext.item = item(searchMenu, QStringLiteral("BuscarBuscarSiguiente"), QStringLiteral("&Search next..."));
    c.searchAll.item = item(searchMenu, QStringLiteral("BuscarBuscarTodas"), QStringLiteral("Search &all..."));
    c.arrange.item = item(searchMenu, QStringLiteral("BuscarOrdenar"), QStringLiteral("&Order by..."));

    QMenu* helpMenu = named(bar->addMenu(QStringLiteral("&Help")), QStringLiteral("MenuAyuda"));
    QAction* helpItem =
        item(helpMenu, QStringLiteral("Ayuda"), QStringLiteral("&Tavolmera Help"), QKeySequence(Qt::Key_F1));
    helpMenu->addSeparator()->setObjectName(QStringLiteral("AyudaSeparador"));
    QAction* aboutItem = item(helpMenu, QStringLiteral("MenuAcercaDe"), QStringLiteral("&About Tavolmera..."));
    helpMenu->addSeparator()->setObjectName(QStringLiteral("AyudaSeparadorCambios"));
    QAction* checkItem =
        item(helpMenu, QStringLiteral("AyudaComprobarCambios"), QStringLiteral("&Check the change record"));

    using C = app::Commands;
    // Where a command also has a button, buildButtons() connects that button to the same function.
    // A command that is to do something else must be changed in both places.
    connect(c.print.item, &QAction::triggered, this, [] { app::runCommand(&C::printHistory); });
    connect(c.savePdf.item, &QAction::triggered, this, [] { app::runCommand(&C::saveHistoryAsPdf); });
    connect(backupsItem, &QAction::triggered, this, [] { app::runCommand(&C::backups); });
    connect(listItem, &QAction::triggered, this, [] { app::runCommand(&C::showList); });
    connect(c.searchNext.item, &QAction::triggered, this, [] { app::runCommand(&C::searchNext); });
    connect(c.searchAll.item, &QAction::triggered, this, [] { app::runCommand(&C::searchAllHistories); });
    connect(c.arrange.item, &QAction::triggered, this, [] { app::runCommand(&C::arrangeHistories); });
    connect(helpItem, &QAction::triggered, this, [] { app::runCommand(&C::help); });
    connect(aboutItem, &QAction::triggered, this, [] { app::runCommand(&C::about); });

    connect(exitItem, &QAction::triggered, this, [] { app::guarded(app::exitProgram); });
    connect(cutItem_, &QAction::triggered, this, [] { app::guarded(cutText); });
    connect(copyItem_, &QAction::triggered, this, [] { app::guarded(copyText); });
    connect(pasteItem_, &QAction::triggered, this, [] { app::guarded(pasteText); });
    connect(c.newHistory.item, &QAction::triggered, this, [] { app::guarded(startNewHistory); });
    connect(c.addHistory.item, &QAction::triggered, this, [] { app::guarded(addNewHistory); });
    connect(c.undo.item, &QAction::triggered, this, [] { app::guarded(undoNewHistory); });
    connect(c.editHistory.item, &QAction::triggered, this, [] { app::guarded(startEditing); });
    connect(c.updateHistory.item, &QAction::triggered, this, [] { app::guarded(storeChanges); });
    connect(c.cancelEdit.item, &QAction::triggered, this, [] { app::guarded(cancelEditing); });
    connect(c.deleteHistory.item, &QAction::triggered, this, [] { app::guarded(deleteShownHistory); });
    connect(c.changes.item, &QAction::triggered, this, [] { app::guarded(showChangesOfShownHistory); });
    connect(erasedItem, &QAction::triggered, this, [] { app::guarded(showErasedHistories); });
    connect(checkItem, &QAction::triggered, this, [] { app::guarded(checkChangeRecord); });
}

// Runs over the field table, so Índice is bound as well although nobody types into it. The limit
// comes from the table too, which keeps it the same for every kind of control.
void HistoryForm::bindFields()
{
    for (const app::FieldView& field : app::fieldTable()) {
        QWidget* box = fields_[std::size_t(field.pos)];
        app::setTextLimit(box, field.limit);
        dataControl_->bind(box, field.name());
    }
}

void HistoryForm::buildTabOrder()
{
    // The typed fields, the personal data first, then the buttons.
    std::vector<QWidget*> order;
    // Walks the pages from last to first, going through all the rows each time and keeping those
    // of the current page. The result begins Edad, EC, Fecha, Apellido1 and ends with Evolución
    // and Observaciones.
    for (int tab : {kPersonalDataTab, 1, 0})
        for (const FieldPlace& place : kFieldPlaces)
            if (const app::FieldView& view = app::fieldView(place.field); view.tab == tab && view.typed)
                order.push_back(fields_[std::size_t(view.pos)]);
    const ModeCommands& c = modeCommands_;
    // Both buttons of a shared place are listed. Qt passes over hidden and disabled widgets on
    // Tab, so the chain does not have to be built again when the mode changes.
    order.insert(order.end(),
                 {c.print.button, c.arrange.button, c.searchAll.button, c.searchNext.button, c.updateHistory.button,
                  c.editHistory.button, c.cancelEdit.button, c.undo.button, listButton_, c.deleteHistory.button,
                  c.addHistory.button, c.newHistory.button, dateButton_, exitButton_});
    app::chainTabOrder(order);
}

// Turns places relative to SSTab into places relative to the page, which is what setGeometry()
// expects. If a page begins 20 pixels below SSTab's top, a control meant to stand 24 pixels down
// gets y = 4 on its page.
void HistoryForm::placeOnPages()
{
    for (int i = 0; i < tabs_->count(); ++i) {
        QWidget* page = tabs_->widget(i);
        // Asked anew for each page and each call, since the height of the tab strip and the frame
        // decide it.
        const QPoint offset = page->mapTo(tabs_, QPoint(0, 0));
        for (QObject* child : page->children()) {
            // A page's children may include objects that are not widgets, and these have no place
            // to set.
            auto* widget = qobject_cast<QWidget*>(child);
            if (!widget)
                continue;
            const QVariant twips = widget->property(kTwipsRect);
            if (!twips.isValid())
                continue;
            const QRect r = twips.toRect();
            // Worked out from the stored twips and never from the present geometry, so repeated
            // calls give the same place instead of shifting the control further each time. Moving
            // a child sends no Move or Resize to its page, so this does not set off the event
            // filter again.
            widget->setGeometry(app::rectTwips(r.x(), r.y(), r.width(), r.height()).translated(-offset));
        }
    }
}

// Whichever watched object changed, all pages are placed again. Show is included because a page
// that was hidden may get its final layout only when it comes to the front. The event is never
// swallowed; it goes on to the base class.
bool HistoryForm::eventFilter(QObject* watched, QEvent* event)
{
    switch (event->type()) {
    case QEvent::Move:
    case QEvent::Resize:
    case QEvent::Show:
        if (tabs_)
            placeOnPages();
        break;
    default:
        break;
    }
    return QMainWindow::eventFilter(watched, event);
}

// Gives nullptr when the registry holds no history form, as qobject_cast passes a null pointer
// through. Callers must test the result before using it.
HistoryForm* historyForm()
{
    return qobject_cast<HistoryForm*>(app::Forms::loaded(app::FormId::History));
}

void registerForms()
{
    // The form is created and loaded only when app::Forms runs this function, and it is returned
    // after openDatabase() has come back.
    app::Forms::registerForm(app::FormId::History, [] {
        auto* form = new HistoryForm;
        form->load();
        return form;
    });
    // The form is looked up at each question instead of being captured, so the answer stays valid
    // after the form is closed or replaced. With no form loaded there is no pending change, and
    // the answer is false.
    app::commands().changePending = [] {
        HistoryForm* form = historyForm();
        return form && form->changePending();
    };
}

} // namespace history
