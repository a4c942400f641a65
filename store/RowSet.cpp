/*
 * Keeps the ordered row ids that a query selects, a current place among them and at most one
 * pending add or edit, and reads the records themselves only when asked. The list is filled in the
 * constructor; later it changes through this set's own update and remove calls, or through the
 * RowWatcher calls that report what other sets on the same Database did. Moves end in moveTo,
 * which drops the pending change and calls the reposition handler. Records come from two caches,
 * blocks for reads by position and a single row for the current one, both checked against the
 * database's generation. Later changes to the list are framed by listener calls, so a grid can
 * follow them.
 */
#include "store/RowSet.h"

#include "store/Collation.h"
#include "store/Database.h"
#include "store/FieldCatalogue.h"
#include "store/QueryParser.h"
#include "store/StoreError.h"

#include <sqlite3.h>

#include <algorithm>
#include <cstring>
#include <numeric>
#include <unordered_set>

namespace store {

namespace {

// Long texts (clinical notes) are ordered by their beginning only, which keeps the
// sort keys of 100,000 histories small; rows alike that far keep row id order.
constexpr int kSortPrefixBytes = 255;

// Reads by position come in blocks of neighbouring rows, a few blocks kept: a
// screenful of a grid costs one or two queries, and 100,000 rows cost no more
// memory than 200.
constexpr int kBlockRows = 64;
// Four blocks of 64 rows hold at most 256 records at a time.
constexpr int kBlocksKept = 4;

// Gives how many bytes of a UTF-8 text go into its sort key. If byte 255 of a 300-byte text
// continues a character that began at byte 254, the result is 254 and the character is left out
// whole.
int byteLengthOfPrefix(const unsigned char* p, int bytes)
{
    if (bytes <= kSortPrefixBytes)
        return bytes;
    // p[n] is the first byte left out; it exists because the text is longer than the limit.
    int n = kSortPrefixBytes;
    while (n > 0 && (p[n] & 0xC0) == 0x80) // do not cut a character in two
        --n;
    return n;
}

// Tries the exact name first and then ignores letter case, so "apellido1" gives 1. Accents still
// have to match. Unlike fieldPosition it raises StoreError for an unknown name.
int positionOfField(QStringView name)
{
    int pos = fieldPosition(name);
    if (pos >= 0)
        return pos;
    for (const FieldInfo& f : fieldCatalogue())
        if (QStringView(f.name).compare(name, Qt::CaseInsensitive) == 0)
            return f.pos;
    throw StoreError(QStringLiteral("There is no field \"%1\" in CONSULTA.").arg(name.toString()));
}

void checkPosition(int position)
{
    if (position < 0 || position >= kFieldCount)
        throw StoreError(QStringLiteral("There is no field at position %1 in CONSULTA; the fields are numbered 0 to %2.")
                             .arg(position)
                             .arg(kFieldCount - 1));
}

// A row position of a set of count rows.
void checkRow(int position, int count)
{
    // In an empty set count is 0, so position 0 is refused too.
    if (position < 0 || position >= count)
        throw StoreError(QStringLiteral("There is no History at position %1: the set holds %2 Histories.")
                             .arg(position)
                             .arg(count));
}

} // namespace

// The whole state of a set. The database is given this object's address as a watcher, so the
// object lives behind a pointer and must not move.
struct RowSet::Impl final : RowWatcher {
    // Gap is the place left when the current row was removed: there is no current row, and index
    // names the row that moved up into its place, which may equal count().
    enum class At { Before, On, After, Gap };

    std::shared_ptr<Database> db;
    Query query;
    // Row ids in the order of the set, each at most once. Positions are indexes into this vector.
    std::vector<qint64> keys;
    bool keysAscending = true; // keys in row id order: searches can go by row id

    At at = At::Before;
    int index = -1; // On: the current row; Gap: the row that followed a deleted one

    EditState edit = EditState::None;
    HistoryRecord pending;
    // Fields set since the edit began; update hands them to the database together with the record.
    std::array<bool, kFieldCount> dirty{};
    // Where the set stood before AddNew, to be restored if the new row is given up. Removals
    // meanwhile shift this place as well.
    At savedAt = At::Before;
    int savedIndex = -1;

    qint64 editKey = 0;      // the row an Edit changes, wherever it moves in the set
    bool editedGone = false; // that row has been deleted meanwhile

    bool noMatch = false;
    std::function<void()> onReposition;
    std::function<void()> beforeUpdate;
    // Called when the values to show have changed without a move, while onReposition reports a
    // move or a changed count.
    std::function<void()> onRecordChanged;
    RowsListener listener;

