// The history form as built: every control with its name, kind, caption, place,
// font and visibility; the tab order; the menus; the window itself.

#include "app/CommandButton.h"
#include "app/DataControl.h"
#include "app/FieldText.h"
#include "app/Forms.h"
#include "app/Twips.h"
#include "history/HistoryForm.h"
#include "list/PatientListWindow.h"
#include "tests/support/TestServices.h"

#include <QAction>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QSet>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>

namespace {

// A run of 57 blanks that stands between the two halves of the window title. window() checks the
// whole title and also its length, 9 + 57 + 18 = 84 characters, so a blank lost or added here or
// in the form fails the test.
const QString kSpaces57 = QString(57, QLatin1Char(' '));

// Where a control stands: on the client area below the menu bar, or inside SSTab
// (then measured from SSTab's top left corner, tab strip included) on a tab.
constexpr int kClient = -1;

// Gives the widget's place and size in pixels, with its top left corner taken relative to the
// frame that the table row uses. The tab number only selects between the two frames. mapTo() needs
// a real ancestor, so a control on a tab page must not be passed as kClient if it is to be
// measured from SSTab.
QRect placeOf(QWidget* widget, QWidget* form, int tab)
{
    if (tab == kClient)
        return QRect(widget->mapTo(form->findChild<QWidget*>(QStringLiteral("Client")), QPoint(0, 0)), widget->size());
    // Measuring from SSTab and not from the page keeps the figures independent of how high the tab
    // strip turns out in the current style.
    auto* sstab = form->findChild<QTabWidget*>(QStringLiteral("SSTab"));
    return QRect(widget->mapTo(sstab, QPoint(0, 0)), widget->size());
}

} // namespace

// Checks the built form through object names: each test finds its widgets, actions and menus with
// findChild and compares them with a table. Qt Test runs the slots in the order declared and feeds
// controls, colours, entryFields and menus from the slot of the same name ending in _data. init()
// and cleanup() run around every single row, not just around every function, so a tab brought to
// the front by one row is not relied on by the next.
class TestHistoryForm : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void window();
    void controls_data();
    void controls();
    void tabs();
    void colours_data();
    void colours();
    void entryFields_data();
    void entryFields();
    void labelsNameTheirFields();
    void captionsFit();
    void tabOrder();
    void tabKeyWalksTheVisibleFields();
    void menus_data();
    void menus();
    void menuBarOrder();
    void accessKeysAndShortcutsClashNowhere();

private:
    // Owned here and made anew for each row; it has to outlive every use of the form in that row.
    std::unique_ptr<testsupport::TestEnvironment> env;
    // Borrowed from app::Forms and never deleted here. It is valid from init() to cleanup() only.
    QMainWindow* form = nullptr;
};

// Runs once before everything else. The font substitutes go in before any form is built, since
// sizes and captions are measured with the resulting fonts. The list's forms are registered too
// because the access key test opens the patient list window as well as this one.
void TestHistoryForm::initTestCase()
{
    app::installFontSubstitutes();
    history::registerForms();
    list::registerForms();
}

// The environment has to exist before the form is asked for, and the form has to be on screen
// before a test measures, grabs or focuses anything in it. If a check fails here, Qt Test skips
// the test body for that row, so the tests can use the form without a null check.
void TestHistoryForm::init()
{
    env = std::make_unique<testsupport::TestEnvironment>(12);
    // The cast gives null when the registered form is not a QMainWindow, and the check after it
    // then stops the row.
    form = qobject_cast<QMainWindow*>(app::Forms::form(app::FormId::History));
    QVERIFY(form);
    form->show();
    QVERIFY(QTest::qWaitForWindowExposed(form));
}

// Also runs after a row that failed. The borrowed pointer is cleared before the environment goes,
// so it can't be left pointing at something the environment took down.
void TestHistoryForm::cleanup()
{
    form = nullptr;
    env.reset();
}

void TestHistoryForm::window()
{
    QCOMPARE(form->objectName(), QStringLiteral("Form2"));
    QCOMPARE(form->windowTitle(), QStringLiteral("Tavolmera") + kSpaces57 + QStringLiteral("Clinical Histories"));
    // Counts the title apart from comparing it: 9 letters of the first word, 57 blanks and 18
    // characters of the second part. It guards the constant itself, which the comparison above
    // uses on its own expected side.
    QCOMPARE(form->windowTitle().size(), 9 + 57 + 18);
    // init() calls plain show(), so the maximised state has to come from the form and not from the
    // test.
    QVERIFY(form->windowState() & Qt::WindowMaximized);
    const Qt::WindowFlags flags = form->windowFlags();
    // With this hint Qt stops adding its default title bar buttons, so only the hints named
    // explicitly count. That is what makes the absent flags checked below meaningful.
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(flags & Qt::WindowTitleHint);
    // No control box: no close button, no window menu, no minimise or maximise button.
    QVERIFY(!(flags & Qt::WindowCloseButtonHint));
    QVERIFY(!(flags & Qt::WindowSystemMenuHint));
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QVERIFY(form->menuBar());
}

