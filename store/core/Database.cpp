/*
 * Carries the parts of a store that are the same for every kind: fallback row id scans, telling
 * open row sets of each other's changes, the process-wide count of written histories, and undoing
 * changes from the change record. Reading and writing rows is left to the virtual calls each kind
 * implements. The two undo methods find their entry in the change record, leave a description for
 * the next write, store through insertRow or updateRow, and then tell the row sets. That order
 * matters, since the description has to be waiting when the write runs.
 */
#include "store/core/Database.h"

#include "store/core/StoreError.h"


#include <algorithm>
#include <atomic>

namespace store {

void Database::scanRowids(const ScanRequest& request, const QString& failure, RowIds& out)
{
    // Row ids are appended to whatever out already holds, and the visitor gives true each time so
    // that the scan runs to its end.
    scanRows(request, failure, [&out](const ScanRow& row) {
        out.push_back(row.rowid());
        return true;
    });
}

bool Database::ordersWhileScanning(const ScanRequest&, const std::vector<OrderTerm>&) const { return false; }

void Database::scanOrderedRowids(const ScanRequest&, const std::vector<OrderTerm>&, const QString& failure,
                                 RowIds&)
{
    // Reached only when a caller skips asking ordersWhileScanning, which answers false here. A
    // kind that orders rows itself has to override both.
    throw StoreError(failure + QStringLiteral(": this store does not order the Histories itself"));
}

Database::~Database() = default;

// Accepts 1 to 18 ASCII digits and nothing else, so "-5", "+5" and " 5" are refused; out is left
// untouched on false.
bool wholeNumber(const FieldValue& v, qint64* out)
{
    if (v.isNull())
        return false;
    const QString& t = v.text();
    // Eighteen digits always fit a qint64, whose largest value has nineteen, so the conversion
    // below cannot overflow.
    if (t.isEmpty() || t.size() > 18)
        return false;
    for (QChar c : t)
        if (c < QLatin1Char('0') || c > QLatin1Char('9'))
            return false;
    *out = t.toLongLong();
    return true;
}

// ---- The row sets that follow the store ---------------------------------------------

void Database::addOpenSet(FollowingSet* set)
{
    // Adding a set twice keeps one entry, otherwise it would be told of each change twice.
    if (std::find(openSets_.begin(), openSets_.end(), set) == openSets_.end())
        openSets_.push_back(set);
}

void Database::removeOpenSet(FollowingSet* set)
{
    // The pointers are not owned: a set has to be removed before it is destroyed, or the next
    // telling would call through a dangling pointer. Removing one that is not listed does nothing.
    openSets_.erase(std::remove(openSets_.begin(), openSets_.end(), set), openSets_.end());
}

namespace {

// A set may open or close row sets while it is told (a view reading rows): each
// is told only while it is still open.
template <class Tell>
void tellOthers(const std::vector<FollowingSet*>& open, const FollowingSet* by, Tell tell)
{
    // The loop walks a copy, because a set opening or closing others changes the live list and
    // would invalidate its iterators. The live list, held by reference, is checked before each
    // call; a set opened meanwhile is not told this time.
    const std::vector<FollowingSet*> now = open;
    for (FollowingSet* set : now)
        if (set != by && std::find(open.begin(), open.end(), set) != open.end())
            tell(set);
}

} // namespace

void Database::tellOtherSetsDeleted(const std::vector<qint64>& rowids, const FollowingSet* by)
{
    if (!rowids.empty())
        tellOthers(openSets_, by, [&](FollowingSet* set) { set->rowsDeletedElsewhere(rowids); });
}

void Database::tellOtherSetsInserted(qint64 rowid, const FollowingSet* by)
{
    tellOthers(openSets_, by, [&](FollowingSet* set) { set->rowInsertedElsewhere(rowid); });
}

void Database::tellOtherSetsChanged(qint64 rowid, const FollowingSet* by)
{
    tellOthers(openSets_, by, [&](FollowingSet* set) { set->rowChangedElsewhere(rowid); });
}

namespace {

std::atomic<quint64>& writtenCount()
{
    // One counter serves every store in the process, and being atomic it can be added to and read
    // from different threads.
    static std::atomic<quint64> count{0};
    return count;
}

} // namespace

quint64 Database::historiesWritten()
{
    return writtenCount().load();
}

void Database::countHistoriesWritten(std::size_t histories)
{
    writtenCount() += histories;
}

void Database::tellSetsStoreResumed()
{
    // The generation goes up first, so that sets reading their rows again do not get values cached
    // before the store was out of reach.
    changed();
    tellOthers(openSets_, nullptr, [](FollowingSet* set) { set->storeResumed(); });
}

} // namespace store