    // Bumped whenever keys change, so that blocks read by position are read again.
    quint64 keysVersion = 0;
    // The rows from number * 64 on. A block may be used only while its generation matches the
    // database's and its version matches keysVersion.
    struct Block {
        int number = -1;
        quint64 generation = 0;
        quint64 version = 0;
        quint64 lastUse = 0;
        std::vector<HistoryRecord> rows;
    };
    std::array<Block, kBlocksKept> blocks;
    quint64 useClock = 0;
    const HistoryRecord& rowAt(int position);
    void readBlock(Block& block, int number);

    ~Impl()
    {
        // The database must not go on calling an object that no longer exists.
        if (db)
            db->unwatch(this);
    }

    // What the other row sets on the file did.
    void rowsDeleted(const std::vector<qint64>& rowids) override;
    void rowInserted(qint64 rowid) override;
    void rowChanged(qint64 rowid) override;

    // Takes out the rows at the given positions (ascending, distinct), telling the
    // listener range by range from the bottom up. True when the current row was
    // among them (the set is then left between rows, as after Delete).
    bool removePositions(const std::vector<int>& positions);
    std::vector<int> positionsOf(const std::vector<qint64>& sortedRowids) const;
    void appendKey(qint64 key);
    // Between rows after a removal: on the row that followed, else on the new last
    // row, else (empty) before the first.
    void settle(At& where, int& i) const
    {
        if (where != At::Gap)
            return;
        // With five rows, the current one at 4 and rows 3 to 4 removed, the gap is at 3 and three
        // rows remain; 3 is not below 3, so the new last row, 2, becomes current.
        if (i < count()) {
            where = At::On;
        } else if (count() > 0) {
            where = At::On;
            i = count() - 1;
        } else {
            where = At::Before;
            i = -1;
        }
    }
    void tell(const std::function<void(int, int)>& f, int first, int last) const
    {
        if (f)
            f(first, last);
    }

    // The current row as last read, valid for one row id and one generation.
    qint64 cachedKey = 0;
    // The database's generation at the time of the read; once it moves on, the cached values are
    // read again.
    quint64 cachedGeneration = 0;
    bool cacheValid = false;
    HistoryRecord cached;

    void load();
    void loadOrdered(int whereColumn);
    int count() const { return int(keys.size()); }
    int indexOfKey(qint64 key) const;

    void reposition()
    {
        if (onReposition)
            onReposition();
    }
    void recordChanged()
    {
        if (onRecordChanged)
            onRecordChanged();
    }
    // Moving away drops what was being changed and not stored. True when that
    // changed the current row (back from a new row, or off an edited row since deleted).
    bool dropPending()
    {
        bool moved = false;
        if (edit == EditState::Adding) {
            // While a row is being added at and index still name the earlier place, but the saved
            // copy is the one that settle has put right after removals.
            at = savedAt;
            index = savedIndex;
            moved = true;
        } else if (edit == EditState::Editing && editedGone) {
            // Removing the edited row left a gap that was kept while its values were on show; only
            // now does a neighbour become current.
            settle(at, index);
            moved = true;
        }
        edit = EditState::None;
        editedGone = false;
        return moved;
    }
    // The one place that brings an index into range. Callers may pass one step too far in either
    // direction and rely on the result.
    void moveTo(At where, int i)
    {
        dropPending();
        at = where;
        index = i;
        // With five rows, On with 5 becomes After and On with -1 becomes Before; in an empty set
        // On always becomes Before.
        if (at == At::On && (index < 0 || index >= count()))
            at = count() == 0 ? At::Before : (index < 0 ? At::Before : At::After);
        reposition();
    }
    const HistoryRecord& current();
    QString doing(const QString& what) const { return QStringLiteral("%1 in \"%2\"").arg(what, db->path()); }
};

// Fills keys by one of three scans: ordered, all rows, or filtered. The last two ask for row id
// order, so keysAscending keeps its initial true.
void RowSet::Impl::load()
{
    const QByteArray& rid = db->rowidName();
    if (!query.order.empty()) {
        loadOrdered(query.where ? query.where->field : -1);
        return;
    }
    if (!query.where) {
        SqlStatement s = db->prepare("SELECT " + rid + " FROM CONSULTA ORDER BY " + rid, false);
        int rc;
        while ((rc = s.stepCode()) == SQLITE_ROW)
            keys.push_back(s.int64(0));
        // The loop also ends on an error, and without this test a scan cut short would pass for a
        // complete, smaller set.
        if (rc != SQLITE_DONE)
            db->fail(doing(QStringLiteral("The Histories cannot be read")), rc);
        return;
    }
    // The condition is tested here in C++ and not in the SQL, so the scan reads the field of each
    // row.
    const LikePattern& like = *query.where->like;
    SqlStatement s = db->prepare("SELECT " + rid + ", " + db->column(query.where->field) + " FROM CONSULTA ORDER BY " + rid,
                         false);
    sqlite3_stmt* st = s.get();
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        // The text is fetched before its length, because SQLite may convert the value and the
        // length must be that of the UTF-8 form. A null value matches no pattern.
        const unsigned char* v = sqlite3_column_text(st, 1);
        if (v && like.matches(v, sqlite3_column_bytes(st, 1)))
            keys.push_back(sqlite3_column_int64(st, 0));
    }
    if (rc != SQLITE_DONE)
        db->fail(doing(QStringLiteral("The Histories cannot be read")), rc);
}

