// What views of a row set rely on: reads by position that never move the current
// row, the signals that carry row positions, and two row sets on one file
// following each other's deletions, additions and changes.

#include "tests/store/StoreFixture.h"

#include "store/core/Position.h"

#include <QSignalBlocker>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

using fixture::Source;
using store::EditState;
using store::StoreError;

// Runs each scenario against a data file of its own, mostly with two Source objects opened on the
// same path so that one acts and the other is watched. A test fills the file, places the current
// rows, attaches its spies, and only then makes the change, so that signals from the setup are not
// counted. It then compares the recorded ranges with what the row sets report afterwards.
// Positions count from 0 while histories and captions count from 1, so position 3 in a fresh file
// is history 4. The later tests put a pending Edit or AddNew in one set while the other deletes
// rows.
class TestRowSetViews : public QObject {
    Q_OBJECT

private slots:
    void init();

    void readsByPositionNeverMove();
    void readsByPositionKeepPendingRow();
    void readsByPositionAcrossBlocks_data();
    void readsByPositionAcrossBlocks();
    void readsFollowChanges();
    void readsOutOfRangeRefused();

    void deleteTellsBothSources();
    void deleteRowsTellsRangesFromTheBottom();
    void deleteRowsOfAnOrderedSet();
    void addSeenByTheOtherWhenItMatches_data();
    void addSeenByTheOtherWhenItMatches();
    void changeTold();
    void refreshTellsReset();
    void blockerSilencesEverything();

    void editedRowDeletedByTheOther();
    void rowsBeforeTheEditedOneDeleted();
    void rowCurrentBeforeAddNewDeleted();
    void lastRowsDeletedByTheOther();

private:
    // Shared by the whole run and removed with its contents when the test object is destroyed, so
    // the tests clean up nothing themselves.
    QTemporaryDir dir_;
    QString path_;
    // Counts up before each use and never goes back, so the first file is Datos1.dat and no name
    // comes twice in a run.
    int case_ = 0;
};

// Qt Test calls this before each test function, and again before each row of a data-driven one.
// Every run therefore starts on a path that no earlier row set has used.
void TestRowSetViews::init()
{
    path_ = dir_.filePath(QStringLiteral("Datos%1.dat").arg(++case_));
}

// Reads from the last row up to the first, against the natural direction, with the current row
// parked at position 3. The spy is created after setPosition, so the expected count of 0 concerns
// the reads alone.
void TestRowSetViews::readsByPositionNeverMove()
{
    fixture::makeNumbered(path_, 200);
    Source data(path_);
    data.rs().setPosition(3);
    QSignalSpy moved(&data.ds, &store::DataSource::repositioned);
    for (int i = 199; i >= 0; --i)
        QCOMPARE(data.rs().valueAt(i, 1).text(), QStringLiteral("Name%1").arg(i + 1));
    QCOMPARE(data.rs().recordAt(150)[3].text(), QStringLiteral("N151"));
    // A round trip: the bookmark taken at a position must lead back to that same position, again
    // without moving.
    QCOMPARE(data.rs().positionOf(data.rs().bookmarkAt(77)), 77);
    QCOMPARE(moved.count(), 0);
    QCOMPARE(data.rs().position(), 3);
    QCOMPARE(data.rs().field(0).text(), QStringLiteral("4"));
    QCOMPARE(store::positionCaption(data.rs()), QStringLiteral("History 4 of 200"));
}

// While a row is being edited, valueAt and field answer differently for that same row: valueAt
// gives what is stored, field gives what has been typed. A view drawing by position thus shows N3
// until the update, and drawing must end neither an Edit nor an AddNew.
void TestRowSetViews::readsByPositionKeepPendingRow()
{
    fixture::makeNumbered(path_, 10);
    Source data(path_);
    data.rs().setPosition(2);
    data.rs().edit();
    data.rs().setField(3, QStringLiteral("Typed"));
    QCOMPARE(data.rs().valueAt(2, 3).text(), QStringLiteral("N3")); // the stored value
    QCOMPARE(data.rs().valueAt(9, 3).text(), QStringLiteral("N10"));
    QCOMPARE(data.rs().editState(), EditState::Editing);
    QCOMPARE(data.rs().field(3).text(), QStringLiteral("Typed"));

    data.rs().cancelUpdate();
    data.rs().addNew();
    QCOMPARE(data.rs().valueAt(0, 1).text(), QStringLiteral("Name1"));
    QCOMPARE(data.rs().editState(), EditState::Adding);
}

