#include "store/core/RowCache.h"

#include <algorithm>

namespace store {

RowCache::RowCache(RowReader& reader, const RowIds& rowids) : db_(reader), rowids_(rowids) {}

RowCache::Stamp RowCache::now() const { return {db_.generation(), positionsVersion_}; }

const HistoryRecord& RowCache::withNeighbours(int position)
{
    // Position 130 is in block 2, which starts at 128, so it is row 2 there.
    const int number = position / kBlockRows;
    Block* use = nullptr;
    for (Block& b : blocks_)
        if (b.number == number && b.stamp == now()) {
            use = &b;
            break;
        }
    if (!use) {
        // The block used longest ago (or never) makes room.
        use = &*std::min_element(blocks_.begin(), blocks_.end(),
                                 [](const Block& a, const Block& b) { return a.lastUse < b.lastUse; });
        // Until readBlock finishes, the block matches no position, even when the read throws.
        use->number = -1;
        readBlock(*use, number);
    }
    use->lastUse = ++useClock_;
    return use->rows[std::size_t(position - number * kBlockRows)];
}

void RowCache::readBlock(Block& block, int number)
{
    const int first = number * kBlockRows;
    // The last block may be short: of 100 rows, block 1 holds 36.
    const int n = std::min(kBlockRows, int(rowids_.size()) - first);
    const std::vector<qint64> wanted(rowids_.begin() + first, rowids_.begin() + first + n);
    std::vector<std::pair<qint64, HistoryRecord>> found;
    db_.readRows(wanted, found);
    // The rows come in any order; sorted by id, each is found by bisection.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    block.rows.assign(std::size_t(n), HistoryRecord{});
    for (int i = 0; i < n; ++i) {
        const qint64 rowid = rowids_[std::size_t(first + i)];
        auto it = std::lower_bound(found.begin(), found.end(), rowid,
                                   [](const auto& a, qint64 k) { return a.first < k; });
        if (it != found.end() && it->first == rowid)
            block.rows[std::size_t(i)] = it->second;
    }
    block.number = number;
    block.stamp = now();
}

const HistoryRecord& RowCache::alone(int position)
{
    if (alonePosition_ != position || aloneStamp_ != now()) {
        // Read aside first: a row that cannot be read (the file locked) leaves the
        // row read before, which the set still stands on, as it was.
        HistoryRecord row;
        if (!db_.readRow(rowids_[std::size_t(position)], row))
            row = HistoryRecord{}; // gone from the file: no values
        alone_ = std::move(row);
        alonePosition_ = position;
        aloneStamp_ = now();
    }
    return alone_;
}

} // namespace store
