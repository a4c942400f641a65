// Row sets over a store that is not a SQLite file: what every kind of store must
// offer is enough for loading, ordering, finding and a refused write.
#include "store/core/Database.h"
#include "store/core/QueryParser.h"
#include "store/core/RowSet.h"
#include "store/core/StoreError.h"

#include <QtTest>
#include <algorithm>
#include <map>

namespace {

// Index of the surname in a HistoryRecord. Index 0 holds the row id as text, as put fills it.
constexpr int kApellido1 = 1;

// Rows kept in memory; a scan that may come in any order comes backwards, so that
// a caller trusting the order would be caught.
class MemoryDatabase final : public store::Database {
public:
    // The name given here is not a file path; it comes back in the message of a refused update,
    // which the last test compares word for word.
    explicit MemoryDatabase(bool cheap) : cheap_(cheap) { setOpened(QStringLiteral("desk://histories"), false); }

    // Replaces the whole record without calling changed(), unlike the writing overrides below. The
    // last test uses this to alter a row behind the back of an open set.
    void put(qint64 rowid, const QString& surname)
    {
        store::HistoryRecord r;
        r[0] = QString::number(rowid);
        r[kApellido1] = surname;
        rows_[rowid] = r;
    }

    bool fileReplaced() const override { return false; }
    QString changedElsewhereBy() const override { return QStringLiteral("another desk"); }

    // A missing row gives false and leaves out untouched.
    bool readRow(qint64 rowid, store::HistoryRecord& out) override
    {
        const auto it = rows_.find(rowid);
        if (it == rows_.end())
            return false;
        out = it->second;
        return true;
    }
    // The result follows the order of the ids asked for, not that of the map. Missing ids are left
    // out, so it can be shorter than the request and must be matched by id.
    void readRows(const std::vector<qint64>& rowids,
                  std::vector<std::pair<qint64, store::HistoryRecord>>& found) override
    {
        found.clear();
        for (qint64 id : rowids)
            if (const auto it = rows_.find(id); it != rows_.end())
                found.emplace_back(id, it->second);
    }
    // The starting row id is itself included: from 3 with five rows gives 3, 4, 5, or 5, 4, 3 when
    // any order will do. The visitor ends the scan by returning false. Each Row lives only for its
    // visit, so pointers taken from it must not be kept.
    void scanRows(const store::ScanRequest& request, const QString&, const ScanVisitor& visit) override
    {
        std::vector<qint64> ids;
        for (const auto& [id, row] : rows_)
            if (!request.fromRowid || id >= *request.fromRowid)
                ids.push_back(id);
        if (request.anyOrder)
            std::reverse(ids.begin(), ids.end());
        for (qint64 id : ids) {
            const Row row(id, rows_[id], request.fields);
            if (!visit(row))
                return;
        }
    }
    bool readsCheaply(const std::vector<int>&) const override { return cheap_; }

