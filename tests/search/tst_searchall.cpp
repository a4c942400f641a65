// Search All on the real history form (Form6H on Data1) and list (Form6L on Data2):
// the statement of every field entry, beginnings, wildcards and apostrophes, brackets
// the engine cannot read, the failure paths of both variants, the count-and-return step, an empty criterion,
// Cancel, and a table without histories.

#include "SearchFixture.h"

#include <QSignalSpy>

using searchtest::Fixture;

namespace {
// Told by the history form's filter when nothing matches; the list's filter shows an empty set
// instead.
const QString kNoMatches = QStringLiteral("No Histories that match with the specified pattern were found");
// The statement the history form is left with after a search without matches. It has no closing
// semicolon, unlike the filter statements, and the comparisons depend on that.
const QString kAll = QStringLiteral("SELECT * FROM CONSULTA");
// Also the order expected of a set that has no ORDER BY.
const QStringList kEveryHistory = {"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
} // namespace

// The tests fill a dialog and then mostly call filterHistories or filterList directly, where the
// arrange tests click OK. The two functions take no argument: the first reads Form6H and filters
// Data1, the second reads Form6L and filters Data2.
class TestSearchAll : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Fixture::registerForms(); }
    // Closes the forms after each data row, so filters and typed text do not reach the next one.
    void cleanup() { f.close(); }

    void everyFieldEntry_data();
    void everyFieldEntry();
    void onBothWindows_data();
    void onBothWindows();
    void patternsTheUserTyped_data();
    void patternsTheUserTyped();
    void countAndReturnAfterTheFilter();
    void failureDropsAnArrangement();
    void emptyEntrada();
    void cancel();
    void emptyTable();

private:
    Fixture f;
    // Returns the dialog it was given, so that a test can show it and keep the pointer in one
    // statement.
    search::SearchAllDialog* shown(search::SearchAllDialog* d)
    {
        Fixture::showAlone(d);
        return d;
    }
};

// One row for Index and one for each pair in kOtherFieldEntries, which holds the text of the entry
// first and the column name second.
void TestSearchAll::everyFieldEntry_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("field"); // marked on history 9; empty: none marked
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QStringList>("kept");

    // Index is matched by its text and not by its value: 1* takes 1, 10, 11 and 12. No marker is
    // needed, so the field is left empty.
    QTest::newRow("Index") << "Index" << "" << "1" << "SELECT * FROM CONSULTA WHERE [Índice] Like '1*';"
                           << QStringList{"1", "10", "11", "12"};
    // History 9 gets a value beginning with Zq in the column under test. A statement built on a
    // different column would therefore not bring back history 9 alone.
    for (const auto& e : searchtest::kOtherFieldEntries) {
        const QString field = QString::fromUtf8(e[1]);
        QTest::newRow(e[0]) << QString::fromUtf8(e[0]) << field << "Zq"
                            << QStringLiteral("SELECT * FROM CONSULTA WHERE [%1] Like 'Zq*';").arg(field)
                            << QStringList{"9"};
    }
}

// Checks the mapping from the field entry to its column on both windows, and that filtering the
// history form leaves the list alone.
void TestSearchAll::everyFieldEntry()
{
    QFETCH(QString, entry);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, statement);
    QFETCH(QStringList, kept);

    // The marker is written through the opening callback, which gets the path of the store. An
    // empty field ends the expression at once with true, so nothing is written for Index.
    QVERIFY(f.openKnown([&field](const QString& path) {
        return field.isEmpty() || testsupport::setStored(path, 9, field, QStringLiteral("Zq marker"));
    }));
    // Taken before the first filter, to compare with once the history form has been filtered.
    const QString listStatement = Fixture::source2().recordSource();

    // On the history form.
    search::SearchAllDialog* h = shown(Fixture::form6H());
    Fixture::choose(h, entry, typed);
    search::filterHistories();
    QCOMPARE(f.prompts(), QStringList());
    QVERIFY(h->isHidden());
    QCOMPARE(f.source().recordSource(), statement);
    QCOMPARE(f.indices1(), kept);
    // After filtering, the first match is the current history.
    QCOMPARE(f.indice1(), kept.first());
    QCOMPARE(f.caption(), QStringLiteral("History 1 of %1").arg(kept.size()));
    QCOMPARE(Fixture::source2().recordSource(), listStatement); // the list is not touched
    QCOMPARE(Fixture::rows2().count(), 12);

    // On the list.
    search::SearchAllDialog* l = shown(Fixture::form6L());
    Fixture::choose(l, entry, typed);
    search::filterList();
    QCOMPARE(f.prompts(), QStringList());
    QVERIFY(l->isHidden());
    QCOMPARE(Fixture::source2().recordSource(), statement);
    QCOMPARE(Fixture::indices2(), kept);
    QCOMPARE(Fixture::caption2(), QStringLiteral("History 1 of %1").arg(kept.size()));
}

