// The record of changes as the doctor meets it: Changes of this History... with a
// version put back in three clicks, Erased histories... with Bring back, both
// following what other programs do, Help > Check the change record, the word at
// start of a record altered behind the program's back.

#include "EditingFixture.h"

#include "history/ChangeRecordWindows.h"
#include "history/Editing.h"

#include <QTextBrowser>
#include <QTreeWidget>

using editingtest::Fixture;
using history::HistoryFormMode;

// Drives the real history form through its own buttons and menu items, then reads what the change
// list and the list of erased histories show, comparing it with the form's fields and with the
// store. A fresh database of 12 histories is opened before each test and closed after it, so no
// test relies on what another stored. Answers to message boxes are queued before the click or call
// that raises the question, because the box is answered while that step is still running. In a
// server run, the parts that alter the record inside the file are left out.
class TestChangeWindows : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { Fixture::registerForms(); }
    void init() { QVERIFY(f.open(12)); }
    // Both pointers may be null, as a test need not open either window. They are hidden before the
    // fixture closes, since closing it destroys the environment whose database they display.
    void cleanup()
    {
        if (auto* w = history::changesWindow())
            w->hide();
        if (auto* w = history::erasedHistoriesWindow())
            w->hide();
        f.close();
    }

    void diagnosisChangedByMistakePutBack();
    void changesGreyedWhileAddingOrEditing();
    void putBackRefusedWhileEditing();
    void followsAnotherProgram();
    void erasedHistoryBroughtBack();
    void checkCommandTellsWholeOrAltered();
    void startTellsAnAlteredRecordOnce();
    void changedWordsMarked_data();
    void changedWordsMarked();

private:
    // Edits the shown history's field and stores it, as the user does.
    void change(const QString& field, const QString& text)
    {
        // startEdit queues its own OK, and Update below needs a second one, so each call of change
        // leaves two prompts behind. The text is set directly instead of typed, so key rules play
        // no part.
        f.startEdit();
        QWidget* box = f.get(field);
        QVERIFY2(box, qPrintable(field));
        if (auto* line = qobject_cast<QLineEdit*>(box))
            line->setText(text);
        else if (auto* memo = qobject_cast<QPlainTextEdit*>(box))
            memo->setPlainText(text);
        f.clickAnswering(QStringLiteral("Actualizar"), app::kAnswerOk);
        QCOMPARE(history::historyForm()->mode(), HistoryFormMode::Browsing);
    }
    // Gives null when the menu item is missing or greyed, so callers check the result before using
    // it.
    history::ChangesWindow* openChanges()
    {
        QAction* item = f.item(QStringLiteral("HistoriasCambios"));
        if (!item || !item->isEnabled())
            return nullptr;
        item->trigger();
        return history::changesWindow();
    }
    // Reads one column of the top-level rows from top to bottom; child rows are not visited.
    QStringList listed(QTreeWidget* list, int column) const
    {
        QStringList out;
        for (int i = 0; i < list->topLevelItemCount(); ++i)
            out << list->topLevelItem(i)->text(column);
        return out;
    }
    Fixture f;
};

