// Search Next on the real history form and list: every field entry, beginnings,
// wildcards and apostrophes, brackets the engine cannot read, no wrap, the not-found message, the outcome judged on
// Data1 while both data sources move, the count-and-return step, Cancel, and sets
// that are narrowed, ordered or empty.

#include "SearchFixture.h"

#include <QSignalSpy>

using searchtest::Fixture;

namespace {
const QString kNotFound = QStringLiteral("The History requested was not found");
}

class TestSearchNext : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { Fixture::registerForms(); }
    void cleanup() { f.close(); }

    void everyFieldEntry_data();
    void everyFieldEntry();
    void fromAHistory_data();
    void fromAHistory();
    void patternsTheUserTyped_data();
    void patternsTheUserTyped();
    void emptyEntrada_data();
    void emptyEntrada();
    void outcomeFollowsData1();
    void onlyTheListFinds();
    void withinANarrowedSet();
    void withinAnOrderedSet();
    void cancelCountsAndReturns();
    void emptySet();
    void whileAHistoryIsEdited();

private:
    Fixture f;
    // Both data sources on the history with that Índice (whole table, table order).
    void startAt(int indice)
    {
        f.goTo(indice - 1);
        Fixture::rows2().setPosition(indice - 1);
    }
    search::SearchNextDialog* shownForm5()
    {
        search::SearchNextDialog* d = Fixture::form5();
        Fixture::showAlone(d);
        return d;
    }
};

void TestSearchNext::everyFieldEntry_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("field"); // marked on history 9; empty: none marked
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("found"); // Índice

    // From the first history: Índice 10 is the next whose index begins with 1.
    QTest::newRow("Index") << "Index" << "" << "1" << "10";
    for (const auto& e : searchtest::kOtherFieldEntries)
        QTest::newRow(e[0]) << QString::fromUtf8(e[0]) << QString::fromUtf8(e[1]) << "Zq" << "9";
}

void TestSearchNext::everyFieldEntry()
{
    QFETCH(QString, entry);
    QFETCH(QString, field);
    QFETCH(QString, typed);
    QFETCH(QString, found);

    // Only the entry's own field holds the marker, so no other field can be searched.
    QVERIFY(f.openKnown([&field](const QString& path) {
        return field.isEmpty() || testsupport::setStored(path, 9, field, QStringLiteral("Zq marker"));
    }));
    search::SearchNextDialog* d = shownForm5();
    Fixture::choose(d, entry, typed);
    search::searchNext();

    QCOMPARE(f.prompts(), QStringList());
    QCOMPARE(f.indice1(), found);
    QCOMPARE(f.caption(), QStringLiteral("History %1 of 12").arg(found));
    QCOMPARE(Fixture::indice2(), found);
    QCOMPARE(Fixture::caption2(), QStringLiteral("History %1 of 12").arg(found));
    QVERIFY(d->isHidden());
}

void TestSearchNext::fromAHistory_data()
{
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<int>("found"); // Índice; 0: not found

    QTest::newRow("beginning") << 1 << "Last Name 1" << "Gar" << 2;
    QTest::newRow("current match skipped") << 2 << "Last Name 1" << "Gar" << 5;
    QTest::newRow("next after that") << 5 << "Last Name 1" << "Gar" << 7;
    QTest::newRow("no later match") << 7 << "Last Name 1" << "Gar" << 0;
    QTest::newRow("no wrap from the last") << 12 << "Last Name 1" << "P" << 0;
    QTest::newRow("beginning, not anywhere") << 1 << "Last Name 1" << "arc" << 0;
    QTest::newRow("apostrophe") << 1 << "Last Name 1" << "O'Neill" << 4;
    QTest::newRow("apostrophe, beginning") << 1 << "Last Name 1" << "O'N" << 4;
    QTest::newRow("apostrophe, letter case") << 1 << "Last Name 1" << "o'neill" << 4;
    QTest::newRow("apostrophe that no name has") << 1 << "Last Name 1" << "Gar'" << 0;
    QTest::newRow("asterisk: anywhere") << 1 << "Last Name 1" << "*ll" << 4;
    QTest::newRow("asterisk: anywhere, next") << 4 << "Last Name 1" << "*ll" << 11;
    QTest::newRow("question mark") << 1 << "Last Name 1" << "G?r" << 2;
    QTest::newRow("set") << 1 << "Last Name 1" << "[NO]" << 4;
    QTest::newRow("set, negated") << 1 << "Last Name 1" << "[!PG]" << 3;
    QTest::newRow("second surname") << 1 << "Last Name 2" << "Gar" << 3;
    QTest::newRow("name") << 1 << "Name" << "Lu" << 2;
    QTest::newRow("name, next") << 2 << "Name" << "Lu" << 9;
    QTest::newRow("accent typed, none stored") << 1 << "Name" << "Jose" << 10;
}

