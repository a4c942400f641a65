#include "store/core/RowScan.h"

#include "store/core/Collation.h"
#include "store/core/Database.h"
#include "store/core/QueryParser.h"

#include <QtEndian>

#include <algorithm>
#include <array>
#include <atomic>
#include <bit>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <string>
#include <system_error>
#include <thread>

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

// Row ids (or their four-byte distances from a base) in ascending order, as
// std::sort would leave them.
template <typename Id>
void sortIds(Id* rowids, std::size_t n)
{
    if (n < kRadixFrom) {
        std::sort(rowids, rowids + n);
        return;
    }
    const auto [low, high] = std::minmax_element(rowids, rowids + n);
    const Id first = *low;
    const std::uint64_t span = std::uint64_t(*high) - std::uint64_t(first);
    if (span < 16 * std::uint64_t(n)) {
        // A table's row ids, the common case, lie close together: one bit each over
        // their span puts them in order in two passes. Only when no two are alike,
        // which the count of bits tells.
        std::vector<std::uint64_t> bits(std::size_t(span / 64) + 1, 0);
        for (const Id* v = rowids; v != rowids + n; ++v) {
            const std::uint64_t at = std::uint64_t(*v) - std::uint64_t(first);
            bits[std::size_t(at / 64)] |= std::uint64_t(1) << (at % 64);
        }
        std::size_t distinct = 0;
        for (std::uint64_t w : bits)
            distinct += std::size_t(std::popcount(w));
        if (distinct == n) {
            std::size_t k = 0;
            for (std::size_t w = 0; w < bits.size(); ++w)
                for (std::uint64_t word = bits[w]; word; word &= word - 1)
                    rowids[k++] = Id(std::uint64_t(first) + w * 64 + std::uint64_t(std::countr_zero(word)));
            return;
        }
    }
    std::vector<Id> spare;
    if constexpr (std::is_signed_v<Id>)
        // The sign bit flipped: negative row ids, which SQLite allows, come first.
        radixSort(rowids, n, spare, [](Id v) { return std::uint64_t(v) ^ (std::uint64_t(1) << 63); });
    else
        radixSort(rowids, n, spare, [](Id v) { return std::uint64_t(v); });
}

// Bytes appended in one block that doubles as it grows, without being zeroed
// first as a string's would be.
class KeyBytes {
public:
    std::size_t size() const { return size_; }
    const char* data() const { return reinterpret_cast<const char*>(data_.get()); }
    // Room for n more bytes at the end; written, they are kept by keep().
    unsigned char* room(std::size_t n)
    {
        if (size_ + n > capacity_) [[unlikely]]
            grow(n);
        return data_.get() + size_;
    }
    void keep(const unsigned char* end) { size_ = std::size_t(end - data_.get()); }
    // Room for n bytes in all, taken at once.
    void reserve(std::size_t n)
    {
        if (n > capacity_)
            grow(n - size_);
    }

private:
    void grow(std::size_t n)
    {
        const std::size_t capacity = std::max({size_ + n, 2 * capacity_, std::size_t(4096)});
        std::unique_ptr<unsigned char[]> bigger(new unsigned char[capacity]);
        if (size_)
            std::memcpy(bigger.get(), data_.get(), size_);
        data_ = std::move(bigger);
        capacity_ = capacity;
    }

    std::unique_ptr<unsigned char[]> data_;
    std::size_t size_ = 0;
    std::size_t capacity_ = 0;
};

