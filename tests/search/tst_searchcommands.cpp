// The commands that open the dialogs: from the history form's buttons and menu
// items and from the command entries the list uses. Each dialog is shown modally
// over the window that opened it; what it keeps between showings; the close box of
// Search Next and Search All discarding the dialog, and Arrange having none.

#include "SearchFixture.h"
#include "tests/support/FormNames.h"

#include <QGuiApplication>
#include <QSignalSpy>
#include <QWindow>

using searchtest::Fixture;

namespace {

struct Seen {
    bool modal = false;
    bool overOpener = false;
    QString campo;
    QString entrada;
};

// What a showing looked like from inside, over the given opener.
Seen look(QDialog* d, QWidget* opener)
{
    Seen s;
    s.modal = d->isModal() && d->windowModality() == Qt::ApplicationModal
        && QApplication::activeModalWidget() == d;
    s.overOpener = d->windowHandle() && d->windowHandle()->transientParent() == opener->windowHandle();
    if (auto* sd = qobject_cast<search::SearchDialog*>(d)) {
        s.campo = sd->fieldList()->currentText();
        s.entrada = sd->patternBox()->text();
    }
    return s;
}

// The window the user sees in the middle of the dialog: the dialog itself when it
// stands above every other window, as the X server stacks them.
bool seenOnTop(QDialog* d)
{
    (void)QTest::qWaitForWindowExposed(d, 2000); // a window buried under another is never exposed
    QWindow* at = QGuiApplication::topLevelAt(d->frameGeometry().center());
    return at && at == d->windowHandle();
}

} // namespace

class TestSearchCommands : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Fixture::registerForms(); }
    void cleanup() { f.close(); }

    void fromTheHistoryForm_data();
    void fromTheHistoryForm();
    void fromTheList_data();
    void fromTheList();
    void searchDialogsBetweenShowings_data();
    void searchDialogsBetweenShowings();
    void closeBoxDiscards_data();
    void closeBoxDiscards();
    void arrangeKeepsEveryChoice();
    void shownAgainOnTop_data();
    void shownAgainOnTop();
    void shownAgainOverTheMainWindow_data();
    void shownAgainOverTheMainWindow();

private:
    Fixture f;

    void run(const QString& kind, const QString& control)
    {
        if (kind == QLatin1String("button"))
            f.click(control);
        else
            f.item(control)->trigger();
    }
    // The list shown instead of the history form, as the switch leaves them.
    QWidget* showList()
    {
        QWidget* form3 = app::Forms::loaded(app::FormId::PatientList);
        if (!form3)
            return nullptr;
        f.form->hide();
        form3->show();
        form3->raise();
        form3->activateWindow();
        return QTest::qWaitForWindowExposed(form3) ? form3 : nullptr;
    }
    // Back from the list, as the History button leaves the two windows.
    bool showHistoryForm()
    {
        if (QWidget* form3 = app::Forms::loaded(app::FormId::PatientList))
            form3->hide();
        f.form->show();
        f.form->raise();
        f.form->activateWindow();
        return QTest::qWaitForWindowExposed(f.form);
    }
};

void TestSearchCommands::fromTheHistoryForm_data()
{
    QTest::addColumn<QString>("kind");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("dialog");
    QTest::newRow("button BuscarSiguiente") << "button" << "BuscarSiguiente" << "Form5";
    QTest::newRow("item BuscarBuscarSiguiente") << "item" << "BuscarBuscarSiguiente" << "Form5";
    QTest::newRow("button BuscarTodas") << "button" << "BuscarTodas" << "Form6H";
    QTest::newRow("item BuscarBuscarTodas") << "item" << "BuscarBuscarTodas" << "Form6H";
    QTest::newRow("button Ordenar") << "button" << "Ordenar" << "Form4H";
    QTest::newRow("item BuscarOrdenar") << "item" << "BuscarOrdenar" << "Form4H";
}

