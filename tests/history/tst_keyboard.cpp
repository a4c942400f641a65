// A morning without the mouse: every key goes to the widget that has the focus (or
// to the active window), as the keyboard sends it. A day's round (find, the list
// and back, edit and update, move, save as PDF) with where the focus lands after
// each command and what the move bar says; the move keys in each mode; Enter and a
// double-click on a row of the list; the keys the move bar's tooltips name.

#include "tests/search/SearchFixture.h"

#include "print/Printing.h"
#include "store/core/FieldCatalogue.h"

#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QTableView>
#include <QToolButton>

#include <utility>

using history::HistoryFormMode;
using searchtest::Fixture;

Q_DECLARE_METATYPE(HistoryFormMode)

namespace {

QString focusName()
{
    QWidget* w = QApplication::focusWidget();
    return w ? w->objectName() : QStringLiteral("(none)");
}

// A key as the keyboard sends it: to the focused widget, else to the active window.
void press(QKeyCombination key)
{
    QWidget* target = QApplication::focusWidget() ? QApplication::focusWidget() : QApplication::activeWindow();
    QVERIFY(target);
    QTest::keyClick(target, key.key(), key.keyboardModifiers());
}

// Alt and a menu's access key, then the item's access key in the menu that opens.
void chooseWithKeys(Qt::Key menuKey, Qt::Key itemKey)
{
    press(Qt::ALT | menuKey);
    QTRY_VERIFY(QApplication::activePopupWidget());
    QWidget* menu = QApplication::activePopupWidget();
    QTest::keyClick(menu, itemKey);
}

// The same, for an item that opens a modal dialog: during runs while it is up, with
// the dialog active.
void chooseDialogWithKeys(Qt::Key menuKey, Qt::Key itemKey, const std::function<void(QDialog*)>& during)
{
    press(Qt::ALT | menuKey);
    QTRY_VERIFY(QApplication::activePopupWidget());
    QWidget* menu = QApplication::activePopupWidget();
    const QString shown = Fixture::whileShown([&] { QTest::keyClick(menu, itemKey); },
                                              [&](QDialog* dialog) {
                                                  QVERIFY(QTest::qWaitForWindowActive(dialog));
                                                  during(dialog);
                                              });
    QVERIFY2(!shown.isEmpty(), "no dialog came up");
}

} // namespace

class TestKeyboard : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void dayRound();
    void moveKeys_data();
    void moveKeys();
    void listRowOpensItsHistory_data();
    void listRowOpensItsHistory();
    void moveBarNamesItsKeys();

private:
    Fixture f;

    QMainWindow* listWindow() const { return list::patientListWindow(); }
};

void TestKeyboard::initTestCase()
{
    Fixture::registerForms();
    print::registerForms();
}

void TestKeyboard::cleanup()
{
    f.close();
}

