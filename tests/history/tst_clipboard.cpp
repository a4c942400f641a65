// Cut, Copy and Paste of the history form's Edit menu on the real form, with an
// in-memory clipboard: what they do to the fields and the clipboard, and the states
// of the three items.

#include "EditingFixture.h"

#include "history/Clipboard.h"

#include <QMenu>
#include <QMenuBar>

using app::kAnswerOk;

// Opens the real form for each test, brings selection, focus, locks and clipboard into a chosen
// state, runs Cut, Copy or Paste by menu click, trigger, key or direct call, and compares the
// fields, the clipboard string and the three items. Two independent rules come out: a mouse
// release in a wired field decides Cut and Copy, while a focus change or a switch of the locks
// decides Paste. Several tests first force an item into the state opposite to the expected one, so
// that a pass proves the form has set it again. All of them share one fixture, which has to be
// closed between tests.
class TestClipboard : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once before the first test, so the registration is done by the time the
    // first open() needs it.
    void initTestCase() { editingtest::Fixture::registerForms(); }
    // Runs after every test and every data row, failed ones included, so a form left in the middle
    // of an edit does not reach the next one.
    void cleanup() { f.close(); }

    void itemsStartDisabled();
    void mouseSelectionDecidesCutAndCopy_data();
    void mouseSelectionDecidesCutAndCopy();
    void keyboardSelectionChangesNothing();
    void copy_data();
    void copy();
    void cutInAnUnlockedField();
    void cutNeverChangesALockedField();
    void pasteNeverChangesALockedField();
    void paste_data();
    void paste();
    void pasteIntoTheStatusBox();
    void pastedDateIsCheckedOnLeaving();
    void pasteFollowsTheFocus_data();
    void pasteFollowsTheFocus();
    void pasteIsNotRecomputedWithoutAFocusChange();
    void locksSwitchPaste();
    void shortcuts();
    void textBoxKeysUseTheProgramsClipboard();
    void focusOnAButton();

private:
    editingtest::Fixture f;

    // Reports whether the Cut item is enabled; it cuts nothing. The Copy counterpart is called
    // copyItem() because copy() is a test slot.
    bool cut() const { return f.item(QStringLiteral("EdiciónCortar"))->isEnabled(); }
    bool copyItem() const { return f.item(QStringLiteral("EdiciónCopiar"))->isEnabled(); }
    bool pasteItem() const { return f.item(QStringLiteral("EdiciónPegar"))->isEnabled(); }
    void chooseFromEditMenu(const QString& item);
    // Returns a reference, so tests both read the clipboard and assign to it. It goes through
    // f.env, and the tests use it only after f.open().
    QString& clipboard() { return f.env->clipboard.text; }
};

// Chooses an item with real clicks, unlike trigger(): the popup opens, takes the focus and gives
// it back, so the test also covers what that does to the items.
void TestClipboard::chooseFromEditMenu(const QString& itemName)
{
    auto* bar = f.form->menuBar();
    auto* menu = f.get<QMenu>(QStringLiteral("MenuEdición"));
    QAction* item = f.item(itemName);
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    // The popup has to be on screen before the second click, which is aimed at the item's
    // rectangle inside it.
    QTRY_VERIFY(menu->isVisible());
    QTest::mouseClick(menu, Qt::LeftButton, {}, menu->actionGeometry(item).center());
    // Callers compare fields and item states straight after this call, so the popup must be gone
    // first.
    QTRY_VERIFY(!menu->isVisible());
}

void TestClipboard::itemsStartDisabled()
{
    // The form opens with its fields locked and with no mouse selection, so neither rule enables
    // an item.
    QVERIFY(f.open(3));
    QVERIFY(!cut());
    QVERIFY(!copyItem());
    QVERIFY(!pasteItem());
}

void TestClipboard::mouseSelectionDecidesCutAndCopy_data()
{
    QTest::addColumn<QString>("field");
    // Tells whether a mouse release in the field updates Cut and Copy. The rows mix single-line
    // and multi-line boxes, and the last one is a field where the release has no such effect.
    QTest::addColumn<bool>("wired");
    QTest::newRow("address") << QStringLiteral("Dirección") << true;
    QTest::newRow("name") << "Apellido1" << true;
    QTest::newRow("date") << "Fecha" << true;
    QTest::newRow("multi-line") << "Antecedentes" << true;
    QTest::newRow("notes") << "Observaciones" << true;
    QTest::newRow("index, not wired") << QStringLiteral("Índice") << false;
}