void TestSearchCommands::fromTheHistoryForm()
{
    QFETCH(QString, kind);
    QFETCH(QString, control);
    QFETCH(QString, dialog);
    QVERIFY(f.openKnown());

    Seen seen;
    const QString shown = Fixture::whileShown([&] { run(kind, control); },
                                              [&](QDialog* d) { seen = look(d, f.form); });
    QCOMPARE(shown, dialog);
    QVERIFY(seen.modal);
    QVERIFY(seen.overOpener);
    // Hidden after the showing, never unloaded.
    QWidget* d = app::Forms::loaded(testsupport::formNamed(dialog));
    QVERIFY(d);
    QVERIFY(d->isHidden());
    QCOMPARE(f.prompts(), QStringList());
}

void TestSearchCommands::fromTheList_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<int>("entry");
    QTest::newRow("Search Next") << "Form5" << 0;
    QTest::newRow("Search All") << "Form6L" << 1;
    QTest::newRow("Arrange") << "Form4L" << 2;
}

void TestSearchCommands::fromTheList()
{
    QFETCH(QString, dialog);
    QFETCH(int, entry);
    using C = app::Commands;
    std::function<void()> C::*const entries[] = {&C::searchNext, &C::searchAllList, &C::arrangeList};

    QVERIFY(f.openKnown());
    QWidget* form3 = showList();
    QVERIFY(form3);
    Seen seen;
    const QString shown = Fixture::whileShown([&] { app::runCommand(entries[entry]); },
                                              [&](QDialog* d) { seen = look(d, form3); });
    QCOMPARE(shown, dialog);
    QVERIFY(seen.modal);
    QVERIFY(seen.overOpener);
}

void TestSearchCommands::searchDialogsBetweenShowings_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("dialog");
    QTest::newRow("Search Next") << "BuscarSiguiente" << "Form5";
    QTest::newRow("Search All") << "BuscarTodas" << "Form6H";
}

void TestSearchCommands::searchDialogsBetweenShowings()
{
    QFETCH(QString, button);
    QFETCH(QString, dialog);
    QVERIFY(f.openKnown());

    // The first showing starts on "Index" with nothing typed; the user finds Luis.
    Seen first;
    Fixture::whileShown([&] { f.click(button); }, [&](QDialog* d) {
        first = look(d, f.form);
        auto* sd = qobject_cast<search::SearchDialog*>(d);
        Fixture::choose(sd, QStringLiteral("Name"), QStringLiteral("Lu"));
        QTest::mouseClick(sd->okButton(), Qt::LeftButton);
    });
    QCOMPARE(first.campo, QStringLiteral("Index"));
    QCOMPARE(first.entrada, QString());
    QCOMPARE(f.indice1(), QStringLiteral("2"));
    auto* sd = app::Forms::get<search::SearchDialog>(testsupport::formNamed(dialog));
    QVERIFY(sd->isHidden());
    // Once the showing is over, the field is back on its first entry.
    QCOMPARE(sd->fieldList()->currentText(), QStringLiteral("Index"));

    // The next showing: "Index" again, the text as last typed. Cancel ends it.
    Seen second;
    Fixture::whileShown([&] { f.click(button); }, [&](QDialog* d) {
        second = look(d, f.form);
        Fixture::choose(qobject_cast<search::SearchDialog*>(d), QStringLiteral("City"), QStringLiteral("Lu"));
        QTest::keyClick(d, Qt::Key_Escape);
    });
    QCOMPARE(second.campo, QStringLiteral("Index"));
    QCOMPARE(second.entrada, QStringLiteral("Lu"));
    QCOMPARE(app::Forms::get<search::SearchDialog>(testsupport::formNamed(dialog)), sd);
    QCOMPARE(sd->fieldList()->currentText(), QStringLiteral("Index"));
    QCOMPARE(sd->patternBox()->text(), QStringLiteral("Lu"));
    QCOMPARE(f.prompts(), QStringList());
}

