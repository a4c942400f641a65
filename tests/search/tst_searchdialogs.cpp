// The five dialogs as the user sees them: windows, controls with their texts, twips
// places and fonts, the lists, the option buttons, the default and cancel buttons,
// and which of them has a close box.

#include "app/Forms.h"
#include "app/Twips.h"
#include "search/FixedDialog.h"
#include "search/Search.h"
#include "search/SearchDialog.h"
#include "tests/support/FormNames.h"
#include "tests/support/TestServices.h"

#include <QComboBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>

namespace {

// The field lists' entries, in list order.
const QStringList kEntries = {
    "Index",        "Age",    "Status",          "Date",        "Last Name 1",   "Last Name 2",
    "Name",         "Profession", "Address",     "ZIP",         "City",          "Company",
    "Telephone",    "Fee",    "Past history",    "Habits",      "Present history", "Examination",
    "Other Studies", "Diagnostic", "Treatment",  "Evolution",   "Notes",
};

// The digits are the point size times ten. controls() turns Plain96 into 9.6 points and the other
// two into 7.8, and expects bold for Bold78 alone.
enum class Look { Bold78, Plain78, Plain96 };

// One expected control, filled by position in the tables below, so a change in the order of the
// members must be carried into every row. controls_data() spreads each row over the test's
// columns.
struct Control {
    const char* name;
    // Checked with inherits(), so a class derived from the named one passes too.
    const char* kind; // class name
    const char* text;
    // In twips, counted from the parent's corner: the dialog's, or the frame's for an option
    // button.
    int left, top, width, height;
    Look look;
    bool centred; // labels only
    // Left out by rows that stand on the dialog. controls_data() turns the null into an empty
    // string, and controls() then expects the dialog itself as parent.
    const char* frame = nullptr; // for option buttons: the frame they are placed in
};

// "Index" is the text expected of Campo because a combo box is read by its selected entry, and the
// first one is selected on loading.
const Control kSearchNext[] = {
    {"Label2", "QLabel", "Select the field where you want to search:", 1200, 240, 3732, 372, Look::Bold78, true},
    {"Campo", "QComboBox", "Index", 1680, 840, 2772, 288, Look::Plain78, false},
    {"Label1", "QLabel", "Type the search criteria:", 1680, 1560, 2772, 372, Look::Bold78, true},
    {"Entrada", "QLineEdit", "", 1680, 2160, 2772, 372, Look::Plain78, false},
    {"Aceptar", "QPushButton", "OK", 1680, 2760, 972, 372, Look::Bold78, false},
    {"Cancelar", "QPushButton", "Cancel", 3600, 2760, 972, 372, Look::Bold78, false},
};

// Serves both Form6H and Form6L. Label1 is higher up and lower in height than in kSearchNext to
// make room for Label3: it ends at 1440 + 252 = 1692, Label3 runs from 1800 to 2052, and Entrada
// begins at 2160 as before.
const Control kSearchAll[] = {
    {"Label2", "QLabel", "Select the field where you want to search:", 1200, 240, 3732, 372, Look::Bold78, true},
    {"Campo", "QComboBox", "Index", 1680, 840, 2772, 288, Look::Plain78, false},
    {"Label1", "QLabel", "Type the search criteria:", 1680, 1440, 2772, 252, Look::Bold78, true},
    {"Label3", "QLabel", "To get all the Histories back, type an asterisc (*).", 360, 1800, 5292, 252, Look::Plain78,
     true},
    {"Entrada", "QLineEdit", "", 1680, 2160, 2772, 372, Look::Plain78, false},
    {"Aceptar", "QPushButton", "OK", 1680, 2760, 972, 372, Look::Bold78, false},
    {"Cancelar", "QPushButton", "Cancel", 3600, 2760, 972, 372, Look::Bold78, false},
};

// Three pattern rows, 840 twips apart: the lists at 1320, 2160 and 3000, each frame 120 higher.
// The option buttons count from their frame, so Asc1 at 120, 120 in Frame1 (4080, 1200) lies at
// 4200, 1320 on the dialog, level with Lista1. The lists have empty texts because nothing is
// selected in them at first.
const Control kArrange[] = {
    {"Label1", "QLabel", "Please choose the histories arrangement patterns:", 1320, 120, 4572, 372, Look::Plain96,
     true},
    {"Label2", "QLabel",
     "They will be arranged according to the first one; those which would be the same in that one will be arranged "
     "according to the second, and the same with the third one.",
     120, 600, 6972, 492, Look::Plain78, true},
    {"Label3", "QLabel", "First pattern:", 120, 1320, 1332, 372, Look::Bold78, false},
    {"Lista1", "QComboBox", "", 1680, 1320, 2172, 288, Look::Plain78, false},
    {"Frame1", "QGroupBox", "", 4080, 1200, 2892, 492, Look::Plain78, false},
    {"Asc1", "QRadioButton", "Ascending:", 120, 120, 1212, 252, Look::Plain78, false, "Frame1"},
    {"Desc1", "QRadioButton", "Descending:", 1440, 120, 1332, 252, Look::Plain78, false, "Frame1"},
    {"Label4", "QLabel", "Second pattern:", 120, 2160, 1452, 372, Look::Bold78, false},
    {"Lista2", "QComboBox", "", 1680, 2160, 2172, 288, Look::Plain78, false},
    {"Frame2", "QGroupBox", "", 4080, 2040, 2892, 492, Look::Plain78, false},
    {"Asc2", "QRadioButton", "Ascending:", 120, 120, 1212, 252, Look::Plain78, false, "Frame2"},
    {"Desc2", "QRadioButton", "Descending:", 1440, 120, 1332, 312, Look::Plain78, false, "Frame2"},
    {"Label5", "QLabel", "Third pattern:", 120, 3000, 1452, 372, Look::Bold78, false},
    {"Lista3", "QComboBox", "", 1680, 3000, 2172, 288, Look::Plain78, false},
    {"Frame3", "QGroupBox", "", 4080, 2880, 2892, 492, Look::Plain78, false},
    {"Asc3", "QRadioButton", "Ascending:", 120, 120, 1212, 252, Look::Plain78, false, "Frame3"},
    {"Desc3", "QRadioButton", "Descending:", 1440, 120, 1332, 252, Look::Plain78, false, "Frame3"},
    {"Aceptar", "QPushButton", "OK", 2160, 3720, 972, 372, Look::Bold78, false},
    {"Cancelar", "QPushButton", "Cancel", 3960, 3720, 972, 372, Look::Bold78, false},
};

// Each widget class keeps its visible text under a different property, so the casts are tried in
// turn until one fits.
QString textOf(QWidget* w)
{
    if (auto* l = qobject_cast<QLabel*>(w))
        return l->text();
    // The selected entry, or an empty string when the index is -1, as in the pattern lists.
    if (auto* c = qobject_cast<QComboBox*>(w))
        return c->currentText();
    if (auto* e = qobject_cast<QLineEdit*>(w))
        return e->text();
    // The common base class covers push buttons and option buttons alike.
    if (auto* b = qobject_cast<QAbstractButton*>(w))
        return b->text();
    if (auto* g = qobject_cast<QGroupBox*>(w))
        return g->title();
    // No table row expects this text, so a widget of an unforeseen class fails the comparison
    // instead of passing as empty.
    return QStringLiteral("?");
}

} // namespace

