// Row sets: moves, positions, bookmarks and captions; adding, editing and deleting
// and where each leaves the set; searching forward; texts stored byte for byte;
// two row sets on one file; read-only files.

#include "tests/store/StoreFixture.h"

#include "store/sqlite/SqliteDatabase.h"
#include "store/core/FieldCatalogue.h"
#include "store/core/Position.h"

#include <QTest>
#include <sys/stat.h>

using fixture::Source;
using store::EditState;
using store::RowSet;
using store::StoreError;

namespace {

// The state of a row set in a word: its 0-based position, or B / E / BE without a
// current row (before the first, after the last, both when empty), or - when
// neither (just after Delete).
QString state(const RowSet& rs)
{
    if (rs.position() >= 0) {
        // A current row and a flag at once would contradict each other. No expected string holds a
        // ?, so such a state makes the comparison fail.
        if (rs.beforeFirst() || rs.afterLast())
            return QStringLiteral("?");
        return QString::number(rs.position());
    }
    QString s;
    if (rs.beforeFirst())
        s += QLatin1Char('B');
    if (rs.afterLast())
        s += QLatin1Char('E');
    return s.isEmpty() ? QStringLiteral("-") : s;
}

// Turns one word of a test table into a call. The number of a goto starts at the fifth character:
// goto11 gives 11. An unknown word fails the test, but QFAIL returns from this function alone, so
// the caller's loop goes on to its next step.
void apply(RowSet& rs, const QString& op)
{
    if (op == QLatin1String("first"))
        rs.moveFirst();
    else if (op == QLatin1String("last"))
        rs.moveLast();
    else if (op == QLatin1String("next"))
        rs.moveNext();
    else if (op == QLatin1String("prev"))
        rs.movePrevious();
    else if (op == QLatin1String("delete"))
        rs.remove();
    else if (op.startsWith(QLatin1String("goto")))
        rs.setPosition(op.mid(4).toInt());
    else
        QFAIL(qPrintable(QStringLiteral("unknown step ") + op));
}

} // namespace

// Tests write a small file, open one or more Source objects on it and drive their row sets. Where
// a change should have reached the table, the fixture reads the file again beside the set, so that
// a value kept in memory cannot pass for a stored one.
class TestRowSet : public QObject {
    Q_OBJECT
private slots:
    void init();

    void moves_data();
    void moves();
    void captions_data();
    void captions();
    void repositionAfterEveryMove();
    void moveThatCannotReadStaysPut_data();
    void moveThatCannotReadStaysPut();
    void positionsAndBookmarks();
    void positionErrors_data();
    void positionErrors();

    void deleteSequences_data();
    void deleteSequences();
    void deleteLikeTheHistoryForm_data();
    void deleteLikeTheHistoryForm();
    void deleteWithoutCurrentRow();

    void addNewGivesIndexAtOnce();
    void addNewThenUpdateJoinsTheEnd();
    void addNewOnEmptySet();
    void cancelAddNewReturnsToPreviousRow();
    void indexNeverGivenTwice();
    void editUpdateAndCancel();
    void updateWithoutEditRefused();
    void fieldsByNameAndPosition();
    void valuesAsAnotherProgramStoredThem_data();
    void valuesAsAnotherProgramStoredThem();
    void editedRowStaysInPlace();

    void findNext_data();
    void findNext();
    void noMatchLastsUntilNextSearch();
    void findNextFollowsTheSetsOrder();
    void findNextAfterDelete();

    void textsComeBackByteForByte_data();
    void textsComeBackByteForByte();
    void emptyTextIsNotNoValue();

    void rowDeletedThroughAnotherSet();
    void changeSeenThroughAnotherSet();
    void readOnlyFile();
    void readOnlyFolder();
    void readOnlyAsked();

private:
    std::unique_ptr<QTemporaryDir> dir_;
    QString path_;
};

// Qt Test runs init() before each test slot and again before each row of a data table, so a row
// never sees the file another row changed. Assigning the new folder deletes the one before.
void TestRowSet::init()
{
    dir_ = std::make_unique<QTemporaryDir>();
    path_ = dir_->filePath(QStringLiteral("Datos.dat"));
}

// Besides the rows there are two places to stand, before the first and after the last. A step
// beyond either end stays there, and one step back lands on the nearest row: with one row, next
// next prev gives E, E, then 0. An empty set is at both ends at once, BE.
void TestRowSet::moves_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("states"); // the state when opened, then after each step

    QTest::newRow("empty") << 0 << "first last next prev next prev" << "BE BE BE BE BE BE BE";
    QTest::newRow("one: forward past the end") << 1 << "next next prev" << "0 E E 0";
    QTest::newRow("one: back past the start") << 1 << "prev prev next last first" << "0 B B 0 0 0";
    QTest::newRow("twelve: walk") << 12 << "next next last next next prev" << "0 1 2 11 E E 11";
    QTest::newRow("twelve: back") << 12 << "prev prev next first last" << "0 B B 0 0 11";
    QTest::newRow("twelve: goto") << 12 << "goto5 next goto11 next prev goto0 prev" << "0 5 6 11 E 11 0 B";
}

void TestRowSet::moves()
{
    QFETCH(int, rows);
    QFETCH(QString, steps);
    QFETCH(QString, states);
    fixture::makeNumbered(path_, rows);
    Source src(path_);
    // The opening state goes in first, so states holds one word more than steps: six steps on the
    // empty set, seven times BE.
    QStringList seen{state(src.rs())};
    for (const QString& step : steps.split(QLatin1Char(' '))) {
        apply(src.rs(), step);
        seen << state(src.rs());
    }
    QCOMPARE(seen.join(QLatin1Char(' ')), states);
}