// One row for each control, with the row tagged by the control's name. The coordinates are left,
// top, width and height in twips; controls() turns them into pixels before comparing. A control
// that is added to the form and should be guarded needs its own row, as nothing here notices extra
// controls.
void TestHistoryForm::controls_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("className");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<int>("tab");
    // A QRect is used only to carry four twip values through the table; it is not a pixel
    // rectangle.
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<double>("points"); // 0: no text of its own to size
    QTest::addColumn<bool>("bold");
    QTest::addColumn<bool>("visible");

    // Plain C strings and numbers keep the table below a simple aggregate. They become Qt types
    // only when the rows are added.
    struct Row {
        const char* name;
        const char* className;
        const char* caption;
        int tab;
        int left, top, width, height;
        double points;
        bool bold;
        bool visible;
    };
    // Some buttons share a place on purpose: NuevaHistoria and AñadirHistoria both stand at 720,
    // and EditarHistoria and Actualizar at 2520, with only the first of each pair visible at the
    // start. Neighbours on the left part of the bar also overlap by 12 twips: Lista ends at 732
    // while the next button begins at 720. Rounding these figures apart would break the comparison
    // in controls().
    static const Row rows[] = {
        // Command buttons along the top edge.
        {"Lista", "QPushButton", "List", kClient, 0, 0, 732, 492, 7.8, true, true},
        {"NuevaHistoria", "QPushButton", "New History", kClient, 720, 0, 852, 492, 7.8, true, true},
        {"AñadirHistoria", "QPushButton", "Add History", kClient, 720, 0, 852, 492, 7.8, true, false},
        {"BotónDeshacer", "QPushButton", "Undo", kClient, 1560, 0, 972, 492, 7.8, true, false},
        {"BotónCancelar", "QPushButton", "Cancel", kClient, 1560, 0, 972, 492, 7.8, true, false},
        {"EditarHistoria", "QPushButton", "Edit History", kClient, 2520, 0, 972, 492, 7.8, true, true},
        {"Actualizar", "QPushButton", "Update History", kClient, 2520, 0, 972, 492, 7.8, true, false},
        {"BotónEliminar", "QPushButton", "Delete History", kClient, 3480, 0, 852, 492, 7.8, true, true},
        {"BuscarSiguiente", "QPushButton", "Search Next...", kClient, 4320, 0, 972, 492, 7.8, true, true},
        {"BuscarTodas", "QPushButton", "Search All...", kClient, 5280, 0, 972, 492, 7.8, true, true},
        {"Ordenar", "QPushButton", "Order    by...", kClient, 6240, 0, 972, 492, 7.8, true, true},
        {"cmdImprimirHistoria", "QPushButton", "Print History", kClient, 7320, 0, 972, 492, 7.8, true, true},
        {"cmdSalir", "QPushButton", "Exit", kClient, 8640, 0, 732, 372, 9.6, true, true},
        {"SSTab", "QTabWidget", "", kClient, 120, 600, 9372, 6012, 0, false, true},
        // Tab 2, Personal data.
        {"Line1", "QFrame", "", 2, 360, 0, 15, 6120, 0, false, true},
        {"Label1", "QLabel", "Index:", 2, 600, 360, 732, 252, 9.6, false, true},
        {"Índice", "QLineEdit", "", 2, 1320, 360, 852, 288, 7.8, false, true},
        {"Label2", "QLabel", "Age:", 2, 2880, 360, 504, 252, 9.6, false, true},
        {"Edad", "QLineEdit", "", 2, 3480, 360, 732, 288, 7.8, false, true},
        {"Label3", "QLabel", "Status:", 2, 4680, 360, 732, 252, 9.6, false, true},
        {"EC", "QComboBox", "", 2, 5640, 360, 972, 288, 7.8, false, true},
        {"cmdFecha", "QPushButton", "Date:", 2, 6720, 312, 924, 372, 9.6, false, true},
        {"Fecha", "QLineEdit", "", 2, 7680, 360, 1092, 288, 7.8, false, true},
        {"Label5", "QLabel", "Last Name, 1st:", 2, 600, 1080, 1812, 372, 12, false, true},
        {"Apellido1", "QLineEdit", "", 2, 2400, 1080, 4332, 372, 9.6, false, true},
        {"Label6", "QLabel", "Last Name, 2nd:", 2, 600, 1800, 1812, 372, 12, false, true},
        {"Apellido2", "QLineEdit", "", 2, 2400, 1800, 4332, 372, 9.6, false, true},
        {"Label7", "QLabel", "Name:", 2, 600, 2520, 972, 372, 12, false, true},
        {"Nombre", "QLineEdit", "", 2, 1680, 2520, 3252, 372, 9.6, false, true},
        {"Label12", "QLabel", "Profession:", 2, 5160, 2640, 1092, 252, 9.6, false, true},
        {"Profesión", "QLineEdit", "", 2, 6360, 2640, 2412, 288, 7.8, false, true},
        {"Label8", "QLabel", "Address:", 2, 600, 3240, 972, 252, 9.6, false, true},
        {"Dirección", "QLineEdit", "", 2, 1680, 3240, 5052, 288, 7.8, false, true},
        {"Label9", "QLabel", "ZIP:", 2, 7080, 3240, 492, 252, 9.6, false, true},
        {"CP", "QLineEdit", "", 2, 7680, 3240, 1092, 288, 7.8, false, true},
        {"Label13", "QLabel", "Insurance Company:", 2, 6240, 3720, 972, 492, 9.6, false, true},
        {"Compañía", "QLineEdit", "", 2, 7320, 3960, 1452, 288, 7.8, false, true},
        {"Label10", "QLabel", "City:", 2, 600, 3960, 972, 252, 9.6, false, true},
        {"Población", "QLineEdit", "", 2, 1680, 3960, 4212, 288, 7.8, false, true},
        {"Label11", "QLabel", "Telephone number:", 2, 600, 4440, 1092, 492, 9.6, false, true},
        {"Teléfono", "QLineEdit", "", 2, 1920, 4680, 3732, 288, 7.8, false, true},
        {"Label22", "QLabel", "Fee:", 2, 6240, 4680, 492, 252, 9.6, false, true},
        {"Honorarios", "QLineEdit", "", 2, 6840, 4680, 1932, 288, 7.8, false, true},
        {"Data1", "app::DataControl", "", 2, 3000, 5280, 3252, 276, 0, false, true},
        // Tab 1, Clínical data.
        {"Line2", "QFrame", "", 1, 360, 0, 15, 6120, 0, false, true},
        {"Label14", "QLabel", "Past history:", 1, 600, 360, 1332, 252, 7.8, false, true},
        {"Antecedentes", "QPlainTextEdit", "", 1, 2040, 360, 6972, 612, 7.8, false, true},
        {"Label15", "QLabel", "Habits:", 1, 600, 1080, 732, 252, 7.8, false, true},
        {"Tóxicos", "QPlainTextEdit", "", 1, 2040, 1080, 6972, 612, 7.8, false, true},
        {"Label16", "QLabel", "Present history:", 1, 600, 1800, 1092, 492, 7.8, false, true},
        {"Anamnesis", "QPlainTextEdit", "", 1, 2040, 1800, 6972, 732, 7.8, false, true},
        {"Label17", "QLabel", "Examination:", 1, 600, 2640, 1212, 252, 7.8, false, true},
        {"Exploración", "QPlainTextEdit", "", 1, 2040, 2640, 6972, 732, 7.8, false, true},
        {"Label18", "QLabel", "Other Studies:", 1, 600, 3480, 1332, 252, 7.8, false, true},
        {"ExpSolic", "QPlainTextEdit", "", 1, 2040, 3480, 6972, 612, 7.8, false, true},
        {"Label19", "QLabel", "Diagnostic:", 1, 600, 4200, 1212, 252, 7.8, false, true},
        {"Diagnóstico", "QPlainTextEdit", "", 1, 2040, 4200, 6972, 612, 7.8, false, true},
        {"Label20", "QLabel", "Treatment:", 1, 600, 4920, 1212, 252, 7.8, false, true},
        {"Tratamiento", "QPlainTextEdit", "", 1, 2040, 4920, 6972, 732, 7.8, false, true},
        // Tab 0, Evolution.
        {"Line3", "QFrame", "", 0, 360, 0, 15, 6120, 0, false, true},
        {"Label21", "QLabel", "Evolution:", 0, 600, 360, 972, 252, 7.8, false, true},
        {"Evolución", "QPlainTextEdit", "", 0, 1680, 360, 7332, 2652, 7.8, false, true},
        {"Label23", "QLabel", "Notes:", 0, 600, 3120, 1452, 252, 7.8, false, true},
        {"Observaciones", "QPlainTextEdit", "", 0, 1680, 3480, 7332, 2292, 7.8, false, true},
    };
    for (const Row& r : rows) {
        // The values must be streamed in the order and with the types of the addColumn calls
        // above, or Qt Test stops on the mismatch. Names and captions hold accented letters and so
        // are read as UTF-8; the class names are plain ASCII.
        QTest::newRow(r.name) << QString::fromUtf8(r.name) << QString::fromLatin1(r.className)
                              << QString::fromUtf8(r.caption) << r.tab
                              << QRect(r.left, r.top, r.width, r.height) << r.points << r.bold << r.visible;
    }
}