// The expected statement shows what is done to the typed text: apostrophes are doubled and an
// asterisk is added at the end. Wildcards go through unchanged.
void TestSearchAll::onBothWindows_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QStringList>("kept"); // empty: no history matches

    QTest::newRow("beginning")
        << "Last Name 1" << "Gar" << "SELECT * FROM CONSULTA WHERE [Apellido1] Like 'Gar*';"
        << QStringList{"2", "5", "7"};
    // The added asterisk stands only after the text, so letters from inside a name find nothing.
    QTest::newRow("beginning only")
        << "Last Name 1" << "arc" << "SELECT * FROM CONSULTA WHERE [Apellido1] Like 'arc*';"
        << QStringList{};
    // Inside a quoted literal two apostrophes stand for one, so O'Neill is written as 'O''Neill*'
    // and the literal does not end after the O.
    QTest::newRow("apostrophe")
        << "Last Name 1" << "O'Neill" << "SELECT * FROM CONSULTA WHERE [Apellido1] Like 'O''Neill*';"
        << QStringList{"4"};
    // Lower case o'n finds history 4 just as O'Neill does: the match ignores letter case.
    QTest::newRow("apostrophe, letter case")
        << "Last Name 1" << "o'n" << "SELECT * FROM CONSULTA WHERE [Apellido1] Like 'o''n*';"
        << QStringList{"4"};
    QTest::newRow("apostrophe that no name has")
        << "Last Name 1" << "Gar'" << "SELECT * FROM CONSULTA WHERE [Apellido1] Like 'Gar''*';"
        << QStringList{};
    // The typed apostrophe becomes two, which gives three in a row: one opens the literal and the
    // pair stands for a single character. The rest, DELETE included, stays inside the literal and
    // is compared with surnames.
    QTest::newRow("statement typed in")
        << "Last Name 1" << "'; DELETE FROM CONSULTA; --" << "SELECT * FROM CONSULTA WHERE [Apellido1] Like '''; DELETE FROM CONSULTA; --*';"
        << QStringList{};
    // A typed leading asterisk makes *ll*, which finds the letters at whatever place in the name.
    QTest::newRow("asterisk: anywhere")
        << "Last Name 1" << "*ll" << "SELECT * FROM CONSULTA WHERE [Apellido1] Like '*ll*';"
        << QStringList{"4", "11"};
    // The question mark stands for one character, so G?r* finds the same three histories as Gar*.
    QTest::newRow("question mark")
        << "Last Name 1" << "G?r" << "SELECT * FROM CONSULTA WHERE [Apellido1] Like 'G?r*';"
        << QStringList{"2", "5", "7"};
    // One character out of the set: the five G surnames plus histories 4 and 12, which begin with
    // O.
    QTest::newRow("set")
        << "Last Name 1" << "[GO]" << "SELECT * FROM CONSULTA WHERE [Apellido1] Like '[GO]*';"
        << QStringList{"2", "4", "5", "7", "8", "11", "12"};
    // The added asterisk makes two, which match as one does.
    QTest::newRow("asterisk, Index: all back")
        << "Index" << "*" << "SELECT * FROM CONSULTA WHERE [Índice] Like '**';" << kEveryHistory;
    // History 6 is missing from the result: a column without a value does not match even a pattern
    // that accepts whatever text there is.
    QTest::newRow("asterisk, a field without value")
        << "Last Name 2" << "*" << "SELECT * FROM CONSULTA WHERE [Apellido2] Like '**';"
        << QStringList{"1", "2", "3", "4", "5", "7", "8", "9", "10", "11", "12"};
    QTest::newRow("name")
        << "Name" << "Lu" << "SELECT * FROM CONSULTA WHERE [Nombre] Like 'Lu*';" << QStringList{"2", "9"};
}