void TestKeyboard::dayRound()
{
    QVERIFY(f.openKnown());
    QCOMPARE(f.caption(), QStringLiteral("History 1 of 12"));
    // The form opens with the focus in the first field of the Tab order.
    QTRY_COMPARE(focusName(), QStringLiteral("Edad"));

    // Search Next: the field chosen by its first letter, Tab to the criterion, Enter.
    chooseDialogWithKeys(Qt::Key_S, Qt::Key_S, [](QDialog* dialog) {
        QCOMPARE(dialog->objectName(), QStringLiteral("Form5"));
        QTRY_COMPARE(focusName(), QStringLiteral("Campo"));
        press(Qt::Key_L);
        QCOMPARE(dialog->findChild<QComboBox*>(QStringLiteral("Campo"))->currentText(), QStringLiteral("Last Name 1"));
        press(Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("Entrada"));
        Fixture::keys(QApplication::focusWidget(), QStringLiteral("Gar"));
        // A part of it selected as it is sent: the next showing still selects it all.
        press(Qt::SHIFT | Qt::Key_Left);
        press(Qt::Key_Return);
    });
    QTRY_COMPARE(QApplication::activeWindow(), f.form);
    QCOMPARE(f.caption(), QStringLiteral("History 2 of 12"));
    QCOMPARE(f.text(QStringLiteral("Apellido1")), QStringLiteral("García"));
    QTRY_COMPARE(focusName(), QStringLiteral("Edad"));

    // The list, on the same history; two rows down; Enter brings that history back.
    press(Qt::CTRL | Qt::Key_L);
    QTRY_COMPARE(QApplication::activeWindow(), listWindow());
    QVERIFY(f.form->isHidden());
    QTRY_COMPARE(focusName(), QStringLiteral("Rejilla"));
    QCOMPARE(Fixture::caption2(), QStringLiteral("History 2 of 12"));
    press(Qt::Key_Down);
    press(Qt::Key_Down);
    QCOMPARE(Fixture::caption2(), QStringLiteral("History 4 of 12"));
    press(Qt::Key_Return);
    QTRY_COMPARE(QApplication::activeWindow(), f.form);
    QVERIFY(listWindow()->isHidden());
    QCOMPARE(f.caption(), QStringLiteral("History 4 of 12"));
    QTRY_COMPARE(focusName(), QStringLiteral("Edad"));

    // And with the list's own key back.
    press(Qt::CTRL | Qt::Key_L);
    QTRY_COMPARE(QApplication::activeWindow(), listWindow());
    QTRY_COMPARE(focusName(), QStringLiteral("Rejilla"));
    press(Qt::Key_Up);
    QCOMPARE(Fixture::caption2(), QStringLiteral("History 3 of 12"));
    press(Qt::CTRL | Qt::Key_H);
    QTRY_COMPARE(QApplication::activeWindow(), f.form);
    QCOMPARE(f.caption(), QStringLiteral("History 3 of 12"));
    QTRY_COMPARE(focusName(), QStringLiteral("Edad"));

    // Edit History (Histories, E), the age typed over, Update History (Histories, P).
    chooseWithKeys(Qt::Key_I, Qt::Key_E);
    QCOMPARE(f.prompts().size(), 1); // the question, answered OK
    QCOMPARE(history::currentMode(), HistoryFormMode::Editing);
    QTRY_COMPARE(focusName(), QStringLiteral("Edad"));
    press(Qt::Key_Home);
    press(Qt::SHIFT | Qt::Key_End);
    Fixture::keys(QApplication::focusWidget(), QStringLiteral("47"));
    QCOMPARE(f.text(QStringLiteral("Edad")), QStringLiteral("47"));
    // No move while editing.
    press(Qt::ALT | Qt::Key_PageDown);
    QCOMPARE(f.caption(), QStringLiteral("History 3 of 12"));
    chooseWithKeys(Qt::Key_I, Qt::Key_P);
    QCOMPARE(f.prompts().size(), 2);
    QCOMPARE(history::currentMode(), HistoryFormMode::Browsing);
    QCOMPARE(f.rows().field(store::fieldPosition(u"Edad")).text(), QStringLiteral("47"));
    QCOMPARE(f.caption(), QStringLiteral("History 3 of 12"));
    QTRY_COMPARE(focusName(), QStringLiteral("Edad"));

    // The four moves, the focus staying where it was.
    const struct {
        QKeyCombination key;
        const char* caption;
    } moves[] = {
        {Qt::ALT | Qt::Key_PageDown, "History 4 of 12"},
        {Qt::ALT | Qt::Key_PageUp, "History 3 of 12"},
        {Qt::ALT | Qt::Key_End, "History 12 of 12"},
        {Qt::ALT | Qt::Key_Home, "History 1 of 12"},
        {Qt::ALT | Qt::Key_PageUp, "History 1 of 12"},
    };
    for (const auto& move : moves) {
        press(move.key);
        QCOMPARE(f.caption(), QString::fromLatin1(move.caption));
        QCOMPARE(focusName(), QStringLiteral("Edad"));
    }
    QCOMPARE(f.text(QStringLiteral("Apellido1")), QStringLiteral("Pérez"));
    // The same move from the Histories menu.
    chooseWithKeys(Qt::Key_I, Qt::Key_X);
    QCOMPARE(f.caption(), QStringLiteral("History 2 of 12"));

    // Search Next again: the focus is back in the criterion, whose old text is
    // selected, and typing replaces it.
    chooseDialogWithKeys(Qt::Key_S, Qt::Key_S, [](QDialog* dialog) {
        QTRY_COMPARE(focusName(), QStringLiteral("Entrada"));
        auto* entrada = qobject_cast<QLineEdit*>(QApplication::focusWidget());
        QVERIFY(entrada);
        QCOMPARE(entrada->selectedText(), QStringLiteral("Gar"));
        press(Qt::SHIFT | Qt::Key_Tab);
        QCOMPARE(focusName(), QStringLiteral("Campo"));
        // Letters typed in quick succession search the list together: the user's
        // pause since the first search.
        QTest::qWait(QApplication::keyboardInputInterval() + 100);
        press(Qt::Key_L);
        QCOMPARE(dialog->findChild<QComboBox*>(QStringLiteral("Campo"))->currentText(), QStringLiteral("Last Name 1"));
        press(Qt::Key_Tab);
        QCOMPARE(entrada->selectedText(), QStringLiteral("Gar"));
        Fixture::keys(entrada, QStringLiteral("Ort"));
        QCOMPARE(entrada->text(), QStringLiteral("Ort"));
        press(Qt::Key_Return);
    });
    QTRY_COMPARE(QApplication::activeWindow(), f.form);
    QCOMPARE(f.caption(), QStringLiteral("History 12 of 12"));
    QCOMPARE(f.text(QStringLiteral("Apellido1")), QStringLiteral("Ortega"));
    QTRY_COMPARE(focusName(), QStringLiteral("Edad"));

    // File, Save History as PDF (H): the file the save dialog was answered with.
    const QString pdf = f.env->path(QStringLiteral("round.pdf"));
    f.env->fileChooser.answers << pdf;
    chooseWithKeys(Qt::Key_F, Qt::Key_H);
    QCOMPARE(f.env->fileChooser.asked.size(), 1);
    QFile file(pdf);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QVERIFY(file.read(5) == "%PDF-");
    QCOMPARE(f.caption(), QStringLiteral("History 12 of 12"));
    QTRY_COMPARE(QApplication::activeWindow(), f.form);
    QTRY_COMPARE(focusName(), QStringLiteral("Edad"));
    QCOMPARE(f.prompts().size(), 2);
}