// Checks one table row from the outside in: the control exists once, is of the right kind, has its
// caption, stands in its place, has its font, and is shown or hidden as expected.
void TestHistoryForm::controls()
{
    QFETCH(QString, name);
    QFETCH(QString, className);
    QFETCH(QString, caption);
    QFETCH(int, tab);
    QFETCH(QRect, twips);
    QFETCH(double, points);
    QFETCH(bool, bold);
    QFETCH(bool, visible);

    // Collecting all matches, where findChild would return the first, makes a duplicated object
    // name fail as well as a missing one.
    const QList<QWidget*> found = form->findChildren<QWidget*>(name);
    QCOMPARE(found.size(), 1);
    QWidget* widget = found.first();
    // inherits() accepts subclasses, so a button class derived from QPushButton passes. A class in
    // a namespace has to be given with it, as in app::DataControl. The message shows the class
    // actually found.
    QVERIFY2(widget->inherits(className.toLatin1().constData()), widget->metaObject()->className());

    // Captions are compared for labels and push buttons only. The other kinds carry an empty
    // caption in the table, which is not checked.
    if (auto* label = qobject_cast<QLabel*>(widget))
        QCOMPARE(label->text(), caption);
    else if (auto* button = qobject_cast<QPushButton*>(widget))
        QCOMPARE(button->text(), caption);

    auto* sstab = form->findChild<QTabWidget*>(QStringLiteral("SSTab"));
    // indexOf() gives -1 for a widget that is not a page, so this also demands that the control is
    // a direct child of the page, not nested deeper.
    if (tab != kClient) {
        // On the tab's own page, placed once that page is in front.
        QCOMPARE(sstab->indexOf(widget->parentWidget()), tab);
        // A page behind the others may not have its final geometry yet. It is brought to the front
        // and pending events are run so that the layout is settled before the place is read.
        sstab->setCurrentIndex(tab);
        QCoreApplication::processEvents();
    }
    // Position and size must match to the pixel after conversion; there is no tolerance.
    QCOMPARE(placeOf(widget, form, tab), app::rectTwips(twips.x(), twips.y(), twips.width(), twips.height()));

    // Rows with 0 points, such as the lines, SSTab and Data1, skip the font. For the rest the font
    // must have been set in pixels: pixelSize() returns -1 for a font set in points.
    if (points > 0) {
        QCOMPARE(widget->font().pixelSize(), app::pointsToPixels(points));
        QCOMPARE(widget->font().bold(), bold);
    }
    // isHidden() reports the widget's own state, whereas isVisible() would also be false when some
    // ancestor is not shown.
    QCOMPARE(!widget->isHidden(), visible);
}