void TestRowSet::captions_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("caption");
    QTest::newRow("empty") << 0 << "" << "History 0 of 0";
    QTest::newRow("one") << 1 << "" << "History 1 of 1";
    QTest::newRow("twelve, opened") << 12 << "" << "History 1 of 12";
    QTest::newRow("twelve, third") << 12 << "next next" << "History 3 of 12";
    QTest::newRow("twelve, last") << 12 << "last" << "History 12 of 12";
    // Without a current row the caption counts 0, at either end; with one it is the position plus
    // 1.
    QTest::newRow("twelve, past the end") << 12 << "last next" << "History 0 of 12";
    QTest::newRow("twelve, before the start") << 12 << "prev" << "History 0 of 12";
}

void TestRowSet::captions()
{
    QFETCH(int, rows);
    QFETCH(QString, steps);
    QFETCH(QString, caption);
    fixture::makeNumbered(path_, rows);
    Source src(path_);
    // An empty steps column would split into one empty word, which apply() refuses as unknown;
    // skipping empty parts makes it no steps at all.
    for (const QString& step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        apply(src.rs(), step);
    QCOMPARE(store::positionCaption(src.rs()), caption);
}

void TestRowSet::repositionAfterEveryMove()
{
    fixture::makeNumbered(path_, 2);
    Source src(path_);
    int calls = 0;
    QStringList captions;
    // The caption is read inside the signal's handler, which shows that the set already stands in
    // its new place when repositioned is emitted.
    QObject::connect(&src.ds, &store::DataSource::repositioned, [&] {
        ++calls;
        captions << store::positionCaption(src.rs());
    });
    src.rs().moveNext();
    src.rs().moveNext(); // past the end: still a move
    src.rs().moveNext(); // stays past the end: still a move
    src.rs().moveFirst();
    src.rs().setPosition(1);
    // The same number means different rows: as a position, 1 is the second row; as a bookmark it
    // leads to the first, whose caption is History 1 of 2.
    src.rs().setBookmark(1);
    QCOMPARE(calls, 6);
    QCOMPARE(captions, QStringList({"History 2 of 2", "History 0 of 2", "History 0 of 2", "History 1 of 2",
                                    "History 2 of 2", "History 1 of 2"}));
}

// Each step leads from position 4 to a row that has to be read: 0, 11, 5, 3 and 9.
void TestRowSet::moveThatCannotReadStaysPut_data()
{
    QTest::addColumn<QString>("step");
    for (const char* step : {"first", "last", "next", "prev", "goto9"})
        QTest::newRow(step) << QString::fromLatin1(step);
}

// Another program holding the file: the move is refused and the set, with whatever
// shows it, stays on the row it was on.
void TestRowSet::moveThatCannotReadStaysPut()
{
    QFETCH(QString, step);
    if (testsupport::serverStore())
        QSKIP(testsupport::kFileOnly);
    fixture::makeNumbered(path_, 12);
    Source src(path_);
    RowSet& rs = src.rs();
    rs.setPosition(4);
    int repositions = 0;
    QObject::connect(&src.ds, &store::DataSource::repositioned, [&] { ++repositions; });
    // SQLite waits for a lock as long as the connection's busy timeout allows; with 0 a blocked
    // read fails at once.
    sqlite3_busy_timeout(store::SqliteDatabase::open(path_, false)->handle(), 0);
    store::SqliteConnection other;
    QCOMPARE(other.open(QFile::encodeName(path_), false), SQLITE_OK);
    // The exclusive transaction is what the step below runs into. It changes nothing, so after
    // COMMIT the rows are as they were.
    QCOMPARE(other.exec("BEGIN EXCLUSIVE"), SQLITE_OK);
    bool refused = false;
    // The exception is noted in a flag and not checked here, because a failing check returns from
    // the slot and would skip the COMMIT below. The lock goes first, then the checks follow.
    try {
        apply(rs, step);
    } catch (const StoreError&) {
        refused = true;
    }
    other.exec("COMMIT");
    other.close();
    QVERIFY(refused);
    QCOMPARE(repositions, 0);
    QCOMPARE(state(rs), QStringLiteral("4"));
    QCOMPARE(rs.field(0).text(), QStringLiteral("5"));
    // Once the file is free the same move goes through.
    apply(rs, step);
    QCOMPARE(repositions, 1);
}

void TestRowSet::positionsAndBookmarks()
{
    fixture::makeNumbered(path_, 12);
    // In descending order position p holds Índice 12 - p, so position 4 is history 8 and cannot be
    // mistaken for row 4 or 5 of the table.
    Source src(path_, QStringLiteral("SELECT * FROM CONSULTA ORDER BY CONSULTA.Índice DESC;"));
    RowSet& rs = src.rs();
    rs.setPosition(4);
    QCOMPARE(rs.field(0).text(), QStringLiteral("8"));
    const store::Bookmark mark = rs.bookmark();
    rs.moveLast();
    rs.moveNext();
    rs.setBookmark(mark);
    QCOMPARE(rs.position(), 4);
    QCOMPARE(rs.field(0).text(), QStringLiteral("8"));
    // A bookmark names the same row in another set of the same statement.
    Source other(path_, rs.statement());
    other.rs().setBookmark(mark);
    QCOMPARE(other.rs().position(), 4);
}

void TestRowSet::positionErrors_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("what");
    QTest::newRow("bookmark of empty set") << 0 << "" << "bookmark";
    QTest::newRow("bookmark past the end") << 3 << "last next" << "bookmark";
    QTest::newRow("bookmark before the start") << 3 << "prev" << "bookmark";
    QTest::newRow("bookmark after delete") << 3 << "delete" << "bookmark";
    QTest::newRow("position -1") << 3 << "" << "goto-1";
    // Positions run from 0 to count - 1, so with three rows 3 is already out of range, as is 0 on
    // an empty set.
    QTest::newRow("position = count") << 3 << "" << "goto3";
    QTest::newRow("position on empty set") << 0 << "" << "goto0";
    QTest::newRow("unknown bookmark") << 3 << "" << "mark999";
    QTest::newRow("field without current row") << 3 << "last next" << "field";
    QTest::newRow("field of empty set") << 0 << "" << "field";
    QTest::newRow("unknown field") << 3 << "" << "badfield";
    QTest::newRow("field position 23") << 3 << "" << "field23";
}