// One scan for the keys and the ordering fields, sort keys built in C++, then a
// sort of row numbers; only the ordered row ids are kept.
void RowSet::Impl::loadOrdered(int whereField)
{
    const QByteArray& rid = db->rowidName();
    QByteArray sql = "SELECT " + rid;
    if (whereField >= 0)
        sql += ", " + db->column(whereField);
    for (const OrderTerm& t : query.order)
        sql += ", " + db->column(t.field);
    sql += " FROM CONSULTA ORDER BY " + rid;
    SqlStatement s = db->prepare(sql, false);
    sqlite3_stmt* st = s.get();

    std::vector<text::SortKind> kinds;
    for (const OrderTerm& t : query.order)
        kinds.push_back(text::sortKindOfField(t.field));
    // Column 0 is the row id and column 1 the condition's field, if there is one; the ordering
    // fields follow from there.
    const int first = whereField >= 0 ? 2 : 1;
    const LikePattern* like = whereField >= 0 ? query.where->like.get() : nullptr;

    std::vector<qint64> ids;
    std::string buffer;
    std::vector<std::size_t> offsets;
    // Sort keys lie end to end in buffer, and row i owns the bytes from offsets[i] up to offsets[i
    // + 1]. Two keys of 4 and 7 bytes give 0, 4, 11, always one entry more than there are rows.
    offsets.push_back(0);
    int rc;
    while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
        if (like) {
            const unsigned char* v = sqlite3_column_text(st, 1);
            if (!v || !like->matches(v, sqlite3_column_bytes(st, 1)))
                continue;
        }
        ids.push_back(sqlite3_column_int64(st, 0));
        // The terms are appended in order, so an earlier term decides before a later one. The
        // direction is passed into the key, which leaves a single ascending comparison for the
        // sort.
        for (std::size_t t = 0; t < query.order.size(); ++t) {
            const int col = first + int(t);
            const unsigned char* v = sqlite3_column_text(st, col);
            const int n = v ? byteLengthOfPrefix(v, sqlite3_column_bytes(st, col)) : 0;
            text::appendSortKey(buffer, v, n, kinds[t], query.order[t].descending);
        }
        offsets.push_back(buffer.size());
    }
    if (rc != SQLITE_DONE)
        db->fail(doing(QStringLiteral("The Histories cannot be read")), rc);

    // Small row numbers are moved during the sort while the keys stay where they are. A row number
    // must fit 32 bits.
    std::vector<std::uint32_t> order(ids.size());
    std::iota(order.begin(), order.end(), 0u);
    // Taken only after the last key is appended, since a growing buffer may move.
    const char* base = buffer.data();
    // Stable: rows that order alike stay in row id order.
    std::stable_sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) {
        const std::size_t la = offsets[a + 1] - offsets[a];
        const std::size_t lb = offsets[b + 1] - offsets[b];
        // Compares the bytes both keys have; if these are equal, the shorter key goes first.
        const int c = std::memcmp(base + offsets[a], base + offsets[b], std::min(la, lb));
        return c != 0 ? c < 0 : la < lb;
    });
    keys.reserve(ids.size());
    for (std::uint32_t i : order)
        keys.push_back(ids[i]);
    // Ordering by a field can still come out in row id order, and then the faster searches remain
    // open.
    keysAscending = std::is_sorted(keys.begin(), keys.end());
}

// Gives -1 for a row that is not in the set. Among keys 3, 7, 9 the search for 8 stops at 9, which
// is not equal, so the answer is -1. Without row id order the whole list may be walked.
int RowSet::Impl::indexOfKey(qint64 key) const
{
    if (keysAscending) {
        auto it = std::lower_bound(keys.begin(), keys.end(), key);
        return (it != keys.end() && *it == key) ? int(it - keys.begin()) : -1;
    }
    auto it = std::find(keys.begin(), keys.end(), key);
    return it != keys.end() ? int(it - keys.begin()) : -1;
}