// The index of a page is the tab number that controls_data() uses, so moving or inserting a tab
// before the last one invalidates that table too.
void TestHistoryForm::tabs()
{
    auto* sstab = form->findChild<QTabWidget*>(QStringLiteral("SSTab"));
    QVERIFY(sstab);
    // The three tabs of the fields, and after them the documents'.
    QCOMPARE(sstab->count(), 4);
    const QStringList captions = {QStringLiteral("Evolution"), QStringLiteral("Clínical data"),
                                  QStringLiteral("Personal data"), QStringLiteral("Documents")};
    const QStringList pages = {QStringLiteral("Tab0"), QStringLiteral("Tab1"), QStringLiteral("Tab2"),
                               QStringLiteral("Documentos")};
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(sstab->tabText(i), captions[i]);
        QCOMPARE(sstab->widget(i)->objectName(), pages[i]);
    }
    // The form opens on Personal data, which is the last of the field tabs and not the first tab
    // of the strip.
    QCOMPARE(sstab->currentIndex(), 2);
    const QFont tabFont = sstab->tabBar()->font();
    // family() is the family asked for, not the one the system finally draws with, so this holds
    // even where Arial is replaced by a substitute.
    QCOMPARE(tabFont.family(), QStringLiteral("Arial"));
    QCOMPARE(tabFont.pixelSize(), app::pointsToPixels(7.8));
    QVERIFY(tabFont.bold());

    // The pages begin below the tab strip, so the highest control (the "Date:" button
    // at 312 twips) must not be cut by it.
    for (int i = 0; i < 3; ++i) {
        // Each page is brought forward and laid out before its top edge is read. The Documents
        // page is left out of the loop, as the table has no controls on it.
        sstab->setCurrentIndex(i);
        QCoreApplication::processEvents();
        QVERIFY2(sstab->widget(i)->mapTo(sstab, QPoint(0, 0)).y() <= app::px(312),
                 qPrintable(QStringLiteral("page %1 starts at %2").arg(i).arg(sstab->widget(i)->mapTo(sstab, QPoint(0, 0)).y())));
    }
}

// Lists the buttons that have a face colour of their own; all but Lista share the same cyan.
void TestHistoryForm::colours_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QColor>("colour");
    const QColor cyan(0, 255, 255);
    QTest::newRow("Lista") << QStringLiteral("Lista") << QColor(255, 128, 128);
    QTest::newRow("BuscarSiguiente") << QStringLiteral("BuscarSiguiente") << cyan;
    QTest::newRow("BuscarTodas") << QStringLiteral("BuscarTodas") << cyan;
    QTest::newRow("Ordenar") << QStringLiteral("Ordenar") << cyan;
    QTest::newRow("cmdSalir") << QStringLiteral("cmdSalir") << cyan;
}

void TestHistoryForm::colours()
{
    QFETCH(QString, name);
    QFETCH(QColor, colour);
    auto* button = form->findChild<QPushButton*>(name);
    QVERIFY(button);
    // The palette shows what was asked for. A style may ignore it when drawing, which is why the
    // painted pixel is compared as well.
    QCOMPARE(button->palette().color(QPalette::Button), colour);
    // The colour really reaches the screen: the face, away from the centred caption,
    // is painted in it.
    const QImage image = button->grab().toImage();
    // The sample lies 4 pixels in from the left and 5 up from the end of the image: in a grab 30
    // pixels high that is the point (4, 25). The match is exact, so a gradient, a wider frame or a
    // caption reaching that corner would fail here.
    QCOMPARE(image.pixelColor(4, image.height() - 5), colour);
}