void TestSearchNext::fromAHistory()
{
    QFETCH(int, start);
    QFETCH(QString, entry);
    QFETCH(QString, typed);
    QFETCH(int, found);

    QVERIFY(f.openKnown());
    startAt(start);
    search::SearchNextDialog* d = shownForm5();
    Fixture::choose(d, entry, typed);
    search::searchNext();

    if (found) {
        QCOMPARE(f.prompts(), QStringList());
        QCOMPARE(f.indice1(), QString::number(found));
        QCOMPARE(f.caption(), QStringLiteral("History %1 of 12").arg(found));
        QCOMPARE(Fixture::indice2(), QString::number(found));
        QVERIFY(d->isHidden());
        return;
    }
    // Not found: told with OK alone and the program's title; nothing moved; the
    // dialog stays with its field and text.
    QCOMPARE(f.prompts(), QStringList{kNotFound});
    QCOMPARE(f.messages().shown[0].style, app::kStyleOkOnly);
    QCOMPARE(f.messages().shown[0].title, QString());
    QCOMPARE(f.indice1(), QString::number(start));
    QCOMPARE(f.caption(), QStringLiteral("History %1 of 12").arg(start));
    QVERIFY(d->isVisible());
    QCOMPARE(d->fieldList()->currentText(), entry);
    QCOMPARE(d->patternBox()->text(), typed);
}

void TestSearchNext::patternsTheUserTyped_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("told"); // empty: searched for
    QTest::addColumn<int>("found");    // Índice, from history 2

    const QString unclosed = QStringLiteral(
        "The text \"%1\" is not a valid search pattern: a [ begins a set of characters that is never closed with ]."
        "\r\nTo search for the character [ itself, type [[].");
    QTest::newRow("pattern the engine cannot read") << "Last Name 1" << "[a" << unclosed.arg(QStringLiteral("[a")) << 0;
    QTest::newRow("[ alone") << "Last Name 1" << "[" << unclosed.arg(QStringLiteral("[")) << 0;
    QTest::newRow("set never closed after an apostrophe")
        << "Name" << "O'[" << unclosed.arg(QStringLiteral("O'[")) << 0;
    QTest::newRow("range in reverse order")
        << "Last Name 1" << "[z-a]"
        << "The text \"[z-a]\" is not a valid search pattern: the range z-a runs backwards.\r\n"
           "Write a range from its lower character to its higher one, as in a-z."
        << 0;
    QTest::newRow("the character [") << "Last Name 1" << "[[]" << "" << 6;
    QTest::newRow("the character [, then a") << "Last Name 1" << "[[]a" << "" << 6;
    QTest::newRow("range") << "Last Name 1" << "[m-o]" << "" << 3;
    QTest::newRow("no letter first") << "Last Name 1" << "[!a-z]" << "" << 6;
}

void TestSearchNext::patternsTheUserTyped()
{
    QFETCH(QString, entry);
    QFETCH(QString, typed);
    QFETCH(QString, told);
    QFETCH(int, found);

    // History 6's first surname is "[a": a text that cannot be read must not pass
    // for one that found nothing.
    QVERIFY(f.openKnown([](const QString& path) {
        return testsupport::setStored(path, 6, QStringLiteral("Apellido1"), QStringLiteral("[a"));
    }));
    startAt(2);
    search::SearchNextDialog* d = shownForm5();
    Fixture::choose(d, entry, typed);
    search::searchNext();

    if (found) {
        QCOMPARE(f.prompts(), QStringList());
        QCOMPARE(f.indice1(), QString::number(found));
        QCOMPARE(Fixture::indice2(), QString::number(found));
        QVERIFY(d->isHidden());
        return;
    }
    // Told in the dialog's own way, nothing moved, the dialog kept with what was typed.
    QCOMPARE(f.prompts(), QStringList{told});
    QCOMPARE(f.messages().shown[0].style, app::kStyleOkOnly);
    QCOMPARE(f.messages().shown[0].title, QString());
    QCOMPARE(f.indice1(), QStringLiteral("2"));
    QCOMPARE(f.caption(), QStringLiteral("History 2 of 12"));
    QCOMPARE(Fixture::indice2(), QStringLiteral("2"));
    QVERIFY(d->isVisible());
    QCOMPARE(d->fieldList()->currentText(), entry);
    QCOMPARE(d->patternBox()->text(), typed);
}