void TestRowSet::positionErrors()
{
    QFETCH(int, rows);
    QFETCH(QString, steps);
    QFETCH(QString, what);
    fixture::makeNumbered(path_, rows);
    Source src(path_);
    RowSet& rs = src.rs();
    for (const QString& step : steps.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        apply(rs, step);
    const QString before = state(rs);
    if (what == QLatin1String("bookmark"))
        QVERIFY_THROWS_EXCEPTION(StoreError, rs.bookmark());
    else if (what.startsWith(QLatin1String("goto")))
        QVERIFY_THROWS_EXCEPTION(StoreError, rs.setPosition(what.mid(4).toInt()));
    else if (what == QLatin1String("mark999"))
        QVERIFY_THROWS_EXCEPTION(StoreError, rs.setBookmark(999));
    else if (what == QLatin1String("field"))
        QVERIFY_THROWS_EXCEPTION(StoreError, rs.field(QStringLiteral("Nombre")));
    else if (what == QLatin1String("badfield"))
        QVERIFY_THROWS_EXCEPTION(StoreError, rs.field(QStringLiteral("Apellidos")));
    else if (what == QLatin1String("field23"))
        QVERIFY_THROWS_EXCEPTION(StoreError, rs.field(23));
    QCOMPARE(state(rs), before); // a refused request moves nothing
}

// After a delete the set stands in the gap, on no row and at neither end. The next step goes to
// the row that moved up into the place: goto4 deletes history 5, and next gives position 4 again,
// now history 6; previous gives 3. Deleting the only row leaves no gap but an empty set, BE at
// once.
void TestRowSet::deleteSequences_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QString>("steps");
    QTest::addColumn<QString>("states");
    QTest::addColumn<QString>("indices"); // what the set holds at the end

    QTest::newRow("middle, then next") << 12 << "goto4 delete next" << "0 4 - 4" << "1 2 3 4 6 7 8 9 10 11 12";
    QTest::newRow("middle, then previous") << 12 << "goto4 delete prev" << "0 4 - 3" << "1 2 3 4 6 7 8 9 10 11 12";
    QTest::newRow("last, then next") << 12 << "last delete next" << "0 11 - E" << "1 2 3 4 5 6 7 8 9 10 11";
    QTest::newRow("last, then previous") << 12 << "last delete prev" << "0 11 - 10" << "1 2 3 4 5 6 7 8 9 10 11";
    QTest::newRow("first, then previous") << 12 << "delete prev next" << "0 - B 0" << "2 3 4 5 6 7 8 9 10 11 12";
    QTest::newRow("only row") << 1 << "delete next prev" << "0 BE BE BE" << "";
    // Position 1 is deleted twice: first history 2, then history 3, which had moved up. The set
    // ends on history 4, still at position 1, and 1 4 5 remain.
    QTest::newRow("twice in a row") << 5 << "goto1 delete next delete next" << "0 1 - 1 - 1" << "1 4 5";
}

void TestRowSet::deleteSequences()
{
    QFETCH(int, rows);
    QFETCH(QString, steps);
    QFETCH(QString, states);
    QFETCH(QString, indices);
    fixture::makeNumbered(path_, rows);
    Source src(path_);
    RowSet& rs = src.rs();
    QStringList seen{state(rs)};
    for (const QString& step : steps.split(QLatin1Char(' '))) {
        apply(rs, step);
        seen << state(rs);
    }
    QCOMPARE(seen.join(QLatin1Char(' ')), states);
    const int left = indices.isEmpty() ? 0 : int(indices.split(QLatin1Char(' ')).size());
    QCOMPARE(rs.count(), left);
    QCOMPARE(fixture::column(rs, QStringLiteral("Índice")).join(QLatin1Char(' ')), indices);
    // The rows left the table itself, at once.
    QCOMPARE(fixture::storedCount(path_), left);
    // A second source reads the table anew: the same histories in the same order show that the
    // set's own list and the file agree.
    Source reopened(path_);
    QCOMPARE(fixture::column(reopened.rs(), QStringLiteral("Índice")).join(QLatin1Char(' ')), indices);
}

void TestRowSet::deleteLikeTheHistoryForm_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<int>("position");
    QTest::addColumn<QString>("caption");
    QTest::addColumn<QString>("shown"); // Índice of the history shown afterwards
    QTest::newRow("middle") << "CONSULTA" << 4 << "History 5 of 11" << "6";
    QTest::newRow("last") << "CONSULTA" << 11 << "History 11 of 11" << "11";
    QTest::newRow("first") << "CONSULTA" << 0 << "History 1 of 11" << "2";
    QTest::newRow("arranged, last") << "SELECT * FROM CONSULTA ORDER BY CONSULTA.Índice DESC;" << 11
                                    << "History 11 of 11" << "2";
    // Name1* fits histories 1, 10, 11 and 12. Position 1 is history 10; once it is gone three are
    // left and 11 stands second.
    QTest::newRow("narrowed, middle") << "SELECT * FROM CONSULTA WHERE [Apellido1] Like 'Name1*';" << 1
                                      << "History 2 of 3" << "11";
}

// Remember the position, delete, and show the neighbour: the row that followed, or
// the one before when the last was deleted.
void TestRowSet::deleteLikeTheHistoryForm()
{
    QFETCH(QString, statement);
    QFETCH(int, position);
    QFETCH(QString, caption);
    QFETCH(QString, shown);
    fixture::makeNumbered(path_, 12);
    Source src(path_, statement);
    RowSet& rs = src.rs();
    rs.setPosition(position);
    // Kept before the delete, since remove() leaves no position to ask for.
    const int p = rs.position();
    const int before = rs.count();
    rs.remove();
    QCOMPARE(rs.count(), before - 1);
    // count() has already dropped by one. Deleting position 11 of 12 leaves 11 rows, so p equals
    // the count and no row followed; the last remaining row is shown. With position 4, the row now
    // at 4 is the one that followed, and moveNext() reaches it.
    if (p == rs.count())
        rs.movePrevious();
    else
        rs.moveNext();
    QCOMPARE(store::positionCaption(rs), caption);
    QCOMPARE(rs.field(0).text(), shown);
}

