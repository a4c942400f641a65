// The entry rules on the real history form: keys typed into the filtered fields,
// the date check when Fecha is left, and the "Date:" button.

#include "EditingFixture.h"

#include "history/EntryRules.h"

#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QTimer>

using app::kAnswerOk;

namespace {

// Expected texts, compared whole with what the form shows. The key refusals have one text for a
// wrong character and another for a full field, while kNotADate belongs to the check made when
// Fecha is left.
const QString kLetters = QStringLiteral("In this field, only letters are allowed");
const QString kLetters50 = QStringLiteral("The maximum lenght in this field is 50 characters");
const QString kNumbers = QStringLiteral("In this field, only numbers are allowed");
const QString kNumbers3 = QStringLiteral("The maximum lenght in this field is 3 numbers");
const QString kNumbers5 = QStringLiteral("The maximum lenght in this field is 5 numbers");
const QString kDate = QStringLiteral("In this field, only mm/dd/yy numbers are allowed");
const QString kDate8 = QStringLiteral("The maximum lenght in this field is 8 characters (mm/dd/yy)");
const QString kNotADate = QStringLiteral("¡The data is not a valid date!");

// Makes every scripted box behave like a real one for the focus: a modal dialog
// takes the focus from the form while it is up, and once it has closed the window
// manager activates the form again, a moment later.
void showRealBoxes(testsupport::ScriptedMessageBox& messages, QWidget* form)
{
    // The handler keeps only the pointer to the form, so the form has to be alive whenever a
    // message is shown.
    messages.onShow = [form](const testsupport::ShownMessage& shown) {
        QMessageBox box;
        box.setText(shown.prompt);
        // Queued before exec() because exec() blocks: the timer fires inside the box's own event
        // loop and closes it from there. With the box as context object the timer cannot fire
        // after the box is gone.
        QTimer::singleShot(0, &box, [&box] {
            // The box must really become active, or the form would not lose the focus and the test
            // would prove nothing. The short wait lets the resulting focus events arrive before
            // the box closes.
            if (QTest::qWaitForWindowActive(&box))
                QTest::qWait(20);
            box.accept();
        });
        box.exec();
        // Queued, not called directly, so that the form becomes active only when events are next
        // processed, after this handler has returned. The form as context drops the call if it is
        // destroyed first.
        QTimer::singleShot(0, form, [form] { form->activateWindow(); });
    };
}

} // namespace

// The tests drive one shared fixture: open the form, choose a mode, put text into a field, send
// real key or mouse events, then compare the field, the focus and the list of messages shown. Text
// set with setText does not pass the key rules, which is how a test gets a field full or gives
// Fecha a text that could not be typed.
class TestEntryRulesForm : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { editingtest::Fixture::registerForms(); }
    // Runs after each test and after each row of a table, also when it failed, so the next one
    // opens a fresh form.
    void cleanup() { f.close(); }

    void keys_data();
    void keys();
    void keysInBrowsing();
    void backspaceAndEnter();
    void tabIsNeverRefused_data();
    void tabIsNeverRefused();
    void charactersOutsideTheCodePage_data();
    void charactersOutsideTheCodePage();
    void controlCharacters();
    void focusComesBackAfterARefusal();

    void dateCheck_data();
    void dateCheck();
    void dateCheckInBrowsing();
    void dateCheckOncePerLeave();
    void dateCheckNeverLoopsWithRealBoxes();
    void dateCheckLetsTheWayOutThrough_data();
    void dateCheckLetsTheWayOutThrough();
    void dateCheckStopsOtherCommands();
    void typingAfterTheRewrite();

    void dateButton_data();
    void dateButton();
    void dateButtonWithANonDate();

private:
    editingtest::Fixture f;

    void leaveFecha();
    void chooseFromMenu(const QString& menu, const QString& item);
};

// Puts the focus into Fecha and leaves it by Tab. For a text that is no date the message and the
// return of the focus come later, through the event loop, so the focus is still elsewhere when
// this returns. Callers must process events or wait before they look at the outcome. A failed
// check in here ends only this helper, though the running test is marked as failed.
void TestEntryRulesForm::leaveFecha()
{
    QWidget* fecha = f.get(QStringLiteral("Fecha"));
    fecha->setFocus();
    // focusWidget() reports the field only once the window is active, so the focus is waited for
    // and not compared at once.
    QTRY_COMPARE(QApplication::focusWidget(), fecha);
    QTest::keyClick(fecha, Qt::Key_Tab);
    QVERIFY(QApplication::focusWidget() != fecha);
}