// Makes Look known to Qt's meta-type system, through which the values of the "look" column pass.
// The macro has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(Look)

class TestSearchDialogs : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls initTestCase() once, and init() and cleanup() around each test, for a
    // data-driven one around each row. Every row therefore starts with a new environment.
    void initTestCase();
    void init();
    void cleanup();

    // QtTest finds a test's rows by name: the slot called like the test plus "_data" runs first
    // and fills the table. Renaming one of a pair without the other cuts the link.
    void window_data();
    void window();
    void controls_data();
    void controls();
    void fieldLists_data();
    void fieldLists();
    void patternLists_data();
    void patternLists();
    void optionButtons_data();
    void optionButtons();
    void entradaHasNoLimit();
    void enterPressesOk();
    void escapePressesCancel_data();
    void escapePressesCancel();
    void closeBox_data();
    void closeBox();

private:
    // Lives for one test or row only. enterPressesOk() reads from it the messages that were told.
    std::unique_ptr<testsupport::TestEnvironment> env;
    // Gives null when the form is not a FixedDialog. In tests that fetch a column called "dialog"
    // the local variable hides this function, hence the calls through this->.
    static search::FixedDialog* dialog(const QString& name)
    {
        return qobject_cast<search::FixedDialog*>(app::Forms::form(testsupport::formNamed(name)));
    }
};