// Gives the length limit and the scroll bar setting of each field in which text is shown or
// entered. The value -1 marks the line edits and the combo box, which have no scroll bar policy to
// check.
void TestHistoryForm::entryFields_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("limit"); // 0: none
    QTest::addColumn<int>("scrollBar"); // multi-line only: 1 vertical scroll bar, 0 none, -1 n/a

    QTest::newRow("Índice") << QStringLiteral("Índice") << 0 << -1;
    QTest::newRow("Edad") << QStringLiteral("Edad") << 3 << -1;
    QTest::newRow("EC") << QStringLiteral("EC") << 0 << -1;
    QTest::newRow("Fecha") << QStringLiteral("Fecha") << 0 << -1;
    QTest::newRow("Apellido1") << QStringLiteral("Apellido1") << 50 << -1;
    QTest::newRow("Apellido2") << QStringLiteral("Apellido2") << 50 << -1;
    QTest::newRow("Nombre") << QStringLiteral("Nombre") << 50 << -1;
    QTest::newRow("Profesión") << QStringLiteral("Profesión") << 50 << -1;
    QTest::newRow("Dirección") << QStringLiteral("Dirección") << 255 << -1;
    QTest::newRow("CP") << QStringLiteral("CP") << 0 << -1;
    QTest::newRow("Compañía") << QStringLiteral("Compañía") << 50 << -1;
    QTest::newRow("Población") << QStringLiteral("Población") << 255 << -1;
    QTest::newRow("Teléfono") << QStringLiteral("Teléfono") << 255 << -1;
    QTest::newRow("Honorarios") << QStringLiteral("Honorarios") << 50 << -1;
    QTest::newRow("Antecedentes") << QStringLiteral("Antecedentes") << 0 << 1;
    QTest::newRow("Tóxicos") << QStringLiteral("Tóxicos") << 0 << 1;
    QTest::newRow("Anamnesis") << QStringLiteral("Anamnesis") << 0 << 1;
    QTest::newRow("Exploración") << QStringLiteral("Exploración") << 0 << 1;
    // This box and Diagnóstico are the two multi-line fields with a limit, and the two without a
    // scroll bar. The other multi-line boxes have no limit and always show the bar.
    QTest::newRow("ExpSolic") << QStringLiteral("ExpSolic") << 255 << 0;
    QTest::newRow("Diagnóstico") << QStringLiteral("Diagnóstico") << 255 << 0;
    QTest::newRow("Tratamiento") << QStringLiteral("Tratamiento") << 0 << 1;
    QTest::newRow("Evolución") << QStringLiteral("Evolución") << 0 << 1;
    QTest::newRow("Observaciones") << QStringLiteral("Observaciones") << 0 << 1;
}