void RowSet::Impl::readBlock(Block& block, int number)
{
    const int first = number * kBlockRows;
    // The last block can be short: with 130 rows, block 2 starts at 128 and holds 2.
    const int n = std::min(kBlockRows, count() - first);
    // The number of marks is fixed, so the statement text is the same for full and short blocks.
    static const QByteArray marks = [] {
        QByteArray m = "?";
        for (int i = 1; i < kBlockRows; ++i)
            m += ",?";
        return m;
    }();
    SqlStatement s = db->prepare("SELECT " + db->rowidName() + "," + db->allColumns() + " FROM CONSULTA WHERE "
                         + db->rowidName() + " IN (" + marks + ")");
    for (int i = 0; i < kBlockRows; ++i) {
        // Marks without a row are bound to null, and IN with a null finds no row for it.
        if (i < n)
            s.bindInt64(i + 1, keys[std::size_t(first + i)]);
        else
            s.bindNull(i + 1);
    }
    std::vector<std::pair<qint64, HistoryRecord>> found;
    found.reserve(std::size_t(n));
    int rc;
    while ((rc = s.stepCode()) == SQLITE_ROW) {
        HistoryRecord r;
        for (int f = 0; f < kFieldCount; ++f)
            r[std::size_t(f)] = s.value(f + 1);
        found.emplace_back(s.int64(0), std::move(r));
    }
    if (rc != SQLITE_DONE)
        db->fail(doing(QStringLiteral("The Histories cannot be read")), rc);
    // IN promises no order, so the rows are sorted by id to be found by bisection when they are
    // put in the order of the set.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    // A row that has gone from the file keeps this empty record, so positions within the block
    // stay right.
    block.rows.assign(std::size_t(n), HistoryRecord{});
    for (int i = 0; i < n; ++i) {
        const qint64 key = keys[std::size_t(first + i)];
        auto it = std::lower_bound(found.begin(), found.end(), key,
                                   [](const auto& a, qint64 k) { return a.first < k; });
        if (it != found.end() && it->first == key)
            block.rows[std::size_t(i)] = it->second;
    }
    // The block is labelled only when its rows are in place; rowAt has set its number to -1 before
    // the read.
    block.number = number;
    block.generation = db->generation();
    block.version = keysVersion;
}

// Position 130 is row 2 of block 2. The reference is good only until the block is read again for
// other rows, so callers copy from it.
const HistoryRecord& RowSet::Impl::rowAt(int position)
{
    const int number = position / kBlockRows;
    Block* use = nullptr;
    for (Block& b : blocks)
        if (b.number == number && b.generation == db->generation() && b.version == keysVersion) {
            use = &b;
            break;
        }
    if (!use) {
        // The block used longest ago (or never) makes room.
        use = &*std::min_element(blocks.begin(), blocks.end(),
                                 [](const Block& a, const Block& b) { return a.lastUse < b.lastUse; });
        // Should the read be broken off by an exception, the half-changed block must not still
        // answer to its old number.
        use->number = -1;
        readBlock(*use, number);
    }
    // The clock is raised before it is stored, so a used block has at least 1 and one never used,
    // with 0, is taken first.
    use->lastUse = ++useClock;
    return use->rows[std::size_t(position - number * kBlockRows)];
}

// Gives ascending positions on each path, as removePositions requires. Ids that are not in the set
// are passed over.
std::vector<int> RowSet::Impl::positionsOf(const std::vector<qint64>& sortedRowids) const
{
    std::vector<int> positions;
    // In row id order each row is found by bisection; otherwise a few rows are
    // looked up one by one and many found in one pass over the set.
    if (keysAscending || sortedRowids.size() <= 8) {
        for (qint64 key : sortedRowids)
            if (int i = indexOfKey(key); i >= 0)
                positions.push_back(i);
        // The rows were looked up by id, so in a set ordered otherwise their positions come out
        // mixed.
        if (!keysAscending)
            std::sort(positions.begin(), positions.end());
    } else {
        const std::unordered_set<qint64> wanted(sortedRowids.begin(), sortedRowids.end());
        for (int i = 0; i < count(); ++i)
            if (wanted.count(keys[std::size_t(i)]))
                positions.push_back(i);
    }
    return positions;
}

bool RowSet::Impl::removePositions(const std::vector<int>& positions)
{
    bool currentGone = false;
    // Adjusts one place to the loss of rows first to last. With rows 2 to 4 gone, a place at 7
    // becomes 4 and a place at 3 becomes a gap at 2. True only when a current row was lost, not
    // when a gap merely moved.
    auto shift = [](At& where, int& i, int first, int last) {
        const int n = last - first + 1;
        if (where != At::On && where != At::Gap)
            return false;
        if (i > last) {
            i -= n;
        } else if (i >= first) {
            const bool wasOn = where == At::On;
            where = At::Gap;
            i = first;
            return wasOn;
        }
        return false;
    };
    std::size_t end = positions.size();
    // Going from the end keeps the positions still to be handled valid. Positions 1, 2, 5 are
    // removed as 5 to 5 and then 1 to 2.
    while (end > 0) {
        // The run of consecutive positions that ends here.
        std::size_t begin = end - 1;
        while (begin > 0 && positions[begin - 1] == positions[begin] - 1)
            --begin;
        const int first = positions[begin];
        const int last = positions[end - 1];
        tell(listener.aboutToRemove, first, last);
        // This look for the edited row has to come before the erase, after which its id is no
        // longer in keys.
        if (edit == EditState::Editing)
            for (int i = first; i <= last; ++i)
                if (keys[std::size_t(i)] == editKey)
                    editedGone = true;
        keys.erase(keys.begin() + first, keys.begin() + last + 1);
        // Raised before the listener hears of the removal, so that a read from inside its call
        // does not get rows from an outdated block.
        ++keysVersion;
        if (shift(at, index, first, last))
            currentGone = true;
        if (edit == EditState::Adding)
            shift(savedAt, savedIndex, first, last);
        tell(listener.removed, first, last);
        end = begin;
    }
    // Waits until the last run is out, when the count is final. The place in at and index is left
    // as a gap for the caller to deal with.
    if (edit == EditState::Adding)
        settle(savedAt, savedIndex);
    return currentGone;
}

