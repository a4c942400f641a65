#include "store/core/RowSet.h"

#include "store/core/Database.h"
#include "store/core/FieldCatalogue.h"
#include "store/core/QueryParser.h"
#include "store/core/RowCache.h"
#include "store/core/RowScan.h"
#include "store/core/RowSetObserver.h"
#include "store/core/StoreError.h"

#include <algorithm>
#include <iterator>
#include <unordered_set>

namespace store {

namespace {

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
    if (position < 0 || position >= count)
        throw StoreError(QStringLiteral("There is no History at position %1: the set holds %2 Histories.")
                             .arg(position)
                             .arg(count));
}

// Told nothing: a row set no one shows.
struct NoObserver final : RowSetObserver {};
NoObserver noObserver;

} // namespace

struct RowSet::Impl final : FollowingSet {
    enum class At { Before, On, After, Gap };

    Impl(std::shared_ptr<Database> database, const Query& statement)
        : db(std::move(database)), query(statement), cache(*db, keys)
    {
        SelectedRows selected = selectRows(*db, query);
        keys = std::move(selected.rowids);
        keysAscending = selected.ascending;
    }

    std::shared_ptr<Database> db;
    Query query;
    RowIds keys;
    bool keysAscending = true; // keys in row id order: searches can go by row id
    RowCache cache;

    At at = At::Before;
    int index = -1; // On: the current row; Gap: the row that followed a deleted one

    EditState edit = EditState::None;
    HistoryRecord pending;
    std::array<bool, kFieldCount> dirty{};
    At savedAt = At::Before;
    int savedIndex = -1;

    qint64 editKey = 0;      // the row an Edit changes, wherever it moves in the set
    HistoryRecord editOriginal; // that row as it was stored when the Edit began
    bool editedGone = false; // that row has been deleted meanwhile

    bool noMatch = false;
    RowSetObserver* observer = &noObserver;

    ~Impl() { db->removeOpenSet(this); }

    // What the other row sets on the file did.
    void rowsDeletedElsewhere(const std::vector<qint64>& rowids) override;
    void rowInsertedElsewhere(qint64 rowid) override;
    void rowChangedElsewhere(qint64 rowid) override;
    void storeResumed() override;

    // Takes out the rows at the given positions (ascending, distinct), telling the
    // observer range by range from the bottom up. True when the current row was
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

    void beginEdit(qint64 key, const HistoryRecord* shown);
    bool remove(qint64 key, const HistoryRecord* shown);

    int count() const { return int(keys.size()); }
    int indexOfKey(qint64 key) const;

    void reposition() { observer->repositioned(); }
    void recordChanged() { observer->recordChanged(); }
    // Moving away drops what was being changed and not stored. True when that
    // changed the current row (back from a new row, or off an edited row since deleted).
    bool dropPending()
    {
        bool moved = false;
        if (edit == EditState::Adding) {
            at = savedAt;
            index = savedIndex;
            moved = true;
        } else if (edit == EditState::Editing && editedGone) {
            settle(at, index);
            moved = true;
        }
        edit = EditState::None;
        editedGone = false;
        return moved;
    }
    // Where the set stands once a pending row is dropped, without dropping it.
    std::pair<At, int> standing() const
    {
        At where = at;
        int i = index;
        if (edit == EditState::Adding) {
            where = savedAt;
            i = savedIndex;
        } else if (edit == EditState::Editing && editedGone) {
            settle(where, i);
        }
        return {where, i};
    }
    // A move reads its new row before it takes it: a row that cannot be read (the
    // file locked by another program) leaves the set, and whatever shows it, on the
    // row it was on, so that nothing done next lands on a row nobody was shown.
    void moveTo(At where, int i)
    {
        if (where == At::On && (i < 0 || i >= count()))
            where = count() == 0 ? At::Before : (i < 0 ? At::Before : At::After);
        if (where == At::On)
            cache.alone(i);
        dropPending();
        at = where;
        index = i;
        reposition();
    }
    const HistoryRecord& current() { return cache.alone(index); }
    // Takes a row out of the set as if deleted through it.
    void forget(qint64 key)
    {
        if (const int i = indexOfKey(key); i >= 0)
            removePositions({i});
    }
};

int RowSet::Impl::indexOfKey(qint64 key) const
{
    if (keysAscending) {
        auto it = std::lower_bound(keys.begin(), keys.end(), key);
        return (it != keys.end() && *it == key) ? int(it - keys.begin()) : -1;
    }
    auto it = std::find(keys.begin(), keys.end(), key);
    return it != keys.end() ? int(it - keys.begin()) : -1;
}