// Each row is a sequence of positions read in turn from one open set. The scattered one asks for 5
// and 450 twice with other reads in between, so a row must read the same when it is fetched again.
void TestRowSetViews::readsByPositionAcrossBlocks_data()
{
    QTest::addColumn<QList<int>>("positions");
    QTest::newRow("forwards") << QList<int>{0, 63, 64, 127, 128, 499};
    QTest::newRow("backwards") << QList<int>{499, 400, 300, 200, 100, 0};
    QTest::newRow("scattered, more blocks than kept") << QList<int>{5, 450, 70, 320, 5, 260, 130, 450, 499, 0, 191};
}

void TestRowSetViews::readsByPositionAcrossBlocks()
{
    QFETCH(QList<int>, positions);
    fixture::makeNumbered(path_, 500);
    Source data(path_, QStringLiteral("SELECT * FROM CONSULTA ORDER BY CONSULTA.Apellido1 DESC;"));
    // Descending text order: Name99, Name98, ..., Name10, Name100 ...
    QStringList expected;
    // The expected list is built apart from the store: the names are sorted as text, largest
    // first, so expected[p] is the name due at position p. Name99 comes before Name100 because 9
    // is compared with 1.
    for (int i = 1; i <= 500; ++i)
        expected << QStringLiteral("Name%1").arg(i);
    std::sort(expected.begin(), expected.end(), std::greater<QString>());
    for (int p : positions)
        QCOMPARE(data.rs().valueAt(p, 1).text(), expected[p]);
    QCOMPARE(data.rs().position(), 0);
}

// The second set reads position 70 before anything changes, so an answer kept from that first read
// would show up as a wrong value later. After the edit the same position must give the new text.
// After the removal, history 72 has moved up into it and the count falls from 100 to 99.
void TestRowSetViews::readsFollowChanges()
{
    fixture::makeNumbered(path_, 100);
    Source data1(path_);
    Source data2(path_);
    QCOMPARE(data2.rs().valueAt(70, 3).text(), QStringLiteral("N71")); // now in the cache
    data1.rs().setPosition(70);
    data1.rs().edit();
    data1.rs().setField(3, QStringLiteral("Changed"));
    data1.rs().update();
    QCOMPARE(data2.rs().valueAt(70, 3).text(), QStringLiteral("Changed"));
    data1.rs().remove();
    QCOMPARE(data2.rs().valueAt(70, 3).text(), QStringLiteral("N72"));
    QCOMPARE(data2.rs().count(), 99);
}

// With three histories the valid positions are 0 to 2, so 3 is the first one refused. Bad
// positions and a bad field number throw, but looking up a bookmark that the set does not hold is
// an ordinary question and answers -1.
void TestRowSetViews::readsOutOfRangeRefused()
{
    fixture::makeNumbered(path_, 3);
    Source data(path_);
    QVERIFY_THROWS_EXCEPTION(StoreError, data.rs().valueAt(3, 0));
    QVERIFY_THROWS_EXCEPTION(StoreError, data.rs().valueAt(-1, 0));
    QVERIFY_THROWS_EXCEPTION(StoreError, data.rs().valueAt(0, 23));
    QVERIFY_THROWS_EXCEPTION(StoreError, data.rs().bookmarkAt(3));
    QCOMPARE(data.rs().positionOf(987654), -1);
}

