#pragma once

#include "store/core/Problem.h"

#include "store/core/FieldCatalogue.h"
#include "store/sqlite/SqliteConnection.h"

#include <QString>
#include <QStringList>
#include <array>

namespace store::detail {

// The store keeps beside CONSULTA one plain index over its short fields
// (store::shortFields(); Índice is the row id). It holds those
// values and the row id in a few megabytes where the table holds hundreds, so that
// the row ids, sort keys and Like matches of a whole file are read from it rather
// than from the table. One index rather than one per field: the engine's integrity
// check looks every row up in every index, and on 100,000 histories thirteen
// indexes made that check five times longer, one less than half again.
// It carries no function or collation of the program's own, so any SQLite tool can
// read and write the file and keeps it right. Nothing depends on it for its result:
// without it the same statements read the table, only slower.

inline constexpr const char* kKeyIndexName = "TavolmeraKeys";

// Whether the file holds the index as the store makes it (those columns in that
// order, over the whole table). names are the 23 fields as the file spells them.
bool hasKeyIndex(SqliteConnection& db, const std::array<QString, kFieldCount>& names);

// Makes the index when the file lacks it or holds another under its name; made
// tells whether it made one. Never raises: SQLite's reason when it failed.
Problem ensureKeyIndex(SqliteConnection& db, const std::array<QString, kFieldCount>& names, bool* made = nullptr);

// Drops the index, so that it can be made again from the table; false on failure.
bool dropKeyIndex(SqliteConnection& db);

// True when every line of an integrity check speaks of the store's own index (by
// its name, or by the root page of its tree): the table is sound, only the index
// disagrees with it or is damaged.
bool onlyKeyIndexDamaged(SqliteConnection& db, const QStringList& integrityLines);

} // namespace store::detail