std::vector<int> RowSet::Impl::positionsOf(const std::vector<qint64>& sortedRowids) const
{
    std::vector<int> positions;
    // In row id order each row is found by bisection; otherwise a few rows are
    // looked up one by one and many found in one pass over the set.
    if (keysAscending || sortedRowids.size() <= 8) {
        for (qint64 key : sortedRowids)
            if (int i = indexOfKey(key); i >= 0)
                positions.push_back(i);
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
    while (end > 0) {
        // The run of consecutive positions that ends here.
        std::size_t begin = end - 1;
        while (begin > 0 && positions[begin - 1] == positions[begin] - 1)
            --begin;
        const int first = positions[begin];
        const int last = positions[end - 1];
        observer->rowsAboutToBeRemoved(first, last);
        if (edit == EditState::Editing)
            for (int i = first; i <= last; ++i)
                if (keys[std::size_t(i)] == editKey)
                    editedGone = true;
        keys.erase(std::size_t(first), std::size_t(last) + 1);
        cache.positionsChanged();
        if (shift(at, index, first, last))
            currentGone = true;
        if (edit == EditState::Adding)
            shift(savedAt, savedIndex, first, last);
        observer->rowsRemoved(first, last);
        end = begin;
    }
    if (edit == EditState::Adding)
        settle(savedAt, savedIndex);
    return currentGone;
}

void RowSet::Impl::appendKey(qint64 key)
{
    const int n = count();
    observer->rowsAboutToBeInserted(n, n);
    keys.push_back(key);
    if (keysAscending && keys.size() > 1 && keys[keys.size() - 2] > key)
        keysAscending = false;
    cache.positionsChanged();
    observer->rowsInserted(n, n);
}

void RowSet::Impl::rowsDeletedElsewhere(const std::vector<qint64>& rowids)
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
    if (currentGone)
        settle(at, index);
    // The count (and perhaps the position) changed: the caption is written again.
    reposition();
}

void RowSet::Impl::rowInsertedElsewhere(qint64 rowid)
{
    if (query.where) {
        HistoryRecord row;
        if (!db->readRow(rowid, row))
            return;
        const FieldValue& v = row[std::size_t(query.where->field)];
        if (v.isNull() || !query.where->like->matches(QStringView(v.text())))
            return;
    }
    if (indexOfKey(rowid) >= 0)
        return;
    appendKey(rowid);
    if (edit == EditState::None)
        reposition();
}

void RowSet::Impl::rowChangedElsewhere(qint64 rowid)
{
    const int i = indexOfKey(rowid);
    if (i < 0)
        return;
    cache.positionsChanged();
    observer->rowsChanged(i, i);
    if (edit == EditState::None && at == At::On && index == i)
        recordChanged();
}

void RowSet::Impl::storeResumed()
{
    // The statement is run again and the keys compared with the set's: rows gone
    // leave as if deleted elsewhere, rows new join the end, as if added elsewhere;
    // the set keeps its order and its current row. Then every row is read again.
    const SelectedRows now = selectRows(*db, query);
    std::vector<qint64> present = now.rowids.toVector();
    std::sort(present.begin(), present.end());
    std::vector<qint64> held = keys.toVector();
    std::sort(held.begin(), held.end());
    std::vector<qint64> gone;
    std::set_difference(held.begin(), held.end(), present.begin(), present.end(), std::back_inserter(gone));
    if (!gone.empty())
        rowsDeletedElsewhere(gone);
    bool added = false;
    for (qint64 rowid : now.rowids) {
        if (!std::binary_search(held.begin(), held.end(), rowid)) {
            appendKey(rowid);
            added = true;
        }
    }
    if (added && edit == EditState::None)
        reposition();
    cache.positionsChanged();
    if (count() > 0)
        observer->rowsChanged(0, count() - 1);
    if (edit == EditState::None && at == At::On)
        recordChanged();
}

RowSet::RowSet(std::shared_ptr<Database> db, const Query& query) : d(std::make_unique<Impl>(std::move(db), query))
{
    d->db->addOpenSet(d.get());
    if (!d->keys.empty()) {
        d->at = Impl::At::On;
        d->index = 0;
    }
}

RowSet::~RowSet() = default;

bool RowSet::beforeFirst() const { return d->keys.empty() || d->at == Impl::At::Before; }
bool RowSet::afterLast() const { return d->keys.empty() || d->at == Impl::At::After; }

void RowSet::moveFirst() { d->moveTo(Impl::At::On, 0); }
void RowSet::moveLast() { d->moveTo(Impl::At::On, d->count() - 1); }