// Data1 stands on history 5 at position 4 when the other set deletes history 3 at position 2. Both
// sources must report the range, and data1 must also announce a reposition, since its history is
// now at position 3 although it is still the same one.
void TestRowSetViews::deleteTellsBothSources()
{
    fixture::makeNumbered(path_, 6);
    Source data1(path_);
    Source data2(path_);
    data1.rs().setPosition(4);
    data2.rs().setPosition(2);
    QSignalSpy gone1(&data1.ds, &store::DataSource::rowsRemoved);
    QSignalSpy going1(&data1.ds, &store::DataSource::rowsAboutToBeRemoved);
    QSignalSpy gone2(&data2.ds, &store::DataSource::rowsRemoved);
    QSignalSpy moved1(&data1.ds, &store::DataSource::repositioned);
    int countSeenBefore = -1;
    // A spy keeps only the arguments of a signal, not the state at that moment. This slot runs
    // while the signal is being sent and takes the count there, which must still be 6.
    connect(&data1.ds, &store::DataSource::rowsAboutToBeRemoved, this,
            [&] { countSeenBefore = data1.rs().count(); });

    data2.rs().remove(); // the third history
    QCOMPARE(going1.count(), 1);
    QCOMPARE(countSeenBefore, 6); // told before the row goes
    QCOMPARE(gone1.count(), 1);
    // The arguments are the first and last positions of the range, both included, so a single row
    // gives the same number twice.
    QCOMPARE(gone1.at(0), (QList<QVariant>{2, 2}));
    QCOMPARE(gone2.at(0), (QList<QVariant>{2, 2}));
    // Data1 stays on its history, now one place up, and says so.
    QCOMPARE(moved1.count(), 1);
    QCOMPARE(data1.rs().field(0).text(), QStringLiteral("5"));
    QCOMPARE(store::positionCaption(data1.rs()), QStringLiteral("History 4 of 5"));
}

// Several rows are erased in one call and reported as ranges, the highest positions first. In that
// order a range told later still has its old numbers: taking away position 5 does not shift
// positions 1 and 2, whereas the reverse order would turn 5 into 3.
void TestRowSetViews::deleteRowsTellsRangesFromTheBottom()
{
    fixture::makeNumbered(path_, 10);
    Source data1(path_);
    Source data2(path_);
    data1.rs().setPosition(5); // history 6, erased below
    data2.rs().setPosition(8);
    QSignalSpy gone1(&data1.ds, &store::DataSource::rowsRemoved);
    QSignalSpy gone2(&data2.ds, &store::DataSource::rowsRemoved);
    // Deliberately out of order and with position 5 given twice. The result must be 3 rows, not 4,
    // and the neighbours 1 and 2 must be joined into one range.
    const std::vector<store::Bookmark> marks = {data2.rs().bookmarkAt(5), data2.rs().bookmarkAt(1),
                                                data2.rs().bookmarkAt(2), data2.rs().bookmarkAt(5)};
    QCOMPARE(data2.rs().removeRows(marks), 3);
    QCOMPARE(fixture::storedCount(path_), 7);
    const QList<QList<QVariant>> ranges = {{5, 5}, {1, 2}};
    QCOMPARE(QList<QList<QVariant>>(gone2.begin(), gone2.end()), ranges);
    QCOMPARE(QList<QList<QVariant>>(gone1.begin(), gone1.end()), ranges);
    // The set that erased does not move: its history 9 is now the 6th.
    QCOMPARE(data2.rs().position(), 5);
    QCOMPARE(data2.rs().field(0).text(), QStringLiteral("9"));
    // The other lost its current row: the one that followed is current.
    QCOMPARE(data1.rs().field(0).text(), QStringLiteral("7"));
    QCOMPARE(store::positionCaption(data1.rs()), QStringLiteral("History 4 of 7"));
    QCOMPARE(fixture::column(data1.rs(), QStringLiteral("Índice")),
             (QStringList{"1", "4", "5", "7", "8", "9", "10"}));
    // An empty list is accepted and erases nothing.
    QCOMPARE(data2.rs().removeRows({}), 0);
}