// New rows go to the end, whatever the order of the set.
void RowSet::Impl::appendKey(qint64 key)
{
    const int n = count();
    tell(listener.aboutToInsert, n, n);
    keys.push_back(key);
    // One id lower than the one before it ends row id order: 3, 9 followed by 5 turns the flag
    // off, and searches stop bisecting.
    if (keysAscending && keys.size() > 1 && keys[keys.size() - 2] > key)
        keysAscending = false;
    ++keysVersion;
    tell(listener.inserted, n, n);
}

void RowSet::Impl::rowsDeleted(const std::vector<qint64>& rowids)
{
    const std::vector<int> positions = positionsOf(rowids);
    if (positions.empty()) {
        if (edit == EditState::Editing && std::binary_search(rowids.begin(), rowids.end(), editKey))
            editedGone = true;
        return;
    }
    const bool currentGone = removePositions(positions);
    // A pending row stays as it is, with the controls that show it.
    if (edit != EditState::None)
        return;
    // Settled before the handler runs, so that it finds a current row if any is left.
    if (currentGone)
        settle(at, index);
    // The count (and perhaps the position) changed: the caption is written again.
    reposition();
}

// Another set has added a row; it joins this one if it meets the condition.
void RowSet::Impl::rowInserted(qint64 rowid)
{
    if (query.where) {
        HistoryRecord row;
        // Only a filtered set needs the values. A row that can no longer be read is left out.
        if (!db->readRow(rowid, row))
            return;
        const FieldValue& v = row[std::size_t(query.where->field)];
        if (v.isNull() || !query.where->like->matches(QStringView(v.text())))
            return;
    }
    // Keeps each row id in the set once.
    if (indexOfKey(rowid) >= 0)
        return;
    appendKey(rowid);
    if (edit == EditState::None)
        reposition();
}

// The row keeps its place even if its new values no longer meet the condition or would sort
// elsewhere; only its values are read again.
void RowSet::Impl::rowChanged(qint64 rowid)
{
    const int i = indexOfKey(rowid);
    if (i < 0)
        return;
    ++keysVersion;
    tell(listener.changed, i, i);
    // While something is pending the controls show the pending values, so a change to the stored
    // row is not reported to them.
    if (edit == EditState::None && at == At::On && index == i)
        recordChanged();
}

// The caller must have made sure that there is a current row, since index is used unchecked. The
// next call may overwrite the returned record.
const HistoryRecord& RowSet::Impl::current()
{
    const qint64 key = keys[std::size_t(index)];
    if (!cacheValid || cachedKey != key || cachedGeneration != db->generation()) {
        if (!db->readRow(key, cached))
            cached = HistoryRecord{}; // deleted through another row set: no values
        cachedKey = key;
        cachedGeneration = db->generation();
        // A missing row is remembered as well, so it is not looked for again until the generation
        // changes.
        cacheValid = true;
    }
    return cached;
}

RowSet::RowSet(std::shared_ptr<Database> db, const Query& query) : d(std::make_unique<Impl>())
{
    d->db = std::move(db);
    d->query = query;
    d->load();
    // Watching starts after the load, so no report can reach a list that is still being filled.
    d->db->watch(d.get());
    // The place is set directly, as no handler can be attached yet. An empty set stays before the
    // first row.
    if (!d->keys.empty()) {
        d->at = Impl::At::On;
        d->index = 0;
    }
}

// Defined here because unique_ptr needs the complete Impl to delete it.
RowSet::~RowSet() = default;

// An empty set is before the first and after the last row at once, so a loop in either direction
// ends at once.
bool RowSet::beforeFirst() const { return d->keys.empty() || d->at == Impl::At::Before; }
bool RowSet::afterLast() const { return d->keys.empty() || d->at == Impl::At::After; }

void RowSet::moveFirst() { d->moveTo(Impl::At::On, 0); }
void RowSet::moveLast() { d->moveTo(Impl::At::On, d->count() - 1); }