// An empty kept list means two different outcomes: a message and a full set on the history form,
// but an empty set and a closed dialog on the list.
void TestSearchAll::onBothWindows()
{
    QFETCH(QString, entry);
    QFETCH(QString, typed);
    QFETCH(QString, statement);
    QFETCH(QStringList, kept);

    QVERIFY(f.openKnown());

    // History form.
    search::SearchAllDialog* h = shown(Fixture::form6H());
    Fixture::choose(h, entry, typed);
    search::filterHistories();
    if (!kept.isEmpty()) {
        QCOMPARE(f.prompts(), QStringList());
        QVERIFY(h->isHidden());
        QCOMPARE(f.source().recordSource(), statement);
        QCOMPARE(f.indices1(), kept);
        QCOMPARE(f.caption(), QStringLiteral("History 1 of %1").arg(kept.size()));
    } else {
        // The failure path: told with OK alone, every history back, the dialog kept.
        QCOMPARE(f.prompts(), QStringList{kNoMatches});
        QCOMPARE(f.messages().shown[0].style, app::kStyleOkOnly);
        QCOMPARE(f.messages().shown[0].title, QString());
        QVERIFY(h->isVisible());
        // The user can correct the text and try again, because the entry and the pattern are still
        // there.
        QCOMPARE(h->fieldList()->currentText(), entry);
        QCOMPARE(h->patternBox()->text(), typed);
        QCOMPARE(f.source().recordSource(), kAll);
        QCOMPARE(f.indices1(), kEveryHistory);
        QCOMPARE(f.caption(), QStringLiteral("History 1 of 12"));
    }
    // The failure path leaves this dialog open; after a match it is hidden already and this
    // changes nothing.
    h->hide();
    // Without this the message of the history form would still be there when the list's prompts
    // are checked below.
    f.messages().shown.clear();

    // List.
    search::SearchAllDialog* l = shown(Fixture::form6L());
    Fixture::choose(l, entry, typed);
    search::filterList();
    // No match on the list is no failure: the list is shown empty and the dialog closes.
    QCOMPARE(f.prompts(), QStringList());
    QVERIFY(l->isHidden());
    QCOMPARE(Fixture::source2().recordSource(), statement);
    QCOMPARE(Fixture::indices2(), kept);
    QCOMPARE(Fixture::caption2(),
             kept.isEmpty() ? QStringLiteral("History 0 of 0") : QStringLiteral("History 1 of %1").arg(kept.size()));

    // Whatever was typed, every history is still stored.
    store::DataSource all;
    all.setDatabaseName(editingtest::Fixture::storeName());
    all.setRecordSource(kAll);
    all.refresh();
    QCOMPARE(all.rowSet().count(), 12);
}