// The rows are chosen by their place in a descending list, while the other set shows them in its
// own order. The first twenty as text are N9 to N4, N30, N3, N29 to N20, N2 and N19, so the form
// loses rows that are not all next to each other.
void TestRowSetViews::deleteRowsOfAnOrderedSet()
{
    fixture::makeNumbered(path_, 30);
    Source list(path_, QStringLiteral("SELECT * FROM CONSULTA ORDER BY CONSULTA.Nombre DESC;"));
    Source form(path_);
    std::vector<store::Bookmark> marks;
    // All bookmarks are gathered before anything is erased, because positions shift with a
    // deletion and bookmarks are what removeRows takes.
    for (int i = 0; i < 20; ++i)
        marks.push_back(list.rs().bookmarkAt(i));
    QCOMPARE(list.rs().removeRows(marks), 20);
    QCOMPARE(list.rs().count(), 10);
    QCOMPARE(form.rs().count(), 10);
    // What is left are the ten that came last in that order: N1, N10 ... N17.
    QCOMPARE(fixture::column(form.rs(), QStringLiteral("Nombre")),
             (QStringList{"N1", "N10", "N11", "N12", "N13", "N14", "N15", "N16", "N17", "N18"}));
}

// Four histories, Name1 to Name4, exist before the new one, Nuevo, is added through the other set.
// The Nue* filter therefore goes from 0 rows to 1, and the Name* filter stays at 4.
void TestRowSetViews::addSeenByTheOtherWhenItMatches_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<int>("countAfter");
    QTest::newRow("whole table") << QStringLiteral("CONSULTA") << 5;
    QTest::newRow("filter it meets") << QStringLiteral("SELECT * FROM CONSULTA WHERE [Apellido1] Like 'Nue*';") << 1;
    QTest::newRow("filter it misses") << QStringLiteral("SELECT * FROM CONSULTA WHERE [Apellido1] Like 'Name*';")
                                      << 4;
    QTest::newRow("ordered") << QStringLiteral("SELECT * FROM CONSULTA ORDER BY CONSULTA.Nombre ASC;") << 5;
}

// Whether an insertion should be announced is worked out from the counts: if the count is expected
// to grow there must be exactly one signal, otherwise none.
void TestRowSetViews::addSeenByTheOtherWhenItMatches()
{
    QFETCH(QString, statement);
    QFETCH(int, countAfter);
    fixture::makeNumbered(path_, 4);
    Source data1(path_);
    Source data2(path_, statement);
    const int countBefore = data2.rs().count();
    data2.rs().moveFirst();
    // Taken from the set instead of being written as 0, because with the Nue* filter the set is
    // empty here. The arrival of a row must not make it current, even when it is the first.
    const int positionBefore = data2.rs().position();
    QSignalSpy coming(&data2.ds, &store::DataSource::rowsAboutToBeInserted);
    QSignalSpy came(&data2.ds, &store::DataSource::rowsInserted);
    data1.rs().addNew();
    data1.rs().setField(1, QStringLiteral("Nuevo"));
    data1.rs().setField(3, QStringLiteral("Paciente"));
    data1.rs().update();
    QCOMPARE(data2.rs().count(), countAfter);
    if (countAfter > countBefore) {
        QCOMPARE(came.count(), 1);
        // Told with the old count as both ends of the range: with 4 rows present the new one is
        // announced as 4 to 4.
        QCOMPARE(coming.at(0), (QList<QVariant>{countBefore, countBefore}));
        // Joined at the end, as a row added through the set itself does.
        QCOMPARE(data2.rs().valueAt(countAfter - 1, 1).text(), QStringLiteral("Nuevo"));
    } else {
        QCOMPARE(came.count(), 0);
    }
    QCOMPARE(data2.rs().position(), positionBefore);
}

// A stored change is told once to each source, the one that made it included, with the position of
// the row. The watching set stays on its first row.
void TestRowSetViews::changeTold()
{
    fixture::makeNumbered(path_, 5);
    Source data1(path_);
    Source data2(path_);
    QSignalSpy changed2(&data2.ds, &store::DataSource::rowsChanged);
    QSignalSpy changed1(&data1.ds, &store::DataSource::rowsChanged);
    data1.rs().setPosition(3);
    data1.rs().edit();
    data1.rs().setField(3, QStringLiteral("Otro"));
    data1.rs().update();
    QCOMPARE(changed1.count(), 1);
    QCOMPARE(changed2.count(), 1);
    QCOMPARE(changed2.at(0), (QList<QVariant>{3, 3}));
    QCOMPARE(data2.rs().valueAt(3, 3).text(), QStringLiteral("Otro"));
    QCOMPARE(data2.rs().position(), 0);
}