void TestRowSet::deleteWithoutCurrentRow()
{
    fixture::makeNumbered(path_, 3);
    Source src(path_);
    src.rs().moveLast();
    src.rs().moveNext();
    QVERIFY_THROWS_EXCEPTION(StoreError, src.rs().remove());
    src.rs().moveFirst();
    src.rs().remove();
    QVERIFY_THROWS_EXCEPTION(StoreError, src.rs().remove()); // the deleted row is no longer current
    QCOMPARE(fixture::storedCount(path_), 2);
}

void TestRowSet::addNewGivesIndexAtOnce()
{
    fixture::makeNumbered(path_, 12);
    Source src(path_);
    RowSet& rs = src.rs();
    // addNew() takes the index at once but stores no row: the new record is read through field()
    // while the set has no position, and so no bookmark to give, until update().
    rs.addNew();
    QCOMPARE(rs.editState(), EditState::Adding);
    QCOMPARE(rs.field(QStringLiteral("Índice")).text(), QStringLiteral("13"));
    QVERIFY(rs.field(QStringLiteral("Nombre")).isNull());
    QCOMPARE(rs.position(), -1);
    QVERIFY_THROWS_EXCEPTION(StoreError, rs.bookmark());
    // The number is recorded in the file at once: another set starting a row now gets the next one.
    Source other(path_);
    other.rs().addNew();
    QCOMPARE(other.rs().field(0).text(), QStringLiteral("14"));
    other.rs().cancelUpdate();
}

void TestRowSet::addNewThenUpdateJoinsTheEnd()
{
    fixture::makeNumbered(path_, 12);
    Source src(path_, QStringLiteral("SELECT * FROM CONSULTA ORDER BY CONSULTA.Apellido1 DESC;"));
    RowSet& rs = src.rs();
    rs.setPosition(3);
    // The count covers addNew(), both fields and update() together, and one signal is expected for
    // the lot: the set has moved once, from position 3 to the new row at the end.
    int repositions = 0;
    QObject::connect(&src.ds, &store::DataSource::repositioned, [&] { ++repositions; });
    rs.addNew();
    rs.setField(QStringLiteral("Apellido1"), QStringLiteral("Aaron"));
    rs.setField(QStringLiteral("Nombre"), QStringLiteral("Ana"));
    rs.update();
    QCOMPARE(repositions, 1);
    QCOMPARE(rs.editState(), EditState::None);
    QCOMPARE(store::positionCaption(rs), QStringLiteral("History 13 of 13"));
    QCOMPARE(rs.field(0).text(), QStringLiteral("13"));
    QCOMPARE(rs.field(QStringLiteral("Apellido1")).text(), QStringLiteral("Aaron"));
    QVERIFY(rs.field(QStringLiteral("Apellido2")).isNull()); // never written: no value
    QCOMPARE(fixture::storedCount(path_), 13);
    rs.movePrevious();
    QCOMPARE(rs.position(), 11);
}

void TestRowSet::addNewOnEmptySet()
{
    store::createDatabase(path_);
    Source src(path_);
    RowSet& rs = src.rs();
    rs.addNew();
    QCOMPARE(rs.field(0).text(), QStringLiteral("1"));
    rs.cancelUpdate();
    QCOMPARE(state(rs), QStringLiteral("BE"));
    rs.addNew();
    QCOMPARE(rs.field(0).text(), QStringLiteral("2")); // 1 was given, if never stored
    rs.setField(3, QStringLiteral("Eva"));
    rs.update();
    QCOMPARE(store::positionCaption(rs), QStringLiteral("History 1 of 1"));
}

void TestRowSet::cancelAddNewReturnsToPreviousRow()
{
    fixture::makeNumbered(path_, 12);
    Source src(path_);
    RowSet& rs = src.rs();
    rs.setPosition(4);
    rs.addNew();
    rs.setField(QStringLiteral("Nombre"), QStringLiteral("Nadie"));
    rs.cancelUpdate();
    QCOMPARE(rs.editState(), EditState::None);
    QCOMPARE(rs.position(), 4);
    QCOMPARE(rs.field(0).text(), QStringLiteral("5"));
    QCOMPARE(rs.count(), 12);
    QCOMPARE(fixture::storedCount(path_), 12);
    // From past the end, CancelUpdate goes back there.
    rs.moveLast();
    rs.moveNext();
    rs.addNew();
    rs.cancelUpdate();
    QCOMPARE(state(rs), QStringLiteral("E"));
    // A move drops the new row too.
    rs.addNew();
    // moveFirst() during an add gives the pending row up without an error, so a caller that wants
    // it kept has to call update() before moving.
    rs.moveFirst();
    QCOMPARE(rs.editState(), EditState::None);
    QCOMPARE(fixture::storedCount(path_), 12);
}

// The last number given has to live in the file, apart from the rows: 12 is deleted and 13
// follows, 13 is deleted and a newly opened source gives 14, which is cancelled, and the compacted
// copy gives 15. Taking the highest stored index plus 1 would give 12 again at the first step.
void TestRowSet::indexNeverGivenTwice()
{
    fixture::makeNumbered(path_, 12);
    {
        Source src(path_);
        src.rs().moveLast();
        src.rs().remove(); // 12, the highest, is gone
        src.rs().addNew();
        QCOMPARE(src.rs().field(0).text(), QStringLiteral("13"));
        src.rs().update();
        src.rs().moveLast();
        src.rs().remove(); // and 13
    }
    {
        Source reopened(path_);
        reopened.rs().addNew();
        QCOMPARE(reopened.rs().field(0).text(), QStringLiteral("14"));
        reopened.rs().cancelUpdate();
    }
    // A server keeps its own storage: there is no compaction to carry the number over.
    if (testsupport::serverStore())
        return;
    const QString compacted = dir_->filePath(QStringLiteral("D.dat"));
    // Compacting writes the rows to a new file, none above 11 by now, so the last number given has
    // to be carried over with them.
    store::CompactDatabase(path_, compacted);
    Source copy(compacted);
    copy.rs().addNew();
    QCOMPARE(copy.rs().field(0).text(), QStringLiteral("15"));
}