// Each row fills either told or kept: a text that is refused has a message, and one that is
// accepted has its matches.
void TestSearchAll::patternsTheUserTyped_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("told");     // empty: filtered
    QTest::addColumn<QStringList>("kept");

    // The %1 is replaced by the text as typed, without the added asterisk.
    const QString unclosed = QStringLiteral(
        "The text \"%1\" is not a valid search pattern: a [ begins a set of characters that is never closed with ]."
        "\r\nTo search for the character [ itself, type [[].");
    QTest::newRow("pattern the engine cannot read")
        << "Last Name 1" << "[a" << unclosed.arg(QStringLiteral("[a")) << QStringList{};
    QTest::newRow("[ alone") << "Last Name 1" << "[" << unclosed.arg(QStringLiteral("[")) << QStringList{};
    // The message quotes the apostrophe once, as typed, although the statement would double it.
    QTest::newRow("set never closed after an apostrophe")
        << "Name" << "O'[" << unclosed.arg(QStringLiteral("O'[")) << QStringList{};
    QTest::newRow("range never closed") << "Last Name 1" << "[a-" << unclosed.arg(QStringLiteral("[a-")) << QStringList{};
    // The set is closed, so this is a different fault with a message of its own, which names the
    // range.
    QTest::newRow("range in reverse order")
        << "Last Name 1" << "[z-a]"
        << "The text \"[z-a]\" is not a valid search pattern: the range z-a runs backwards.\r\n"
           "Write a range from its lower character to its higher one, as in a-z."
        << QStringList{};
    // A set that holds just [ stands for that character. It finds history 6, whose surname the
    // test changes to "[a".
    QTest::newRow("the character [") << "Last Name 1" << "[[]" << "" << QStringList{"6"};
    QTest::newRow("the character [, then a") << "Last Name 1" << "[[]a" << "" << QStringList{"6"};
    // Both ends of the range belong to it: O'Neill, history 4, is found through the o, and a lower
    // case range matches capitals.
    QTest::newRow("range") << "Last Name 1" << "[m-o]" << "" << QStringList{"3", "4", "10", "12"};
    // The exclamation mark turns the set round, leaving the one surname that does not begin with a
    // letter.
    QTest::newRow("no letter first") << "Last Name 1" << "[!a-z]" << "" << QStringList{"6"};
}

// An unreadable pattern must be told before anything is changed. That differs from a search
// without matches, where the history form goes back to all histories.
void TestSearchAll::patternsTheUserTyped()
{
    QFETCH(QString, entry);
    QFETCH(QString, typed);
    QFETCH(QString, told);
    QFETCH(QStringList, kept);

    // History 6's first surname is "[a"; both windows start narrowed to the G surnames.
    QVERIFY(f.openKnown([](const QString& path) {
        return testsupport::setStored(path, 6, QStringLiteral("Apellido1"), QStringLiteral("[a"));
    }));
    const QString narrowed = QStringLiteral("SELECT * FROM CONSULTA WHERE [Apellido1] Like 'G*';");
    // The index of each history in the narrowed set, in order. Positions 2 and 3 below are
    // therefore histories 7 and 8.
    const QStringList gSurnames{"2", "5", "7", "8", "11"};
    f.source().setRecordSource(narrowed);
    f.source().refresh();
    // The positions are set after the refresh, since they count within the narrowed set. Neither
    // is the first, so a reopening would show in the checks at the end.
    f.goTo(2);
    Fixture::source2().setRecordSource(narrowed);
    Fixture::source2().refresh();
    Fixture::rows2().setPosition(3);

    for (search::SearchAllDialog* d : {Fixture::form6H(), Fixture::form6L()}) {
        const bool onHistoryForm = d == Fixture::form6H();
        store::DataSource& source = onHistoryForm ? f.source() : Fixture::source2();
        // Each pass checks for exactly one message or none, so those of the dialog before are
        // removed.
        f.messages().shown.clear();
        shown(d);
        Fixture::choose(d, entry, typed);
        if (onHistoryForm)
            search::filterHistories();
        else
            search::filterList();

        if (told.isEmpty()) {
            QCOMPARE(f.prompts(), QStringList());
            QVERIFY(d->isHidden());
            // History 6 is not among the G surnames, so finding it shows that the search runs over
            // the whole table and not within the filter in force.
            QCOMPARE(Fixture::indices(source.rowSet()), kept);
            continue;
        }
        // Told in the dialog's own way; the set, its current history and the dialog
        // with what was typed all stay as they were.
        QCOMPARE(f.prompts(), QStringList{told});
        QCOMPARE(f.messages().shown[0].style, app::kStyleOkOnly);
        QCOMPARE(f.messages().shown[0].title, QString());
        QVERIFY(d->isVisible());
        QCOMPARE(d->fieldList()->currentText(), entry);
        QCOMPARE(d->patternBox()->text(), typed);
        QCOMPARE(source.recordSource(), narrowed);
        QCOMPARE(Fixture::indices(source.rowSet()), gSurnames);
        if (onHistoryForm) {
            // Position 2 of the five, so the caption says 3.
            QCOMPARE(f.indice1(), QStringLiteral("7"));
            QCOMPARE(f.caption(), QStringLiteral("History 3 of 5"));
        } else {
            QCOMPARE(Fixture::indice2(), QStringLiteral("8"));
            QCOMPARE(Fixture::caption2(), QStringLiteral("History 4 of 5"));
        }
        d->hide();
    }
}