void TestSearchDialogs::initTestCase()
{
    // Done before any test builds a dialog, as is the registration that lets dialog() get the
    // forms by name.
    app::installFontSubstitutes();
    search::registerForms();
}

void TestSearchDialogs::init()
{
    // No database: these dialogs are looked at without the main windows.
    env = std::make_unique<testsupport::TestEnvironment>(testsupport::TestEnvironment::kNoDatabase);
}

void TestSearchDialogs::cleanup()
{
    // Destroys the old environment before the next init() builds another. Left to the assignment
    // there, the new one would be constructed while the old one still existed.
    env.reset();
}

void TestSearchDialogs::window_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("caption");
    // The rectangle only carries four numbers, left, top, width and height in twips; window()
    // converts them before comparing with pixels.
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<bool>("closeBox");

    QTest::newRow("Form5") << "Form5" << "Search Next" << QRect(1392, 1788, 6120, 3468) << true;
    QTest::newRow("Form6H") << "Form6H" << "Search All" << QRect(1392, 1788, 6120, 3468) << true;
    QTest::newRow("Form6L") << "Form6L" << "Search All" << QRect(1392, 1788, 6120, 3468) << true;
    QTest::newRow("Form4H") << "Form4H" << "Arrange Histories" << QRect(1236, 1332, 7272, 4404) << false;
    // The same size as Form4H but another place, so the two need their own rows.
    QTest::newRow("Form4L") << "Form4L" << "Arrange Histories" << QRect(588, 1200, 7272, 4404) << false;
}

void TestSearchDialogs::window()
{
    QFETCH(QString, name);
    QFETCH(QString, caption);
    QFETCH(QRect, twips);
    QFETCH(bool, closeBox);

    search::FixedDialog* d = dialog(name);
    QVERIFY(d);
    QCOMPARE(d->objectName(), name);
    QCOMPARE(d->windowTitle(), caption);
    QVERIFY(d->isHidden()); // loaded, not shown
    QVERIFY(d->isModal());
    // geometry() leaves out the window frame, so place and size are those of the client area.
    QCOMPARE(d->geometry(), app::rectTwips(twips.x(), twips.y(), twips.width(), twips.height()));
    // A fixed frame: neither the user nor a layout resizes it.
    QCOMPARE(d->minimumSize(), d->geometry().size());
    QCOMPARE(d->maximumSize(), d->geometry().size());

    const Qt::WindowFlags flags = d->windowFlags();
    // Qt::Dialog shares a bit with Qt::Window, so testing it with a plain "and" would also accept
    // an ordinary window. The type bits are masked out and compared as a whole.
    QCOMPARE(flags & Qt::WindowType_Mask, Qt::Dialog);
    // Without this hint Qt adds its default title bar buttons, and leaving out the close button's
    // flag would not take the button away.
    QVERIFY(flags & Qt::CustomizeWindowHint);
    QVERIFY(flags & Qt::WindowTitleHint);
    QVERIFY(!(flags & Qt::WindowMinimizeButtonHint));
    QVERIFY(!(flags & Qt::WindowMaximizeButtonHint));
    QCOMPARE(bool(flags & Qt::WindowCloseButtonHint), closeBox);
    // The window menu comes only with the close box (it holds Close).
    QCOMPARE(bool(flags & Qt::WindowSystemMenuHint), closeBox);

    QVERIFY(d->okButton()->isDefault());
    QVERIFY(!d->cancelButton()->isDefault());
}