void TestClipboard::mouseSelectionDecidesCutAndCopy()
{
    QFETCH(QString, field);
    QFETCH(bool, wired);
    QVERIFY(f.open(3));
    QWidget* w = f.get(field);
    // The fields are spread over tab pages. The page holding this one must be in front, or the
    // drag would be aimed at a hidden widget.
    f.sstab()->setCurrentWidget(w->parentWidget());
    // With no text in the field the drag could select nothing, and the checks below would prove
    // nothing.
    QVERIFY(!f.text(field).isEmpty());

    editingtest::Fixture::dragAcross(w);
    QVERIFY(!app::selectedText(w).isEmpty());
    // In Índice the drag does select text, yet both items stay disabled; for that row the test
    // ends here.
    QCOMPARE(cut(), wired);
    QCOMPARE(copyItem(), wired);
    if (!wired)
        return;

    // A plain click leaves nothing selected: its release disables both.
    QWidget* surface = qobject_cast<QPlainTextEdit*>(w) ? f.memo(field)->viewport() : w;
    editingtest::Fixture::clickIn(surface, Qt::LeftButton, QPoint(3, 3));
    QVERIFY(app::selectedText(w).isEmpty());
    QVERIFY(!cut());
    QVERIFY(!copyItem());

    // The release of any button recomputes them. The middle button clears the
    // selection of a single-line box and keeps that of a multi-line one.
    editingtest::Fixture::dragAcross(w);
    // The surface differs from the field only for a multi-line box. Antecedentes therefore starts
    // with both items forced off and must end with them on; Dirección starts with them on and must
    // end with them off.
    const bool keepsSelection = surface != w;
    f.item(QStringLiteral("EdiciónCortar"))->setEnabled(!keepsSelection);
    f.item(QStringLiteral("EdiciónCopiar"))->setEnabled(!keepsSelection);
    editingtest::Fixture::clickIn(surface, Qt::MiddleButton, QPoint(3, 3));
    QCOMPARE(!app::selectedText(w).isEmpty(), keepsSelection);
    QCOMPARE(cut(), keepsSelection);
    QCOMPARE(copyItem(), keepsSelection);
}

void TestClipboard::keyboardSelectionChangesNothing()
{
    QVERIFY(f.open(3));
    f.focusField(QStringLiteral("Dirección"));
    QLineEdit* box = f.box(QStringLiteral("Dirección"));
    QTest::keyClick(box, Qt::Key_Home);
    // Home has put the caret at the start, so Shift+End selects the whole text without any mouse
    // release.
    QTest::keyClick(box, Qt::Key_End, Qt::ShiftModifier);
    QVERIFY(box->hasSelectedText());
    QVERIFY(!cut());
    QVERIFY(!copyItem());
    // The items keep their state through a keyboard deselection too.
    editingtest::Fixture::dragAcross(box);
    QVERIFY(cut());
    // Right drops the selection by key. No button is released, so Cut and Copy keep the state that
    // the drag gave them.
    QTest::keyClick(box, Qt::Key_Right);
    QVERIFY(!box->hasSelectedText());
    QVERIFY(cut());
    QVERIFY(copyItem());
}

void TestClipboard::copy_data()
{
    QTest::addColumn<bool>("adding");
    QTest::newRow("Browsing, locked") << false;
    QTest::newRow("Adding") << true;
}

void TestClipboard::copy()
{
    QFETCH(bool, adding);
    QVERIFY(f.open(3));
    if (adding) {
        f.startNew();
        f.type(QStringLiteral("Apellido1"), QStringLiteral("Fernández"));
    }
    QLineEdit* box = f.box(QStringLiteral("Apellido1"));
    const QString text = box->text();
    f.focusField(QStringLiteral("Apellido1"));
    editingtest::Fixture::dragAcross(box);
    // A marker that differs from the field's text, so the comparison below shows that Copy really
    // wrote.
    clipboard() = QStringLiteral("before");
    // Entering the unlocked field may already have set Paste; switched off here, it can be on at
    // the end only through Copy.
    f.item(QStringLiteral("EdiciónPegar"))->setEnabled(false);

    chooseFromEditMenu(QStringLiteral("EdiciónCopiar"));

    QCOMPARE(clipboard(), text);
    QCOMPARE(box->text(), text);
    QVERIFY(pasteItem());
}

