// A row set's row ids: kept in four bytes each while they lie close together, in
// eight once one lies far off; either way the same ids, in the same order, through
// every way a row set reads and changes them.

#include "store/core/RowIds.h"

#include <QTest>
#include <algorithm>
#include <limits>
#include <vector>

using Ids = std::vector<qint64>;
Q_DECLARE_METATYPE(Ids)

class TestRowIds : public QObject {
    Q_OBJECT

private slots:
    void sameIdsEitherWay_data();
    void sameIdsEitherWay();
};

void TestRowIds::sameIdsEitherWay_data()
{
    QTest::addColumn<Ids>("opened");   // what the set's statement gave
    QTest::addColumn<Ids>("appended"); // rows that joined the end after
    QTest::addColumn<bool>("compact");

    Ids table(1000);
    for (std::size_t i = 0; i < table.size(); ++i)
        table[i] = qint64(i) * 3 + 1;
    const qint64 four = qint64(1) << 32;
    constexpr qint64 lowest = std::numeric_limits<qint64>::min();
    constexpr qint64 highest = std::numeric_limits<qint64>::max();
    QTest::newRow("a table's ids") << table << Ids{3001, 3004} << true;
    QTest::newRow("ordered otherwise") << Ids{40, 7, 7000, 12, 9} << Ids{8} << true;
    QTest::newRow("below zero too") << Ids{-5, -1, 0, 3} << Ids{2} << true;
    QTest::newRow("a span of 4 G less one") << Ids{10, 10 + four - 1, 11} << Ids{} << true;
    QTest::newRow("a span of 4 G") << Ids{10, 10 + four, 11} << Ids{} << false;
    QTest::newRow("the far ends") << Ids{lowest, 0, highest} << Ids{1} << false;
    QTest::newRow("one far row appended") << Ids{1, 2, 3} << Ids{4, 1 + 2 * four, 5} << false;
    QTest::newRow("one row below the lowest") << Ids{100, 200, 300} << Ids{50} << false;
    QTest::newRow("empty, then rows") << Ids{} << Ids{7, 9, 8} << true;
    // As a scan of an index gives them: the first is not the lowest.
    QTest::newRow("empty, then rows in any order") << Ids{} << Ids{40, 7, 7000, 1, 9} << true;
    QTest::newRow("empty, then the far ends") << Ids{} << Ids{highest, lowest} << false;
}

void TestRowIds::sameIdsEitherWay()
{
    QFETCH(Ids, opened);
    QFETCH(Ids, appended);
    QFETCH(bool, compact);

    store::RowIds ids(opened);
    Ids expected = opened;
    for (qint64 id : appended) {
        ids.push_back(id);
        expected.push_back(id);
    }
    QCOMPARE(ids.isCompact(), compact);
    QCOMPARE(ids.toVector(), expected);
    QCOMPARE(ids.size(), expected.size());
    const store::RowIds copied = ids;
    QCOMPARE(copied.toVector(), expected);
    for (std::size_t i = 0; i < expected.size(); ++i)
        QCOMPARE(ids[i], expected[i]);

    // Found as a row set finds them: by bisection when in order, else one by one.
    for (std::size_t i = 0; i < expected.size(); ++i)
        QCOMPARE(std::find(ids.begin(), ids.end(), expected[i]) - ids.begin(),
                 std::find(expected.begin(), expected.end(), expected[i]) - expected.begin());
    QVERIFY(std::find(ids.begin(), ids.end(), qint64(123456789)) == ids.end());
    if (std::is_sorted(expected.begin(), expected.end()))
        for (qint64 probe : expected)
            QCOMPARE(std::lower_bound(ids.begin(), ids.end(), probe) - ids.begin(),
                     std::lower_bound(expected.begin(), expected.end(), probe) - expected.begin());

    // Rows taken out from the middle, then from the end, then all.
    if (expected.size() > 2) {
        ids.erase(1, 2);
        expected.erase(expected.begin() + 1, expected.begin() + 2);
        QCOMPARE(ids.toVector(), expected);
    }
    ids.erase(expected.size() - 1, expected.size());
    expected.pop_back();
    QCOMPARE(ids.toVector(), expected);
    QCOMPARE(ids.isCompact(), compact);
    ids.erase(0, ids.size());
    QVERIFY(ids.empty());

    // Opened again, the set takes the ids of its new statement as if new.
    ids.assign(Ids{5, 6});
    QVERIFY(ids.isCompact());
    QCOMPARE(ids.toVector(), (Ids{5, 6}));
}

QTEST_APPLESS_MAIN(TestRowIds)
#include "tst_rowids.moc"