void TestSearchDialogs::controls_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QRect>("twips");
    QTest::addColumn<Look>("look");
    QTest::addColumn<bool>("centred");
    QTest::addColumn<QString>("frame");

    // The count is passed along because the array decays to a pointer here. The dialog's name goes
    // into the row's name, since names such as "Aceptar" occur in all five dialogs.
    auto add = [](const char* dialog, const Control* controls, std::size_t count) {
        for (std::size_t i = 0; i < count; ++i) {
            const Control& c = controls[i];
            QTest::addRow("%s %s", dialog, c.name)
                << QString::fromLatin1(dialog) << QString::fromLatin1(c.name) << QString::fromLatin1(c.kind)
                << QString::fromUtf8(c.text) << QRect(c.left, c.top, c.width, c.height) << c.look << c.centred
                << QString::fromLatin1(c.frame ? c.frame : "");
        }
    };
    // The five calls give 6 + 7 + 7 + 19 + 19 = 58 rows.
    add("Form5", kSearchNext, std::size(kSearchNext));
    add("Form6H", kSearchAll, std::size(kSearchAll));
    add("Form6L", kSearchAll, std::size(kSearchAll));
    add("Form4H", kArrange, std::size(kArrange));
    add("Form4L", kArrange, std::size(kArrange));
}

void TestSearchDialogs::controls()
{
    QFETCH(QString, dialog);
    QFETCH(QString, name);
    QFETCH(QString, kind);
    QFETCH(QString, text);
    QFETCH(QRect, twips);
    QFETCH(Look, look);
    QFETCH(bool, centred);
    QFETCH(QString, frame);

    search::FixedDialog* d = this->dialog(dialog);
    QVERIFY(d);
    // findChild() searches all levels, so it also finds the option buttons inside their frames.
    // That is why the parent is checked separately below.
    auto* w = d->findChild<QWidget*>(name);
    QVERIFY2(w, qPrintable(name));
    // On failure the message shows the class the widget really has.
    QVERIFY2(w->inherits(kind.toLatin1().constData()), w->metaObject()->className());
    QCOMPARE(textOf(w), text);
    QCOMPARE(w->geometry(), app::rectTwips(twips.x(), twips.y(), twips.width(), twips.height()));
    // Controls stand straight on the dialog, option buttons in their frame.
    QCOMPARE(w->parentWidget()->objectName(), frame.isEmpty() ? dialog : frame);

    const QFont font = w->font();
    // QFont gives back the family asked for, not the one drawn, so this holds where a substitute
    // font is used.
    QCOMPARE(font.family(), QStringLiteral("MS Sans Serif"));
    QCOMPARE(font.pixelSize(), app::pointsToPixels(look == Look::Plain96 ? 9.6 : 7.8));
    QCOMPARE(font.bold(), look == Look::Bold78);

    // Only the horizontal bits are compared; the vertical alignment is left open.
    if (auto* l = qobject_cast<QLabel*>(w))
        QCOMPARE(l->alignment() & Qt::AlignHorizontal_Mask, centred ? Qt::AlignHCenter : Qt::AlignLeft);
    if (auto* c = qobject_cast<QComboBox*>(w))
        QVERIFY(!c->isEditable()); // nothing can be typed into the lists
}

