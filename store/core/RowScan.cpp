#include "store/core/RowScan.h"

#include "store/core/Collation.h"
#include "store/core/Database.h"
#include "store/core/QueryParser.h"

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

// What a scan reads: the condition's field first (place 0), then the ordering
// fields; in any order when the store reads all of them cheaply that way (its
// index of short fields), else in row id order.
ScanRequest scanOf(Database& db, const Condition* where, const std::vector<OrderTerm>& order)
{
    ScanRequest r;
    if (where)
        r.fields.push_back(where->field);
    for (const OrderTerm& t : order)
        r.fields.push_back(t.field);
    r.anyOrder = db.readsCheaply(r.fields);
    return r;
}

// Hands visit each row of a scan whose field at place 0 meets like (every row
// without one), until visit gives false.
template <class Visit>
void eachMatching(Database& db, const ScanRequest& request, const LikePattern* like, const QString& failure,
                  Visit visit)
{
    db.scanRows(request, failure, [&](const ScanRow& row) {
        if (like) {
            const unsigned char* v = row.text(0);
            if (!v || !like->matches(v, row.bytes(0)))
                return true;
        }
        return visit(row);
    });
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
    const ScanRequest scan = scanOf(db, where, query.order);
    const QString failed = failure(db, "The Histories cannot be read");
    SelectedRows out;
    if (query.order.empty()) {
        eachMatching(db, scan, like, failed, [&out](const ScanRow& row) {
            out.rowids.push_back(row.rowid());
            return true;
        });
        if (scan.anyOrder)
            std::sort(out.rowids.begin(), out.rowids.end());
        return out;
    }

    // One scan for the row ids and the ordering fields, sort keys built in C++,
    // then a sort of row numbers; only the ordered row ids are kept.
    std::vector<text::SortKind> kinds;
    for (const OrderTerm& t : query.order)
        kinds.push_back(text::sortKindOfField(t.field));
    const int first = where ? 1 : 0;
    std::vector<qint64> ids;
    std::string buffer;
    std::vector<std::size_t> offsets;
    offsets.push_back(0);
    eachMatching(db, scan, like, failed, [&](const ScanRow& row) {
        ids.push_back(row.rowid());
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
    ScanRequest scan = scanOf(db, &condition, {});
    if (ascending && !scan.anyOrder) {
        // The set runs in row id order: walk the table from the first candidate on
        // and stop at the first matching row that belongs to the set.
        scan.fromRowid = rowids[std::size_t(start)];
        int found = -1;
        auto from = rowids.begin() + start;
        eachMatching(db, scan, like, failed, [&](const ScanRow& row) {
            const qint64 rowid = row.rowid();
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
    eachMatching(db, scan, like, failed, [&matching](const ScanRow& row) {
        matching.push_back(row.rowid());
        return true;
    });
    if (scan.anyOrder)
        std::sort(matching.begin(), matching.end());
    for (int i = start; i < int(rowids.size()); ++i)
        if (std::binary_search(matching.begin(), matching.end(), rowids[std::size_t(i)]))
            return i;
    return -1;
}

} // namespace store