void TestSearchNext::emptyEntrada_data()
{
    QTest::addColumn<bool>("lastSearchFound");
    QTest::newRow("after a search that found") << true;
    QTest::newRow("after a search that found nothing") << false;
}

void TestSearchNext::emptyEntrada()
{
    QFETCH(bool, lastSearchFound);
    QVERIFY(f.openKnown());
    search::SearchNextDialog* d = shownForm5();
    Fixture::choose(d, QStringLiteral("Last Name 1"), lastSearchFound ? QStringLiteral("Gar") : QStringLiteral("Zz"));
    search::searchNext();
    const QString at = f.indice1();
    f.messages().shown.clear();

    // Nothing is searched; the outcome is that of the last search on Data1.
    Fixture::showAlone(d);
    d->patternBox()->clear();
    QSignalSpy moves(&f.source(), &store::DataSource::repositioned);
    search::searchNext();
    QCOMPARE(f.indice1(), at);
    if (lastSearchFound) {
        QCOMPARE(f.prompts(), QStringList());
        QVERIFY(d->isHidden());
        QCOMPARE(moves.count(), 3); // only the count-and-return step: last, first, back
    } else {
        QCOMPARE(f.prompts(), QStringList{kNotFound});
        QVERIFY(d->isVisible());
        QCOMPARE(moves.count(), 0);
    }
}

void TestSearchNext::outcomeFollowsData1()
{
    // The list holds only Pérez: it finds nothing, the history form finds García.
    QVERIFY(f.openKnown());
    Fixture::source2().setRecordSource(QStringLiteral("SELECT * FROM CONSULTA WHERE [Apellido1] Like 'P*';"));
    Fixture::source2().refresh();
    search::SearchNextDialog* d = shownForm5();
    Fixture::choose(d, QStringLiteral("Last Name 1"), QStringLiteral("Gar"));
    search::searchNext();

    QCOMPARE(f.prompts(), QStringList());
    QCOMPARE(f.indice1(), QStringLiteral("2"));
    QVERIFY(d->isHidden());
    QCOMPARE(Fixture::indice2(), QStringLiteral("1")); // the list stays where it was
    QCOMPARE(Fixture::caption2(), QStringLiteral("History 1 of 1"));
}

void TestSearchNext::onlyTheListFinds()
{
    // The history form is past the last García, the list is on the first history.
    QVERIFY(f.openKnown());
    f.goTo(6);
    Fixture::rows2().setPosition(0);
    search::SearchNextDialog* d = shownForm5();
    Fixture::choose(d, QStringLiteral("Last Name 1"), QStringLiteral("Gar"));
    search::searchNext();

    QCOMPARE(f.prompts(), QStringList{kNotFound});
    QVERIFY(d->isVisible());
    QCOMPARE(f.indice1(), QStringLiteral("7"));
    QCOMPARE(Fixture::indice2(), QStringLiteral("2")); // the list has moved all the same
    QCOMPARE(Fixture::caption2(), QStringLiteral("History 2 of 12"));
}

void TestSearchNext::withinANarrowedSet()
{
    QVERIFY(f.openKnown());
    f.source().setRecordSource(QStringLiteral("SELECT * FROM CONSULTA WHERE [Apellido1] Like 'G*';"));
    f.source().refresh();
    QCOMPARE(f.indices1(), (QStringList{"2", "5", "7", "8", "11"}));
    search::SearchNextDialog* d = shownForm5();
    Fixture::choose(d, QStringLiteral("Name"), QStringLiteral("Elena"));
    search::searchNext();
    QCOMPARE(f.indice1(), QStringLiteral("7"));
    QCOMPARE(f.caption(), QStringLiteral("History 3 of 5"));
    QCOMPARE(Fixture::indice2(), QStringLiteral("7"));
    QCOMPARE(Fixture::caption2(), QStringLiteral("History 7 of 12"));

    // Luis (history 2) lies before the current history in this set.
    Fixture::showAlone(d);
    Fixture::choose(d, QStringLiteral("Name"), QStringLiteral("Luis"));
    search::searchNext();
    QCOMPARE(f.prompts(), QStringList{kNotFound});
    QCOMPARE(f.indice1(), QStringLiteral("7"));
}

