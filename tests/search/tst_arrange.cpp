// Arrange Histories on the real history form (Form4H on Data1) and list (Form4L on
// Data2): the pattern message, the three forms of the statement with the order they
// give, "(None)" gaps, a filter dropped, Cancel keeping every choice, and a table
// without histories.

#include "SearchFixture.h"

#include <QSignalSpy>

using searchtest::Fixture;

namespace {
// Compared as a whole string, so the \r\n in the middle is part of what the dialog has to say.
const QString kNoFirstPattern =
    QStringLiteral("To arrange the Histories, you have to select at least\r\nthe first pattern");

// What one of the three lines of the dialog is set to. The entry stays a char pointer and is
// turned into a QString with fromUtf8 where it is used; the rows fill it from string literals,
// which outlive the test run.
struct Pattern {
    const char* entry; // "" : no entry chosen
    bool ascending;
};
} // namespace

// Lets Pattern be a column type for addColumn and QFETCH, which pass values through QVariant. It
// stands outside the unnamed namespace because the macro specialises a Qt template and must be
// used at global scope.
Q_DECLARE_METATYPE(Pattern)

class TestArrange : public QObject {
    Q_OBJECT

private slots:
    // Qt Test runs this once, before the first test function.
    void initTestCase() { Fixture::registerForms(); }
    // Runs after each data row too, so a row leaves no open form or changed statement to the next;
    // that is why the tests begin by opening the store themselves.
    void cleanup() { f.close(); }

    void noFirstPattern_data();
    void noFirstPattern();
    void statements_data();
    void statements();
    void dropsAFilter();
    void cancelKeepsEveryChoice();
    void emptyTable();

private:
    Fixture f;
    // Picks the form by window: false gives the dialog over Data1, true the one over Data2. The
    // loops below run the same steps on both with this flag.
    static search::ArrangeDialog* dialog(bool list) { return list ? Fixture::form4L() : Fixture::form4H(); }
    // The data source that the dialog of the same flag works on. The fixture is passed in because
    // this function is static and the first source belongs to a fixture object, while the second
    // is reached without one.
    static store::DataSource& sourceOf(Fixture& f, bool list) { return list ? Fixture::source2() : f.source(); }
};

// Both ways of having no first pattern, a line left untouched and a line set to "(None)", for both
// forms.
void TestArrange::noFirstPattern_data()
{
    QTest::addColumn<bool>("list");
    QTest::addColumn<QString>("first");
    QTest::newRow("Form4H, nothing chosen") << false << "";
    QTest::newRow("Form4H, (None)") << false << "(None)";
    QTest::newRow("Form4L, nothing chosen") << true << "";
    QTest::newRow("Form4L, (None)") << true << "(None)";
}

// A refused OK must leave the dialog open and the data source as it was, both in its statement and
// in its position.
void TestArrange::noFirstPattern()
{
    QFETCH(bool, list);
    QFETCH(QString, first);
    QVERIFY(f.openKnown());
    search::ArrangeDialog* d = dialog(list);
    Fixture::showAlone(d);
    Fixture::pattern(d, 1, first);
    // The second and third patterns are filled in, so the refusal can come from the missing first
    // one alone.
    Fixture::pattern(d, 2, QStringLiteral("Name"));
    Fixture::pattern(d, 3, QStringLiteral("Age"));
    store::DataSource& source = sourceOf(f, list);
    const QString before = source.recordSource();
    // Created after the store is opened, so the moves of the opening are not counted.
    QSignalSpy moves(&source, &store::DataSource::repositioned);

    QTest::mouseClick(d->okButton(), Qt::LeftButton);
    // Checked before shown[0] is read: QCOMPARE leaves the function when it fails, so the index
    // below is not reached without a message.
    QCOMPARE(f.prompts(), QStringList{kNoFirstPattern});
    QCOMPARE(f.messages().shown[0].style, app::kStyleOkOnly);
    QCOMPARE(f.messages().shown[0].title, QString());
    QVERIFY(d->isVisible());
    QCOMPARE(source.recordSource(), before);
    QCOMPARE(moves.count(), 0);
}