void TestRowSet::editUpdateAndCancel()
{
    fixture::makeNumbered(path_, 3);
    Source src(path_);
    RowSet& rs = src.rs();
    rs.moveNext();
    rs.edit();
    QCOMPARE(rs.editState(), EditState::Editing);
    rs.setField(QStringLiteral("Nombre"), QStringLiteral("Changed"));
    QCOMPARE(rs.field(QStringLiteral("Nombre")).text(), QStringLiteral("Changed")); // pending value
    // The pending value is dropped before it reaches the file, so field() answers with the stored
    // N2 again.
    rs.cancelUpdate();
    QCOMPARE(rs.field(QStringLiteral("Nombre")).text(), QStringLiteral("N2"));
    rs.edit();
    rs.setField(QStringLiteral("Nombre"), QStringLiteral("Stored"));
    rs.setField(QStringLiteral("Edad"), QString());
    rs.update();
    QCOMPARE(rs.editState(), EditState::None);
    QCOMPARE(rs.position(), 1);
    // rawValue() gives a value's storage type and its text, here for the history with Índice 2.
    // The type is what tells the empty text in Edad from the null that Apellido2 still has.
    QCOMPARE(fixture::rawValue(path_, QStringLiteral("Nombre"), 2), qMakePair(QStringLiteral("text"), QStringLiteral("Stored")));
    QCOMPARE(fixture::rawValue(path_, QStringLiteral("Edad"), 2), qMakePair(QStringLiteral("text"), QString()));
    // Fields not touched keep what they held, no value included.
    QCOMPARE(fixture::rawValue(path_, QStringLiteral("Apellido2"), 2).first, QStringLiteral("null"));
    QCOMPARE(fixture::rawValue(path_, QStringLiteral("Índice"), 2), qMakePair(fixture::indiceType(), QStringLiteral("2")));
}

void TestRowSet::updateWithoutEditRefused()
{
    fixture::makeNumbered(path_, 2);
    Source src(path_);
    QVERIFY_THROWS_EXCEPTION(StoreError, src.rs().update());
    QVERIFY_THROWS_EXCEPTION(StoreError, src.rs().setField(QStringLiteral("Nombre"), QStringLiteral("x")));
    src.rs().cancelUpdate(); // nothing to drop: no error
    src.rs().edit();
    // An unknown name is refused but the edit stays open, which is why the update() that follows
    // is accepted.
    QVERIFY_THROWS_EXCEPTION(StoreError, src.rs().setField(QStringLiteral("Nada"), QStringLiteral("x")));
    src.rs().update(); // nothing changed: nothing written, no error
    QCOMPARE(src.rs().field(3).text(), QStringLiteral("N1"));
}

void TestRowSet::fieldsByNameAndPosition()
{
    fixture::makeNumbered(path_, 1);
    Source src(path_);
    RowSet& rs = src.rs();
    rs.edit();
    // Field 0 is Índice, which the store gives out, so it is left alone. The others get a text
    // with their own name, so two fields exchanged anywhere between writing and reading would
    // show.
    for (const store::FieldInfo& f : store::fieldCatalogue())
        if (f.pos > 0)
            rs.setField(f.name, QStringLiteral("value of ") + f.name);
    rs.update();
    const store::HistoryRecord rec = rs.currentRecord();
    for (const store::FieldInfo& f : store::fieldCatalogue()) {
        // By position, by name and in the whole record the same value has to come back; the
        // QStringView picks the overload that looks up a name.
        QCOMPARE(rs.field(f.pos), rs.field(QStringView(f.name)));
        QCOMPARE(rec[std::size_t(f.pos)], rs.field(f.pos));
        if (f.pos > 0)
            QCOMPARE(rs.field(f.pos).text(), QStringLiteral("value of ") + f.name);
    }
    QCOMPARE(rs.field(0).text(), QStringLiteral("1"));
}

// What another program may leave in a field, as the form would show it: no value
// (its text box empty, the field left without one at Update) and an empty text are
// told apart; numbers and bytes show as their text.
void TestRowSet::valuesAsAnotherProgramStoredThem_data()
{
    QTest::addColumn<QString>("stored"); // an SQL literal
    QTest::addColumn<bool>("none");
    QTest::addColumn<QString>("shown");
    QTest::newRow("no value") << "NULL" << true << "";
    QTest::newRow("an empty text") << "''" << false << "";
    QTest::newRow("no bytes") << "x''" << false << "";
    QTest::newRow("a text") << "'Pérez'" << false << "Pérez";
    QTest::newRow("a number") << "42" << false << "42";
    QTest::newRow("bytes of a text") << "x'486f6c61'" << false << "Hola";
}

void TestRowSet::valuesAsAnotherProgramStoredThem()
{
    if (testsupport::serverStore())
        QSKIP(testsupport::kFileOnly);
    QFETCH(QString, stored);
    QFETCH(bool, none);
    QFETCH(QString, shown);
    fixture::makeNumbered(path_, 2);
    {
        store::SqliteConnection db;
        QCOMPARE(db.open(QFile::encodeName(path_), false), SQLITE_OK);
        // The literal becomes part of the statement and is not bound as a text, so that NULL, 42
        // and x'' reach SQLite as null, number and bytes.
        QCOMPARE(db.exec(("UPDATE CONSULTA SET \"Profesión\" = " + stored + " WHERE \"Índice\" = 2").toUtf8()), SQLITE_OK);
    }
    Source src(path_);
    RowSet& rs = src.rs();
    rs.setPosition(1);
    const store::FieldValue value = rs.field(QStringView(u"Profesión"));
    QCOMPARE(value.isNull(), none);
    QCOMPARE(value.text(), shown);
    // History 1 was not touched. Read after history 2, it must not show a value left over from
    // that row.
    rs.setPosition(0);
    QVERIFY(rs.field(QStringView(u"Profesión")).isNull());
}