// The limit is asked of every field through app::textLimit(), whatever its class. Line edits and
// multi-line boxes then get checks of their own; the combo box EC matches neither cast, so only
// its limit is compared.
void TestHistoryForm::entryFields()
{
    QFETCH(QString, name);
    QFETCH(int, limit);
    QFETCH(int, scrollBar);
    auto* field = form->findChild<QWidget*>(name);
    QVERIFY(field);
    QCOMPARE(app::textLimit(field), limit);
    // QLineEdit has no notion of "no limit": its default maximum is 32767, so a 0 in the table is
    // compared with that. Edad, with 3, must report 3; Índice, with 0, must report 32767.
    if (auto* edit = qobject_cast<QLineEdit*>(field)) {
        // Demo rows never exceed a limit, so the box's limit is its own.
        QCOMPARE(edit->maxLength(), limit > 0 ? limit : 32767);
    }
    if (auto* box = qobject_cast<QPlainTextEdit*>(field)) {
        // The bar is fixed on or off, never shown as needed, so the width left for text doesn't
        // change while typing. The value -1 would count as on, but its rows never reach this
        // branch.
        QCOMPARE(box->verticalScrollBarPolicy(), scrollBar ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
        QCOMPARE(box->horizontalScrollBarPolicy(), Qt::ScrollBarAlwaysOff);
        // Without this, Tab would put a tab character into the text and the keyboard user could
        // not leave the box along the tab order.
        QVERIFY(box->tabChangesFocus());
        // Lines wrap at the box's width, so nothing runs out of sight to the right although the
        // horizontal bar is always off.
        QCOMPARE(box->lineWrapMode(), QPlainTextEdit::WidgetWidth);
    }
}

void TestHistoryForm::labelsNameTheirFields()
{
    // Each label is its field's buddy, so a screen reader names the field by it.
    const QList<QPair<QString, QString>> pairs = {
        {"Label1", "Índice"},        {"Label2", "Edad"},         {"Label3", "EC"},
        {"Label5", "Apellido1"},     {"Label6", "Apellido2"},    {"Label7", "Nombre"},
        {"Label12", "Profesión"},    {"Label8", "Dirección"},    {"Label9", "CP"},
        {"Label13", "Compañía"},     {"Label10", "Población"},   {"Label11", "Teléfono"},
        {"Label22", "Honorarios"},   {"Label14", "Antecedentes"}, {"Label15", "Tóxicos"},
        {"Label16", "Anamnesis"},    {"Label17", "Exploración"}, {"Label18", "ExpSolic"},
        {"Label19", "Diagnóstico"},  {"Label20", "Tratamiento"}, {"Label21", "Evolución"},
        {"Label23", "Observaciones"},
    };
    for (const auto& [labelName, fieldName] : pairs) {
        auto* label = form->findChild<QLabel*>(labelName);
        QVERIFY2(label, qPrintable(labelName));
        // The buddy is tested for null before its name is read, so a label without a field fails
        // with its name in the message and does not crash.
        QVERIFY2(label->buddy() && label->buddy()->objectName() == fieldName, qPrintable(labelName));
    }
    // Fecha has a button beside it in place of a label, and so no buddy. Its accessible name is
    // set directly and repeats the button's caption.
    QCOMPARE(form->findChild<QLineEdit*>(QStringLiteral("Fecha"))->accessibleName(), QStringLiteral("Date:"));
}

// Misfits are gathered first and reported together, so one run shows every caption that needs more
// room, with its size and that of its box.
void TestHistoryForm::captionsFit()
{
    // Every label and button caption fits its box in the fonts this system gives for
    // the forms' families: lines break only between words, and no line falls off.
    QStringList clipped;
    for (QLabel* label : form->findChildren<QLabel*>()) {
        // Labels named Caption and labels without text are not measured.
        if (label->objectName() == QLatin1String("Caption") || label->text().isEmpty())
            continue;
        const QRect box = label->contentsRect();
        // The text is wrapped to the box's width but given 10000 pixels of height, so the result
        // shows the height it really needs. A text that wraps to 30 pixels in a box 15 high fails
        // by height; a single word wider than the box can't be broken and fails by width.
        const QRect need = label->fontMetrics().boundingRect(QRect(0, 0, box.width(), 10000),
                                                             Qt::TextWordWrap, label->text());
        if (need.width() > box.width() || need.height() > box.height())
            clipped << QStringLiteral("%1 needs %2x%3 in %4x%5")
                           .arg(label->objectName()).arg(need.width()).arg(need.height())
                           .arg(box.width()).arg(box.height());
    }
    for (QPushButton* button : form->findChildren<QPushButton*>()) {
        // The caption may use the whole face inside the frame.
        const QRect box = button->rect().adjusted(3, 1, -3, -1);
        // A button of 60 by 30 pixels leaves 54 by 28 for its caption after the margins. Buttons
        // that are hidden at the start are measured as well, since findChildren() doesn't look at
        // visibility.
        const QRect need = button->fontMetrics().boundingRect(QRect(0, 0, box.width(), 10000),
                                                              Qt::TextWordWrap, button->text());
        if (need.width() > box.width() || need.height() > box.height())
            clipped << QStringLiteral("%1 needs %2x%3 in %4x%5")
                           .arg(button->objectName()).arg(need.width()).arg(need.height())
                           .arg(box.width()).arg(box.height());
    }
    QVERIFY2(clipped.isEmpty(), qPrintable(clipped.join(QStringLiteral("; "))));
}

// Checks the order in which the focus chain was built, whatever is visible or enabled at the
// moment. tabKeyWalksTheVisibleFields() checks what the Tab key really does with it.
void TestHistoryForm::tabOrder()
{
    // Hidden buttons such as Actualizar and BotónCancelar and the disabled EC belong in this list.
    // SSTab and Data1 don't, although they are direct children of the client area and of a page,
    // so they must not accept focus by Tab.
    const QStringList expected = {
        "Edad",          "EC",            "Fecha",           "Apellido1",     "Apellido2",
        "Nombre",        "Profesión",     "Dirección",       "CP",            "Población",
        "Compañía",      "Teléfono",      "Honorarios",      "Antecedentes",  "Tóxicos",
        "Anamnesis",     "Exploración",   "ExpSolic",        "Diagnóstico",   "Tratamiento",
        "Evolución",     "Observaciones", "cmdImprimirHistoria", "Ordenar",   "BuscarTodas",
        "BuscarSiguiente", "Actualizar",  "EditarHistoria",  "BotónCancelar", "BotónDeshacer",
        "Lista",         "BotónEliminar", "AñadirHistoria",  "NuevaHistoria", "cmdFecha",
        "cmdSalir",
    };
    // Walk the focus chain once round and keep every control of the form (not the
    // inner parts of Qt's widgets) that Tab can reach.
    QWidget* client = form->findChild<QWidget*>(QStringLiteral("Client"));
    QStringList chain;
    QWidget* start = form->findChild<QWidget*>(QStringLiteral("Edad"));
    QWidget* w = start;
    // The chain is a ring, so the body runs once before the end test; otherwise the walk would
    // stop at Edad before collecting anything.
    do {
        const QWidget* parent = w->parentWidget();
        // Only direct children of the client area or of the pages Tab0, Tab1 and Tab2 count. The
        // Documents page is named Documentos, so its controls are passed over, as are the inner
        // parts of compound widgets.
        const bool control = parent == client || (parent && parent->objectName().startsWith(QLatin1String("Tab")));
        if (control && (w->focusPolicy() & Qt::TabFocus))
            chain << w->objectName();
        w = w->nextInFocusChain();
    } while (w && w != start);
    QCOMPARE(chain, expected);

    auto* indice = form->findChild<QWidget*>(QStringLiteral("Índice"));
    // Índice can be focused with the mouse, for instance to select its text, but is no stop on the
    // way through the fields with Tab.
    QVERIFY(!(indice->focusPolicy() & Qt::TabFocus));
    QVERIFY(indice->focusPolicy() & Qt::ClickFocus);
    // With no focus policy, a click on a move button leaves the focus in the field where it was.
    for (const char* name : {"MoveFirst", "MovePrevious", "MoveNext", "MoveLast"})
        QCOMPARE(form->findChild<QWidget*>(QString::fromLatin1(name))->focusPolicy(), Qt::NoFocus);
}

void TestHistoryForm::tabKeyWalksTheVisibleFields()
{
    // In Browsing EC is disabled and the other tabs' boxes are out of sight, so Tab
    // goes through the personal data and on to the visible buttons. (The walk stays
    // off the fields whose key rules look at Tab as a typed character.)
    form->activateWindow();
    // Keyboard focus is given only within the active window, so the walk can't begin until the
    // window system has activated the form.
    QVERIFY(QTest::qWaitForWindowActive(form));
    // The check macros leave the function they stand in by a plain return, so the lambda has to
    // return nothing. A failure inside it ends that walk only; the other one still runs.
    auto walk = [](const QString& from, const QStringList& expected) {
        auto* start = QApplication::activeWindow()->findChild<QWidget*>(from);
        QVERIFY(start);
        start->setFocus();
        // Focus may arrive a little later than the request, so this keeps processing events until
        // it does or the time runs out.
        QTRY_VERIFY(start->hasFocus());
        for (const QString& name : expected) {
            // Each key goes to whichever widget holds the focus now, so every step continues from
            // the result of the one before.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QVERIFY(QApplication::focusWidget());
            QCOMPARE(QApplication::focusWidget()->objectName(), name);
        }
    };
    // This walk ends on reaching Dirección, and the next begins at Compañía, so Tab is never
    // pressed in CP or Población, which lie between them.
    walk(QStringLiteral("Apellido1"), {"Apellido2", "Nombre", "Profesión", "Dirección"});
    // After Honorarios the focus jumps over the boxes of the other tabs to the buttons, skips the
    // four hidden ones, and comes round from cmdSalir to Edad, which shows that the order closes
    // into a ring.
    walk(QStringLiteral("Compañía"), {"Teléfono", "Honorarios", "cmdImprimirHistoria", "Ordenar", "BuscarTodas",
                                     "BuscarSiguiente", "EditarHistoria", "Lista", "BotónEliminar",
                                     "NuevaHistoria", "cmdFecha", "cmdSalir", "Edad"});
}

// Describes the menu items as they are when the form has just opened. HistoriasCambios,
// HistoriasBorradas and AyudaComprobarCambios have no row here; menuBarOrder() covers only their
// presence and place.
void TestHistoryForm::menus_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QKeySequence>("shortcut");
    QTest::addColumn<bool>("enabled");

    struct Row {
        const char* menu;
        const char* name;
        const char* caption;
        const char* shortcut;
        bool enabled;
    };
    // The four disabled items in MenuHistorias match the four buttons that controls_data() expects
    // hidden: add, undo, update and cancel apply only while a history is being added or edited.
    static const Row rows[] = {
        {"MenuArchivo", "ArchivoImprimir", "&Print", "Ctrl+P", true},
        {"MenuArchivo", "ArchivoGuardarPDF", "Save &History as PDF...", "", true},
        {"MenuArchivo", "ArchivoCopias", "&Backups...", "", true},
        {"MenuArchivo", "ArchivoSalir", "&Exit", "Ctrl+E", true},
        {"MenuEdición", "EdiciónCortar", "&Cut", "Ctrl+X", false},
        {"MenuEdición", "EdiciónCopiar", "C&opy", "Ctrl+C", false},
        {"MenuEdición", "EdiciónPegar", "&Paste", "Ctrl+V", false},
        {"MenuHistorias", "HistoriasNueva", "&New History", "", true},
        {"MenuHistorias", "HistoriasAñadir", "&Add History", "", false},
        {"MenuHistorias", "HistoriasDeshacer", "&Undo Changes", "", false},
        {"MenuHistorias", "HistoriasEditar", "&Edit History", "", true},
        {"MenuHistorias", "HistoriasActualizar", "U&pdate History", "", false},
        {"MenuHistorias", "HistoriasCancelar", "&Cancel Edit", "", false},
        {"MenuHistorias", "HistoriasEliminar", "&Delete History", "", true},
        {"MenuHistorias", "HistoriasPrimera", "&First History", "Alt+Home", true},
        {"MenuHistorias", "HistoriasAnterior", "Pre&vious History", "Alt+PgUp", true},
        {"MenuHistorias", "HistoriasSiguiente", "Ne&xt History", "Alt+PgDown", true},
        {"MenuHistorias", "HistoriasÚltima", "&Last History", "Alt+End", true},
        {"MenuHistorias", "HistoriasLista", "&Go to List", "Ctrl+L", true},
        {"MenuBuscar", "BuscarBuscarSiguiente", "&Search next...", "", true},
        {"MenuBuscar", "BuscarBuscarTodas", "Search &all...", "", true},
        {"MenuBuscar", "BuscarOrdenar", "&Order by...", "", true},
        {"MenuAyuda", "Ayuda", "&Tavolmera Help", "F1", true},
        {"MenuAyuda", "MenuAcercaDe", "&About Tavolmera...", "", true},
    };
    // An empty shortcut text gives an empty key sequence, which equals that of an action with no
    // shortcut, so those rows also prove that none was set.
    for (const Row& r : rows)
        QTest::newRow(r.name) << QString::fromUtf8(r.menu) << QString::fromUtf8(r.name) << QString::fromUtf8(r.caption)
                              << QKeySequence(QString::fromLatin1(r.shortcut)) << r.enabled;
}