// Opens a menu of the menu bar and clicks one of its items, as the user does.
void TestEntryRulesForm::chooseFromMenu(const QString& menuName, const QString& itemName)
{
    auto* bar = f.form->menuBar();
    auto* menu = f.get<QMenu>(menuName);
    QAction* item = f.item(itemName);
    // A menu title is not a widget of its own, so the click goes to the menu bar at the place
    // where the title is drawn. The items below are clicked the same way.
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    QTRY_VERIFY(menu->isVisible());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    // The caller may look at the result of the command only after the menu has closed, so this
    // waits for that.
    QTRY_VERIFY(!menu->isVisible());
}

// One message is expected per refused character, in order, and the characters around it still go
// in: "aßæøðb" leaves "ab" and four messages. The last rows cover fields without a key rule, where
// no message may appear.
void TestEntryRulesForm::keys_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("start");
    QTest::addColumn<bool>("selectAll");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QStringList>("messages");

    const QString fifty(50, QLatin1Char('a'));
    QTest::newRow("letters with accents, small")
        << "Apellido1" << "" << false << QStringLiteral("ñéçàü") << QStringLiteral("ñéçàü") << QStringList{};
    QTest::newRow("letters with accents, capital")
        << "Apellido2" << "" << false << QStringLiteral("ÑÉÇ") << QStringLiteral("ÑÉÇ") << QStringList{};
    QTest::newRow("letters refused")
        << "Apellido1" << "" << false << QStringLiteral("aßæøðb") << QStringLiteral("ab")
        << QStringList{kLetters, kLetters, kLetters, kLetters};
    QTest::newRow("digits, full stop, comma in a name")
        << "Nombre" << "" << false << "a1.,b" << "ab" << QStringList{kLetters, kLetters, kLetters};
    QTest::newRow("blank and hyphen")
        << "Nombre" << "" << false << QStringLiteral("Ana-María de la O") << QStringLiteral("Ana-María de la O")
        << QStringList{};
    QTest::newRow("profession") << QStringLiteral("Profesión") << "" << false << QStringLiteral("Médico")
                                << QStringLiteral("Médico") << QStringList{};
    QTest::newRow("name full") << "Nombre" << fifty << false << "b" << fifty << QStringList{kLetters50};
    // The length rule counts the text as it stands and ignores the selection. With all 50
    // characters selected, a typed "b" would leave only one, yet it is refused and the text stays.
    // The row for the age does the same with 3 digits.
    QTest::newRow("name full, typed over")
        << "Apellido1" << fifty << true << "b" << fifty << QStringList{kLetters50};
    QTest::newRow("age, fourth digit") << "Edad" << "" << false << "1234" << "123" << QStringList{kNumbers3};
    QTest::newRow("age, letter") << "Edad" << "" << false << "4a" << "4" << QStringList{kNumbers};
    QTest::newRow("age, typed over") << "Edad" << "123" << true << "4" << "123" << QStringList{kNumbers3};
    QTest::newRow("zip, sixth digit") << "CP" << "" << false << "123456" << "12345" << QStringList{kNumbers5};
    QTest::newRow("zip, letter") << "CP" << "" << false << "28a01" << "2801" << QStringList{kNumbers};
    QTest::newRow("date, digits and slashes") << "Fecha" << "" << false << "12/31/99" << "12/31/99"
                                              << QStringList{};
    QTest::newRow("date, hyphen") << "Fecha" << "" << false << "12-31" << "1231" << QStringList{kDate};
    // The first eight characters, "12/31/99", fill the field. The third 9 is the ninth character
    // and brings the length message, although it is a valid character for a date.
    QTest::newRow("date, ninth character")
        << "Fecha" << "" << false << "12/31/999" << "12/31/99" << QStringList{kDate8};
    QTest::newRow("address, no rule") << QStringLiteral("Dirección") << "" << false
                                      << QStringLiteral("Calle 5, 2º-B") << QStringLiteral("Calle 5, 2º-B")
                                      << QStringList{};
    QTest::newRow("fee, no rule") << "Honorarios" << "" << false << QStringLiteral("1.000,50 €")
                                  << QStringLiteral("1.000,50 €") << QStringList{};
    // Compañía has no key rule, but its text still stops at 50: the extra character is dropped
    // without a message.
    QTest::newRow("company, its own limit") << QStringLiteral("Compañía") << fifty << false << "x" << fifty
                                            << QStringList{};
}

