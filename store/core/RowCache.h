#pragma once

#include "store/core/Record.h"
#include "store/core/RowIds.h"

#include <QtGlobal>
#include <array>
#include <utility>
#include <vector>

namespace store {

// Where a cache reads rows from: a store (Database is one), or in a test anything
// that answers. The cache knows nothing else of it.
class RowReader {
public:
    // Raised at every change made through the reader: rows read before are stale.
    virtual quint64 generation() const = 0;
    // The row of that id; false when it is not (or no longer) there.
    virtual bool readRow(qint64 rowid, HistoryRecord& out) = 0;
    // The rows of those ids that exist, in any order.
    virtual void readRows(const std::vector<qint64>& rowids, std::vector<std::pair<qint64, HistoryRecord>>& found) = 0;

protected:
    ~RowReader() = default;
};

// The rows of one row set as read from its file, by position, kept only while
// neither the file has changed through its connection (the database's generation)
// nor the set's rows have moved (positionsChanged). A row gone from the file reads
// as no values. A read that fails keeps nothing of it and leaves what was kept
// before: the row a set stands on still answers while another program holds the file.
//
// Views read a row with its neighbours: a block of kBlockRows positions by one
// query, kBlocksKept blocks kept, the one used longest ago making room, so that a
// screenful of a grid costs one or two queries and 100,000 rows cost no more
// memory than 256. The current row is read alone and kept beside the blocks: a
// move costs one row, and reads the file itself rather than a block a view read
// earlier.
class RowCache {
public:
    static constexpr int kBlockRows = 64;
    static constexpr int kBlocksKept = 4;

    // rowids: the set's rows in its order, looked up at each read.
    RowCache(RowReader& reader, const RowIds& rowids);

    // The row at a position (0 to rowids.size() - 1), read with its block.
    const HistoryRecord& withNeighbours(int position);
    // The row at a position read by itself, unless it is the one so read last.
    const HistoryRecord& alone(int position);

    // The set's rows came, went or changed: whatever was read is read again.
    void positionsChanged() { ++positionsVersion_; }

private:
    // When a row was read: it is good while both still hold.
    struct Stamp {
        quint64 generation = 0;
        quint64 positionsVersion = 0;
        bool operator==(const Stamp&) const = default;
    };
    Stamp now() const;

    struct Block {
        int number = -1; // none
        Stamp stamp;
        quint64 lastUse = 0;
        std::vector<HistoryRecord> rows;
    };
    void readBlock(Block& block, int number);

    RowReader& db_;
    const RowIds& rowids_;
    quint64 positionsVersion_ = 0;
    std::array<Block, kBlocksKept> blocks_;
    quint64 useClock_ = 0;

    int alonePosition_ = -1; // none
    Stamp aloneStamp_;
    HistoryRecord alone_;
};

} // namespace store