// After a filter with matches the history form also goes through its set once and comes back, and
// must end on the first match.
void TestSearchAll::countAndReturnAfterTheFilter()
{
    QVERIFY(f.openKnown());
    search::SearchAllDialog* h = shown(Fixture::form6H());
    Fixture::choose(h, QStringLiteral("Last Name 1"), QStringLiteral("G"));
    // Connected just before the filter runs, so the moves of opening the store are left out.
    QSignalSpy moves(&f.source(), &store::DataSource::repositioned);
    search::filterHistories();
    // The reopening, then last, first and back to the first match.
    QCOMPARE(moves.count(), 4);
    QCOMPARE(f.indice1(), QStringLiteral("2"));
    QCOMPARE(f.caption(), QStringLiteral("History 1 of 5"));
}

// Starts from a descending order and shows that neither a filter with matches nor one without
// keeps it.
void TestSearchAll::failureDropsAnArrangement()
{
    QVERIFY(f.openKnown());
    f.source().setRecordSource(QStringLiteral("SELECT * FROM CONSULTA ORDER BY CONSULTA.Índice DESC;"));
    f.source().refresh();

    // A filter replaces the whole statement: its histories come in the engine's order.
    search::SearchAllDialog* h = shown(Fixture::form6H());
    Fixture::choose(h, QStringLiteral("Last Name 1"), QStringLiteral("Gar"));
    search::filterHistories();
    QCOMPARE(f.indices1(), (QStringList{"2", "5", "7"}));

    // The failure path brings every history back, in that order too.
    Fixture::showAlone(h);
    // The search before closed the dialog, so it has been shown again for this one. No surname
    // begins with Zz, which leads to the failure path.
    Fixture::choose(h, QStringLiteral("Last Name 1"), QStringLiteral("Zz"));
    search::filterHistories();
    // A single message for both searches: the one that found its histories told nothing.
    QCOMPARE(f.prompts(), QStringList{kNoMatches});
    QCOMPARE(f.indices1(), kEveryHistory);
}

// Both sources start narrowed and away from their first history, so that a statement put back to
// the whole table or a lost position would be seen.
void TestSearchAll::emptyEntrada()
{
    QVERIFY(f.openKnown());
    const QString narrowed = QStringLiteral("SELECT * FROM CONSULTA WHERE [Apellido1] Like 'G*';");
    f.source().setRecordSource(narrowed);
    f.source().refresh();
    f.goTo(2);
    Fixture::source2().setRecordSource(narrowed);
    Fixture::source2().refresh();
    Fixture::rows2().setPosition(3);

    // History form: the statement stays; only the count-and-return step is made.
    search::SearchAllDialog* h = shown(Fixture::form6H());
    // Choosing a field without typing a text is no criterion, so the entry Name has no effect on
    // the set.
    Fixture::choose(h, QStringLiteral("Name"), QString());
    QSignalSpy moves(&f.source(), &store::DataSource::repositioned);
    search::filterHistories();
    QCOMPARE(f.prompts(), QStringList());
    QVERIFY(h->isHidden());
    QCOMPARE(f.source().recordSource(), narrowed);
    // Last, first and back. The fourth move seen after a real filter is the reopening, which does
    // not take place here.
    QCOMPARE(moves.count(), 3);
    // The step returns to position 2, history 7, and not to the start of the set.
    QCOMPARE(f.indice1(), QStringLiteral("7"));
    QCOMPARE(f.caption(), QStringLiteral("History 3 of 5"));

    // List: the statement stays and nothing moves.
    search::SearchAllDialog* l = shown(Fixture::form6L());
    Fixture::choose(l, QStringLiteral("Name"), QString());
    QSignalSpy listMoves(&Fixture::source2(), &store::DataSource::repositioned);
    search::filterList();
    QCOMPARE(f.prompts(), QStringList());
    QVERIFY(l->isHidden());
    QCOMPARE(Fixture::source2().recordSource(), narrowed);
    QCOMPARE(listMoves.count(), 0);
    QCOMPARE(Fixture::indice2(), QStringLiteral("8"));
}