void TestSearchCommands::closeBoxDiscards_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<bool>("fromList");
    QTest::newRow("Form5") << "Form5" << false;
    QTest::newRow("Form6H") << "Form6H" << false;
    QTest::newRow("Form6L") << "Form6L" << true;
}

void TestSearchCommands::closeBoxDiscards()
{
    QFETCH(QString, dialog);
    QFETCH(bool, fromList);
    QVERIFY(f.openKnown());
    f.goTo(4);
    QWidget* opener = f.form;
    if (fromList)
        QVERIFY((opener = showList()));
    auto open = [&] {
        using C = app::Commands;
        if (dialog == QLatin1String("Form5"))
            app::runCommand(&C::searchNext);
        else if (dialog == QLatin1String("Form6H"))
            app::runCommand(&C::searchAllHistories);
        else
            app::runCommand(&C::searchAllList);
    };

    QPointer<QDialog> old;
    QSignalSpy moves1(&f.source(), &store::DataSource::repositioned);
    QSignalSpy moves2(&Fixture::source2(), &store::DataSource::repositioned);
    const QString shown = Fixture::whileShown(open, [&](QDialog* d) {
        old = d;
        Fixture::choose(qobject_cast<search::SearchDialog*>(d), QStringLiteral("Last Name 1"), QStringLiteral("Gar"));
        d->close(); // the close box
    });
    QCOMPARE(shown, dialog);

    // No search, no filter, no count-and-return step.
    QCOMPARE(moves1.count(), 0);
    QCOMPARE(moves2.count(), 0);
    QCOMPARE(f.source().recordSource(), QStringLiteral("CONSULTA"));
    QCOMPARE(Fixture::source2().recordSource(), QStringLiteral("CONSULTA"));
    QCOMPARE(f.indice1(), QStringLiteral("5"));
    QCOMPARE(f.prompts(), QStringList());

    // The dialog was discarded with what was typed, and loaded afresh on "Index".
    QVERIFY(old.isNull());
    auto* fresh = app::Forms::get<search::SearchDialog>(testsupport::formNamed(dialog));
    QVERIFY(fresh);
    QVERIFY(fresh->isHidden());
    QCOMPARE(fresh->fieldList()->currentText(), QStringLiteral("Index"));
    QCOMPARE(fresh->patternBox()->text(), QString());

    // And it serves the next showing as any other.
    Seen next;
    Fixture::whileShown(open, [&](QDialog* d) {
        next = look(d, opener);
        QTest::mouseClick(qobject_cast<search::FixedDialog*>(d)->cancelButton(), Qt::LeftButton);
    });
    QVERIFY(next.modal);
    QVERIFY(next.overOpener);
    QCOMPARE(next.entrada, QString());
    QCOMPARE(app::Forms::get<search::SearchDialog>(testsupport::formNamed(dialog)), fresh);
}

void TestSearchCommands::arrangeKeepsEveryChoice()
{
    QVERIFY(f.openKnown());
    bool closedByCloseRequest = true;
    Fixture::whileShown([&] { f.click(QStringLiteral("Ordenar")); }, [&](QDialog* d) {
        auto* a = qobject_cast<search::ArrangeDialog*>(d);
        Fixture::pattern(a, 1, QStringLiteral("Last Name 2"), false);
        Fixture::pattern(a, 2, QStringLiteral("Name"), true);
        // Arrange has no close box: a close request changes nothing.
        d->close();
        closedByCloseRequest = !d->isVisible();
        QTest::mouseClick(a->cancelButton(), Qt::LeftButton);
    });
    QVERIFY(!closedByCloseRequest);

    search::ArrangeDialog* a = Fixture::form4H();
    QStringList seen;
    Fixture::whileShown([&] { f.item(QStringLiteral("BuscarOrdenar"))->trigger(); }, [&](QDialog* d) {
        auto* shown = qobject_cast<search::ArrangeDialog*>(d);
        seen << shown->patternList(1)->currentText() << shown->patternList(2)->currentText() << shown->patternList(3)->currentText()
             << (shown->ascendingOption(1)->isChecked() ? "Asc" : "Desc") << (shown->ascendingOption(2)->isChecked() ? "Asc" : "Desc");
        QTest::mouseClick(shown->okButton(), Qt::LeftButton);
    });
    QCOMPARE(seen, (QStringList{"Last Name 2", "Name", "", "Desc", "Asc"}));
    QCOMPARE(Fixture::form4H(), a);
    QCOMPARE(f.source().recordSource(),
             QStringLiteral("SELECT * FROM CONSULTA ORDER BY CONSULTA.Apellido2 DESC,CONSULTA.Nombre ASC;"));
    QCOMPARE(f.caption(), QStringLiteral("History 1 of 12"));
}