void TestEntryRulesForm::keys()
{
    QFETCH(QString, field);
    QFETCH(QString, start);
    QFETCH(bool, selectAll);
    QFETCH(QString, typed);
    QFETCH(QString, result);
    QFETCH(QStringList, messages);
    QVERIFY(f.open(3));
    f.startNew();
    // startNew brings up a question of its own. Clearing the list leaves only the messages that
    // the typed keys cause.
    f.messages().shown.clear();

    QLineEdit* box = f.box(field);
    box->setFocus();
    box->setText(start);
    if (selectAll)
        box->selectAll();
    editingtest::Fixture::keys(box, typed);

    QCOMPARE(box->text(), result);
    QCOMPARE(f.prompts(), messages);
    for (const testsupport::ShownMessage& shown : f.messages().shown) {
        // A key refusal is a plain box with just an OK button and no title, unlike the date error,
        // which has the critical style and a title.
        QCOMPARE(shown.style, app::kStyleOkOnly);
        QCOMPARE(shown.title, QString());
    }
}

// The key rules do not look at the lock: a refused key in a locked field still
// brings its message; an accepted one changes nothing.
void TestEntryRulesForm::keysInBrowsing()
{
    QVERIFY(f.open(3));
    QLineEdit* edad = f.box(QStringLiteral("Edad"));
    const QString age = edad->text();
    f.focusField(QStringLiteral("Edad"));
    QTest::keyClick(edad, Qt::Key_A);
    QTest::keyClick(edad, Qt::Key_1);
    // The "a" is refused by the rule and brings the message. The "1" passes the rule, so it is
    // silent, and the lock alone keeps it out of the text.
    QCOMPARE(f.prompts(), QStringList{kNumbers});
    QCOMPARE(edad->text(), age);

    QLineEdit* apellido = f.box(QStringLiteral("Apellido1"));
    const QString name = apellido->text();
    editingtest::Fixture::keys(apellido, QStringLiteral("1x"));
    // The list was not cleared, so it grows: only the "1" of "1x" adds a message, and the "x" is
    // stopped silently by the lock.
    QCOMPARE(f.prompts(), (QStringList{kNumbers, kLetters}));
    QCOMPARE(apellido->text(), name);
}

// Edad starts full at 3 digits. Enter passes without a message, Backspace takes the text to "12",
// and at length 2 the "5" is accepted again.
void TestEntryRulesForm::backspaceAndEnter()
{
    QVERIFY(f.open(3));
    f.startNew();
    QLineEdit* edad = f.box(QStringLiteral("Edad"));
    edad->setText(QStringLiteral("123"));
    edad->setFocus();
    edad->end(false);
    QTest::keyClick(edad, Qt::Key_Return);
    QTest::keyClick(edad, Qt::Key_Backspace);
    QCOMPARE(edad->text(), QStringLiteral("12"));
    QTest::keyClick(edad, Qt::Key_5);
    QCOMPARE(edad->text(), QStringLiteral("125"));
    // The question from startNew is the only message, so none of the keys was refused.
    QCOMPARE(f.prompts(), QStringList{QStringLiteral("Do you want to add a new Clinical History?")});
}

// Every field starts full, the state in which an ordinary character would be refused. An empty
// previous means that only leaving the field backwards is checked, not where the focus goes. The
// date is a valid one, so leaving Fecha brings no date message either.
void TestEntryRulesForm::tabIsNeverRefused_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("full");
    QTest::addColumn<QString>("next");
    QTest::addColumn<QString>("previous");
    QTest::newRow("age") << "Edad" << "123" << "EC" << "";
    QTest::newRow("zip") << "CP" << "12345" << QStringLiteral("Población") << QStringLiteral("Dirección");
    QTest::newRow("date") << "Fecha" << "12/31/99" << "Apellido1" << "EC";
    QTest::newRow("name") << "Nombre" << QString(50, QLatin1Char('z')) << QStringLiteral("Profesión")
                          << "Apellido2";
}