void RowSet::moveNext()
{
    const auto [at, index] = d->standing();
    switch (at) {
    case Impl::At::Before: d->moveTo(Impl::At::On, 0); break;
    case Impl::At::On: d->moveTo(Impl::At::On, index + 1); break;
    case Impl::At::Gap: d->moveTo(Impl::At::On, index); break;
    case Impl::At::After: d->moveTo(Impl::At::After, d->count()); break;
    }
}

void RowSet::movePrevious()
{
    const auto [at, index] = d->standing();
    switch (at) {
    case Impl::At::Before: d->moveTo(Impl::At::Before, -1); break;
    case Impl::At::On:
    case Impl::At::Gap:
        if (index - 1 < 0)
            d->moveTo(Impl::At::Before, -1);
        else
            d->moveTo(Impl::At::On, index - 1);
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
    return (d->at == Impl::At::On && d->edit != EditState::Adding) ? d->index : -1;
}

void RowSet::setPosition(int position)
{
    checkRow(position, d->count());
    d->moveTo(Impl::At::On, position);
}

Bookmark RowSet::bookmark() const
{
    if (d->at != Impl::At::On || d->edit == EditState::Adding)
        throw StoreError(QStringLiteral("There is no current History, so there is no bookmark to read."));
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
    d->savedAt = d->at;
    d->savedIndex = d->index;
    d->pending = HistoryRecord{};
    d->dirty.fill(false);
    d->pending[0] = FieldValue(QString::number(indice));
    d->dirty[0] = true;
    d->edit = EditState::Adding;
    d->recordChanged();
}

void RowSet::edit()
{
    const auto [where, i] = d->standing();
    if (where != Impl::At::On)
        throw StoreError(QStringLiteral("There is no current History to edit."));
    d->beginEdit(d->keys[std::size_t(i)], nullptr);
}

void RowSet::edit(Bookmark row, const HistoryRecord& shown) { d->beginEdit(row, &shown); }

void RowSet::Impl::beginEdit(qint64 key, const HistoryRecord* shown)
{
    if (db->readOnly())
        throw StoreError(
            QStringLiteral("The History cannot be edited: the database \"%1\" is open read-only.").arg(db->path()));
    if (dropPending())
        reposition();
    HistoryRecord row;
    if (!db->readRow(key, row))
        throw StoreError(QStringLiteral("The History cannot be edited: it has been deleted from \"%1\".")
                             .arg(db->path()),
                         StoreError::Kind::RowGone);
    if (shown && row != *shown) {
        db->changed(); // what this connection read of it before is stale
        throw StoreError(QStringLiteral("The History cannot be edited: %1 has changed it in \"%2\" "
                                        "since it was shown.")
                             .arg(db->changedElsewhereBy(), db->path()),
                         StoreError::Kind::RowChanged);
    }
    pending = row;
    editOriginal = std::move(row);
    dirty.fill(false);
    edit = EditState::Editing;
    editKey = key;
    editedGone = false;
}

void RowSet::update()
{
    if (d->edit == EditState::None)
        throw StoreError(QStringLiteral("There is nothing to store: no History is being added or edited."));
    d->observer->beforeUpdate();
    if (d->edit == EditState::Adding) {
        const qint64 rowid = d->db->insertRow(d->pending);
        d->edit = EditState::None;
        d->appendKey(rowid);
        d->at = Impl::At::On;
        d->index = d->count() - 1;
        d->reposition();
        d->db->tellOtherSetsInserted(rowid, d.get());
        return;
    }
    // Stored under the row the Edit began on, even if rows before it have gone since,
    // and only while it still holds what it held then: whether it is gone is the
    // store's word at the time of the write, whatever the set was told before.
    switch (d->db->updateRow(d->editKey, d->pending, d->dirty, &d->editOriginal)) {
    case Database::RowCheck::Same: break;
    case Database::RowCheck::Gone:
        // Gone meanwhile (outside this program): the pending values stay for the caller.
        d->editedGone = true;
        throw StoreError(QStringLiteral("The changes cannot be stored: the History has been deleted from \"%1\".")
                             .arg(d->db->path()),
                         StoreError::Kind::RowGone);
    case Database::RowCheck::Changed:
        throw StoreError(QStringLiteral("The changes cannot be stored: %1 has changed the History in "
                                        "\"%2\" since the Edit began.")
                             .arg(d->db->changedElsewhereBy(), d->db->path()),
                         StoreError::Kind::RowChanged);
    }
    d->edit = EditState::None;
    d->cache.positionsChanged();
    if (const int i = d->indexOfKey(d->editKey); i >= 0)
        d->observer->rowsChanged(i, i);
    d->recordChanged();
    d->db->tellOtherSetsChanged(d->editKey, d.get());
}

void RowSet::cancelUpdate()
{
    const EditState was = d->edit;
    const bool moved = d->dropPending();
    if (moved)
        d->reposition();
    else if (was == EditState::Editing)
        d->recordChanged();
}

void RowSet::remove()
{
    if (d->dropPending())
        d->reposition();
    if (d->at != Impl::At::On)
        throw StoreError(QStringLiteral("There is no current History to delete."));
    d->remove(d->keys[std::size_t(d->index)], nullptr);
}

bool RowSet::remove(Bookmark row, const HistoryRecord& shown)
{
    if (d->dropPending())
        d->reposition();
    return d->remove(row, &shown);
}

bool RowSet::Impl::remove(qint64 key, const HistoryRecord* shown)
{
    if (db->readOnly())
        throw StoreError(QStringLiteral("The History cannot be deleted: the database \"%1\" is open read-only.")
                             .arg(db->path()));
    const Database::RowCheck found = db->deleteRow(key, shown);
    if (found == Database::RowCheck::Changed)
        throw StoreError(QStringLiteral("The History cannot be deleted: %1 has changed it in \"%2\" "
                                        "since it was shown.")
                             .arg(db->changedElsewhereBy(), db->path()),
                         StoreError::Kind::RowChanged);
    // A row already deleted elsewhere just leaves this set (and the others) too.
    forget(key);
    recordChanged();
    db->tellOtherSetsDeleted({key}, this);
    return found == Database::RowCheck::Same;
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
    sorted.erase(std::unique(sorted.begin(), sorted.end()), sorted.end());
    const std::vector<int> positions = d->positionsOf(sorted);
    if (positions.empty())
        return 0;
    std::vector<qint64> named;
    named.reserve(positions.size());
    for (int i : positions)
        named.push_back(d->keys[std::size_t(i)]);
    const std::vector<qint64> deleted = d->db->deleteRows(named);
    // Rows already gone from the file leave the set as well.
    const bool currentGone = d->removePositions(positions);
    if (currentGone)
        d->recordChanged();
    d->db->tellOtherSetsDeleted(deleted, d.get());
    return int(named.size());
}

EditState RowSet::editState() const { return d->edit; }

bool RowSet::editedRowDeleted() const { return d->edit == EditState::Editing && d->editedGone; }

FieldValue RowSet::valueAt(int position, int field) const
{
    checkPosition(field);
    checkRow(position, d->count());
    return d->cache.withNeighbours(position)[std::size_t(field)];
}

HistoryRecord RowSet::recordAt(int position) const
{
    checkRow(position, d->count());
    return d->cache.withNeighbours(position);
}

Bookmark RowSet::bookmarkAt(int position) const
{
    checkRow(position, d->count());
    return d->keys[std::size_t(position)];
}

int RowSet::positionOf(Bookmark bookmark) const { return d->indexOfKey(bookmark); }

FieldValue RowSet::field(QStringView name) const { return field(positionOfField(name)); }

FieldValue RowSet::field(int position) const
{
    checkPosition(position);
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
    d->pending[std::size_t(position)] = FieldValue(value);
    d->dirty[std::size_t(position)] = true;
}

void RowSet::findNext(const QString& criterion)
{
    const Condition cond = parseCriterion(criterion);
    const auto [at, index] = d->standing();
    int start = d->count();
    switch (at) {
    case Impl::At::Before: start = 0; break;
    case Impl::At::On: start = index + 1; break;
    case Impl::At::Gap: start = index; break;
    case Impl::At::After: break;
    }
    if (start >= d->count()) {
        d->dropPending();
        d->noMatch = true;
        return;
    }
    const int found = findMatch(*d->db, d->keys, d->keysAscending, start, cond);
    if (found < 0) {
        d->dropPending();
        d->noMatch = true;
        return;
    }
    d->noMatch = false;
    d->moveTo(Impl::At::On, found);
}

bool RowSet::noMatch() const { return d->noMatch; }

QString RowSet::changedElsewhereBy() const { return d->db->changedElsewhereBy(); }

bool RowSet::isUpdatable() const { return !d->db->readOnly(); }

void RowSet::setObserver(RowSetObserver* observer) { d->observer = observer ? observer : &noObserver; }

const QString& RowSet::statement() const { return d->query.text; }

} // namespace store