// Each slot notes the signal and the row count at that moment, with -1 standing for a closed
// source. This checks the order as well as what a view may read inside each slot.
void TestRowSetViews::refreshTellsReset()
{
    fixture::makeNumbered(path_, 5);
    Source data(path_);
    QStringList order;
    connect(&data.ds, &store::DataSource::aboutToReset, this,
            [&] { order << QStringLiteral("about %1").arg(data.ds.isOpen() ? data.rs().count() : -1); });
    connect(&data.ds, &store::DataSource::reset, this,
            [&] { order << QStringLiteral("reset %1").arg(data.ds.isOpen() ? data.rs().count() : -1); });
    connect(&data.ds, &store::DataSource::repositioned, this, [&] { order << QStringLiteral("reposition"); });
    data.ds.setRecordSource(QStringLiteral("SELECT * FROM CONSULTA WHERE [Nombre] Like 'N1*';"));
    data.ds.refresh();
    // The old five rows are still readable at the first signal, and the new set is already in
    // place at the second. Only N1 meets the filter, hence 1.
    QCOMPARE(order, (QStringList{"about 5", "reset 1", "reposition"}));
    order.clear();
    data.ds.setRecordSource(QStringLiteral("SELECT nonsense"));
    QVERIFY_THROWS_EXCEPTION(StoreError, data.ds.refresh());
    // When the statement cannot be opened, reset is still sent after aboutToReset, so a view that
    // prepared itself is released. The source is closed by then and no reposition follows, so a
    // slot on reset has to check isOpen before reading.
    QCOMPARE(order, (QStringList{"about 1", "reset -1"}));
}

// Blocking the source stops what it tells, not what its row set does: data2 still follows the
// deletion made by data1. The caption at the end proves it, with 5 rows where there were 6.
void TestRowSetViews::blockerSilencesEverything()
{
    fixture::makeNumbered(path_, 6);
    Source data1(path_);
    Source data2(path_);
    QSignalSpy moved(&data2.ds, &store::DataSource::repositioned);
    QSignalSpy gone(&data2.ds, &store::DataSource::rowsRemoved);
    QSignalSpy changed(&data2.ds, &store::DataSource::rowsChanged);
    {
        const QSignalBlocker quiet(&data2.ds);
        for (data2.rs().moveFirst(); !data2.rs().afterLast(); data2.rs().moveNext())
            (void)data2.rs().field(1);
        data1.rs().remove();
        data1.rs().moveNext();
        data1.rs().edit();
        data1.rs().setField(3, QStringLiteral("x"));
        data1.rs().update();
    }
    // Checked after the blocker has gone out of scope, so signals held back meanwhile are dropped
    // and not delivered late. The next move is told as usual, exactly once.
    QCOMPARE(moved.count() + gone.count() + changed.count(), 0);
    data2.rs().moveLast();
    QCOMPARE(moved.count(), 1);
    QCOMPARE(store::positionCaption(data2.rs()), QStringLiteral("History 5 of 5"));
}

