#include "store/core/RowScan.h"

#include "store/core/Collation.h"
#include "store/core/Database.h"
#include "store/core/QueryParser.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <string>
#include <cstring>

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
    if (like && db.matchesWhileScanning()) {
        ScanRequest matching = request;
        matching.like = like;
        db.scanRows(matching, failure, [&](const ScanRow& row) { return visit(row); });
        return;
    }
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

// Below this many elements a comparison sort is as quick as counting digits.
constexpr std::size_t kRadixFrom = 256;

// Least significant digit first, a byte at a time, on a 64-bit key of each element;
// a digit every element shares (the high bytes of row ids, the class byte of a text
// key) costs one counting pass and no move.
template <class T, class KeyOf>
void radixSort(T* items, std::size_t n, std::vector<T>& spare, KeyOf keyOf)
{
    if (n < 2)
        return;
    std::vector<std::array<std::uint32_t, 256>> counts(8, std::array<std::uint32_t, 256>{});
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t k = keyOf(items[i]);
        for (int d = 0; d < 8; ++d)
            ++counts[std::size_t(d)][(k >> (8 * d)) & 0xFF];
    }
    spare.resize(n);
    T* from = items;
    T* to = spare.data();
    for (int d = 0; d < 8; ++d) {
        std::array<std::uint32_t, 256>& c = counts[std::size_t(d)];
        if (c[(keyOf(from[0]) >> (8 * d)) & 0xFF] == n)
            continue;
        std::uint32_t sum = 0;
        for (std::uint32_t& v : c) {
            const std::uint32_t here = v;
            v = sum;
            sum += here;
        }
        for (std::size_t i = 0; i < n; ++i)
            to[c[(keyOf(from[i]) >> (8 * d)) & 0xFF]++] = from[i];
        std::swap(from, to);
    }
    if (from != items)
        std::copy(from, from + n, items);
}

// Row ids in ascending order, as std::sort would leave them.
void sortRowids(std::vector<qint64>& rowids)
{
    const std::size_t n = rowids.size();
    if (n < kRadixFrom) {
        std::sort(rowids.begin(), rowids.end());
        return;
    }
    const auto [low, high] = std::minmax_element(rowids.begin(), rowids.end());
    const qint64 first = *low;
    const std::uint64_t span = std::uint64_t(*high) - std::uint64_t(first);
    if (span < 16 * std::uint64_t(n)) {
        // A table's row ids, the common case, lie close together: one bit each over
        // their span puts them in order in two passes. Only when no two are alike,
        // which the count of bits tells.
        std::vector<std::uint64_t> bits(std::size_t(span / 64) + 1, 0);
        for (qint64 v : rowids) {
            const std::uint64_t at = std::uint64_t(v) - std::uint64_t(first);
            bits[std::size_t(at / 64)] |= std::uint64_t(1) << (at % 64);
        }
        std::size_t distinct = 0;
        for (std::uint64_t w : bits)
            distinct += std::size_t(std::popcount(w));
        if (distinct == n) {
            std::size_t k = 0;
            for (std::size_t w = 0; w < bits.size(); ++w)
                for (std::uint64_t word = bits[w]; word; word &= word - 1)
                    rowids[k++] = qint64(std::uint64_t(first) + w * 64 + std::uint64_t(std::countr_zero(word)));
            return;
        }
    }
    std::vector<qint64> spare;
    // The sign bit flipped: negative row ids, which SQLite allows, come first.
    radixSort(rowids.data(), n, spare, [](qint64 v) { return std::uint64_t(v) ^ (std::uint64_t(1) << 63); });
}

// The sort keys of a scan's rows, one after another in one buffer.
struct SortKeys {
    std::string bytes;
    std::vector<std::size_t> offsets{0}; // key i is bytes[offsets[i], offsets[i + 1])
    std::vector<qint64> ids;

    std::size_t length(std::uint32_t i) const { return offsets[i + 1] - offsets[i]; }
    // Bytes [at, at + 8) of key i as a big-endian number, zeros past its end.
    std::uint64_t word(std::uint32_t i, std::size_t at) const
    {
        const std::size_t len = length(i);
        const char* p = bytes.data() + offsets[i] + at;
        if (at + 8 <= len)
            return qFromBigEndian<quint64>(p);
        unsigned char b[8] = {0, 0, 0, 0, 0, 0, 0, 0};
        if (at < len)
            std::memcpy(b, p, len - at);
        return qFromBigEndian<quint64>(b);
    }
};

struct Place {
    std::uint64_t word; // the keys' bytes at the depth being sorted
    std::uint32_t row;
};