// A criterion is filled in before each Cancel, so a filter that was applied by mistake would show.
void TestSearchAll::cancel()
{
    QVERIFY(f.openKnown());
    f.goTo(4);
    Fixture::rows2().setPosition(6);

    // Form6H: the count-and-return step on Data1, then hidden; the list not moved.
    search::SearchAllDialog* h = shown(Fixture::form6H());
    Fixture::choose(h, QStringLiteral("Last Name 1"), QStringLiteral("Gar"));
    QSignalSpy moves(&f.source(), &store::DataSource::repositioned);
    // This spy is not cleared later, so its last check covers the Cancel of both dialogs.
    QSignalSpy listMoves(&Fixture::source2(), &store::DataSource::repositioned);
    QTest::mouseClick(h->cancelButton(), Qt::LeftButton);
    QVERIFY(h->isHidden());
    QCOMPARE(moves.count(), 3);
    QCOMPARE(listMoves.count(), 0);
    QCOMPARE(f.indice1(), QStringLiteral("5"));
    QCOMPARE(f.source().recordSource(), QStringLiteral("CONSULTA"));
    // Cancel hides the dialog but keeps the text that was typed.
    QCOMPARE(h->patternBox()->text(), QStringLiteral("Gar"));

    // Form6L: hidden, and nothing else.
    moves.clear();
    search::SearchAllDialog* l = shown(Fixture::form6L());
    Fixture::choose(l, QStringLiteral("Last Name 1"), QStringLiteral("Gar"));
    QTest::mouseClick(l->cancelButton(), Qt::LeftButton);
    QVERIFY(l->isHidden());
    QCOMPARE(moves.count(), 0);
    QCOMPARE(listMoves.count(), 0);
    QCOMPARE(Fixture::indice2(), QStringLiteral("7"));
    QCOMPARE(f.prompts(), QStringList());
}

// No histories at all: moving to the last and the first must do no harm, and the two windows still
// differ in whether they tell that nothing matched.
void TestSearchAll::emptyTable()
{
    QVERIFY(f.open(0));

    // A criterion on the history form: nothing matches, and that is all that is told.
    search::SearchAllDialog* h = shown(Fixture::form6H());
    Fixture::choose(h, QStringLiteral("Last Name 1"), QStringLiteral("Gar"));
    search::filterHistories();
    QCOMPARE(f.prompts(), QStringList{kNoMatches});
    QVERIFY(h->isVisible());
    // The failure path puts back the full statement even though it brings no histories either.
    QCOMPARE(f.source().recordSource(), kAll);
    QCOMPARE(f.caption(), QStringLiteral("History 0 of 0"));
    // The rest of the test must stay silent, and the one check near its end covers it from here
    // on.
    f.messages().shown.clear();

    // Cancel, an empty criterion, and the list: each closes quietly.
    QTest::mouseClick(h->cancelButton(), Qt::LeftButton);
    QVERIFY(h->isHidden());
    Fixture::showAlone(h);
    // Gar is still in the box after Cancel; left there, it would lead to the message again and not
    // to the empty criterion.
    h->patternBox()->clear();
    search::filterHistories();
    QVERIFY(h->isHidden());
    search::SearchAllDialog* l = shown(Fixture::form6L());
    Fixture::choose(l, QStringLiteral("Last Name 1"), QStringLiteral("Gar"));
    // The same criterion that brought a message on the history form closes the list's dialog
    // without one.
    search::filterList();
    QVERIFY(l->isHidden());
    QCOMPARE(Fixture::caption2(), QStringLiteral("History 0 of 0"));
    QCOMPARE(f.prompts(), QStringList());
    QCOMPARE(f.caption(), QStringLiteral("History 0 of 0"));
}

// The class is declared in this source file, so the .moc include has to follow for its meta-object
// code to be compiled with it.
QTEST_MAIN(TestSearchAll)
#include "tst_searchall.moc"