void TestRowSet::editedRowStaysInPlace()
{
    fixture::makeNumbered(path_, 5);
    Source src(path_, QStringLiteral("SELECT * FROM CONSULTA ORDER BY CONSULTA.Apellido1 ASC;"));
    RowSet& rs = src.rs();
    // Name2 stands second; as Zzz it would belong last, yet the update has to leave it where it
    // is.
    rs.setPosition(1);
    rs.edit();
    rs.setField(QStringLiteral("Apellido1"), QStringLiteral("Zzz"));
    rs.update();
    QCOMPARE(rs.position(), 1);
    QCOMPARE(rs.field(QStringLiteral("Apellido1")).text(), QStringLiteral("Zzz"));
    src.ds.refresh(); // only reopening orders it again
    // refresh() has replaced the row set, so rs must not be used from here on; the new set is
    // fetched from the data source.
    src.ds.rowSet().moveLast();
    QCOMPARE(src.ds.rowSet().field(QStringLiteral("Apellido1")).text(), QStringLiteral("Zzz"));
}

// The file is built in findNext(). Gar* fits García, Garcés, Gárate and García, histories 3, 7, 9
// and 10, accents aside. The search starts after the current row, follows the set's order and
// stops at its end without going round.
void TestRowSet::findNext_data()
{
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QString>("start"); // steps before the search
    QTest::addColumn<QString>("criterion");
    QTest::addColumn<QString>("found"); // Índice reached, or "nomatch"

    const QString all = QStringLiteral("CONSULTA");
    QTest::newRow("next match") << all << "" << "[Apellido1] Like 'Gar*'" << "3";
    QTest::newRow("current row never the result") << all << "goto2" << "[Apellido1] Like 'Gar*'" << "7";
    QTest::newRow("from the last match: none, no wrap") << all << "goto9" << "[Apellido1] Like 'Gar*'" << "nomatch";
    QTest::newRow("from the last row") << all << "last" << "[Apellido1] Like '*'" << "nomatch";
    QTest::newRow("from before the start") << all << "prev" << "[Apellido1] Like 'Gar*'" << "3";
    // Before the start there is no current row to leave out, so history 1, Alonso, can be the
    // result.
    QTest::newRow("first row matches, from before start") << all << "prev" << "[Apellido1] Like 'Al*'" << "1";
    QTest::newRow("from past the end") << all << "last next" << "[Apellido1] Like '*'" << "nomatch";
    QTest::newRow("accents ignored") << all << "" << "[Apellido1] Like 'garcia'" << "3";
    // Just history 6 has an Apellido2, an empty text. The * matches that, but not the missing
    // values in histories 2 to 5.
    QTest::newRow("no value never matches") << all << "" << "[Apellido2] Like '*'" << "6";
    QTest::newRow("name with space") << all << "" << "[Exp solic] Like 'Rx*'" << "5";
    QTest::newRow("index") << all << "" << "[Índice] Like '1#'" << "10";
    QTest::newRow("ordered set: its order") << "SELECT * FROM CONSULTA ORDER BY CONSULTA.Índice DESC;" << ""
                                            << "[Apellido1] Like 'Gar*'" << "10";
    // Position 6 of eleven rows in descending order is history 5. The search goes on to 4 and then
    // to 3, García.
    QTest::newRow("ordered set, from the middle") << "SELECT * FROM CONSULTA ORDER BY CONSULTA.Índice DESC;"
                                                  << "goto6" << "[Apellido1] Like 'Gar*'" << "3";
    // B* on Nombre keeps Bea, Bruno and Blas, histories 2, 4 and 10. García in 3 and the others
    // before 10 that fit Gar* are not in the set, so 10 is reached.
    QTest::newRow("narrowed set: its rows only") << "SELECT * FROM CONSULTA WHERE [Nombre] Like 'B*';" << ""
                                                 << "[Apellido1] Like 'Gar*'" << "10";
    QTest::newRow("empty set") << "SELECT * FROM CONSULTA WHERE [Nombre] Like 'Qq*';" << ""
                               << "[Apellido1] Like '*'" << "nomatch";
}