// Orders rows by their keys compared byte by byte, a shorter key first on a common
// prefix, then by row id: the same as comparing the keys padded with zeros, then by
// length, then by row id, which is what is done here eight bytes at a time, each
// word an integer compare, the rows that share one sorted again on the next.
void orderByWords(Place* places, std::size_t n, std::size_t depth, const SortKeys& keys, std::vector<Place>& spare)
{
    const std::size_t at = depth * 8;
    for (std::size_t i = 0; i < n; ++i)
        places[i].word = keys.word(places[i].row, at);
    if (n >= kRadixFrom)
        radixSort(places, n, spare, [](const Place& s) { return s.word; });
    else
        std::sort(places, places + n, [](const Place& a, const Place& b) { return a.word < b.word; });
    for (std::size_t i = 0; i < n;) {
        std::size_t j = i + 1;
        bool goesOn = keys.length(places[i].row) > at + 8;
        while (j < n && places[j].word == places[i].word) {
            goesOn = goesOn || keys.length(places[j].row) > at + 8;
            ++j;
        }
        if (j - i > 1) {
            if (goesOn)
                orderByWords(places + i, j - i, depth + 1, keys, spare);
            else
                std::sort(places + i, places + j, [&keys](const Place& a, const Place& b) {
                    const std::size_t la = keys.length(a.row);
                    const std::size_t lb = keys.length(b.row);
                    return la != lb ? la < lb : keys.ids[a.row] < keys.ids[b.row];
                });
        }
        i = j;
    }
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
        if (!like || db.matchesWhileScanning()) {
            ScanRequest matching = scan;
            matching.like = like;
            db.scanRowids(matching, failed, out.rowids);
        } else {
            eachMatching(db, scan, like, failed, [&out](const ScanRow& row) {
                out.rowids.push_back(row.rowid());
                return true;
            });
        }
        if (scan.anyOrder)
            sortRowids(out.rowids);
        return out;
    }

    ScanRequest ordered = scan;
    ordered.like = like;
    if (db.ordersWhileScanning(ordered, query.order)) {
        // The store keeps every row's sort keys: it hands the row ids in order.
        db.scanOrderedRowids(ordered, query.order, failed, out.rowids);
        out.ascending = std::is_sorted(out.rowids.begin(), out.rowids.end());
        return out;
    }

    // One scan for the row ids and the ordering fields, sort keys built in C++,
    // then a sort of row numbers; only the ordered row ids are kept.
    std::vector<text::SortKind> kinds;
    for (const OrderTerm& t : query.order)
        kinds.push_back(text::sortKindOfField(t.field));
    const int first = where ? 1 : 0;
    SortKeys keys;
    eachMatching(db, scan, like, failed, [&](const ScanRow& row) {
        keys.ids.push_back(row.rowid());
        for (std::size_t t = 0; t < query.order.size(); ++t) {
            const int col = first + int(t);
            const unsigned char* v = row.text(col);
            const int n = v ? byteLengthOfPrefix(v, row.bytes(col)) : 0;
            text::appendSortKey(keys.bytes, v, n, kinds[t], query.order[t].descending);
        }
        keys.offsets.push_back(keys.bytes.size());
        return true;
    });

    // Rows that order alike keep row id order, whatever order the scan gave them in.
    std::vector<Place> places(keys.ids.size());
    for (std::size_t i = 0; i < places.size(); ++i)
        places[i].row = std::uint32_t(i);
    std::vector<Place> spare;
    orderByWords(places.data(), places.size(), 0, keys, spare);
    out.rowids.reserve(places.size());
    for (const Place& s : places)
        out.rowids.push_back(keys.ids[s.row]);
    out.ascending = std::is_sorted(out.rowids.begin(), out.rowids.end());
    return out;
}

int findMatch(Database& db, const RowIds& rowids, bool ascending, int start, const Condition& condition)
{
    const QString failed = failure(db, "The Histories cannot be searched");
    const LikePattern* like = condition.like.get();
    ScanRequest scan = scanOf(db, &condition, {});
    if (ascending && !scan.anyOrder) {
        // The set runs in row id order: walk the table from the first candidate on
        // and stop at the first matching row that belongs to the set.
        scan.fromRowid = rowids[std::size_t(start)];
        scan.rowidsOnly = like && db.matchesWhileScanning();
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
    if (!like || db.matchesWhileScanning()) {
        ScanRequest request = scan;
        request.like = like;
        db.scanRowids(request, failed, matching);
    } else {
        eachMatching(db, scan, like, failed, [&matching](const ScanRow& row) {
            matching.push_back(row.rowid());
            return true;
        });
    }
    if (scan.anyOrder)
        sortRowids(matching);
    for (int i = start; i < int(rowids.size()); ++i)
        if (std::binary_search(matching.begin(), matching.end(), rowids[std::size_t(i)]))
            return i;
    return -1;
}

} // namespace store