void TestClipboard::cutInAnUnlockedField()
{
    QVERIFY(f.open(3));
    f.startNew();
    f.type(QStringLiteral("Dirección"), QStringLiteral("Calle Mayor 3"));
    QLineEdit* box = f.box(QStringLiteral("Dirección"));
    f.focusField(QStringLiteral("Dirección"));
    // Setting a selection in code sends no mouse event, so Cut and Copy would not notice it
    // without the release sent next. Six characters from position 6 of "Calle Mayor 3" include the
    // space, which leaves "Calle 3".
    box->setSelection(6, 6); // "Mayor "
    QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(3, 3)); // as at the end of a drag
    // Handles what the release may have left in the event queue before the items are read.
    QCoreApplication::processEvents();
    QVERIFY(cut());
    f.item(QStringLiteral("EdiciónPegar"))->setEnabled(false);

    f.item(QStringLiteral("EdiciónCortar"))->trigger();

    QCOMPARE(box->text(), QStringLiteral("Calle 3"));
    QCOMPARE(clipboard(), QStringLiteral("Mayor "));
    QVERIFY(pasteItem());
    // Nothing is selected now, yet Cut and Copy stay enabled until the next release;
    // a Copy then puts the empty text on the clipboard.
    QVERIFY(cut());
    QVERIFY(copyItem());
    f.item(QStringLiteral("EdiciónCopiar"))->trigger();
    // A null QString compares equal to an empty one. Paste stays enabled even though the clipboard
    // now holds no text.
    QCOMPARE(clipboard(), QString());
    QVERIFY(pasteItem());
}

// What a locked field shows is what is stored: Cut copies and leaves it whole.
void TestClipboard::cutNeverChangesALockedField()
{
    QVERIFY(f.open(3));
    QLineEdit* box = f.box(QStringLiteral("Apellido1"));
    const QString text = box->text();
    f.focusField(QStringLiteral("Apellido1"));
    editingtest::Fixture::dragAcross(box);
    QVERIFY(cut());

    chooseFromEditMenu(QStringLiteral("EdiciónCortar"));

    QCOMPARE(box->text(), text);
    QCOMPARE(clipboard(), text);
    QVERIFY(pasteItem());
    // The box could look right while the current record had changed, so the record is compared as
    // well.
    QCOMPARE(f.rows().field(QStringLiteral("Apellido1")).text(), text);
}

void TestClipboard::pasteNeverChangesALockedField()
{
    QVERIFY(f.open(3));
    QLineEdit* box = f.box(QStringLiteral("Nombre"));
    const QString text = box->text();
    f.focusField(QStringLiteral("Nombre"));
    editingtest::Fixture::dragAcross(box);
    f.item(QStringLiteral("EdiciónCopiar"))->trigger(); // Copy enables Paste even in Browsing
    QVERIFY(pasteItem());
    // With the copied text still on the clipboard, a paste over the same text would go unnoticed;
    // this word would show.
    clipboard() = QStringLiteral("Intruso");
    // Drops the selection and leaves the caret after the first letter, where an insertion would be
    // visible.
    box->setCursorPosition(1);

    chooseFromEditMenu(QStringLiteral("EdiciónPegar"));

    QCOMPARE(box->text(), text);
    // The same for a multi-line box.
    f.sstab()->setCurrentIndex(0);
    f.focusField(QStringLiteral("Evolución"));
    const QString evolution = f.text(QStringLiteral("Evolución"));
    // Entering a locked field disables Paste. It is enabled by hand so that the lock, and not the
    // item's state, is what keeps the text whole.
    f.item(QStringLiteral("EdiciónPegar"))->setEnabled(true);
    f.item(QStringLiteral("EdiciónPegar"))->trigger();
    QCOMPARE(f.text(QStringLiteral("Evolución")), evolution);
}