    // Computed from the highest id present and not reserved, so two calls without an insert
    // between them return the same number.
    qint64 takeNextIndice() override { return rows_.empty() ? 1 : rows_.rbegin()->first + 1; }
    qint64 insertRow(const store::HistoryRecord& values) override
    {
        const qint64 id = takeNextIndice();
        rows_[id] = values;
        changed();
        return id;
    }
    // A missing row is reported before a changed one, and a null expected skips the comparison.
    // The whole record is compared, so a difference in a field that is not being written also
    // refuses the update. Both refusals leave the row as it was.
    RowCheck updateRow(qint64 rowid, const store::HistoryRecord& values,
                       const std::array<bool, store::kFieldCount>& which, const store::HistoryRecord* expected) override
    {
        const auto it = rows_.find(rowid);
        if (it == rows_.end())
            return RowCheck::Gone;
        if (expected && it->second != *expected)
            return RowCheck::Changed;
        for (std::size_t i = 0; i < which.size(); ++i)
            if (which[i])
                it->second[i] = values[i];
        changed();
        return RowCheck::Same;
    }
    RowCheck deleteRow(qint64 rowid, const store::HistoryRecord* expected) override
    {
        const auto it = rows_.find(rowid);
        if (it == rows_.end())
            return RowCheck::Gone;
        if (expected && it->second != *expected)
            return RowCheck::Changed;
        rows_.erase(it);
        changed();
        return RowCheck::Same;
    }
    // Returns the ids really erased, in ascending order. Asking for 4, 2, 2 and 9 with five rows
    // gives 2 and 4: the second 2 and the unknown 9 erase nothing.
    std::vector<qint64> deleteRows(std::vector<qint64> rowids) override
    {
        std::sort(rowids.begin(), rowids.end());
        std::vector<qint64> gone;
        for (qint64 id : rowids)
            if (rows_.erase(id))
                gone.push_back(id);
        changed();
        return gone;
    }

private:
    // Copies just the fields asked for. The index passed to text and bytes is a place in that
    // request, not a field number: with only field 1 requested, the surname is at 0.
    class Row final : public store::ScanRow {
    public:
        Row(qint64 id, const store::HistoryRecord& r, const std::vector<int>& fields) : id_(id)
        {
            for (int f : fields)
                values_.push_back(r[std::size_t(f)]);
            // The UTF-8 copies are kept as members because text() hands out pointers into them,
            // which a temporary would leave dangling.
            for (const store::FieldValue& v : values_)
                bytes_.push_back(v.text().toUtf8());
        }
        qint64 rowid() const override { return id_; }
        const unsigned char* text(int i) const override
        {
            // Null is told apart from empty text by the null pointer.
            if (values_[std::size_t(i)].isNull())
                return nullptr;
            return reinterpret_cast<const unsigned char*>(bytes_[std::size_t(i)].constData());
        }
        // Length in bytes, not letters: Gómez has five letters and takes 6 bytes.
        int bytes(int i) const override { return int(bytes_[std::size_t(i)].size()); }

    private:
        qint64 id_;
        std::vector<store::FieldValue> values_;
        std::vector<QByteArray> bytes_;
    };

    bool cheap_;
    // Sorted by row id, which gives scans their ascending order and makes the last entry the
    // highest id.
    std::map<qint64, store::HistoryRecord> rows_;
};

// The ids run from 1 to 5, so position 1 in an unordered set is row id 2. The surnames are not in
// alphabetical order, and Álvarez sorts first only if the accent is not ranked by its character
// code, which is above Z.
std::shared_ptr<MemoryDatabase> histories(bool cheap)
{
    auto db = std::make_shared<MemoryDatabase>(cheap);
    db->put(1, QStringLiteral("Zapata"));
    db->put(2, QStringLiteral("García"));
    db->put(3, QStringLiteral("Gómez"));
    db->put(4, QStringLiteral("Álvarez"));
    db->put(5, QStringLiteral("Garrido"));
    return db;
}

QStringList surnames(store::RowSet& set)
{
    QStringList out;
    for (int i = 0; i < set.count(); ++i)
        out << set.valueAt(i, kApellido1).text();
    return out;
}

} // namespace

// Builds row sets on the memory store and runs the loading and finding tests twice, once for each
// answer of readsCheaply. The expected rows are the same both times, so the way a store is scanned
// must not show in the result.
class TestStoreSeam : public QObject {
    Q_OBJECT

private slots:
    void statements_data();
    void statements();
    void findNext_data();
    void findNext();
    void changeElsewhereIsRefusedInTheStoresWords();
};