void TestRowSet::findNext()
{
    QFETCH(QString, statement);
    QFETCH(QString, start);
    QFETCH(QString, criterion);
    QFETCH(QString, found);
    store::createDatabase(path_);
    std::vector<fixture::Row> rows;
    const char* surnames[] = {"Alonso", "Pérez", "García", "Núñez", "Ruiz", "Pérez", "Garcés", "Ibáñez", "Gárate", "García", "Soto"};
    const char* names[] = {"Ana", "Bea", "Carlos", "Bruno", "Eva", "Fe", "Gil", "Hugo", "Iris", "Blas", "Luz"};
    for (int i = 0; i < 11; ++i) {
        fixture::Row r{{QStringLiteral("Índice"), qint64(i + 1)},
                       {QStringLiteral("Apellido1"), QString::fromUtf8(surnames[i])},
                       {QStringLiteral("Nombre"), QString::fromUtf8(names[i])}};
        // i is one less than Índice: 5 gives history 6 its empty Apellido2 and, below, 4 gives
        // history 5 its Exp solic. In the other rows these fields have no value.
        if (i == 5)
            r.push_back({QStringLiteral("Apellido2"), QStringLiteral("")});
        if (i == 4)
            r.push_back({QStringLiteral("Exp solic"), QStringLiteral("Rx tórax")});
        rows.push_back(r);
    }
    QVERIFY(fixture::insertRows(path_, rows));
    Source src(path_, statement);
    RowSet& rs = src.rs();
    for (const QString& step : start.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        apply(rs, step);
    const QString before = state(rs);
    int moves = 0;
    // Connected after the starting steps, so that moves counts what the search itself does: one
    // signal for a match, none without.
    QObject::connect(&src.ds, &store::DataSource::repositioned, [&] { ++moves; });
    rs.findNext(criterion);
    if (found == QLatin1String("nomatch")) {
        QVERIFY(rs.noMatch());
        QCOMPARE(state(rs), before); // the row stays
        QCOMPARE(moves, 0);
    } else {
        QVERIFY(!rs.noMatch());
        QCOMPARE(rs.field(0).text(), found);
        QCOMPARE(moves, 1);
    }
}

void TestRowSet::noMatchLastsUntilNextSearch()
{
    fixture::makeNumbered(path_, 5);
    Source src(path_);
    RowSet& rs = src.rs();
    QVERIFY(!rs.noMatch()); // a new set starts without it
    rs.findNext(QStringLiteral("[Apellido1] Like 'Zz*'"));
    QVERIFY(rs.noMatch());
    rs.moveLast();
    rs.moveFirst();
    QVERIFY(rs.noMatch());
    // The apostrophe in O'Neill ends the quoted text early, so the criterion cannot be read. The
    // refused call does not count as a search, and noMatch() keeps its earlier answer.
    QVERIFY_THROWS_EXCEPTION(StoreError, rs.findNext(QStringLiteral("[Apellido1] Like 'O'Neill*'")));
    QVERIFY(rs.noMatch());
    rs.findNext(QStringLiteral("[Apellido1] Like 'Name3'"));
    QVERIFY(!rs.noMatch());
    QCOMPARE(rs.position(), 2);
    src.ds.refresh();
    // Refresh opened a new row set; the old reference is gone with the old set.
    src.ds.rowSet().findNext(QStringLiteral("[Apellido1] Like 'Zz*'"));
    QVERIFY(src.ds.rowSet().noMatch());
    src.ds.refresh();
    QVERIFY(!src.ds.rowSet().noMatch());
}

void TestRowSet::findNextFollowsTheSetsOrder()
{
    // Rows whose row ids do not follow the set's order, added after opening.
    fixture::makeNumbered(path_, 6);
    // Nombre descending gives N6 down to N1, against the row ids; the new row, 7, joins after them
    // without a Nombre.
    Source src(path_, QStringLiteral("SELECT * FROM CONSULTA ORDER BY CONSULTA.Nombre DESC;"));
    RowSet& rs = src.rs();
    rs.addNew();
    rs.setField(QStringLiteral("Apellido1"), QStringLiteral("Name99"));
    rs.update(); // joins the end
    rs.moveFirst();
    QStringList visited;
    // Each search starts from the match before, and as findNext() does not go round, the loop
    // comes to its end. History 6 is missing from the list because it was the current row at the
    // first search.
    for (;;) {
        rs.findNext(QStringLiteral("[Apellido1] Like 'Name*'"));
        if (rs.noMatch())
            break;
        visited << rs.field(0).text();
    }
    QCOMPARE(visited, QStringList({"5", "4", "3", "2", "1", "7"}));
}

void TestRowSet::findNextAfterDelete()
{
    fixture::makeNumbered(path_, 5);
    Source src(path_);
    RowSet& rs = src.rs();
    rs.setPosition(1);
    // In the gap after a delete the search starts with the row that moved up. It must not be
    // skipped as a current row would be.
    rs.remove();
    rs.findNext(QStringLiteral("[Apellido1] Like 'Name*'"));
    QCOMPARE(rs.field(0).text(), QStringLiteral("3")); // the row that followed the deleted one
}

void TestRowSet::textsComeBackByteForByte_data()
{
    QTest::addColumn<QString>("text");
    QString control;
    for (char16_t c = 1; c < 32; ++c)
        control += QChar(c);
    QString big;
    big.reserve(1 << 20);
    // Each line carries the length reached so far, so no two lines are alike and a piece lost or
    // repeated would show. The loop ends with the first line that reaches 1048576 UTF-16 units; in
    // UTF-8 the text is longer still.
    while (big.size() < (1 << 20))
        big += QStringLiteral("Línea de evolución número %1 ñ €\r\n").arg(big.size());
    QTest::newRow("empty") << QString(QLatin1String(""));
    QTest::newRow("spaces kept") << QStringLiteral("  dos espacios  ");
    QTest::newRow("CR LF") << QStringLiteral("primera\r\nsegunda\r\n\r\ncuarta\r\n");
    QTest::newRow("lone CR and LF") << QStringLiteral("a\rb\nc");
    QTest::newRow("accents") << QStringLiteral("ÁÉÍÓÚÜÑáéíóúüñ¿¡ºª");
    QTest::newRow("emoji") << QStringLiteral("👩‍⚕️🩺💊 fine");
    QTest::newRow("combining") << QString::fromUtf8("Jose\xCC\x81");
    QTest::newRow("right to left") << QStringLiteral("مرحبا עברית");
    QTest::newRow("control characters") << control;
    QTest::newRow("quotes and SQL") << QStringLiteral("O'Neill \"x\" '; DROP TABLE CONSULTA; --");
    QTest::newRow("digits with zeros") << QStringLiteral("007");
    QTest::newRow("word NULL") << QStringLiteral("NULL");
    QTest::newRow("one megabyte") << big;
}

void TestRowSet::textsComeBackByteForByte()
{
    QFETCH(QString, text);
    store::createDatabase(path_);
    QString indice;
    {
        Source src(path_);
        src.rs().addNew();
        indice = src.rs().field(0).text();
        // The large text goes into fields 15 and 22 alone, and the rest stay without a value. The
        // loop that reads back has to leave out the same fields, or it would take those for lost
        // texts.
        const bool big = text.size() > 100000;
        for (const store::FieldInfo& f : store::fieldCatalogue())
            if (f.pos > 0 && (!big || f.pos == 15 || f.pos == 22))
                src.rs().setField(f.pos, text);
        src.rs().update();
    }
    Source reopened(path_);
    RowSet& rs = reopened.rs();
    QCOMPARE(rs.field(0).text(), indice);
    const bool big = text.size() > 100000;
    for (const store::FieldInfo& f : store::fieldCatalogue()) {
        if (f.pos == 0 || (big && f.pos != 15 && f.pos != 22))
            continue;
        const store::FieldValue v = rs.field(f.pos);
        QVERIFY(!v.isNull());
        QVERIFY2(v.text() == text, qPrintable(f.name));
        // Reads the stored value without the row set and compares bytes, so an error made alike in
        // writing and reading cannot cancel itself out. The 1 is the Índice given first in a new
        // file.
        QCOMPARE(fixture::rawValue(path_, f.name, 1).second.toUtf8(), text.toUtf8());
    }
}

void TestRowSet::emptyTextIsNotNoValue()
{
    store::createDatabase(path_);
    Source src(path_);
    src.rs().addNew();
    src.rs().setField(QStringLiteral("Apellido1"), QString()); // a null QString is still the empty text
    src.rs().update();
    QVERIFY(!src.rs().field(QStringLiteral("Apellido1")).isNull());
    QVERIFY(src.rs().field(QStringLiteral("Apellido2")).isNull());
    QCOMPARE(fixture::rawValue(path_, QStringLiteral("Apellido1"), 1).first, QStringLiteral("text"));
    // Like '*' takes in an empty text but not a missing value, so a count of 1 means that the
    // field was stored as a text.
    src.ds.setRecordSource(QStringLiteral("SELECT * FROM CONSULTA WHERE [Apellido1] Like '*';"));
    src.ds.refresh();
    QCOMPARE(src.ds.rowSet().count(), 1);
}

void TestRowSet::rowDeletedThroughAnotherSet()
{
    fixture::makeNumbered(path_, 4);
    Source data1(path_);
    Source data2(path_);
    data1.rs().setPosition(2);
    QCOMPARE(data1.rs().field(3).text(), QStringLiteral("N3"));
    data2.rs().setPosition(2);
    data2.rs().remove();
    // Data1 no longer holds it: never an empty record in its place. Its current
    // row is the one that followed.
    QCOMPARE(data1.rs().count(), 3);
    // Here the position stays on a row. The set that deletes stands in a gap until it moves; the
    // other set passes straight to history 4, which took position 2.
    QCOMPARE(data1.rs().position(), 2);
    QCOMPARE(data1.rs().field(0).text(), QStringLiteral("4"));
    QCOMPARE(data1.rs().field(3).text(), QStringLiteral("N4"));
    QCOMPARE(fixture::column(data1.rs(), QStringLiteral("Índice")), (QStringList{"1", "2", "4"}));
    QCOMPARE(fixture::storedCount(path_), 3);
}

void TestRowSet::changeSeenThroughAnotherSet()
{
    fixture::makeNumbered(path_, 3);
    Source data1(path_);
    Source data2(path_);
    QCOMPARE(data2.rs().field(3).text(), QStringLiteral("N1")); // read before the change
    data1.rs().edit();
    data1.rs().setField(3, QStringLiteral("Nuevo"));
    data1.rs().update();
    // Data2 neither moved nor was refreshed, so the row it had read must be read again after the
    // update.
    QCOMPARE(data2.rs().field(3).text(), QStringLiteral("Nuevo"));
}

void TestRowSet::readOnlyFile()
{
    if (testsupport::serverStore())
        QSKIP(testsupport::kFileOnly);
    fixture::makeNumbered(path_, 3);
    QVERIFY(::chmod(QFile::encodeName(path_).constData(), 0444) == 0);
    const auto bytes = [this] {
        QFile f(path_);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    const QByteArray before = bytes();
    Source src(path_);
    RowSet& rs = src.rs();
    QVERIFY(!rs.isUpdatable());
    QCOMPARE(rs.count(), 3);
    QCOMPARE(rs.field(3).text(), QStringLiteral("N1"));
    QVERIFY_THROWS_EXCEPTION(StoreError, rs.addNew());
    QVERIFY_THROWS_EXCEPTION(StoreError, rs.edit());
    QVERIFY_THROWS_EXCEPTION(StoreError, rs.remove());
    QCOMPARE(rs.editState(), EditState::None);
    QCOMPARE(fixture::storedCount(path_), 3);
    QString message;
    try {
        // Called once more to get at the text, which the macro above does not hand over: it has to
        // name the file and say that it is read-only.
        rs.addNew();
    } catch (const StoreError& e) {
        message = e.message();
    }
    QVERIFY2(message.contains(path_) && message.contains(QLatin1String("read-only")), qPrintable(message));
    QCOMPARE(bytes(), before); // nothing was written
}

void TestRowSet::readOnlyFolder()
{
    if (testsupport::serverStore())
        QSKIP(testsupport::kFileOnly);
    const QString folder = dir_->filePath(QStringLiteral("locked"));
    QVERIFY(QDir().mkpath(folder));
    const QString path = folder + QStringLiteral("/Datos.dat");
    fixture::makeNumbered(path, 2);
    // The file itself stays writable. SQLite keeps its rollback journal beside the database, and
    // with no new file allowed in the folder a change could not be made.
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0555) == 0);
    {
        Source src(path);
        QVERIFY(!src.rs().isUpdatable());
        QVERIFY_THROWS_EXCEPTION(StoreError, src.rs().addNew());
    }
    // Removing a file needs write permission on its folder, so this is given back for the clean-up
    // of dir_.
    QVERIFY(::chmod(QFile::encodeName(folder).constData(), 0755) == 0);
}

void TestRowSet::readOnlyAsked()
{
    fixture::makeNumbered(path_, 2);
    // The third argument asks for read-only access. It holds for this source alone: the second
    // one, open on the same file at the same time, is still updatable.
    Source ro(path_, QStringLiteral("CONSULTA"), true);
    QVERIFY(!ro.rs().isUpdatable());
    Source rw(path_);
    QVERIFY(rw.rs().isUpdatable());
    QVERIFY_THROWS_EXCEPTION(StoreError, ro.rs().edit());
}

QTEST_GUILESS_MAIN(TestRowSet)
#include "tst_rowset.moc"