// The move keys in each mode, from a single-line box, a multi-line box and the
// status list: they move while browsing, and neither move nor type anything while
// a history is being added or edited. The keys the boxes and the tabs use for
// their own work move nothing.
void TestKeyboard::moveKeys_data()
{
    QTest::addColumn<HistoryFormMode>("mode");
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("key"); // QKeyCombination::toCombined()
    QTest::addColumn<QString>("caption"); // after the key; empty: as before

    const struct {
        const char* name;
        QKeyCombination key;
        const char* fromFifth;
    } keys[] = {
        {"Alt+Home", Qt::ALT | Qt::Key_Home, "History 1 of 12"},
        {"Alt+PgUp", Qt::ALT | Qt::Key_PageUp, "History 4 of 12"},
        {"Alt+PgDown", Qt::ALT | Qt::Key_PageDown, "History 6 of 12"},
        {"Alt+End", Qt::ALT | Qt::Key_End, "History 12 of 12"},
    };
    const struct {
        HistoryFormMode mode;
        const char* name;
    } modes[] = {
        {HistoryFormMode::Browsing, "Browsing"},
        {HistoryFormMode::Adding, "Adding"},
        {HistoryFormMode::Editing, "Editing"},
    };
    for (const auto& m : modes)
        for (const char* field : {"Apellido1", "Evolución", "EC"}) {
            if (m.mode == HistoryFormMode::Browsing && QByteArray(field) == "EC")
                continue; // greyed while browsing: it takes no focus
            for (const auto& k : keys)
                QTest::addRow("%s, %s, %s", m.name, field, k.name)
                    << m.mode << QString::fromUtf8(field) << k.key.toCombined()
                    << (m.mode == HistoryFormMode::Browsing ? QString::fromLatin1(k.fromFifth) : QString());
        }
    for (const char* field : {"Apellido1", "Evolución"})
        for (const auto& k : {std::pair{"Ctrl+Home", Qt::CTRL | Qt::Key_Home}, std::pair{"Ctrl+End", Qt::CTRL | Qt::Key_End},
                              std::pair{"Ctrl+PgUp", Qt::CTRL | Qt::Key_PageUp},
                              std::pair{"Ctrl+PgDown", Qt::CTRL | Qt::Key_PageDown}})
            QTest::addRow("Browsing, %s, %s is the box's or the tabs'", field, k.first)
                << HistoryFormMode::Browsing << QString::fromUtf8(field) << k.second.toCombined() << QString();
}