// Three statements for two kinds of store make six rows. The unordered statement must show row id
// order even when the scan arrives backwards.
void TestStoreSeam::statements_data()
{
    QTest::addColumn<bool>("cheap");
    QTest::addColumn<QString>("statement");
    QTest::addColumn<QStringList>("shown");
    const QStringList all = {QStringLiteral("Zapata"), QStringLiteral("García"), QStringLiteral("Gómez"),
                             QStringLiteral("Álvarez"), QStringLiteral("Garrido")};
    const QStringList ordered = {QStringLiteral("Álvarez"), QStringLiteral("García"), QStringLiteral("Garrido"),
                                 QStringLiteral("Gómez"), QStringLiteral("Zapata")};
    const QStringList ga = {QStringLiteral("García"), QStringLiteral("Garrido")};
    for (bool cheap : {false, true}) {
        const char* how = cheap ? "any order" : "row id order";
        QTest::addRow("all, %s", how) << cheap << QStringLiteral("SELECT * FROM CONSULTA;") << all;
        QTest::addRow("ordered, %s", how)
            << cheap << QStringLiteral("SELECT * FROM CONSULTA ORDER BY CONSULTA.Apellido1 ASC;") << ordered;
        QTest::addRow("narrowed, %s", how)
            << cheap << QStringLiteral("SELECT * FROM CONSULTA WHERE [Apellido1] Like 'Ga*';") << ga;
    }
}

void TestStoreSeam::statements()
{
    QFETCH(bool, cheap);
    QFETCH(QString, statement);
    QFETCH(QStringList, shown);
    store::RowSet set(histories(cheap), store::parseStatement(statement));
    QCOMPARE(surnames(set), shown);
}

// Gómez, at position 2, is the only match. Starting on it finds nothing, because the search begins
// after the current row and does not come round again.
void TestStoreSeam::findNext_data()
{
    QTest::addColumn<bool>("cheap");
    QTest::addColumn<int>("from");
    QTest::addColumn<int>("found"); // -1: no match, the row stays
    for (bool cheap : {false, true}) {
        const char* how = cheap ? "any order" : "row id order";
        QTest::addRow("from the first, %s", how) << cheap << 0 << 2;
        QTest::addRow("from the match itself, %s", how) << cheap << 2 << -1;
    }
}

void TestStoreSeam::findNext()
{
    QFETCH(bool, cheap);
    QFETCH(int, from);
    QFETCH(int, found);
    store::RowSet set(histories(cheap), store::parseStatement(QStringLiteral("SELECT * FROM CONSULTA;")));
    set.setPosition(from);
    set.findNext(QStringLiteral("[Apellido1] Like 'Gó*'"));
    QCOMPARE(set.noMatch(), found < 0);
    QCOMPARE(set.position(), found < 0 ? from : found);
    QCOMPARE(set.field(kApellido1).text(), found < 0 ? surnames(set)[from] : QStringLiteral("Gómez"));
}

void TestStoreSeam::changeElsewhereIsRefusedInTheStoresWords()
{
    auto db = histories(false);
    store::RowSet set(db, store::parseStatement(QStringLiteral("SELECT * FROM CONSULTA;")));
    set.setPosition(1);
    set.edit();
    set.setField(kApellido1, QStringLiteral("Garcés"));
    // Has to come after edit(), so that the row differs from the one the Edit began with. Position
    // 1 is row id 2.
    db->put(2, QStringLiteral("Garcia"));
    try {
        set.update();
        QFAIL("a row changed elsewhere was stored over");
    } catch (const store::StoreError& e) {
        QCOMPARE(e.kind(), store::StoreError::Kind::RowChanged);
        QCOMPARE(e.message(),
                 QStringLiteral("The changes cannot be stored: another desk has changed the History in "
                                "\"desk://histories\" since the Edit began."));
    }
    // Asks the store directly: it must hold the other desk's Garcia, not the Garcés typed here.
    store::HistoryRecord now;
    QVERIFY(db->readRow(2, now));
    QCOMPARE(now[kApellido1].text(), QStringLiteral("Garcia"));
}

QTEST_GUILESS_MAIN(TestStoreSeam)
#include "tst_storeseam.moc"