void TestClipboard::paste_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("start");
    QTest::addColumn<int>("selectionStart");
    QTest::addColumn<int>("selectionLength"); // 0: the caret at selectionStart
    QTest::addColumn<QString>("clipboardText");
    QTest::addColumn<QString>("result");

    // Pasted text is not subject to the key rules.
    QTest::newRow("letters into the age") << "Edad" << "" << 0 << 0 << "ab" << "ab";
    // Position 3 is the end of "Gil", so the text is appended and nothing is replaced.
    QTest::newRow("digits into a name, at the caret") << "Apellido1" << "Gil" << 3 << 0 << "1.5" << "Gil1.5";
    // Five characters from position 6 are "Mayor" without the space after it, so "Real" fits in
    // and gives "Calle Real 3".
    QTest::newRow("replacing the selection")
        << QStringLiteral("Dirección") << "Calle Mayor 3" << 6 << 5 << "Real" << "Calle Real 3";
    // The ten characters from position 3 are " Sebastián" with its leading space. Pasting nothing
    // over them leaves "San".
    QTest::newRow("empty clipboard removes the selection")
        << QStringLiteral("Población") << "San Sebastián" << 3 << 10 << "" << "San";
    QTest::newRow("past the zip rule") << "CP" << "" << 0 << 0 << "1234567" << "1234567";
    // The editor holds a line break as a single line feed, so the pasted CR LF reads back as one
    // character.
    QTest::newRow("multi-line, CR LF") << "Antecedentes" << "" << 0 << 0 << "Asma\r\nHTA" << "Asma\nHTA";
}

void TestClipboard::paste()
{
    QFETCH(QString, field);
    QFETCH(QString, start);
    QFETCH(int, selectionStart);
    QFETCH(int, selectionLength);
    QFETCH(QString, clipboardText);
    QFETCH(QString, result);
    QVERIFY(f.open(3));
    // Must come before the field gains the focus, since that is the moment Paste is set from the
    // clipboard.
    clipboard() = clipboardText;
    f.startNew();
    QWidget* w = f.get(field);
    f.sstab()->setCurrentWidget(w->parentWidget());
    f.focusField(field);
    // Entering the field has set Paste by the clipboard.
    QCOMPARE(pasteItem(), !clipboardText.isEmpty());
    if (auto* box = qobject_cast<QLineEdit*>(w)) {
        // setText() drops any selection and moves the caret to the end, so the position has to be
        // set after it.
        box->setText(start);
        if (selectionLength > 0)
            box->setSelection(selectionStart, selectionLength);
        else
            box->setCursorPosition(selectionStart);
    } else {
        f.memo(field)->setPlainText(start);
    }
    const bool enabled = pasteItem();

    // The direct call also covers the row whose empty clipboard has left the menu item disabled.
    history::pasteText();

    QCOMPARE(f.text(field), result);
    QCOMPARE(pasteItem(), enabled); // Paste changes no item
    QCOMPARE(f.prompts().size(), 1); // New History's question only
}

void TestClipboard::pasteIntoTheStatusBox()
{
    QVERIFY(f.open(3));
    clipboard() = QStringLiteral("Pareja");
    f.startNew();
    // The line edit of an editable combo box passes its focus on to the box. Paste thus finds the
    // box focused and has to reach the line edit inside it.
    f.ec()->setFocus();
    QTRY_VERIFY(f.ec()->hasFocus());
    // New History has preset a status; selecting it makes the paste replace it instead of adding
    // to it.
    f.ec()->lineEdit()->selectAll();
    f.item(QStringLiteral("EdiciónPegar"))->trigger();
    QCOMPARE(f.ec()->currentText(), QStringLiteral("Pareja"));
}

void TestClipboard::pastedDateIsCheckedOnLeaving()
{
    QVERIFY(f.open(3));
    clipboard() = QStringLiteral("12-31-99");
    f.startNew();
    f.focusField(QStringLiteral("Fecha"));
    f.item(QStringLiteral("EdiciónPegar"))->trigger();
    // The date stays as pasted while the focus is in the field. Leaving it turns "12-31-99" into
    // "12/31/1999", with no message.
    QCOMPARE(f.text(QStringLiteral("Fecha")), QStringLiteral("12-31-99"));
    QTest::keyClick(f.get(QStringLiteral("Fecha")), Qt::Key_Tab);
    QTRY_COMPARE(f.text(QStringLiteral("Fecha")), QStringLiteral("12/31/1999"));
    QCOMPARE(f.prompts().size(), 1);
}

void TestClipboard::pasteFollowsTheFocus_data()
{
    QTest::addColumn<bool>("adding");
    QTest::addColumn<QString>("clipboardText");
    QTest::addColumn<bool>("enabled");
    // Paste needs both an unlocked field and text on the clipboard; the other three combinations
    // leave it disabled.
    QTest::newRow("unlocked, text") << true << "texto" << true;
    QTest::newRow("unlocked, nothing") << true << "" << false;
    QTest::newRow("locked, text") << false << "texto" << false;
    QTest::newRow("locked, nothing") << false << "" << false;
}