// The statements are compared character by character, spacing included: two patterns are joined by
// a bare comma, three by a comma and a space.
void TestArrange::statements_data()
{
    QTest::addColumn<Pattern>("first");
    QTest::addColumn<Pattern>("second");
    QTest::addColumn<Pattern>("third");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QStringList>("order"); // Índices; empty: not looked at

    QTest::newRow("first only")
        << Pattern{"Last Name 1", true} << Pattern{"(None)", true} << Pattern{"(None)", true}
        << "SELECT * FROM CONSULTA ORDER BY CONSULTA.Apellido1 ASC;"
        << QStringList{"11", "2", "7", "5", "8", "9", "3", "10", "4", "12", "1", "6"};
    // Surname descending turns the order of the first row round exactly: 6, 1, 12 ... 2, 11
    // against 11, 2 ... 1, 6.
    QTest::newRow("first and second")
        << Pattern{"Last Name 1", false} << Pattern{"Name", true} << Pattern{"", true}
        << "SELECT * FROM CONSULTA ORDER BY CONSULTA.Apellido1 DESC,CONSULTA.Nombre ASC;"
        << QStringList{"6", "1", "12", "4", "10", "3", "9", "8", "5", "7", "2", "11"};
    QTest::newRow("all three")
        << Pattern{"Last Name 1", true} << Pattern{"Name", false} << Pattern{"Age", true}
        << "SELECT * FROM CONSULTA ORDER BY CONSULTA.Apellido1 ASC, CONSULTA.Nombre DESC, CONSULTA.Edad ASC;"
        << QStringList{"11", "2", "7", "5", "8", "9", "3", "10", "4", "12", "1", "6"};
    // A gap ends the list of patterns. Index descending is followed by "(None)", so Name in the
    // third line is left out and the histories run from 12 down to 1.
    QTest::newRow("second (None): third ignored")
        << Pattern{"Index", false} << Pattern{"(None)", true} << Pattern{"Name", true}
        << "SELECT * FROM CONSULTA ORDER BY CONSULTA.Índice DESC;"
        << QStringList{"12", "11", "10", "9", "8", "7", "6", "5", "4", "3", "2", "1"};
    // An untouched second line ends the list in the same way as "(None)".
    QTest::newRow("second never chosen: third ignored")
        << Pattern{"Index", true} << Pattern{"", true} << Pattern{"Name", false}
        << "SELECT * FROM CONSULTA ORDER BY CONSULTA.Índice ASC;"
        << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10", "11", "12"};
    // A column name with a space needs brackets in the statement. The same field may also be given
    // twice, here first DESC and then ASC, and both terms are written out.
    QTest::newRow("Other Studies, bracketed")
        << Pattern{"Other Studies", false} << Pattern{"Date", true} << Pattern{"Other Studies", true}
        << "SELECT * FROM CONSULTA ORDER BY CONSULTA.[Exp solic] DESC, CONSULTA.Fecha ASC, "
           "CONSULTA.[Exp solic] ASC;"
        << QStringList{};
}

// Both dialogs are run on one opened store, the history form first, so the second pass starts with
// Data1 already arranged.
void TestArrange::statements()
{
    QFETCH(Pattern, first);
    QFETCH(Pattern, second);
    QFETCH(Pattern, third);
    QFETCH(QString, statement);
    QFETCH(QStringList, order);

    QVERIFY(f.openKnown());
    for (bool list : {false, true}) {
        // Away from the first history, so that the reopening is seen to go there.
        f.goTo(5);
        // Positions count from zero, so this is the sixth history.
        Fixture::rows2().setPosition(5);
        store::DataSource& other = sourceOf(f, !list);
        // Read afresh in each pass: in the second one the other source is Data1, which holds the
        // statement of the first pass and no longer its opening one.
        const QString otherStatement = other.recordSource();
        // Both spies come after the positioning above, so they count what OK causes and not the
        // preparation.
        QSignalSpy otherMoves(&other, &store::DataSource::repositioned);
        QSignalSpy moves(&sourceOf(f, list), &store::DataSource::repositioned);

        search::ArrangeDialog* d = dialog(list);
        Fixture::showAlone(d);
        Fixture::pattern(d, 1, QString::fromUtf8(first.entry), first.ascending);
        Fixture::pattern(d, 2, QString::fromUtf8(second.entry), second.ascending);
        Fixture::pattern(d, 3, QString::fromUtf8(third.entry), third.ascending);
        QTest::mouseClick(d->okButton(), Qt::LeftButton);

        QCOMPARE(f.prompts(), QStringList());
        QVERIFY(d->isHidden());
        store::DataSource& source = sourceOf(f, list);
        QCOMPARE(source.recordSource(), statement);
        // Reopened with its first history current, and no count-and-return step.
        QCOMPARE(moves.count(), 1);
        // Position 0 is the history that the caption calls 1.
        QCOMPARE(source.rowSet().position(), 0);
        QCOMPARE(list ? Fixture::caption2() : f.caption(), QStringLiteral("History 1 of 12"));
        if (!order.isEmpty()) {
            QCOMPARE(Fixture::indices(source.rowSet()), order);
            // The history form shows the current record, and with position 0 that is the first
            // index of the expected order.
            if (!list)
                QCOMPARE(f.indice1(), order.first());
        }
        // The other window's data source is not touched.
        QCOMPARE(other.recordSource(), otherStatement);
        QCOMPARE(otherMoves.count(), 0);
    }
}