void TestSearchDialogs::fieldLists_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::newRow("Form5") << "Form5";
    QTest::newRow("Form6H") << "Form6H";
    QTest::newRow("Form6L") << "Form6L";
}

void TestSearchDialogs::fieldLists()
{
    QFETCH(QString, dialog);
    auto* d = qobject_cast<search::SearchDialog*>(this->dialog(dialog));
    QVERIFY(d);
    QComboBox* campo = d->fieldList();
    QCOMPARE(campo->objectName(), QStringLiteral("Campo"));
    QStringList items;
    for (int i = 0; i < campo->count(); ++i)
        items << campo->itemText(i);
    // Compares number and order as well as the texts: 23 entries, from "Index" at 0 to "Notes" at
    // 22.
    QCOMPARE(items, kEntries); // no "(None)"
    // The Load handler chose the first entry.
    QCOMPARE(campo->currentIndex(), 0);
    QCOMPARE(campo->currentText(), QStringLiteral("Index"));
}

void TestSearchDialogs::patternLists_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("list");
    for (const char* dialog : {"Form4H", "Form4L"})
        for (const char* list : {"Lista1", "Lista2", "Lista3"})
            QTest::addRow("%s %s", dialog, list) << QString::fromLatin1(dialog) << QString::fromLatin1(list);
}

// These lists hold "(None)" before the field entries, so each field stands one place later than in
// the search dialogs: "Index" at 1, "Notes" at 23.
void TestSearchDialogs::patternLists()
{
    QFETCH(QString, dialog);
    QFETCH(QString, list);
    auto* combo = this->dialog(dialog)->findChild<QComboBox*>(list);
    QVERIFY(combo);
    QStringList items;
    for (int i = 0; i < combo->count(); ++i) {
        items << combo->itemText(i);
        QCOMPARE(combo->itemData(i).toInt(), i); // each entry's item data is its position
    }
    QCOMPARE(items, QStringList{QStringLiteral("(None)")} + kEntries);
    // Not the same as "(None)", which is an entry of its own at index 0.
    QCOMPARE(combo->currentIndex(), -1); // no entry selected at first
    QCOMPARE(combo->currentText(), QString());
}

void TestSearchDialogs::optionButtons_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::newRow("Form4H") << "Form4H";
    QTest::newRow("Form4L") << "Form4L";
}

void TestSearchDialogs::optionButtons()
{
    QFETCH(QString, dialog);
    search::FixedDialog* d = this->dialog(dialog);
    d->show();
    // The clicks below are sent to a window that is really on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(d));
    auto radio = [d](const char* name) { return d->findChild<QRadioButton*>(QString::fromLatin1(name)); };

    for (const char* n : {"1", "2", "3"}) {
        QRadioButton* asc = radio((std::string("Asc") + n).c_str());
        QRadioButton* desc = radio((std::string("Desc") + n).c_str());
        QVERIFY(asc->isChecked()); // Ascending at first
        QVERIFY(!desc->isChecked());
        // The caption stands left of the button.
        QCOMPARE(asc->layoutDirection(), Qt::RightToLeft);
        QCOMPARE(desc->layoutDirection(), Qt::RightToLeft);
    }

    // The two buttons of a frame exclude each other; the other frames keep theirs.
    QTest::mouseClick(radio("Desc2"), Qt::LeftButton);
    QVERIFY(radio("Desc2")->isChecked());
    QVERIFY(!radio("Asc2")->isChecked());
    QVERIFY(radio("Asc1")->isChecked());
    QVERIFY(radio("Asc3")->isChecked());
    // Back again, to show that the exclusion works in both directions.
    QTest::mouseClick(radio("Asc2"), Qt::LeftButton);
    QVERIFY(radio("Asc2")->isChecked());
    QVERIFY(!radio("Desc2")->isChecked());
    d->hide();
}