void TestClipboard::pasteFollowsTheFocus()
{
    QFETCH(bool, adding);
    QFETCH(QString, clipboardText);
    QFETCH(bool, enabled);
    QVERIFY(f.open(3));
    if (adding)
        f.startNew();
    // Starts in another field, so that going to Nombre below is a real focus change.
    f.focusField(QStringLiteral("Dirección"));
    clipboard() = clipboardText;
    // Forced to the wrong state, so the item can match only if the focus change has set it. The
    // same is done again before the Tab.
    f.item(QStringLiteral("EdiciónPegar"))->setEnabled(!enabled);

    // A click into another field, then Tab into the next one.
    f.focusField(QStringLiteral("Nombre"));
    QCOMPARE(pasteItem(), enabled);
    f.item(QStringLiteral("EdiciónPegar"))->setEnabled(!enabled);
    QTest::keyClick(f.get(QStringLiteral("Nombre")), Qt::Key_Tab);
    QCOMPARE(QApplication::focusWidget(), f.get(QStringLiteral("Profesión")));
    QCOMPARE(pasteItem(), enabled);
    // Cut and Copy are not touched by a focus change.
    QVERIFY(!cut());
}

void TestClipboard::pasteIsNotRecomputedWithoutAFocusChange()
{
    QVERIFY(f.open(3));
    QLineEdit* box = f.box(QStringLiteral("Dirección"));
    f.focusField(QStringLiteral("Dirección"));
    QVERIFY(!pasteItem());
    editingtest::Fixture::dragAcross(box);
    // Copy from the menu: the popup takes the focus and gives it back, and Paste stays
    // enabled although the fields are locked.
    chooseFromEditMenu(QStringLiteral("EdiciónCopiar"));
    QCOMPARE(QApplication::focusWidget(), box);
    QVERIFY(pasteItem());
    // Nor does a menu opened and closed without a choice.
    auto* bar = f.form->menuBar();
    auto* menu = f.get<QMenu>(QStringLiteral("MenuHistorias"));
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->actionGeometry(menu->menuAction()).center());
    QTRY_VERIFY(menu->isVisible());
    QTest::keyClick(menu, Qt::Key_Escape);
    QTRY_VERIFY(!menu->isVisible());
    // Escape may close the popup but leave the menu bar with the focus; a second Escape then gives
    // it back to the field.
    if (QApplication::focusWidget() == bar)
        QTest::keyClick(bar, Qt::Key_Escape);
    QTRY_COMPARE(QApplication::focusWidget(), box);
    QVERIFY(pasteItem());
    // Clicking the field that has the focus does not recompute it either.
    editingtest::Fixture::clickIn(box, Qt::LeftButton, QPoint(3, 3));
    QVERIFY(pasteItem());
    // Moving into another field does.
    f.focusField(QStringLiteral("Población"));
    // The fields are locked, so a real recomputation has to disable the item.
    QVERIFY(!pasteItem());
}

void TestClipboard::locksSwitchPaste()
{
    QVERIFY(f.open(3));
    clipboard().clear();
    // Unlocking enables Paste, even with nothing to paste, until a field gains the
    // focus: New History puts the focus into Edad, Edit History leaves it.
    f.focusField(QStringLiteral("Edad"));
    // The answer must be waiting before the trigger, because the question is put while the command
    // runs.
    f.messages().enqueue(kAnswerOk);
    f.item(QStringLiteral("HistoriasNueva"))->trigger(); // the focus stays in Edad
    QVERIFY(pasteItem());
    f.click(QStringLiteral("BotónDeshacer"));
    QVERIFY(!pasteItem());
    // This time the focus moves from a button into Edad. That gain recomputes Paste, and the empty
    // clipboard disables it.
    f.startNew(); // from the button into Edad
    QVERIFY(!pasteItem());
    f.click(QStringLiteral("BotónDeshacer"));
    f.startEdit();
    QVERIFY(pasteItem());
    f.click(QStringLiteral("BotónCancelar"));
    QVERIFY(!pasteItem());

    clipboard() = QStringLiteral("algo");
    f.focusField(QStringLiteral("Dirección"));
    f.startNew();
    // With text on the clipboard, unlocking and entering a field agree, so Paste is enabled
    // whichever came last.
    QVERIFY(pasteItem());
}

