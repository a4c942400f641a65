/*
 * Keeps the list of row sets open on a database and tells them what another set has deleted,
 * inserted or changed; the set passed as by is left out. The count of written histories is
 * separate: one atomic number for the whole process, shared by every Database.
 */
#include "store/core/Database.h"


#include <algorithm>
#include <atomic>

namespace store {

Database::~Database() = default;

bool wholeNumber(const FieldValue& v, qint64* out)
{
    if (v.isNull())
        return false;
    const QString& t = v.text();
    // Eighteen digits always fit a qint64, so the conversion below cannot overflow. On false, out
    // is left untouched.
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
    // The list holds plain pointers and owns nothing: a set must be taken out before it is
    // destroyed.
    if (std::find(openSets_.begin(), openSets_.end(), set) == openSets_.end())
        openSets_.push_back(set);
}

void Database::removeOpenSet(FollowingSet* set)
{
    openSets_.erase(std::remove(openSets_.begin(), openSets_.end(), set), openSets_.end());
}

namespace {

// A set may open or close row sets while it is told (a view reading rows): each
// is told only while it is still open.
template <class Tell>
void tellOthers(const std::vector<FollowingSet*>& open, const FollowingSet* by, Tell tell)
{
    // Walks a copy because a call may change open, a reference to the live list; sets added
    // meanwhile are not told.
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
    changed();
    // With nullptr no set is left out.
    tellOthers(openSets_, nullptr, [](FollowingSet* set) { set->storeResumed(); });
}

} // namespace store