void TestEntryRulesForm::tabIsNeverRefused()
{
    QFETCH(QString, field);
    QFETCH(QString, full);
    QFETCH(QString, next);
    QFETCH(QString, previous);
    QVERIFY(f.open(3));
    f.startNew();
    QLineEdit* box = f.box(field);
    box->setText(full);

    box->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), box);
    QTest::keyClick(box, Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f.get(next));

    box->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), box);
    QTest::keyClick(box, Qt::Key_Backtab, Qt::ShiftModifier);
    QVERIFY(QApplication::focusWidget() != box);
    if (!previous.isEmpty())
        QCOMPARE(QApplication::focusWidget(), f.get(previous));

    // Gives a message that was only queued by the focus change the chance to appear before the
    // list is compared.
    QCoreApplication::processEvents();
    QCOMPARE(f.prompts(), QStringList{QStringLiteral("Do you want to add a new Clinical History?")});
}

// Some of these look like accepted characters or are digits in another script: the fraction slash
// is not the "/" of the date, and the Arabic-Indic digit is not one of 0 to 9. The emoji takes two
// UTF-16 units but must bring a single message.
void TestEntryRulesForm::charactersOutsideTheCodePage_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("character");
    QTest::addColumn<QString>("message");
    QTest::newRow("l stroke") << "Apellido1" << QStringLiteral("ł") << kLetters;
    QTest::newRow("long s") << "Apellido2" << QStringLiteral("ſ") << kLetters;
    QTest::newRow("Greek") << "Nombre" << QStringLiteral("Ω") << kLetters;
    QTest::newRow("emoji") << QStringLiteral("Profesión") << QStringLiteral("😀") << kLetters;
    QTest::newRow("euro in the age") << "Edad" << QStringLiteral("€") << kNumbers;
    QTest::newRow("Arabic-Indic digit") << "CP" << QStringLiteral("٣") << kNumbers;
    QTest::newRow("fraction slash in the date") << "Fecha" << QStringLiteral("⁄") << kDate;
}

void TestEntryRulesForm::charactersOutsideTheCodePage()
{
    QFETCH(QString, field);
    QFETCH(QString, character);
    QFETCH(QString, message);
    QVERIFY(f.open(3));
    f.startNew();
    f.messages().shown.clear();
    QLineEdit* box = f.box(field);
    box->setFocus();
    // The text is given explicitly because such characters have no key code of their own. The rule
    // must judge the text of the event, not the key.
    QTest::sendKeyEvent(QTest::Click, box, Qt::Key_unknown, character, Qt::NoModifier);
    QCOMPARE(box->text(), QString());
    QCOMPARE(f.prompts(), QStringList{message});

    // Composed by an input method, it is refused the same way.
    QInputMethodEvent composed;
    // Committed text arrives as an input method event with no key press at all, so a filter that
    // looked only at key events would let it in. The second message in the list shows that this
    // path is covered as well.
    composed.setCommitString(character);
    QCoreApplication::sendEvent(box, &composed);
    QCOMPARE(box->text(), QString());
    QCOMPARE(f.prompts(), (QStringList{message, message}));
}