// The Edit menu's shortcuts reach its items from inside a text box.
void TestClipboard::shortcuts()
{
    QVERIFY(f.open(3));
    QLineEdit* box = f.box(QStringLiteral("Dirección"));
    const QString text = box->text();
    f.focusField(QStringLiteral("Dirección"));
    editingtest::Fixture::dragAcross(box);
    QTest::keyClick(box, Qt::Key_C, Qt::ControlModifier);
    QCOMPARE(clipboard(), text);
    QVERIFY(pasteItem());
    // Resets the clipboard to a marker, so the next comparison shows that Ctrl+X wrote the text
    // itself and did not just find the earlier copy.
    clipboard() = QStringLiteral("X");
    QTest::keyClick(box, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(box->text(), text);
    QCOMPARE(clipboard(), text);
    clipboard() = QStringLiteral("X");
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(box->text(), text);
    // Shortcuts pressed in a locked field bring up no message.
    QCOMPARE(f.prompts(), QStringList{});

    f.startNew();
    f.focusField(QStringLiteral("Dirección"));
    clipboard() = QStringLiteral("Plaza");
    QTest::keyClick(f.box(QStringLiteral("Dirección")), Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(f.text(QStringLiteral("Dirección")), QStringLiteral("Plaza"));
}

// With the menu items disabled, the text boxes' own clipboard keys still work, on
// the program's clipboard, and never change a locked field.
void TestClipboard::textBoxKeysUseTheProgramsClipboard()
{
    QVERIFY(f.open(3));
    QLineEdit* box = f.box(QStringLiteral("Teléfono"));
    const QString text = box->text();
    QVERIFY(!text.isEmpty());
    f.focusField(QStringLiteral("Teléfono"));
    // Selecting in code sends no mouse release, so Cut stays disabled and Ctrl+X is left to the
    // text box.
    box->selectAll();
    QVERIFY(!cut());
    QTest::keyClick(box, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(clipboard(), text);
    QCOMPARE(box->text(), text);
    clipboard() = QStringLiteral("000");
    QTest::keyClick(box, Qt::Key_Insert, Qt::ShiftModifier);
    QCOMPARE(box->text(), text);

    f.startNew();
    box = f.box(QStringLiteral("Teléfono"));
    f.focusField(QStringLiteral("Teléfono"));
    // The clipboard still holds text, so entering the field enabled Paste. Disabling it leaves
    // Ctrl+V to the box's own handling.
    f.item(QStringLiteral("EdiciónPegar"))->setEnabled(false);
    clipboard() = QStringLiteral("976 11 22 33");
    QTest::keyClick(box, Qt::Key_V, Qt::ControlModifier);
    QCOMPARE(box->text(), QStringLiteral("976 11 22 33"));
    // Selects "976" and not the space after it, which is why the remaining text begins with a
    // space.
    box->setSelection(0, 3);
    QTest::keyClick(box, Qt::Key_X, Qt::ControlModifier);
    QCOMPARE(box->text(), QStringLiteral(" 11 22 33"));
    QCOMPARE(clipboard(), QStringLiteral("976"));
}

void TestClipboard::focusOnAButton()
{
    QVERIFY(f.open(3));
    f.startNew();
    f.type(QStringLiteral("Dirección"), QStringLiteral("Calle Sol"));
    QLineEdit* box = f.box(QStringLiteral("Dirección"));
    editingtest::Fixture::dragAcross(box);
    QVERIFY(copyItem());
    // Moves the focus without a click, so the button's command does not run and the new row stays
    // open.
    f.button(QStringLiteral("BotónDeshacer"))->setFocus();
    QTRY_COMPARE(QApplication::focusWidget(), f.get(QStringLiteral("BotónDeshacer")));
    clipboard() = QStringLiteral("kept");
    f.item(QStringLiteral("EdiciónCopiar"))->trigger();
    f.item(QStringLiteral("EdiciónCortar"))->trigger();
    f.item(QStringLiteral("EdiciónPegar"))->trigger();
    // With the focus on a button the three commands find no text to work on: the marker and the
    // field both stay as they were, although the drag had enabled Copy.
    QCOMPARE(clipboard(), QStringLiteral("kept"));
    QCOMPARE(box->text(), QStringLiteral("Calle Sol"));
}

QTEST_MAIN(TestClipboard)
#include "tst_clipboard.moc"
