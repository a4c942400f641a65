#pragma once

#include "store/sqlite/SqliteConnection.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

// The one home of a database file's layout: the table CONSULTA with its 23 fields
// (Índice INTEGER PRIMARY KEY, the other 22 TEXT), and beside it the store's side
// table TavolmeraStore, whose rows (Name, Value) keep what the file must remember
// across compactions. Another program may write CONSULTA at will; the side table
// is the store's own. A third fact about a file goes here, under a key of its own.
namespace store::detail {

inline constexpr char kSideTable[] = "TavolmeraStore";
// The highest Índice the file ever gave: an erased history keeps its number taken.
inline constexpr char kHighestIndiceKey[] = "HighestIndice";
// The file's change counter as the last compaction left it: while the file still
// has it, nothing was written since and the file is still packed.
inline constexpr char kCompactedAtKey[] = "CompactedAtChange";

// A name as it stands in a statement: in double quotes, any quote doubled.
QByteArray quotedName(const QString& name);

// The statement that makes an empty CONSULTA.
QByteArray createTableSql();

// Whether the file holds the side table.
bool hasSideTable(SqliteConnection& db);

// The value kept under key; -1 when the file has no side table or no such row.
qint64 sideValue(SqliteConnection& db, const char* key);

// Keeps value under key, making the side table when the file lacks it; false (the
// connection's error message says why) on failure.
bool writeSideValue(SqliteConnection& db, const char* key, qint64 value);

// The number of rows of CONSULTA; -1 when it cannot be read (the connection's
// error message says why).
qint64 historyCount(SqliteConnection& db);

} // namespace store::detail