// A dialog is loaded once and shown again and again; each time it stands above the
// main window it was opened from, even when that window was raised over it since
// (the list shown, or the history form shown again on the way back from the list).
void TestSearchCommands::shownAgainOverTheMainWindow_data()
{
    QTest::addColumn<QString>("dialog");
    QTest::addColumn<QString>("where"); // where it is shown again: "list" or "history"
    QTest::newRow("Search Next, again from the list") << "Form5" << "list";
    QTest::newRow("Search All, again from the history form") << "Form6H" << "history";
    QTest::newRow("Arrange, again from the history form") << "Form4H" << "history";
}

void TestSearchCommands::shownAgainOverTheMainWindow()
{
    QFETCH(QString, dialog);
    QFETCH(QString, where);
    QVERIFY(f.openKnown());
    QVERIFY(QTest::qWaitForWindowExposed(f.form));
    const QString button = dialog == QLatin1String("Form5")    ? QStringLiteral("BuscarSiguiente")
                           : dialog == QLatin1String("Form6H") ? QStringLiteral("BuscarTodas")
                                                               : QStringLiteral("Ordenar");
    // First showing, from the history form.
    QCOMPARE(Fixture::whileShown([&] { f.click(button); }), dialog);

    QVERIFY(showList());
    bool onTop = false;
    QString shown;
    if (where == QLatin1String("list")) {
        shown = Fixture::whileShown([] { app::runCommand(&app::Commands::searchNext); },
                                    [&](QDialog* d) { onTop = seenOnTop(d); });
    } else {
        QVERIFY(showHistoryForm());
        shown = Fixture::whileShown([&] { f.click(button); }, [&](QDialog* d) { onTop = seenOnTop(d); });
    }
    QCOMPARE(shown, dialog);
    QVERIFY2(onTop, "the dialog is hidden under the main window");
}


void TestSearchCommands::shownAgainOnTop_data()
{
    QTest::addColumn<QString>("button");
    QTest::newRow("Search Next") << "BuscarSiguiente";
    QTest::newRow("Search All") << "BuscarTodas";
    QTest::newRow("Arrange") << "Ordenar";
}

// A dialog shown a second time, after its opener came back to the front (as the
// switch between the list and the history form brings it), is again the window the
// user sees on top, not one hidden under the opener while it holds the input.
void TestSearchCommands::shownAgainOnTop()
{
    QFETCH(QString, button);
    QVERIFY(f.openKnown());
    f.form->activateWindow();
    QVERIFY(QTest::qWaitForWindowExposed(f.form));

    Fixture::whileShown([&] { f.click(button); }, [](QDialog* d) { QVERIFY(QTest::qWaitForWindowExposed(d)); });
    f.form->raise();
    f.form->activateWindow();
    QCoreApplication::processEvents();

    QWidget* atCentre = nullptr;
    QWidget* dialog = nullptr;
    Fixture::whileShown([&] { f.click(button); }, [&](QDialog* d) {
        dialog = d;
        if (QTest::qWaitForWindowExposed(d))
            atCentre = QApplication::topLevelAt(d->geometry().center());
        QTest::keyClick(d, Qt::Key_Escape);
    });
    QVERIFY(dialog);
    QCOMPARE(atCentre, dialog);
}

QTEST_MAIN(TestSearchCommands)
#include "tst_searchcommands.moc"
