#pragma once

#include "store/core/RowIds.h"

#include <QtGlobal>
#include <vector>

namespace store {

class Database;
struct Condition;
struct Query;

// The rows a statement picks, as row ids in the statement's order: one scan of
// CONSULTA (in any order when the store reads every field the statement reads
// cheaply so, as a file with the index of short fields does), its Like condition
// matched on the values as the store holds them (by the store as it reads, when it
// can: Database::matchesWhileScanning), its ORDER BY applied in C++ on compact sort
// keys, ordered eight bytes at a time.
struct SelectedRows {
    RowIds rowids;
    bool ascending = true; // in row id order: a search can go by row id
};
SelectedRows selectRows(Database& db, const Query& query);

// Row ids from position from on in ascending order, as std::sort would leave them.
void sortRowids(RowIds& rowids, std::size_t from = 0);

// FindNext's search: the first position from start on whose row meets the
// condition, or -1. rowids are a set's rows in its order, ascending when said so.
int findMatch(Database& db, const RowIds& rowids, bool ascending, int start, const Condition& condition);

} // namespace store
