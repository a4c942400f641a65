#include "store/RowScan.h"

#include "store/Collation.h"
#include "store/Database.h"
#include "store/KeyIndexes.h"
#include "store/QueryParser.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <numeric>

namespace store {

namespace {

// Long texts (clinical notes) are ordered by their beginning only, which keeps the
// sort keys of 100,000 histories small; rows alike that far keep row id order.
constexpr int kSortPrefixBytes = 255;

int byteLengthOfPrefix(const unsigned char* p, int bytes)
{
    if (bytes <= kSortPrefixBytes)
        return bytes;
    int n = kSortPrefixBytes;
    while (n > 0 && (p[n] & 0xC0) == 0x80) // do not cut a character in two
        --n;
    return n;
}

// SELECT rowid[, the condition's field][, the ordering fields] FROM CONSULTA, in row
// id order, from the row id bound to its one parameter when fromRowid is asked; in
// no order at all when the rows are to come from the index of short fields, which
// SQLite reads instead of the table only when no order is asked of it.
QByteArray scanSql(Database& db, const Condition* where, const std::vector<OrderTerm>& order, bool fromRowid,
                   bool inRowidOrder = true)
{
    const QByteArray& rid = db.rowidName();
    QByteArray sql = "SELECT " + rid;
    if (where)
        sql += ", " + db.column(where->field);
    for (const OrderTerm& t : order)
        sql += ", " + db.column(t.field);
    sql += " FROM CONSULTA";
    if (fromRowid)
        sql += " WHERE " + rid + " >= ?";
    return inRowidOrder ? sql + " ORDER BY " + rid : sql;
}

// Whether every field a statement reads is in the index of short fields, so that
// the whole scan reads the index alone.
bool readsIndexOnly(Database& db, const Condition* where, const std::vector<OrderTerm>& order)
{
    // The row ids alone come from the index too; it holds one entry per row.
    if (!db.inKeyIndex(detail::keyIndexFields().front()))
        return false;
    if (where && !db.inKeyIndex(where->field))
        return false;
    return std::all_of(order.begin(), order.end(), [&db](const OrderTerm& t) { return db.inKeyIndex(t.field); });
}

// Hands visit each row of a scan whose column 1 meets like (every row without
// one), until visit gives false.
template <class Visit>
void eachMatching(Database& db, SqlStatement& scan, const LikePattern* like, const QString& failure, Visit visit)
{
    int rc;
    while ((rc = scan.stepCode()) == SQLITE_ROW) {
        if (like) {
            const unsigned char* v = scan.text(1);
            if (!v || !like->matches(v, scan.bytes(1)))
                continue;
        }
        if (!visit(scan))
            return;
    }
    if (rc != SQLITE_DONE)
        db.fail(failure, rc);
}

QString failure(Database& db, const char* what)
{
    return QStringLiteral("%1 in \"%2\"").arg(QLatin1String(what), db.path());
}

} // namespace

SelectedRows selectRows(Database& db, const Query& query)
{
    const Condition* where = query.where ? &*query.where : nullptr;
    const LikePattern* like = where ? where->like.get() : nullptr;
    const bool fromIndex = readsIndexOnly(db, where, query.order);
    SqlStatement s = db.prepare(scanSql(db, where, query.order, false, !fromIndex), false);
    const QString failed = failure(db, "The Histories cannot be read");
    SelectedRows out;
    if (query.order.empty()) {
        eachMatching(db, s, like, failed, [&out](SqlStatement& row) {
            out.rowids.push_back(row.int64(0));
            return true;
        });
        if (fromIndex)
            std::sort(out.rowids.begin(), out.rowids.end());
        return out;
    }

    // One scan for the row ids and the ordering fields, sort keys built in C++,
    // then a sort of row numbers; only the ordered row ids are kept.
    std::vector<text::SortKind> kinds;
    for (const OrderTerm& t : query.order)
        kinds.push_back(text::sortKindOfField(t.field));
    const int first = where ? 2 : 1;
    std::vector<qint64> ids;
    std::string buffer;
    std::vector<std::size_t> offsets;
    offsets.push_back(0);
    eachMatching(db, s, like, failed, [&](SqlStatement& row) {
        ids.push_back(row.int64(0));
        for (std::size_t t = 0; t < query.order.size(); ++t) {
            const int col = first + int(t);
            const unsigned char* v = row.text(col);
            const int n = v ? byteLengthOfPrefix(v, row.bytes(col)) : 0;
            text::appendSortKey(buffer, v, n, kinds[t], query.order[t].descending);
        }
        offsets.push_back(buffer.size());
        return true;
    });

    std::vector<std::uint32_t> order(ids.size());
    std::iota(order.begin(), order.end(), 0u);
    const char* base = buffer.data();
    // Rows that order alike keep row id order, whatever order the scan gave them in.
    std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const std::size_t la = offsets[a + 1] - offsets[a];
        const std::size_t lb = offsets[b + 1] - offsets[b];
        const int c = std::memcmp(base + offsets[a], base + offsets[b], std::min(la, lb));
        if (c != 0)
            return c < 0;
        return la != lb ? la < lb : ids[a] < ids[b];
    });
    out.rowids.reserve(ids.size());
    for (std::uint32_t i : order)
        out.rowids.push_back(ids[i]);
    out.ascending = std::is_sorted(out.rowids.begin(), out.rowids.end());
    return out;
}

int findMatch(Database& db, const std::vector<qint64>& rowids, bool ascending, int start, const Condition& condition)
{
    const QString failed = failure(db, "The Histories cannot be searched");
    const LikePattern* like = condition.like.get();
    const bool fromIndex = readsIndexOnly(db, &condition, {});
    if (ascending && !fromIndex) {
        // The set runs in row id order: walk the table from the first candidate on
        // and stop at the first matching row that belongs to the set.
        SqlStatement s = db.prepare(scanSql(db, &condition, {}, true), false);
        s.bindInt64(1, rowids[std::size_t(start)]);
        int found = -1;
        auto from = rowids.begin() + start;
        eachMatching(db, s, like, failed, [&](SqlStatement& row) {
            const qint64 rowid = row.int64(0);
            auto it = std::lower_bound(from, rowids.end(), rowid);
            if (it != rowids.end() && *it == rowid) {
                found = int(it - rowids.begin());
                return false;
            }
            from = it;
            return true;
        });
        return found;
    }
    // Another order, or a field in the index: one scan for the matching rows (of a
    // few megabytes, from the index), then the set walked from start.
    std::vector<qint64> matching;
    SqlStatement s = db.prepare(scanSql(db, &condition, {}, false, !fromIndex), false);
    eachMatching(db, s, like, failed, [&matching](SqlStatement& row) {
        matching.push_back(row.int64(0));
        return true;
    });
    if (fromIndex)
        std::sort(matching.begin(), matching.end());
    for (int i = start; i < int(rowids.size()); ++i)
        if (std::binary_search(matching.begin(), matching.end(), rowids[std::size_t(i)]))
            return i;
    return -1;
}

} // namespace store