// The history's Diagnosis changed by mistake: the window says who changed it and
// from what, and the earlier version goes back with a click on it, one on Put this
// version back and an OK.
void TestChangeWindows::diagnosisChangedByMistakePutBack()
{
    // Read before the change, because it is compared later with the window's detail and with the
    // field once the version is back.
    const QString before = f.text(QStringLiteral("Diagnóstico"));
    change(QStringLiteral("Diagnóstico"), QStringLiteral("Fractura de tibia"));
    history::ChangesWindow* w = openChanges();
    QVERIFY(w);
    QVERIFY(w->isVisible());
    QCOMPARE(w->windowTitle(), QStringLiteral("Changes of History 1"));
    // The made-up history is older than the record: its version before the first
    // change is offered too.
    QCOMPARE(listed(w->list(), 2), (QStringList{QStringLiteral("changed"),
                                                QStringLiteral("as it was before the first change on record")}));
    QCOMPARE(listed(w->list(), 3).first(), QStringLiteral("Diagnostic"));
    QVERIFY(!w->list()->topLevelItem(0)->text(1).isEmpty()); // who
    // No row has been clicked yet, so this is the detail the window shows by itself on opening.
    const QString detail = w->detail()->toPlainText();
    QVERIFY2(detail.contains(QLatin1String("Fractura de tibia")), qPrintable(detail));
    QVERIFY2(detail.contains(before.left(20)), qPrintable(detail));

    // visualItemRect gives viewport coordinates, so the click goes to the viewport and not to the
    // list widget. Row 1 is the version from before the first change.
    QTest::mouseClick(w->list()->viewport(), Qt::LeftButton, {},
                      w->list()->visualItemRect(w->list()->topLevelItem(1)).center());
    f.messages().enqueue(app::kAnswerOk);
    QTest::mouseClick(w->putBackButton(), Qt::LeftButton);
    QCOMPARE(f.messages().shown.last().style, app::kStyleOkCancelQuestion);
    QVERIFY2(f.messages().shown.last().prompt.startsWith(
                 QLatin1String("Put History 1 back as it was before the change of ")),
             qPrintable(f.messages().shown.last().prompt));
    // The field on the form and the value in the row set are both compared, so a version put back
    // only on the screen would fail.
    QCOMPARE(f.text(QStringLiteral("Diagnóstico")), before);
    QCOMPARE(f.rows().field("Diagnóstico").text(), before);
    // Putting back is itself a change on record: the 2 rows become 3, the new one on top. The
    // mistaken change moves from row 0 to row 1, which is why row 1 is chosen next.
    QCOMPARE(w->list()->topLevelItemCount(), 3);
    QVERIFY(w->list()->topLevelItem(0)->text(2).startsWith(QLatin1String("version from before ")));

    // And forward again: the version after the mistake.
    w->list()->setCurrentItem(w->list()->topLevelItem(1));
    f.messages().enqueue(app::kAnswerOk);
    QTest::mouseClick(w->putBackButton(), Qt::LeftButton);
    QCOMPARE(f.text(QStringLiteral("Diagnóstico")), QStringLiteral("Fractura de tibia"));
    QVERIFY(w->list()->topLevelItem(0)->text(2).startsWith(QLatin1String("version of ")));
    QVERIFY(w->list()->topLevelItem(0)->text(2).endsWith(QLatin1String(" put back")));
}

// One QAction pointer is kept throughout, as the same item is greyed and enabled again with the
// mode. The list of erased histories stays available while adding.
void TestChangeWindows::changesGreyedWhileAddingOrEditing()
{
    QAction* item = f.item(QStringLiteral("HistoriasCambios"));
    QVERIFY(item && item->isEnabled());
    f.startEdit();
    QVERIFY(!item->isEnabled());
    f.clickAnswering(QStringLiteral("BotónCancelar"), app::kAnswerOk);
    QVERIFY(item->isEnabled());
    f.startNew();
    QVERIFY(!item->isEnabled());
    QVERIFY(f.item(QStringLiteral("HistoriasBorradas"))->isEnabled());
}

void TestChangeWindows::putBackRefusedWhileEditing()
{
    change(QStringLiteral("Nombre"), QStringLiteral("Eva"));
    history::ChangesWindow* w = openChanges();
    QVERIFY(w);
    w->list()->setCurrentItem(w->list()->topLevelItem(0));
    // This answer is for the question startEditing asks, not for the put-back. The window was
    // opened and its row selected earlier, while the form was still browsing.
    f.messages().enqueue(app::kAnswerOk);
    history::startEditing(); // the form went into Editing meanwhile
    QCOMPARE(history::historyForm()->mode(), HistoryFormMode::Editing);
    QTest::mouseClick(w->putBackButton(), Qt::LeftButton);
    QCOMPARE(f.prompts().last(), QStringLiteral("A version cannot be put back while a History is being added or edited. "
                                                "Update or cancel it first."));
    QCOMPARE(f.text(QStringLiteral("Nombre")), QStringLiteral("Eva"));
}