void TestHistoryForm::menus()
{
    QFETCH(QString, menu);
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QKeySequence, shortcut);
    QFETCH(bool, enabled);

    auto* action = form->findChild<QAction*>(name);
    QVERIFY(action);
    // The text is compared with its ampersand, so a moved access key fails here even if the words
    // stay the same.
    QCOMPARE(action->text(), caption);
    QCOMPARE(action->shortcut(), shortcut);
    QCOMPARE(action->isEnabled(), enabled);
    QVERIFY(!action->isCheckable());
    auto* owner = form->findChild<QMenu*>(menu);
    QVERIFY(owner);
    // Finding the action somewhere in the form is not enough: it must be an item of the menu
    // itself.
    QVERIFY(owner->actions().contains(action));
}

// Compares complete lists, so a missing, extra or moved menu, item or separator fails. A new item
// has to be entered here at its place.
void TestHistoryForm::menuBarOrder()
{
    QMenuBar* bar = form->menuBar();
    QStringList names;
    QStringList captions;
    for (QAction* a : bar->actions()) {
        // Every entry of the bar must open a menu, since its menu is used without a check.
        names << a->menu()->objectName();
        captions << a->text();
    }
    QCOMPARE(names, (QStringList{"MenuArchivo", "MenuEdición", "MenuHistorias", "MenuBuscar", "MenuAyuda"}));
    QCOMPARE(captions, (QStringList{"&File", "&Edit", "H&istories", "&Search Histories", "&Help"}));

    // Lists a menu's items by object name, with a leading hyphen for separators.
    // "-ArchivoSeparador" thus states both that the entry is there and that it is a separator,
    // which a bare name would not show.
    auto itemsOf = [this](const char* menu) {
        QStringList items;
        for (QAction* a : form->findChild<QMenu*>(QString::fromUtf8(menu))->actions())
            items << (a->isSeparator() ? QStringLiteral("-") + a->objectName() : a->objectName());
        return items;
    };
    QCOMPARE(itemsOf("MenuArchivo"), (QStringList{"ArchivoImprimir", "ArchivoGuardarPDF", "ArchivoCopias", "-ArchivoSeparador", "ArchivoSalir"}));
    QCOMPARE(itemsOf("MenuEdición"), (QStringList{"EdiciónCortar", "EdiciónCopiar", "EdiciónPegar"}));
    QCOMPARE(itemsOf("MenuHistorias"),
             (QStringList{"HistoriasNueva", "HistoriasAñadir", "HistoriasDeshacer", "HistoriasEditar",
                          "HistoriasActualizar", "HistoriasCancelar", "HistoriasEliminar",
                          "-HistoriasSeparadorCambios", "HistoriasCambios", "HistoriasBorradas", "-HistoriasSeparador",
                          "HistoriasPrimera", "HistoriasAnterior", "HistoriasSiguiente", "HistoriasÚltima",
                          "-HistoriasSeparadorLista", "HistoriasLista"}));
    QCOMPARE(itemsOf("MenuBuscar"), (QStringList{"BuscarBuscarSiguiente", "BuscarBuscarTodas", "BuscarOrdenar"}));
    QCOMPARE(itemsOf("MenuAyuda"), (QStringList{"Ayuda", "-AyudaSeparador", "MenuAcercaDe", "-AyudaSeparadorCambios",
                                                "AyudaComprobarCambios"}));
}