void RowSet::moveNext()
{
    // Comes before the switch because giving up a new or deleted row changes at and index.
    d->dropPending();
    switch (d->at) {
    case Impl::At::Before: d->moveTo(Impl::At::On, 0); break;
    case Impl::At::On: d->moveTo(Impl::At::On, d->index + 1); break;
    // The row that followed the removed one already has this index, so adding 1 would skip it.
    case Impl::At::Gap: d->moveTo(Impl::At::On, d->index); break;
    case Impl::At::After: d->moveTo(Impl::At::After, d->count()); break;
    }
}

void RowSet::movePrevious()
{
    d->dropPending();
    switch (d->at) {
    case Impl::At::Before: d->moveTo(Impl::At::Before, -1); break;
    case Impl::At::On:
    case Impl::At::Gap:
        // A current row and a gap share this step: the row before either of them is at index - 1.
        if (d->index - 1 < 0)
            d->moveTo(Impl::At::Before, -1);
        else
            d->moveTo(Impl::At::On, d->index - 1);
        break;
    case Impl::At::After:
        if (d->count() == 0)
            d->moveTo(Impl::At::Before, -1);
        else
            d->moveTo(Impl::At::On, d->count() - 1);
        break;
    }
}

int RowSet::position() const
{
    // A row being added has no position yet, although at may still be On for the row left behind.
    return (d->at == Impl::At::On && d->edit != EditState::Adding) ? d->index : -1;
}

void RowSet::setPosition(int position)
{
    // Checked before moveTo, so a bad position raises an error without dropping a pending change.
    checkRow(position, d->count());
    d->moveTo(Impl::At::On, position);
}

Bookmark RowSet::bookmark() const
{
    if (d->at != Impl::At::On || d->edit == EditState::Adding)
        throw StoreError(QStringLiteral("There is no current History, so there is no bookmark to read."));
    // The bookmark is the row id, so it goes on naming the same row when others are removed or
    // added.
    return d->keys[std::size_t(d->index)];
}

void RowSet::setBookmark(Bookmark bookmark)
{
    const int i = d->indexOfKey(bookmark);
    if (i < 0)
        throw StoreError(QStringLiteral("The bookmark names no History of this set."));
    d->moveTo(Impl::At::On, i);
}

int RowSet::count() const { return d->count(); }

void RowSet::addNew()
{
    if (d->db->readOnly())
        throw StoreError(QStringLiteral("A new History cannot be added: the database \"%1\" is open read-only.")
                             .arg(d->db->path()));
    d->dropPending();
    const qint64 indice = d->db->takeNextIndice();
    // Saved after dropPending, so a second AddNew in a row remembers the real place and not that
    // of the abandoned row.
    d->savedAt = d->at;
    d->savedIndex = d->index;
    d->pending = HistoryRecord{};
    d->dirty.fill(false);
    d->pending[0] = FieldValue(QString::number(indice));
    d->dirty[0] = true;
    d->edit = EditState::Adding;
    // The place in the set has not moved, so the change of values is reported and not a move.
    d->recordChanged();
}

void RowSet::edit()
{
    if (d->db->readOnly())
        throw StoreError(
            QStringLiteral("The History cannot be edited: the database \"%1\" is open read-only.").arg(d->db->path()));
    d->dropPending();
    if (d->at != Impl::At::On)
        throw StoreError(QStringLiteral("There is no current History to edit."));
    HistoryRecord row;
    // Reads from the file and not from the cache, so that the edit starts from the stored values
    // and a deleted row is noticed.
    if (!d->db->readRow(d->keys[std::size_t(d->index)], row))
        throw StoreError(QStringLiteral("The History cannot be edited: it has been deleted from \"%1\".")
                             .arg(d->db->path()));
    d->pending = row;
    d->dirty.fill(false);
    d->edit = EditState::Editing;
    d->editKey = d->keys[std::size_t(d->index)];
    d->editedGone = false;
}

void RowSet::update()
{
    if (d->edit == EditState::None)
        throw StoreError(QStringLiteral("There is nothing to store: no History is being added or edited."));
    if (d->edit == EditState::Editing && d->editedGone)
        throw StoreError(QStringLiteral("The changes cannot be stored: the History has been deleted from \"%1\".")
                             .arg(d->db->path()));
    // Runs while the edit is still open, so the handler can call setField and its values are
    // stored too.
    if (d->beforeUpdate)
        d->beforeUpdate();
    if (d->edit == EditState::Adding) {
        const qint64 rowid = d->db->insertRow(d->pending);
        // Reached only if the insert did not throw; otherwise the set is still adding and keeps
        // the values. It is cleared before appendKey, so the listener sees no pending row.
        d->edit = EditState::None;
        d->appendKey(rowid);
        d->at = Impl::At::On;
        d->index = d->count() - 1;
        d->reposition();
        // This set already holds the row; its own address goes along to mark where the news comes
        // from.
        d->db->tellInserted(rowid, d.get());
        return;
    }
    // Stored under the row the Edit began on, even if rows before it have gone since.
    if (!d->db->updateRow(d->editKey, d->pending, d->dirty)) {
        // Gone meanwhile (outside this program): the pending values stay for the caller.
        d->editedGone = true;
        throw StoreError(QStringLiteral("The changes cannot be stored: the History has been deleted from \"%1\".")
                             .arg(d->db->path()));
    }
    d->edit = EditState::None;
    // No key has changed, but the blocks hold the old values of this row and must be read again.
    ++d->keysVersion;
    if (const int i = d->indexOfKey(d->editKey); i >= 0)
        d->tell(d->listener.changed, i, i);
    d->recordChanged();
    d->db->tellChanged(d->editKey, d.get());
}