// Another program at the file, or another client of the server (psql, another
// desk): its change shows in the open window within a second or two.
void TestChangeWindows::followsAnotherProgram()
{
    history::ChangesWindow* w = openChanges();
    QVERIFY(w);
    QCOMPARE(w->list()->topLevelItemCount(), 0);
    const QString sql = QStringLiteral("UPDATE \"CONSULTA\" SET \"Teléfono\" = '600 111 222' WHERE \"Índice\" = '1'");
    QVERIFY(testsupport::execBehind(f.storeFile(), sql, sql));
    // The change, and the version from before it.
    QTRY_COMPARE_WITH_TIMEOUT(w->list()->topLevelItemCount(), 2, 5000);
    // The outside change must arrive without any message to the user.
    QVERIFY2(f.prompts().isEmpty(), qPrintable(f.prompts().join('\n')));
    const QString who = w->list()->topLevelItem(0)->text(1);
    if (testsupport::serverStore())
        QVERIFY2(who.contains(QLatin1String(" (")), qPrintable(who)); // the client's role and program
    else
        QCOMPARE(who, QStringLiteral("another program"));
    QCOMPARE(w->list()->topLevelItem(0)->text(3), QStringLiteral("Telephone"));
}

void TestChangeWindows::erasedHistoryBroughtBack()
{
    // Positions count from 0, so this is the third history. Its number and surname are read now,
    // because erasing it takes the row away.
    f.goTo(2);
    const QString indice = f.text(QStringLiteral("Índice"));
    const QString surname = f.text(QStringLiteral("Apellido1"));
    f.clickAnswering(QStringLiteral("BotónEliminar"), app::kAnswerOk);
    QCOMPARE(f.rows().count(), 11);
    f.item(QStringLiteral("HistoriasBorradas"))->trigger();
    history::ErasedHistoriesWindow* w = history::erasedHistoriesWindow();
    QVERIFY(w && w->isVisible());
    QCOMPARE(listed(w->list(), 0), QStringList{indice});
    QVERIFY(w->list()->topLevelItem(0)->text(1).startsWith(surname));
    w->list()->setCurrentItem(w->list()->topLevelItem(0));
    QTest::mouseClick(w->bringBackButton(), Qt::LeftButton);
    QCOMPARE(f.prompts().last(), QStringLiteral("History %1 is stored again, with its own number.").arg(indice));
    QCOMPARE(w->list()->topLevelItemCount(), 0);
    // storedCount looks in the store itself, while the form's rows may catch up a little later,
    // hence the retrying comparison below.
    QCOMPARE(f.storedCount(), qint64(12));
    QTRY_COMPARE(f.rows().count(), 12);
    // The history was at position 2 and returns as the last of 12 rows, position 11, still with
    // its own number.
    f.goTo(11);
    QCOMPARE(f.text(QStringLiteral("Índice")), indice);
    QCOMPARE(f.text(QStringLiteral("Apellido1")), surname);
}

// Two changes make exactly 2 entries; the older version offered in the window is not counted.
// Altering the text of entry 1 must then be reported by its place, with the critical style in
// place of the plain one.
void TestChangeWindows::checkCommandTellsWholeOrAltered()
{
    change(QStringLiteral("Nombre"), QStringLiteral("Eva"));
    change(QStringLiteral("Nombre"), QStringLiteral("Ana"));
    f.item(QStringLiteral("AyudaComprobarCambios"))->trigger();
    QVERIFY2(f.prompts().last().startsWith(QLatin1String("The change record is whole: 2 entries, the first of ")),
             qPrintable(f.prompts().last()));
    QCOMPARE(f.messages().shown.last().style, app::kStyleOkOnly);
    if (testsupport::serverStore())
        return;
    QVERIFY(testsupport::execSql(f.storeFile(), QStringLiteral("UPDATE TavolmeraChanges SET Fields = "
                                                               "replace(Fields, 'Eva', 'Rosa') WHERE Place = 1")));
    f.item(QStringLiteral("AyudaComprobarCambios"))->trigger();
    QVERIFY2(f.prompts().last().startsWith(QLatin1String("The change record has been altered: entry 1 (")),
             qPrintable(f.prompts().last()));
    QCOMPARE(f.messages().shown.last().style, app::kStyleCritical);
}