void TestSearchNext::withinAnOrderedSet()
{
    QVERIFY(f.openKnown());
    f.source().setRecordSource(QStringLiteral("SELECT * FROM CONSULTA ORDER BY CONSULTA.Índice DESC;"));
    f.source().refresh();
    QCOMPARE(f.indice1(), QStringLiteral("12"));
    search::SearchNextDialog* d = shownForm5();
    Fixture::choose(d, QStringLiteral("Last Name 1"), QStringLiteral("Gar"));
    search::searchNext();
    // 12, 11, 10, 9, 8, 7: García of history 7 comes first in this order.
    QCOMPARE(f.indice1(), QStringLiteral("7"));
    QCOMPARE(f.caption(), QStringLiteral("History 6 of 12"));
}

void TestSearchNext::cancelCountsAndReturns()
{
    QVERIFY(f.openKnown());
    startAt(5);
    search::SearchNextDialog* d = shownForm5();
    Fixture::choose(d, QStringLiteral("Name"), QStringLiteral("Rosa"));
    QSignalSpy moves(&f.source(), &store::DataSource::repositioned);
    QSignalSpy listMoves(&Fixture::source2(), &store::DataSource::repositioned);
    QTest::mouseClick(d->cancelButton(), Qt::LeftButton);

    QVERIFY(d->isHidden());
    QCOMPARE(f.prompts(), QStringList());
    QCOMPARE(moves.count(), 3); // to the last, to the first, back to the one remembered
    QCOMPARE(listMoves.count(), 0);
    QCOMPARE(f.indice1(), QStringLiteral("5"));
    QCOMPARE(f.caption(), QStringLiteral("History 5 of 12"));
    QCOMPARE(d->patternBox()->text(), QStringLiteral("Rosa")); // kept for the next showing
}

void TestSearchNext::emptySet()
{
    QVERIFY(f.open(0));
    QCOMPARE(f.caption(), QStringLiteral("History 0 of 0"));
    search::SearchNextDialog* d = shownForm5();

    // A criterion finds nothing: the message, and no failure told.
    Fixture::choose(d, QStringLiteral("Last Name 1"), QStringLiteral("Gar"));
    search::searchNext();
    QCOMPARE(f.prompts(), QStringList{kNotFound});
    QVERIFY(d->isVisible());

    // Cancel has no history to remember: it only hides.
    f.messages().shown.clear();
    QTest::mouseClick(d->cancelButton(), Qt::LeftButton);
    QCOMPARE(f.prompts(), QStringList());
    QVERIFY(d->isHidden());
    QCOMPARE(f.caption(), QStringLiteral("History 0 of 0"));

    // Nothing typed on a set that was never searched: it closes quietly.
    f.close();
    QVERIFY(f.open(0));
    d = shownForm5();
    d->patternBox()->clear();
    search::searchNext();
    QCOMPARE(f.prompts(), QStringList());
    QVERIFY(d->isHidden());
}

void TestSearchNext::whileAHistoryIsEdited()
{
    // From the list while the history form is editing: the history form keeps its
    // history and what was typed; the list searches, and the outcome is the list's.
    QVERIFY(f.openKnown());
    f.startEdit();
    f.type(QStringLiteral("Nombre"), QStringLiteral("Zed"));
    f.messages().shown.clear();
    search::SearchNextDialog* d = shownForm5();
    Fixture::choose(d, QStringLiteral("Last Name 1"), QStringLiteral("Gar"));
    search::searchNext();

    QCOMPARE(f.prompts(), QStringList());
    QVERIFY(d->isHidden());
    QCOMPARE(Fixture::indice2(), QStringLiteral("2"));
    QCOMPARE(f.indice1(), QStringLiteral("1"));
    QCOMPARE(f.text(QStringLiteral("Nombre")), QStringLiteral("Zed"));
    QCOMPARE(f.source().editState(), store::EditState::Editing);

    // Cancel then leaves the history form alone too.
    Fixture::showAlone(d);
    QTest::mouseClick(d->cancelButton(), Qt::LeftButton);
    QCOMPARE(f.text(QStringLiteral("Nombre")), QStringLiteral("Zed"));
    QCOMPARE(f.source().editState(), store::EditState::Editing);
}

QTEST_MAIN(TestSearchNext)
#include "tst_searchnext.moc"