// Arranging builds its statement from the whole table, so a WHERE that was in force is lost and
// the set grows from 5 back to 12.
void TestArrange::dropsAFilter()
{
    QVERIFY(f.openKnown());
    const QString narrowed = QStringLiteral("SELECT * FROM CONSULTA WHERE [Apellido1] Like 'G*';");
    for (bool list : {false, true}) {
        store::DataSource& source = sourceOf(f, list);
        source.setRecordSource(narrowed);
        // Setting the statement is not enough here; the refresh opens the narrowed set.
        source.refresh();
        // Confirms that the filter took hold; without it the later count of 12 would prove
        // nothing.
        QCOMPARE(source.rowSet().count(), 5);
        search::ArrangeDialog* d = dialog(list);
        Fixture::showAlone(d);
        Fixture::pattern(d, 1, QStringLiteral("Name"), true);
        QTest::mouseClick(d->okButton(), Qt::LeftButton);
        QCOMPARE(source.recordSource(), QStringLiteral("SELECT * FROM CONSULTA ORDER BY CONSULTA.Nombre ASC;"));
        QCOMPARE(source.rowSet().count(), 12);
        // The field is taken by its place in the row, so this check leans on the column order that
        // SELECT * gives.
        QCOMPARE(source.rowSet().field(3).text(), QStringLiteral("Ana"));
    }
}

// Cancel must not apply the choices but must not forget them either, so the dialog is shown a
// second time and read back.
void TestArrange::cancelKeepsEveryChoice()
{
    QVERIFY(f.openKnown());
    f.goTo(3);
    for (bool list : {false, true}) {
        search::ArrangeDialog* d = dialog(list);
        Fixture::showAlone(d);
        Fixture::pattern(d, 1, QStringLiteral("City"), false);
        Fixture::pattern(d, 2, QStringLiteral("(None)"), true);
        Fixture::pattern(d, 3, QStringLiteral("Notes"), false);
        // New spies in each pass, so the three moves made by Form4H are not carried into the count
        // for Form4L.
        QSignalSpy moves1(&f.source(), &store::DataSource::repositioned);
        QSignalSpy moves2(&Fixture::source2(), &store::DataSource::repositioned);
        QTest::mouseClick(d->cancelButton(), Qt::LeftButton);

        QVERIFY(d->isHidden());
        QCOMPARE(f.prompts(), QStringList());
        // Form4H makes the count-and-return step on Data1; Form4L touches nothing.
        QCOMPARE(moves1.count(), list ? 0 : 3);
        QCOMPARE(moves2.count(), 0);
        // goTo(3) made history 4 current, and the step has to end there again.
        QCOMPARE(f.indice1(), QStringLiteral("4"));
        QCOMPARE(f.source().recordSource(), QStringLiteral("CONSULTA"));

        // The next showing finds the same choices.
        Fixture::showAlone(d);
        QCOMPARE(d->patternList(1)->currentText(), QStringLiteral("City"));
        QCOMPARE(d->patternList(2)->currentText(), QStringLiteral("(None)"));
        QCOMPARE(d->patternList(3)->currentText(), QStringLiteral("Notes"));
        QVERIFY(!d->ascendingOption(1)->isChecked());
        QVERIFY(d->ascendingOption(2)->isChecked());
        QVERIFY(!d->ascendingOption(3)->isChecked());
        // No button is pressed in this second showing, so the dialog is hidden by hand before the
        // next pass.
        d->hide();
    }
}

// With no records there is nowhere to move to, yet Cancel and OK must both close the dialog, and
// OK must still set the statement.
void TestArrange::emptyTable()
{
    QVERIFY(f.open(0));
    for (bool list : {false, true}) {
        search::ArrangeDialog* d = dialog(list);
        Fixture::showAlone(d);
        QTest::mouseClick(d->cancelButton(), Qt::LeftButton);
        QVERIFY(d->isHidden());
        Fixture::showAlone(d);
        // The direction is left to the default argument; the expected ASC shows that it is
        // ascending.
        Fixture::pattern(d, 1, QStringLiteral("Last Name 1"));
        QTest::mouseClick(d->okButton(), Qt::LeftButton);
        QVERIFY(d->isHidden());
        QCOMPARE(sourceOf(f, list).recordSource(),
                 QStringLiteral("SELECT * FROM CONSULTA ORDER BY CONSULTA.Apellido1 ASC;"));
    }
    // Messages are not cleared between the passes, so this one check covers both dialogs and both
    // buttons.
    QCOMPARE(f.prompts(), QStringList());
    QCOMPARE(f.caption(), QStringLiteral("History 0 of 0"));
    QCOMPARE(Fixture::caption2(), QStringLiteral("History 0 of 0"));
}

// Supplies main with an application object. The .moc include after it is needed because the
// Q_OBJECT class is declared in this source file and not in a header.
QTEST_MAIN(TestArrange)
#include "tst_arrange.moc"