// ---- The change record's own writes ---------------------------------------------------

namespace store {

void Database::describeNextWrite(ChangeKind kind, QString note) { nextWrite_ = WriteDescription{kind, std::move(note)}; }

Database::WriteDescription Database::takeWriteDescription(ChangeKind kind)
{
    WriteDescription d = nextWrite_.value_or(WriteDescription{kind, {}});
    // Cleared once taken, so a description names one write and the next falls back to its plain
    // kind with no note.
    nextWrite_.reset();
    return d;
}

qint64 Database::insertBroughtBack(const HistoryRecord& values, const std::vector<ChangeEntry>& newestFirst)
{
    // The row goes in first: if insertRow throws, no document is listed again.
    const qint64 rowid = insertRow(values);
    if (DocumentStore* docs = documents())
        docs->bringBackWith(newestFirst);
    return rowid;
}

qint64 Database::bringBack(qint64 indice)
{
    ChangeRecord* record = changeRecord();
    if (!record)
        throw StoreError(QStringLiteral("History %1 cannot be brought back: this store keeps no record of changes.")
                             .arg(indice));
    for (const ChangeEntry& e : record->entriesOf(indice)) {
        // Entries come newest first, so the first erase met is the latest one, and its values are
        // those brought back.
        if (e.kind != ChangeKind::Erased)
            continue;
        describeNextWrite(ChangeKind::BroughtBack);
        const std::vector<ChangeEntry> entries = record->entriesOf(indice);
        const qint64 rowid = insertBroughtBack(valuesBeforeErase(e), entries);
        // No row set made this change, so nullptr stands for the maker and every open set is told.
        tellOtherSetsInserted(rowid, nullptr);
        return rowid;
    }
    throw StoreError(QStringLiteral("History %1 cannot be brought back: the record holds no erased History %1.")
                         .arg(indice));
}

Database::RowCheck Database::putVersionBack(qint64 rowid, const HistoryRecord& current, qint64 place)
{
    ChangeRecord* record = changeRecord();
    qint64 indice = 0;
    if (!record || !wholeNumber(current[0], &indice))
        throw StoreError(QStringLiteral("This version cannot be put back: this store keeps no record of changes."));
    const std::vector<ChangeEntry> entries = record->entriesOf(indice);
    // Place 0 is the history as it was before its first entry: one older than the
    // record has no entry of its adding to go back to.
    const auto at = place == 0 && !entries.empty()
        ? entries.end() - 1
        : std::find_if(entries.begin(), entries.end(), [&](const ChangeEntry& e) { return e.place == place; });
    // Also catches place 0 when the record has no entries for this history. The entry found serves
    // only for the note; the values come from versionAfter.
    if (at == entries.end())
        throw StoreError(QStringLiteral("This version cannot be put back: the record of History %1 has no entry %2.")
                             .arg(indice)
                             .arg(place));
    const HistoryRecord version = versionAfter(current, entries, place);
    std::array<bool, kFieldCount> which {};
    for (int i = 1; i < kFieldCount; ++i) // the Índice names the history and stays
        which[std::size_t(i)] = version[std::size_t(i)] != current[std::size_t(i)];
    describeNextWrite(ChangeKind::VersionPutBack, place == 0 ? putBackNoteBefore(*at) : putBackNote(*at));
    // Passing current makes the write refuse a row that changed since the caller read it.
    const RowCheck found = updateRow(rowid, version, which, &current);
    // Drops a description the write may not have taken, which would otherwise label some later,
    // unrelated write.
    nextWrite_.reset();
    // Gone and Changed mean nothing was stored, so there is nothing to tell.
    if (found == RowCheck::Same)
        tellOtherSetsChanged(rowid, nullptr);
    return found;
}

} // namespace store
