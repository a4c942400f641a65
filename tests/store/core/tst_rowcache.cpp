// The rows a row set has read, kept: blocks of neighbouring rows until the file or
// the set's order changes, the block used longest ago making room; the current row
// read alone, never from a block; rows gone from the file read as no values; a
// read refused by another program's lock keeps nothing and loses nothing.
// Another program changes the file behind the cache's back (in a server run, another
// desk on the server), so that a kept row shows its old values and a row read again its
// new ones.

#include "tests/store/StoreFixture.h"

#include "store/sqlite/SqliteDatabase.h"
#include "store/core/RowCache.h"

#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <numeric>

using store::RowCache;

namespace {

// A numbered file of n histories (fixture::makeNumbered) in a folder of its own.
QString numberedFile(const QTemporaryDir& dir, int n)
{
    const QString path = dir.filePath(QStringLiteral("Datos.dat"));
    fixture::makeNumbered(path, n);
    return path;
}

// A cache over the rows of a numbered file, in row id order.
struct Cached {
    QTemporaryDir dir;
    QString path;
    std::shared_ptr<store::Database> db;
    store::RowIds rowids;
    RowCache cache;

    explicit Cached(int n)
        : path(numberedFile(dir, n)), db(store::Database::open(testsupport::storePath(path), false)), cache(*db, rowids)
    {
        std::vector<qint64> ids(static_cast<std::size_t>(n));
        std::iota(ids.begin(), ids.end(), qint64(1));
        rowids.assign(std::move(ids));
    }
    // Nombre ("N<row id>") as a view reads it, and as a move reads it.
    QString near(int position) { return cache.withNeighbours(position)[3].text(); }
    QString alone(int position) { return cache.alone(position)[3].text(); }
};

// Another program renames every history: "N7" becomes "NewN7".
void renameBehindTheCache(const Cached& c)
{
    QVERIFY(testsupport::execBehind(c.path, QStringLiteral("UPDATE CONSULTA SET Nombre = 'New' || Nombre"),
                                    QStringLiteral("UPDATE \"CONSULTA\" SET \"Nombre\" = 'New' || \"Nombre\"")));
}

} // namespace

class TestRowCache : public QObject {
    Q_OBJECT

private slots:
    void blockServesItsNeighbours();
    void leastRecentlyUsedBlockMakesRoom();
    void readAgainWhen_data();
    void readAgainWhen();
    void currentRowReadAloneNeverFromABlock();
    void rowGoneReadsAsNoValues();
    void failedReadLeavesTheRowKeptBefore();
};

void TestRowCache::blockServesItsNeighbours()
{
    Cached c(200);
    QCOMPARE(c.near(5), QStringLiteral("N6"));
    renameBehindTheCache(c);
    QCOMPARE(c.near(0), QStringLiteral("N1"));
    QCOMPARE(c.near(63), QStringLiteral("N64"));
    QCOMPARE(c.near(64), QStringLiteral("NewN65"));
    QCOMPARE(c.near(199), QStringLiteral("NewN200"));
}

void TestRowCache::leastRecentlyUsedBlockMakesRoom()
{
    Cached c(320);
    for (int position : {0, 64, 128, 192, 10})
        c.near(position);
    c.near(256); // a fifth block: 64 to 127, used longest ago, makes room
    renameBehindTheCache(c);
    QCOMPARE(c.near(1), QStringLiteral("N2"));
    QCOMPARE(c.near(130), QStringLiteral("N131"));
    QCOMPARE(c.near(200), QStringLiteral("N201"));
    QCOMPARE(c.near(300), QStringLiteral("N301"));
    QCOMPARE(c.near(70), QStringLiteral("NewN71"));
}

void TestRowCache::readAgainWhen_data()
{
    QTest::addColumn<bool>("storedThroughTheConnection");
    QTest::addColumn<QString>("atTen");
    QTest::newRow("a change stored through the connection") << true << "NewN11";
    QTest::newRow("the set's rows moved") << false << "NewN89";
}

void TestRowCache::readAgainWhen()
{
    QFETCH(bool, storedThroughTheConnection);
    QFETCH(QString, atTen);
    Cached c(99);
    QCOMPARE(c.near(10), QStringLiteral("N11"));
    QCOMPARE(c.alone(10), QStringLiteral("N11"));
    renameBehindTheCache(c);
    if (storedThroughTheConnection) {
        c.db->changed();
    } else {
        std::vector<qint64> ids = c.rowids.toVector();
        std::reverse(ids.begin(), ids.end());
        c.rowids.assign(std::move(ids));
        c.cache.positionsChanged();
    }
    QCOMPARE(c.near(10), atTen);
    QCOMPARE(c.alone(10), atTen);
}

void TestRowCache::currentRowReadAloneNeverFromABlock()
{
    Cached c(100);
    QCOMPARE(c.near(7), QStringLiteral("N8"));
    QCOMPARE(c.alone(7), QStringLiteral("N8"));
    renameBehindTheCache(c);
    QCOMPARE(c.alone(7), QStringLiteral("N8"));    // the row read alone last: kept
    QCOMPARE(c.alone(8), QStringLiteral("NewN9")); // another: from the file, though its block holds it
    QCOMPARE(c.near(8), QStringLiteral("N9"));
    QCOMPARE(c.alone(7), QStringLiteral("NewN8"));
}

void TestRowCache::rowGoneReadsAsNoValues()
{
    Cached c(10);
    QVERIFY(testsupport::execBehind(c.path, QStringLiteral("DELETE FROM CONSULTA WHERE rowid = 4"),
                                    QStringLiteral("DELETE FROM \"CONSULTA\" WHERE id = 4")));
    for (const store::HistoryRecord& row : {c.cache.withNeighbours(3), c.cache.alone(3)})
        QVERIFY(std::all_of(row.begin(), row.end(), [](const store::FieldValue& v) { return v.isNull(); }));
    QCOMPARE(c.near(2), QStringLiteral("N3"));
    QCOMPARE(c.near(4), QStringLiteral("N5"));
}

// Another program holds the file: the row the set stands on still answers, and
// the row that could not be read is read once the file is free.
void TestRowCache::failedReadLeavesTheRowKeptBefore()
{
    if (testsupport::serverStore())
        QSKIP(testsupport::kFileOnly);
    Cached c(10);
    QCOMPARE(c.alone(4), QStringLiteral("N5"));
    sqlite3_busy_timeout(std::static_pointer_cast<store::SqliteDatabase>(c.db)->handle(), 0);
    sqlite3* other = nullptr;
    QCOMPARE(sqlite3_open(QFile::encodeName(c.path).constData(), &other), SQLITE_OK);
    QCOMPARE(sqlite3_exec(other, "BEGIN EXCLUSIVE; UPDATE CONSULTA SET Nombre = 'Held'", nullptr, nullptr, nullptr),
             SQLITE_OK);
    QVERIFY_THROWS_EXCEPTION(store::StoreError, c.cache.alone(5));
    QVERIFY_THROWS_EXCEPTION(store::StoreError, c.cache.withNeighbours(5));
    QCOMPARE(c.alone(4), QStringLiteral("N5"));
    sqlite3_exec(other, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(other);
    QCOMPARE(c.alone(5), QStringLiteral("Held"));
    QCOMPARE(c.near(5), QStringLiteral("Held"));
}

QTEST_GUILESS_MAIN(TestRowCache)
#include "tst_rowcache.moc"