void TestChangeWindows::startTellsAnAlteredRecordOnce()
{
    if (testsupport::serverStore())
        QSKIP(testsupport::kFileOnly);
    // init has already opened a form over 12 histories; it is closed so that the next one opens
    // over a prepared file.
    f.close();
    // Runs before the form opens the file. The order matters: both names are stored first, then
    // SealedChanges is set to 2 and the entry at Place 1 deleted, so the gap is already there at
    // the start. A step that fails makes open fail.
    QVERIFY(f.open(4, [](const QString& path) {
        return testsupport::setStored(path, 2, QStringLiteral("Nombre"), QStringLiteral("Luz"))
            && testsupport::setStored(path, 3, QStringLiteral("Nombre"), QStringLiteral("Sol"))
            && testsupport::execSql(path, QStringLiteral("INSERT INTO TavolmeraStore VALUES ('SealedChanges', 2); "
                                                         "DELETE FROM TavolmeraChanges WHERE Place = 1"));
    }));
    QTRY_COMPARE(f.prompts().size(), 1);
    QVERIFY2(f.prompts().first().startsWith(QLatin1String("The change record has been altered: entry 1 was removed.")),
             qPrintable(f.prompts().first()));
    // The histories are there to be worked with.
    QCOMPARE(f.rows().count(), 4);
    change(QStringLiteral("Nombre"), QStringLiteral("Eva"));
    // One warning from the start plus two questions make 3; a repeated warning would make it 4.
    QCOMPARE(f.prompts().size(), 1 + 2); // the two questions of Edit and Update
}

// Each row runs the test once. Added words carry the space before them: "Gripe" to "Gripe con tos"
// marks " con tos", and nothing in the earlier text.
void TestChangeWindows::changedWordsMarked_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("markedBefore"); // the words struck out
    QTest::addColumn<QString>("markedAfter");  // the words added
    QTest::newRow("a word changed") << "fiebre alta tres días" << "fiebre baja tres días" << "alta" << "baja";
    QTest::newRow("words added at the end") << "Gripe" << "Gripe con tos" << "" << " con tos";
    QTest::newRow("nothing in common") << "uno" << "dos" << "uno" << "dos";
}

void TestChangeWindows::changedWordsMarked()
{
    QFETCH(QString, before);
    QFETCH(QString, after);
    QFETCH(QString, markedBefore);
    QFETCH(QString, markedAfter);
    // Collects what stands between each opening span tag and its closing one. The search resumes
    // at the closing tag, which does not match "<span" because of its slash. Pieces are joined
    // without a separator, so two spans holding "a" and "b" would give "ab".
    const auto marked = [](const QString& html) {
        QStringList words;
        qsizetype at = 0;
        while ((at = html.indexOf(QLatin1String("<span"), at)) >= 0) {
            const qsizetype start = html.indexOf(QLatin1Char('>'), at) + 1;
            const qsizetype end = html.indexOf(QLatin1String("</span>"), start);
            words << html.mid(start, end - start);
            at = end;
        }
        return words.join(QString());
    };
    // The first argument is the text being marked and the second the one it is compared with. The
    // flag is true for the earlier text and false for the later one, so the texts swap places in
    // the second call.
    QCOMPARE(marked(history::markedText(before, after, true)), markedBefore);
    QCOMPARE(marked(history::markedText(after, before, false)), markedAfter);
}

QTEST_MAIN(TestChangeWindows)
#include "tst_changewindows.moc"