// The sort keys of a scan's rows, one after another in one buffer.
struct SortKeys {
    KeyBytes bytes;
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
void orderByWords(Place* places, std::size_t n, std::size_t depth, const SortKeys& keys, std::vector<Place>& spare,
                  bool wordsRead = false)
{
    const std::size_t at = depth * 8;
    if (!wordsRead)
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

// Runs theirs on a second thread while mine runs on the caller's, and returns once
// both are done, raising what either raised (the caller's first; stop, called when
// mine failed, lets theirs end early). Where the system gives no thread, theirs is
// done first on the caller's: the same work, one after the other.
template <class Mine, class Theirs, class Stop>
void bothAtOnce(Mine&& mine, Theirs&& theirs, Stop&& stop)
{
    std::exception_ptr theirsFailed;
    auto job = [&] {
        try {
            theirs();
        } catch (...) {
            theirsFailed = std::current_exception();
        }
    };
    std::thread helper;
    try {
        helper = std::thread(std::ref(job));
    } catch (const std::system_error&) {
        job();
    }
    try {
        mine();
    } catch (...) {
        stop();
        if (helper.joinable())
            helper.join();
        throw;
    }
    if (helper.joinable())
        helper.join();
    if (theirsFailed)
        std::rethrow_exception(theirsFailed);
}

// From this many rows on, an order is split in groups that two threads order.
constexpr std::size_t kSplitFrom = std::size_t(1) << 16;

// The rows 0 .. keys' count - 1 in the order orderByWords gives. A large set is
// first split, in one stable pass, on sixteen bits of its first words from the
// highest bit in which they differ: the groups it leaves are each ordered on their
// own (no group's order depends on another's), small enough to be ordered inside
// the processor's cache, and shared out between this thread and a second one.
std::vector<Place> orderRows(const SortKeys& keys)
{
    const std::size_t n = keys.ids.size();
    std::vector<Place> places(n);
    std::vector<Place> spare;
    std::uint64_t differ = 0;
    const std::uint64_t firstWord = n ? keys.word(0, 0) : 0;
    for (std::size_t i = 0; i < n; ++i) {
        places[i] = {keys.word(std::uint32_t(i), 0), std::uint32_t(i)};
        differ |= places[i].word ^ firstWord;
    }
    if (n < kSplitFrom || differ == 0) {
        orderByWords(places.data(), n, 0, keys, spare, true);
        return places;
    }
    // Every word holds the same bits above the highest that differs, so the groups
    // follow one another in the words' order.
    const int highest = 63 - std::countl_zero(differ);
    const int shift = highest >= 15 ? highest - 15 : 0;
    const auto groupOf = [shift](std::uint64_t word) { return std::size_t((word >> shift) & 0xFFFF); };
    std::vector<std::uint32_t> starts(0x10001, 0);
    for (const Place& p : places)
        ++starts[groupOf(p.word) + 1];
    for (std::size_t g = 1; g < starts.size(); ++g)
        starts[g] += starts[g - 1];
    std::vector<Place> grouped(n);
    {
        std::vector<std::uint32_t> next(starts.begin(), starts.end() - 1);
        for (const Place& p : places)
            grouped[next[groupOf(p.word)]++] = p;
    }
    places.swap(grouped);
    std::vector<Place>().swap(grouped);

    // The largest groups first, so that neither thread is left with a large one at the end.
    std::vector<std::pair<std::uint32_t, std::uint32_t>> groups; // first place, count
    for (std::size_t g = 0; g + 1 < starts.size(); ++g)
        if (starts[g + 1] - starts[g] > 1)
            groups.emplace_back(starts[g], starts[g + 1] - starts[g]);
    std::sort(groups.begin(), groups.end(), [](const auto& a, const auto& b) { return a.second > b.second; });
    std::atomic<std::size_t> taken{0};
    const auto orderGroups = [&](std::vector<Place>& room) {
        for (std::size_t g; (g = taken.fetch_add(1, std::memory_order_relaxed)) < groups.size();)
            orderByWords(places.data() + groups[g].first, groups[g].second, 0, keys, room, true);
    };
    std::vector<Place> helperRoom;
    bothAtOnce([&] { orderGroups(spare); }, [&] { orderGroups(helperRoom); }, [&] { taken = groups.size(); });
    return places;
}

// The values of the ordering fields as a scan handed them, copied a chunk of rows
// at a time (only a value's first kSortPrefixBytes count).
struct Chunk {
    // Rows enough that a chunk costs nothing beside its keys, few enough that a
    // scan's chunks share out evenly.
    static constexpr std::size_t kRows = 8192;
    std::vector<qint64> ids;
    std::vector<std::uint32_t> lengths; // a row's values one after another
    KeyBytes bytes;
};

// Makes the sort keys of chunks of rows, appended in the chunks' order.
class KeyWriter {
public:
    explicit KeyWriter(const std::vector<OrderTerm>& order) : order_(order), last_(order.size())
    {
        for (const OrderTerm& t : order)
            kinds_.push_back(text::sortKindOfField(t.field));
    }

    // Room for the keys of these chunks taken at once, so that the keys are not
    // copied as they grow: a key of Latin or Asian text, a number or a date takes
    // at most three bytes more than its value, and only rarer values take more.
    void reserveFor(const std::vector<std::unique_ptr<Chunk>>& chunks)
    {
        std::size_t rows = 0;
        std::size_t bytes = 0;
        for (const auto& c : chunks) {
            rows += c->ids.size();
            bytes += c->bytes.size() + 3 * c->lengths.size();
        }
        keys.ids.reserve(rows);
        keys.offsets.reserve(rows + 1);
        keys.bytes.reserve(bytes);
    }

    void write(const Chunk& c)
    {
        // A chunk of empty values only has no bytes at all.
        static const unsigned char none[1] = {0};
        const auto* p = c.bytes.size() ? reinterpret_cast<const unsigned char*>(c.bytes.data()) : none;
        std::size_t value = 0;
        for (qint64 id : c.ids) {
            keys.ids.push_back(id);
            for (std::size_t t = 0; t < order_.size(); ++t) {
                const std::size_t n = c.lengths[value++];
                Last& last = last_[t];
                // A scan of an index hands the values of its first field in runs:
                // a value like the row's before takes the key made for it.
                if (last.made && n == last.value.size() && (n == 0 || std::memcmp(p, last.value.data(), n) == 0)) {
                    unsigned char* out = keys.bytes.room(last.keyBytes);
                    std::memcpy(out, keys.bytes.data() + last.keyAt, last.keyBytes);
                    keys.bytes.keep(out + last.keyBytes);
                } else {
                    unsigned char* out = keys.bytes.room(text::maxSortKeyBytes(int(n)));
                    unsigned char* end = text::writeSortKey(out, p, int(n), kinds_[t], order_[t].descending);
                    keys.bytes.keep(end);
                    last.value.assign(reinterpret_cast<const char*>(p), n);
                    last.keyAt = keys.bytes.size() - std::size_t(end - out);
                    last.keyBytes = std::size_t(end - out);
                    last.made = true;
                }
                p += n;
            }
            keys.offsets.push_back(keys.bytes.size());
        }
    }

    // Those keys appended after these.
    void append(const SortKeys& more)
    {
        if (more.ids.empty())
            return;
        const std::size_t base = keys.bytes.size();
        unsigned char* out = keys.bytes.room(more.bytes.size());
        if (more.bytes.size())
            std::memcpy(out, more.bytes.data(), more.bytes.size());
        keys.bytes.keep(out + more.bytes.size());
        keys.offsets.reserve(keys.offsets.size() + more.ids.size());
        for (std::size_t i = 1; i < more.offsets.size(); ++i)
            keys.offsets.push_back(base + more.offsets[i]);
        keys.ids.insert(keys.ids.end(), more.ids.begin(), more.ids.end());
    }

    SortKeys keys;

private:
    // The last value of a term whose key was made, and where that key lies.
    struct Last {
        bool made = false;
        std::string value;
        std::size_t keyAt = 0;
        std::size_t keyBytes = 0;
    };

    const std::vector<OrderTerm>& order_;
    std::vector<text::SortKind> kinds_;
    std::vector<Last> last_;
};

// The sort keys of a scan's rows. The scan copies each row's bytes of the ordering
// fields into chunks; once it is over, the keys of the first half of the chunks are
// made on this thread and those of the second half on another, each freeing its
// chunks as it goes. (Made while the scan runs, they slowed it down as much: the
// two threads then share the memory's bandwidth with SQLite's reads.)
class KeyBuilder {
public:
    explicit KeyBuilder(const std::vector<OrderTerm>& order) : order_(order) {}

    // The row's values at places first, first + 1, ... are the ordering fields'.
    void add(const ScanRow& row, int first)
    {
        if (!filling_ || filling_->ids.size() == Chunk::kRows) {
            chunks_.push_back(std::make_unique<Chunk>());
            filling_ = chunks_.back().get();
            filling_->ids.reserve(Chunk::kRows);
            filling_->lengths.reserve(Chunk::kRows * order_.size());
        }
        Chunk& c = *filling_;
        c.ids.push_back(row.rowid());
        for (std::size_t t = 0; t < order_.size(); ++t) {
            const int col = first + int(t);
            const unsigned char* v = row.text(col);
            // No value and the empty text order alike.
            const int n = v ? byteLengthOfPrefix(v, row.bytes(col)) : 0;
            c.lengths.push_back(std::uint32_t(n));
            if (n > 0) {
                unsigned char* out = c.bytes.room(std::size_t(n));
                std::memcpy(out, v, std::size_t(n));
                c.bytes.keep(out + n);
            }
        }
    }

    // The keys of every row added, in the order they were added.
    SortKeys finish()
    {
        KeyWriter writer(order_);
        writer.reserveFor(chunks_);
        const std::size_t rows = chunks_.empty() ? 0 : (chunks_.size() - 1) * Chunk::kRows + chunks_.back()->ids.size();
        const std::size_t half = rows < kSplitFrom ? chunks_.size() : chunks_.size() / 2;
        if (half == chunks_.size()) {
            writeChunks(writer, 0, half);
            return std::move(writer.keys);
        }
        KeyWriter second(order_);
        bothAtOnce([&] { writeChunks(writer, 0, half); }, [&] { writeChunks(second, half, chunks_.size()); }, [] {});
        writer.append(second.keys);
        return std::move(writer.keys);
    }

private:
    void writeChunks(KeyWriter& writer, std::size_t from, std::size_t to)
    {
        for (std::size_t i = from; i < to; ++i) {
            writer.write(*chunks_[i]);
            chunks_[i].reset();
        }
    }

    const std::vector<OrderTerm>& order_;
    std::vector<std::unique_ptr<Chunk>> chunks_;
    Chunk* filling_ = nullptr;
};

} // namespace

void sortRowids(RowIds& rowids, std::size_t from)
{
    rowids.sortWith(from, [](quint32* ids, std::size_t n) { sortIds(ids, n); },
                    [](qint64* ids, std::size_t n) { sortIds(ids, n); });
}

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

    // One scan for the row ids and the ordering fields, sort keys built in C++ once
    // it is over, then a sort of row numbers; only the ordered row ids are kept.
    const int first = where ? 1 : 0;
    KeyBuilder builder(query.order);
    eachMatching(db, scan, like, failed, [&](const ScanRow& row) {
        builder.add(row, first);
        return true;
    });
    const SortKeys keys = builder.finish();

    // Rows that order alike keep row id order, whatever order the scan gave them in.
    const std::vector<Place> places = orderRows(keys);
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
    RowIds matching;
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