void RowSet::cancelUpdate()
{
    // Read first, because dropPending resets the state. Giving up an add counts as a move; giving
    // up an edit only puts the stored values back on show.
    const EditState was = d->edit;
    const bool moved = d->dropPending();
    if (moved)
        d->reposition();
    else if (was == EditState::Editing)
        d->recordChanged();
}

void RowSet::remove()
{
    // With an add pending, the new row is dropped and the row that was current before it becomes
    // the one to delete.
    if (d->dropPending())
        d->reposition();
    if (d->at != Impl::At::On)
        throw StoreError(QStringLiteral("There is no current History to delete."));
    if (d->db->readOnly())
        throw StoreError(QStringLiteral("The History cannot be deleted: the database \"%1\" is open read-only.")
                             .arg(d->db->path()));
    // A row already deleted through another row set just leaves this one too.
    const qint64 key = d->keys[std::size_t(d->index)];
    d->db->deleteRow(key);
    // No settle here: the set stays in the gap, MoveNext then goes to the row that followed and
    // MovePrevious to the one before.
    d->removePositions({d->index});
    d->recordChanged();
    d->db->tellDeleted({key}, d.get());
}

int RowSet::removeRows(const std::vector<Bookmark>& bookmarks)
{
    if (d->dropPending())
        d->reposition();
    if (d->db->readOnly())
        throw StoreError(QStringLiteral("The Histories cannot be deleted: the database \"%1\" is open read-only.")
                             .arg(d->db->path()));
    std::vector<qint64> sorted(bookmarks.begin(), bookmarks.end());
    std::sort(sorted.begin(), sorted.end());
    // Bookmarks 9, 4, 9 become 4, 9. A repeated row would give a repeated position, and
    // removePositions needs distinct ones.
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    const std::vector<int> positions = d->positionsOf(sorted);
    if (positions.empty())
        return 0;
    // Only rows found in this set are deleted; other bookmarks are ignored.
    std::vector<qint64> named;
    named.reserve(positions.size());
    for (int i : positions)
        named.push_back(d->keys[std::size_t(i)]);
    // The file comes first, so an error raised here leaves the list and its listener untouched.
    const std::vector<qint64> deleted = d->db->deleteRows(named);
    // Rows already gone from the file leave the set as well.
    const bool currentGone = d->removePositions(positions);
    if (currentGone)
        d->recordChanged();
    d->db->tellDeleted(deleted, d.get());
    // Counts the rows that left this set, including those that were already gone from the file.
    return int(named.size());
}

EditState RowSet::editState() const { return d->edit; }

bool RowSet::editedRowDeleted() const { return d->edit == EditState::Editing && d->editedGone; }

// Reads the stored values even for a row being edited; the pending ones are seen only through
// field and currentRecord.
FieldValue RowSet::valueAt(int position, int field) const
{
    checkPosition(field);
    checkRow(position, d->count());
    return d->rowAt(position)[std::size_t(field)];
}

HistoryRecord RowSet::recordAt(int position) const
{
    checkRow(position, d->count());
    return d->rowAt(position);
}

Bookmark RowSet::bookmarkAt(int position) const
{
    checkRow(position, d->count());
    return d->keys[std::size_t(position)];
}

// Answers -1 for an unknown bookmark, where setBookmark raises an error.
int RowSet::positionOf(Bookmark bookmark) const { return d->indexOfKey(bookmark); }

FieldValue RowSet::field(QStringView name) const { return field(positionOfField(name)); }

FieldValue RowSet::field(int position) const
{
    checkPosition(position);
    // Pending values come first and need no current row, so a row being added to an empty set can
    // be read.
    if (d->edit != EditState::None)
        return d->pending[std::size_t(position)];
    if (d->at != Impl::At::On)
        throw StoreError(QStringLiteral("There is no current History to read the field \"%1\" from.")
                             .arg(fieldCatalogue()[std::size_t(position)].name));
    return d->current()[std::size_t(position)];
}

HistoryRecord RowSet::currentRecord() const
{
    if (d->edit != EditState::None)
        return d->pending;
    if (d->at != Impl::At::On)
        throw StoreError(QStringLiteral("There is no current History to read."));
    return d->current();
}