// Control characters reach a filtered field as typed characters and are refused;
// a menu shortcut whose item is enabled goes to the menu instead.
void TestEntryRulesForm::controlCharacters()
{
    QVERIFY(f.open(3));
    f.startNew();
    f.messages().shown.clear();
    QLineEdit* apellido = f.box(QStringLiteral("Apellido1"));
    apellido->setFocus();
    apellido->setText(QStringLiteral("Gómez"));
    // In a plain line edit Ctrl+A would select everything. Here it counts as a typed control
    // character, like Escape, and each of them brings the letters message without touching the
    // text.
    QTest::keyClick(apellido, Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(apellido, Qt::Key_Escape);
    QCOMPARE(f.prompts(), (QStringList{kLetters, kLetters}));
    QCOMPARE(apellido->text(), QStringLiteral("Gómez"));

    // Copy disabled: Ctrl+C is the character 3, refused.
    QLineEdit* edad = f.box(QStringLiteral("Edad"));
    edad->setText(QStringLiteral("47"));
    f.focusField(QStringLiteral("Edad"));
    QVERIFY(!f.item(QStringLiteral("EdiciónCopiar"))->isEnabled());
    // This selection is made by the program, not by the user's mouse, and Copy was disabled just
    // before. The shortcut therefore reaches the field, where the number rule refuses it and the
    // clipboard stays empty.
    edad->selectAll();
    QTest::keyClick(edad, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(f.prompts().last(), kNumbers);
    QCOMPARE(f.env->clipboard.text, QString());

    // Selected with the mouse, Copy is enabled and Ctrl+C copies without a word.
    editingtest::Fixture::dragAcross(edad);
    QVERIFY(f.item(QStringLiteral("EdiciónCopiar"))->isEnabled());
    // The earlier refusals are still in the list, so the count before the shortcut is kept and
    // must not change.
    const int before = int(f.messages().shown.size());
    QTest::keyClick(edad, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(f.messages().shown.size(), before);
    QCOMPARE(f.env->clipboard.text, QStringLiteral("47"));
    QCOMPARE(edad->text(), QStringLiteral("47"));
}

void TestEntryRulesForm::focusComesBackAfterARefusal()
{
    QVERIFY(f.open(3));
    f.startNew();
    QWidget* nombre = f.get(QStringLiteral("Nombre"));
    // A real box takes the focus away while it is up.
    f.messages().onShow = [nombre](const testsupport::ShownMessage&) { nombre->setFocus(); };
    f.focusField(QStringLiteral("CP"));
    QTest::keyClick(f.get(QStringLiteral("CP")), Qt::Key_X);
    QCOMPARE(f.prompts().last(), kNumbers);
    QCOMPARE(QApplication::focusWidget(), f.get(QStringLiteral("CP")));
}

// The message column tells the two outcomes apart: a recognised date is rewritten as mm/dd/yyyy,
// any other text stays as it was and brings the error. An empty field is neither and is left
// alone.
void TestEntryRulesForm::dateCheck_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("result");
    QTest::addColumn<bool>("message");
    QTest::newRow("m/d/yy") << "3/7/24" << "03/07/2024" << false;
    QTest::newRow("mm/dd/yy, last century") << "12/31/99" << "12/31/1999" << false;
    QTest::newRow("yy 30") << "1/2/30" << "01/02/1930" << false;
    QTest::newRow("already written") << "02/29/2024" << "02/29/2024" << false;
    // Hyphens cannot be typed into Fecha, but they can be pasted, and the date check accepts them
    // and writes slashes instead.
    QTest::newRow("pasted with hyphens") << "12-31-1999" << "12/31/1999" << false;
    QTest::newRow("empty") << "" << "" << false;
    QTest::newRow("month 13") << "13/01/24" << "13/01/24" << true;
    QTest::newRow("February 30") << "02/30/24" << "02/30/24" << true;
    QTest::newRow("pasted words") << "tomorrow" << "tomorrow" << true;
}

void TestEntryRulesForm::dateCheck()
{
    QFETCH(QString, text);
    QFETCH(QString, result);
    QFETCH(bool, message);
    QVERIFY(f.open(3));
    f.startNew();
    f.messages().shown.clear();
    QLineEdit* fecha = f.box(QStringLiteral("Fecha"));
    fecha->setText(text);

    leaveFecha();
    QCoreApplication::processEvents();

    QCOMPARE(fecha->text(), result);
    if (!message) {
        QCOMPARE(f.prompts(), QStringList{});
        // With nothing to complain about, the focus stays on the field that Tab moved to.
        QCOMPARE(QApplication::focusWidget(), f.get(QStringLiteral("Apellido1")));
        return;
    }
    // The message and the return of the focus come through the event loop, so both are waited for.
    // The user ends up in Fecha with the refused text still there to be corrected.
    QTRY_COMPARE(f.prompts(), QStringList{kNotADate});
    QCOMPARE(f.messages().shown[0].style, app::kStyleCritical);
    QCOMPARE(f.messages().shown[0].title, QStringLiteral("Date error"));
    QTRY_COMPARE(QApplication::focusWidget(), fecha);
}

// In Browsing the check runs on the locked field as well.
void TestEntryRulesForm::dateCheckInBrowsing()
{
    // The function changes the database file before the form reads it, so the form opens on a date
    // that is not yet in the written form. A typed text could not be used here, because the fields
    // are locked.
    QVERIFY(f.open(3, [](const QString& file) {
        return testsupport::execSql(file, QStringLiteral("UPDATE CONSULTA SET Fecha = '3/7/24' WHERE rowid = 1;"
                                            "UPDATE CONSULTA SET Fecha = 'soon' WHERE rowid = 2"));
    }));
    QLineEdit* fecha = f.box(QStringLiteral("Fecha"));
    QCOMPARE(fecha->text(), QStringLiteral("3/7/24"));
    leaveFecha();
    QCoreApplication::processEvents();
    QCOMPARE(fecha->text(), QStringLiteral("03/07/2024"));
    QCOMPARE(f.prompts(), QStringList{});

    // Moves to the history whose date was set to "soon". Positions count from 0, so 1 is the row
    // with rowid 2.
    f.goTo(1);
    leaveFecha();
    QTRY_COMPARE(f.prompts(), QStringList{kNotADate});
    QTRY_COMPARE(QApplication::focusWidget(), fecha);
    QCOMPARE(fecha->text(), QStringLiteral("soon"));
}

void TestEntryRulesForm::dateCheckOncePerLeave()
{
    QVERIFY(f.open(3));
    f.startNew();
    f.messages().shown.clear();
    QLineEdit* fecha = f.box(QStringLiteral("Fecha"));
    fecha->setText(QStringLiteral("99/99/99"));

    leaveFecha();
    QTRY_COMPARE(f.prompts().size(), 1);
    QTRY_COMPARE(QApplication::focusWidget(), fecha);
    // Putting the focus back into Fecha, or the message itself, could set off a second check.
    // Several rounds are processed because one event may queue another.
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(f.prompts().size(), 1);

    // Each new leave tells it once more: by Tab, Shift+Tab, and a click elsewhere.
    QTest::keyClick(fecha, Qt::Key_Tab);
    QTRY_COMPARE(f.prompts().size(), 2);
    QTRY_COMPARE(QApplication::focusWidget(), fecha);
    QTest::keyClick(fecha, Qt::Key_Backtab, Qt::ShiftModifier);
    QTRY_COMPARE(f.prompts().size(), 3);
    QTRY_COMPARE(QApplication::focusWidget(), fecha);
    QTest::mouseClick(f.get(QStringLiteral("Dirección")), Qt::LeftButton);
    QTRY_COMPARE(f.prompts().size(), 4);
    QTRY_COMPARE(QApplication::focusWidget(), fecha);
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();
    QCOMPARE(f.prompts(), QStringList(4, kNotADate));
}

// Real message boxes take the focus from the field and give it back: neither that,
// nor the refusal of a key typed into Fecha, is taken for leaving it.
void TestEntryRulesForm::dateCheckNeverLoopsWithRealBoxes()
{
    QVERIFY(f.open(3));
    f.startNew();
    f.messages().shown.clear();
    // From here on each message opens a real modal box, so Fecha loses the focus once by Tab and
    // again through the box.
    showRealBoxes(f.messages(), f.form);
    QLineEdit* fecha = f.box(QStringLiteral("Fecha"));
    fecha->setText(QStringLiteral("1/1/1"));

    leaveFecha();
    QTRY_COMPARE(f.prompts().size(), 1);
    QTRY_COMPARE(QApplication::focusWidget(), fecha);
    QTRY_VERIFY(f.form->isActiveWindow());
    // The form is activated again a moment after the box has closed. A repeated message would come
    // only then, so real time has to pass before the list is compared.
    QTest::qWait(100);
    QCOMPARE(f.prompts(), QStringList{kNotADate});

    // "1/1/1" has 5 characters, so the "x" gets the wrong-character message and not the length
    // one. Its box takes the focus while Fecha still holds a text that is no date, and that must
    // not add a second kNotADate.
    QTest::keyClick(fecha, Qt::Key_X);
    QTRY_VERIFY(f.form->isActiveWindow());
    QTRY_COMPARE(QApplication::focusWidget(), fecha);
    QTest::qWait(100);
    QCOMPARE(f.prompts(), (QStringList{kNotADate, kDate}));
}

// Commands that abandon the entry, or ask to close the form, must not be held up by the date being
// abandoned. Undo and Cancel are tried both as buttons and as menu items, because a menu takes the
// focus in a different way from a button.
void TestEntryRulesForm::dateCheckLetsTheWayOutThrough_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Undo button") << "BotónDeshacer";
    QTest::newRow("Cancel button") << "BotónCancelar";
    QTest::newRow("Undo from the menu") << "HistoriasDeshacer";
    QTest::newRow("Cancel from the menu") << "HistoriasCancelar";
    QTest::newRow("Exit button") << "cmdSalir";
}

void TestEntryRulesForm::dateCheckLetsTheWayOutThrough()
{
    QFETCH(QString, how);
    QVERIFY(f.open(3));
    f.goTo(1);
    // Kept from before the edit, so that the end of the test can see Cancel bring it back in place
    // of "45/45/45".
    const QString stored = f.box(QStringLiteral("Fecha"))->text();
    // The name decides the mode: the Cancel rows edit an existing history, while the Undo and Exit
    // rows add a new one.
    const bool editing = how.contains(QStringLiteral("Cancel"));
    if (editing)
        f.startEdit();
    else
        f.startNew();
    f.messages().shown.clear();
    QLineEdit* fecha = f.box(QStringLiteral("Fecha"));
    fecha->setText(QStringLiteral("45/45/45"));
    fecha->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), fecha);

    if (how.startsWith(QStringLiteral("Historias")))
        chooseFromMenu(QStringLiteral("MenuHistorias"), how);
    else {
        // The press and the release come apart, as a user's do.
        QTest::mousePress(f.button(how), Qt::LeftButton);
        // Time for a date message to appear while the button is still down. If the check did not
        // know which button took the focus, it would show its message here.
        for (int i = 0; i < 5; ++i)
            QCoreApplication::processEvents();
        QTest::mouseRelease(f.button(how), Qt::LeftButton);
    }
    for (int i = 0; i < 5; ++i)
        QCoreApplication::processEvents();

    // On failure this prints all messages shown, joined by "|", which tells more than a bare
    // false.
    QVERIFY2(!f.prompts().contains(kNotADate), qPrintable(f.prompts().join(QLatin1Char('|'))));
    if (how == QLatin1String("cmdSalir")) {
        // Exit refuses while a history is being added, with its own message.
        QCOMPARE(f.prompts().size(), 1);
        QCOMPARE(history::currentMode(), history::HistoryFormMode::Adding);
        return;
    }
    QCOMPARE(f.prompts(), QStringList{});
    QCOMPARE(history::currentMode(), history::HistoryFormMode::Browsing);
    if (editing)
        QCOMPARE(fecha->text(), stored);
}