void TestSearchDialogs::entradaHasNoLimit()
{
    for (const char* name : {"Form5", "Form6H", "Form6L"}) {
        auto* d = qobject_cast<search::SearchDialog*>(dialog(QString::fromLatin1(name)));
        QVERIFY(d->patternBox()->text().isEmpty());
        // Well above 32767, the length at which a QLineEdit cuts off text by default, so the test
        // passes only if the dialog has raised that limit.
        const QString longText(100000, QLatin1Char('x'));
        d->patternBox()->setText(longText);
        QCOMPARE(d->patternBox()->text().size(), longText.size());
    }
}

void TestSearchDialogs::enterPressesOk()
{
    // Enter in the dialog is OK: Arrange without a first pattern tells so.
    search::FixedDialog* d = dialog(QStringLiteral("Form4L"));
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d));
    // A push button with the focus can take over the role of default button. With the focus in a
    // list it stays with OK.
    d->findChild<QComboBox*>(QStringLiteral("Lista1"))->setFocus();
    QTest::keyClick(d, Qt::Key_Return);
    // Exactly one message: the environment is new for this test, so nothing told earlier can be in
    // the list.
    QCOMPARE(env->messages.prompts(),
             QStringList{QStringLiteral("To arrange the Histories, you have to select at least\r\nthe first pattern")});
    // OK without a first pattern must leave the dialog open for the user to choose one.
    QVERIFY(d->isVisible());
    d->hide();
}

void TestSearchDialogs::escapePressesCancel_data()
{
    QTest::addColumn<QString>("dialog");
    for (const char* name : {"Form5", "Form6H", "Form6L", "Form4H", "Form4L"})
        QTest::newRow(name) << QString::fromLatin1(name);
}

void TestSearchDialogs::escapePressesCancel()
{
    QFETCH(QString, dialog);
    search::FixedDialog* d = this->dialog(dialog);
    bool cancelled = false;
    // A QDialog hides on Escape even without a Cancel button. Watching the click proves that
    // Escape went through the button and so did its work.
    connect(d->cancelButton(), &QPushButton::clicked, this, [&cancelled] { cancelled = true; });
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d));
    QTest::keyClick(d, Qt::Key_Escape);
    QVERIFY(cancelled);
    QVERIFY(d->isHidden());
    // Tells this way out from the close box, after which closeBox() expects discarded() to be
    // true.
    QVERIFY(!d->discarded());
    QCOMPARE(app::Forms::loaded(testsupport::formNamed(dialog)), d); // hidden, not unloaded
}

void TestSearchDialogs::closeBox_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<bool>("closes");
    QTest::newRow("Form5") << "Form5" << true;
    QTest::newRow("Form6H") << "Form6H" << true;
    QTest::newRow("Form6L") << "Form6L" << true;
    QTest::newRow("Form4H") << "Form4H" << false;
    QTest::newRow("Form4L") << "Form4L" << false;
}

// With a close box, close() hides the dialog and marks it discarded; without one the request is
// refused and the dialog stays visible. Both checks therefore compare with the same column. The
// dialog is still read after close(), so closing must not delete it at once.
void TestSearchDialogs::closeBox()
{
    QFETCH(QString, dialog);
    QFETCH(bool, closes);
    search::FixedDialog* d = this->dialog(dialog);
    bool cancelled = false;
    connect(d->cancelButton(), &QPushButton::clicked, this, [&cancelled] { cancelled = true; });
    d->show();
    QVERIFY(QTest::qWaitForWindowExposed(d));
    // As the window manager asks when the close box is clicked.
    d->close();
    QCOMPARE(d->isHidden(), closes);
    QCOMPARE(d->discarded(), closes);
    QVERIFY(!cancelled); // never the Cancel button's work
    // Needed for Form4H and Form4L, which are still visible here; for the others it changes
    // nothing.
    d->hide();
}

// Supplies main() with the application object that widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(TestSearchDialogs)
#include "tst_searchdialogs.moc"