// The row under edit is the very one deleted. Data1 must hold on to the typed text and postpone
// its move until cancelUpdate, because position 2 now belongs to history 4 and an update by
// position would write over it.
void TestRowSetViews::editedRowDeletedByTheOther()
{
    fixture::makeNumbered(path_, 5);
    Source data1(path_);
    Source data2(path_);
    data1.rs().setPosition(2);
    data1.rs().edit();
    data1.rs().setField(3, QStringLiteral("Typed"));
    QSignalSpy moved1(&data1.ds, &store::DataSource::repositioned);
    data2.rs().setPosition(2);
    data2.rs().remove();
    // The pending row stays as it was, unmoved and unread.
    QCOMPARE(moved1.count(), 0);
    QCOMPARE(data1.rs().editState(), EditState::Editing);
    QVERIFY(data1.rs().editedRowDeleted());
    QCOMPARE(data1.rs().field(3).text(), QStringLiteral("Typed"));
    // Update refuses and keeps it: nothing is written over another history.
    QVERIFY_THROWS_EXCEPTION(StoreError, data1.rs().update());
    QCOMPARE(data1.rs().editState(), EditState::Editing);
    QCOMPARE(data1.rs().field(3).text(), QStringLiteral("Typed"));
    // A newly opened source reads what is stored, free of any pending edit: N3 is gone and Typed
    // has reached no other row.
    Source check(path_);
    QCOMPARE(fixture::column(check.rs(), QStringLiteral("Nombre")), (QStringList{"N1", "N2", "N4", "N5"}));
    // Cancel lands on the history that followed.
    data1.rs().cancelUpdate();
    QCOMPARE(moved1.count(), 1);
    QVERIFY(!data1.rs().editedRowDeleted());
    QCOMPARE(data1.rs().field(0).text(), QStringLiteral("4"));
    QCOMPARE(store::positionCaption(data1.rs()), QStringLiteral("History 3 of 4"));
}

// The edited history survives but two rows before it go, so it moves from position 4 to position 2
// during the edit. The update has to find it by identity: only four rows remain, and its old
// position no longer exists.
void TestRowSetViews::rowsBeforeTheEditedOneDeleted()
{
    fixture::makeNumbered(path_, 6);
    Source data1(path_);
    Source data2(path_);
    data1.rs().setPosition(4); // history 5
    data1.rs().edit();
    data1.rs().setField(3, QStringLiteral("Kept"));
    QCOMPARE(data2.rs().removeRows({data2.rs().bookmarkAt(0), data2.rs().bookmarkAt(1)}), 2);
    QVERIFY(!data1.rs().editedRowDeleted());
    data1.rs().update();
    QCOMPARE(data1.rs().field(0).text(), QStringLiteral("5"));
    QCOMPARE(data1.rs().position(), 2);
    Source check(path_);
    QCOMPARE(fixture::column(check.rs(), QStringLiteral("Nombre")), (QStringList{"N3", "N4", "Kept", "N6"}));
}

// An AddNew remembers the row to return to if it is cancelled. That row, history 2, is deleted in
// the meantime, so cancelling lands on history 3, which took over position 1.
void TestRowSetViews::rowCurrentBeforeAddNewDeleted()
{
    fixture::makeNumbered(path_, 4);
    Source data1(path_);
    Source data2(path_);
    data1.rs().setPosition(1);
    data1.rs().addNew();
    data2.rs().setPosition(1);
    data2.rs().remove();
    QCOMPARE(data1.rs().editState(), EditState::Adding);
    data1.rs().cancelUpdate();
    QCOMPARE(data1.rs().field(0).text(), QStringLiteral("3"));
    QCOMPARE(store::positionCaption(data1.rs()), QStringLiteral("History 2 of 3"));
}

// Nothing follows the deleted current row here, so the set falls back to the last row left. Once
// that one goes as well, the empty set is before the first and after the last at the same time.
void TestRowSetViews::lastRowsDeletedByTheOther()
{
    fixture::makeNumbered(path_, 3);
    Source data1(path_);
    Source data2(path_);
    data1.rs().moveLast();
    data2.rs().removeRows({data2.rs().bookmarkAt(2), data2.rs().bookmarkAt(1)});
    QCOMPARE(data1.rs().field(0).text(), QStringLiteral("1")); // the new last row
    QCOMPARE(store::positionCaption(data1.rs()), QStringLiteral("History 1 of 1"));
    data2.rs().removeRows({data2.rs().bookmarkAt(0)});
    QVERIFY(data1.rs().beforeFirst() && data1.rs().afterLast());
    QCOMPARE(store::positionCaption(data1.rs()), QStringLiteral("History 0 of 0"));
}

// These tests need no windows, so a core application is enough. The moc include that follows is
// required because the Q_OBJECT class is declared in a source file and not in a header.
QTEST_GUILESS_MAIN(TestRowSetViews)
#include "tst_rowsetviews.moc"