// Leaving Fecha for any other command stops the user on the date: the message, the
// focus back in Fecha, and the command not run. The press and the release of the
// click come apart as a user's do.
void TestEntryRulesForm::dateCheckStopsOtherCommands()
{
    QVERIFY(f.open(3));
    f.startNew();
    f.type(QStringLiteral("Apellido1"), QStringLiteral("Ruiz"));
    f.type(QStringLiteral("Nombre"), QStringLiteral("Eva"));
    f.messages().shown.clear();
    QLineEdit* fecha = f.box(QStringLiteral("Fecha"));
    // Read month first, "31/12/24" has month 31, so it is no date.
    fecha->setText(QStringLiteral("31/12/24"));
    fecha->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), fecha);

    QPushButton* add = f.button(QStringLiteral("AñadirHistoria"));
    QTest::mousePress(add, Qt::LeftButton);
    // The message has to come while the button is still held down. Sending press and release
    // together would not show whether the release afterwards still sets off the command.
    QTRY_COMPARE(f.prompts().size(), 1);
    QTest::mouseRelease(add, Qt::LeftButton);

    QCOMPARE(f.prompts(), QStringList{kNotADate});
    QCOMPARE(QApplication::focusWidget(), fecha);
    QCOMPARE(history::currentMode(), history::HistoryFormMode::Adding);
    // The three histories opened at the start are still the only ones: the button has not saved
    // the new one.
    QCOMPARE(f.rows().count(), 3);
}