void RowSet::setField(QStringView name, const QString& value) { setField(positionOfField(name), value); }

void RowSet::setField(int position, const QString& value)
{
    checkPosition(position);
    if (d->edit == EditState::None)
        throw StoreError(QStringLiteral("The field \"%1\" can be changed only after Edit or AddNew.")
                             .arg(fieldCatalogue()[std::size_t(position)].name));
    // Changes only the pending copy; the file is written by update.
    d->pending[std::size_t(position)] = FieldValue(value);
    d->dirty[std::size_t(position)] = true;
}

void RowSet::findNext(const QString& criterion)
{
    // Parsed before anything else, so an error raised over the criterion leaves the pending change
    // alone.
    const Condition cond = parseCriterion(criterion);
    d->dropPending();
    // The value for After: no candidates are left.
    int start = d->count();
    switch (d->at) {
    case Impl::At::Before: start = 0; break;
    case Impl::At::On: start = d->index + 1; break;
    // The row that moved into the gap has not been visited yet, so it is the first candidate.
    case Impl::At::Gap: start = d->index; break;
    case Impl::At::After: break;
    }
    if (start >= d->count()) {
        d->noMatch = true;
        return;
    }
    Database& db = *d->db;
    const LikePattern& like = *cond.like;
    const QByteArray& rid = db.rowidName();
    int found = -1;
    if (d->keysAscending) {
        // The set runs in row id order: walk the table from the first candidate on
        // and stop at the first matching row that belongs to the set.
        SqlStatement s = db.prepare("SELECT " + rid + ", " + db.column(cond.field) + " FROM CONSULTA WHERE " + rid
                                + " >= ? ORDER BY " + rid,
                            false);
        s.bindInt64(1, d->keys[std::size_t(start)]);
        sqlite3_stmt* st = s.get();
        int rc;
        auto from = d->keys.begin() + start;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const unsigned char* v = sqlite3_column_text(st, 1);
            if (!v || !like.matches(v, sqlite3_column_bytes(st, 1)))
                continue;
            const qint64 key = sqlite3_column_int64(st, 0);
            // Matching rows outside the set are passed over. With keys 4, 9, 12 a match on row 7
            // lands on 9, which is not equal, and the next search starts from 9, since both
            // sequences only rise.
            auto it = std::lower_bound(from, d->keys.end(), key);
            if (it != d->keys.end() && *it == key) {
                found = int(it - d->keys.begin());
                break;
            }
            from = it;
        }
        // Leaving the loop at a find keeps rc at SQLITE_ROW, so that code is no error here.
        if (rc != SQLITE_ROW && rc != SQLITE_DONE)
            db.fail(d->doing(QStringLiteral("The Histories cannot be searched")), rc);
    } else {
        // Another order: one scan for the matching rows, then the set walked from here.
        std::vector<qint64> matching;
        // The row id order of this scan is what allows the binary search below. With keys 9, 2, 5,
        // start 1 and matches 5 and 9, row 2 fails and 5 is found at position 2; 9 lies before the
        // start.
        SqlStatement s = db.prepare("SELECT " + rid + ", " + db.column(cond.field) + " FROM CONSULTA ORDER BY " + rid, false);
        sqlite3_stmt* st = s.get();
        int rc;
        while ((rc = sqlite3_step(st)) == SQLITE_ROW) {
            const unsigned char* v = sqlite3_column_text(st, 1);
            if (v && like.matches(v, sqlite3_column_bytes(st, 1)))
                matching.push_back(sqlite3_column_int64(st, 0));
        }
        if (rc != SQLITE_DONE)
            db.fail(d->doing(QStringLiteral("The Histories cannot be searched")), rc);
        for (int i = start; i < d->count() && found < 0; ++i)
            if (std::binary_search(matching.begin(), matching.end(), d->keys[std::size_t(i)]))
                found = i;
    }
    if (found < 0) {
        d->noMatch = true;
        return;
    }
    d->noMatch = false;
    d->moveTo(Impl::At::On, found);
}

bool RowSet::noMatch() const { return d->noMatch; }

bool RowSet::isUpdatable() const { return !d->db->readOnly(); }

// Each setter replaces the earlier handler, and an empty function turns the call off.
void RowSet::setRepositionHandler(std::function<void()> handler) { d->onReposition = std::move(handler); }
void RowSet::setBeforeUpdateHandler(std::function<void()> handler) { d->beforeUpdate = std::move(handler); }
void RowSet::setRecordChangedHandler(std::function<void()> handler) { d->onRecordChanged = std::move(handler); }
void RowSet::setRowsListener(RowsListener listener) { d->listener = std::move(listener); }

// The reference points into the set's own copy of the query and is good as long as the set lives.
const QString& RowSet::statement() const { return d->query.text; }

} // namespace store