// Within each menu (and the bar) of both windows an access key opens one item
// only, and no shortcut is given twice in a window.
void TestHistoryForm::accessKeysAndShortcutsClashNowhere()
{
    // Opened only for this test; it is available because initTestCase() registered the list's
    // forms.
    QMainWindow* list = list::patientListWindow();
    QVERIFY(list);
    for (QMainWindow* window : {form, list}) {
        const QString where = window->objectName();
        QStringList barKeys;
        // Collected afresh for each window but across all its menus, as a shortcut works in the
        // whole window. The same one may serve in both windows.
        QList<QKeySequence> shortcuts;
        for (QAction* top : window->menuBar()->actions()) {
            barKeys << QKeySequence::mnemonic(top->text()).toString();
            // Started again for each menu, because access keys compete only within the menu that
            // is open: "&Print" under File and "&Paste" under Edit may both use P.
            QStringList keys;
            for (QAction* a : top->menu()->actions()) {
                if (a->isSeparator())
                    continue;
                // mnemonic() turns "&Print" into Alt+P and gives an empty sequence for a text
                // without an ampersand, so the next check demands an access key on every item.
                const QString key = QKeySequence::mnemonic(a->text()).toString();
                QVERIFY2(!key.isEmpty(), qPrintable(where + QLatin1Char(' ') + a->text()));
                QVERIFY2(!keys.contains(key), qPrintable(where + QLatin1Char(' ') + a->text()));
                keys << key;
                // Items without a shortcut are left out; otherwise the second of them would look
                // like a clash.
                if (!a->shortcut().isEmpty()) {
                    QVERIFY2(!shortcuts.contains(a->shortcut()), qPrintable(where + QLatin1Char(' ') + a->text()));
                    shortcuts << a->shortcut();
                }
            }
        }
        // A set drops repeats, so the sizes differ if two menus share a key. The form's bar gives
        // F, E, I, S and H, five of five; with H for both Histories and Help the set would hold
        // four.
        QCOMPARE(QSet<QString>(barKeys.begin(), barKeys.end()).size(), barKeys.size());
    }
}

// Supplies main() with the application object that widgets need. The .moc file is included below
// because the class with Q_OBJECT is declared in this source file and not in a header.
QTEST_MAIN(TestHistoryForm)
#include "tst_historyform.moc"