// Written as mm/dd/yyyy the date is 10 characters: typing is refused until
// Backspace has brought it below 8.
void TestEntryRulesForm::typingAfterTheRewrite()
{
    QVERIFY(f.open(3));
    f.startNew();
    f.messages().shown.clear();
    QLineEdit* fecha = f.box(QStringLiteral("Fecha"));
    fecha->setText(QStringLiteral("3/7/24"));
    leaveFecha();
    QTRY_COMPARE(fecha->text(), QStringLiteral("03/07/2024"));
    fecha->setFocus();
    fecha->end(false);
    QTest::keyClick(fecha, Qt::Key_1);
    QCOMPARE(f.prompts(), QStringList{kDate8});
    // Three Backspaces take the 10 characters down to 7, "03/07/2". The "5" is then the eighth
    // character and passes, and the list still holds only the first refusal.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(fecha, Qt::Key_Backspace);
    QCOMPARE(fecha->text(), QStringLiteral("03/07/2"));
    QTest::keyClick(fecha, Qt::Key_5);
    QCOMPARE(fecha->text(), QStringLiteral("03/07/25"));
    QCOMPARE(f.prompts(), QStringList{kDate8});
}

void TestEntryRulesForm::dateButton_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("Browsing") << "browsing";
    QTest::newRow("Adding") << "adding";
    QTest::newRow("Editing") << "editing";
}