void TestKeyboard::moveKeys()
{
    QFETCH(HistoryFormMode, mode);
    QFETCH(QString, field);
    QFETCH(int, key);
    QFETCH(QString, caption);

    QVERIFY(f.openKnown());
    f.goTo(4);
    QCOMPARE(f.caption(), QStringLiteral("History 5 of 12"));
    if (mode == HistoryFormMode::Adding)
        f.startNew();
    else if (mode == HistoryFormMode::Editing)
        f.startEdit();
    QCOMPARE(history::currentMode(), mode);

    QWidget* box = f.get(field);
    QVERIFY(box);
    f.sstab()->setCurrentWidget(box->parentWidget());
    box->setFocus(Qt::OtherFocusReason);
    QTRY_COMPARE(QApplication::focusWidget(), box->focusProxy() ? box->focusProxy() : box);
    // The caret inside the text, so that a key the box takes would show.
    if (auto* edit = qobject_cast<QLineEdit*>(box))
        edit->setCursorPosition(2);
    const QString captionBefore = f.caption();
    const int positionBefore = f.rows().position();
    const QString textBefore = f.text(field);
    const int countBefore = f.rows().count();

    press(QKeyCombination::fromCombined(key));

    QCOMPARE(history::currentMode(), mode);
    QCOMPARE(f.rows().count(), countBefore);
    if (caption.isEmpty()) {
        QCOMPARE(f.caption(), captionBefore);
        QCOMPARE(f.rows().position(), positionBefore);
        QCOMPARE(f.text(field), textBefore);
    } else {
        QCOMPARE(f.caption(), caption);
        QCOMPARE(focusName(), box->objectName());
    }
    QVERIFY(f.prompts().size() <= 1); // only the question of New or Edit
    // The menu shows the same: the moves greyed exactly where the keys do nothing.
    for (const char* item : {"HistoriasPrimera", "HistoriasAnterior", "HistoriasSiguiente", "HistoriasÚltima"})
        QVERIFY2(f.item(QString::fromUtf8(item))->isEnabled() == (mode == HistoryFormMode::Browsing), item);
}

void TestKeyboard::listRowOpensItsHistory_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("Return") << QStringLiteral("Return");
    QTest::newRow("Enter of the keypad") << QStringLiteral("Enter");
    QTest::newRow("double-click") << QStringLiteral("double-click");
}

void TestKeyboard::listRowOpensItsHistory()
{
    QFETCH(QString, how);
    QVERIFY(f.openKnown());
    press(Qt::CTRL | Qt::Key_L);
    QTRY_COMPARE(QApplication::activeWindow(), listWindow());
    auto* grid = listWindow()->findChild<QTableView*>(QStringLiteral("Rejilla"));
    QTRY_COMPARE(QApplication::focusWidget(), grid);
    press(Qt::CTRL | Qt::Key_End);
    QCOMPARE(Fixture::caption2(), QStringLiteral("History 12 of 12"));
    press(Qt::CTRL | Qt::Key_Home);
    QCOMPARE(Fixture::caption2(), QStringLiteral("History 1 of 12"));
    for (int i = 0; i < 6; ++i)
        press(Qt::Key_Down);
    QCOMPARE(Fixture::caption2(), QStringLiteral("History 7 of 12"));

    if (how == QLatin1String("Return")) {
        press(Qt::Key_Return);
    } else if (how == QLatin1String("Enter")) {
        press(Qt::KeypadModifier | Qt::Key_Enter);
    } else {
        // The 9th row, by its cell in the third column.
        const QRect cell = grid->visualRect(grid->model()->index(8, 2));
        QTest::mouseDClick(grid->viewport(), Qt::LeftButton, {}, cell.center());
    }
    QTRY_COMPARE(QApplication::activeWindow(), f.form);
    QVERIFY(listWindow()->isHidden());
    const QString expected = how == QLatin1String("double-click") ? QStringLiteral("History 9 of 12")
                                                                  : QStringLiteral("History 7 of 12");
    QCOMPARE(f.caption(), expected);
    QCOMPARE(f.text(QStringLiteral("Apellido1")), how == QLatin1String("double-click") ? QStringLiteral("López")
                                                                                       : QStringLiteral("García"));
}

void TestKeyboard::moveBarNamesItsKeys()
{
    QVERIFY(f.openKnown());
    const struct {
        const char* button;
        const char* tip;
    } tips[] = {
        {"MoveFirst", "First history (Alt+Home)"},
        {"MovePrevious", "Previous history (Alt+PgUp)"},
        {"MoveNext", "Next history (Alt+PgDown)"},
        {"MoveLast", "Last history (Alt+End)"},
    };
    for (const auto& t : tips)
        QCOMPARE(f.data1()->findChild<QToolButton*>(QString::fromLatin1(t.button))->toolTip(), QString::fromLatin1(t.tip));
    // The list's bar has no keys of its own: the grid's keys move it.
    QCOMPARE(Fixture::data2()->findChild<QToolButton*>(QStringLiteral("MoveNext"))->toolTip(),
             QStringLiteral("Next history"));
}

QTEST_MAIN(TestKeyboard)
#include "tst_keyboard.moc"