// The button writes today's date and moves to Fecha only while adding or editing. In Browsing it
// leaves both the text and the focus alone.
void TestEntryRulesForm::dateButton()
{
    QFETCH(QString, mode);
    QVERIFY(f.open(3));
    if (mode == QLatin1String("adding"))
        f.startNew();
    else if (mode == QLatin1String("editing"))
        f.startEdit();
    f.messages().shown.clear();
    QLineEdit* fecha = f.box(QStringLiteral("Fecha"));
    const QString before = fecha->text();
    // The focus starts in another field, so finding it in Fecha afterwards is the work of the
    // button.
    f.focusField(QStringLiteral("Dirección"));

    const QDate day = QDate::currentDate();
    QTest::mouseClick(f.button(QStringLiteral("cmdFecha")), Qt::LeftButton);
    QCoreApplication::processEvents();

    QCOMPARE(f.prompts(), QStringList{});
    if (mode == QLatin1String("browsing")) {
        QCOMPARE(fecha->text(), before);
        QVERIFY(QApplication::focusWidget() != fecha);
        return;
    }
    // Midnight may pass between reading the day and the click, so the date taken before and the
    // one taken now are both accepted.
    QVERIFY(fecha->text() == history::dateText(day) || fecha->text() == history::dateText(QDate::currentDate()));
    QCOMPARE(QApplication::focusWidget(), fecha);
    // Leaving it keeps it as written.
    const QString today = fecha->text();
    // The button writes the same mm/dd/yyyy form that the date check produces, so the check on
    // leaving recognises it and writes back the same text.
    QTest::keyClick(fecha, Qt::Key_Tab);
    QCoreApplication::processEvents();
    QCOMPARE(fecha->text(), today);
    QCOMPARE(f.prompts(), QStringList{});
}

// Pressing the button while Fecha holds a text that is no date: the date check
// stops the user first, and the click does not replace the text.
void TestEntryRulesForm::dateButtonWithANonDate()
{
    QVERIFY(f.open(3));
    f.startNew();
    f.messages().shown.clear();
    QLineEdit* fecha = f.box(QStringLiteral("Fecha"));
    fecha->setText(QStringLiteral("0/0/0"));
    fecha->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), fecha);
    QPushButton* button = f.button(QStringLiteral("cmdFecha"));
    QTest::mousePress(button, Qt::LeftButton);
    // The press alone moves the focus and sets off the date check. Waiting here makes sure the
    // message has been shown before the release, which must then not count as a click on the
    // button.
    QTRY_COMPARE(f.prompts().size(), 1);
    QTest::mouseRelease(button, Qt::LeftButton);
    QCOMPARE(f.prompts(), QStringList{kNotADate});
    QCOMPARE(fecha->text(), QStringLiteral("0/0/0"));
    QCOMPARE(QApplication::focusWidget(), fecha);
}

// This test needs widgets, focus and windows, so it runs with a full application object, unlike
// the test of the plain rules.
QTEST_MAIN(TestEntryRulesForm)
#include "tst_entryrules_form.moc"
