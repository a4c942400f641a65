#pragma once

#include "store/core/Record.h"
#include "store/sqlite/SqliteConnection.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <array>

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

// The record of every change (store/core/ChangeRecord.h), one row an entry:
//   Place    1, 2, 3... in the order written (never reused: a removed entry leaves
//            a gap the check names)
//   At       milliseconds since 1970 UTC
//   Who      "login on machine", or "another program"
//   Índice   the history's
//   Kind     1 added, 2 changed, 3 erased, 4 brought back, 5 version put back
//   Note     what a version put back was
//   Fields   the field changes as store::encodeFieldChanges writes them
//   Hash     the chain's SHA-256, set by this program in the same transaction
// Triggers on CONSULTA write the entries, so that a change any SQLite program makes
// is on record too; this program tells them who it is and what it does through the
// one row it keeps in TavolmeraWriter while it writes, and seals what they wrote.
inline constexpr char kChangesTable[] = "TavolmeraChanges";
inline constexpr char kWriterTable[] = "TavolmeraWriter";
// The documents of the histories (store/core/Documents.h), one row a document:
//   Id          never given twice (AUTOINCREMENT)
//   Índice      the history's
//   Name, Kind  the file's name as added, its MIME type
//   Size, Hash  its bytes' length and SHA-256 (the name of its bytes in the
//               documents' folder beside the file)
//   Added, AddedBy, Description, Date (of the report, "2027-01-04")
// Only Description and Date ever change; triggers write an entry of the history's
// record for each document added, removed or described.
inline constexpr char kDocumentsTable[] = "TavolmeraDocuments";
// The place of the last entry sealed into the chain.
inline constexpr char kSealedPlaceKey[] = "SealedChanges";

// Makes the record's tables and triggers where the file lacks them or another
// program changed the triggers, for the CONSULTA whose fields this file spells as
// names; inside the caller's transaction. False (the connection says why) on failure.
bool ensureChangeRecord(SqliteConnection& db, const std::array<QString, kFieldCount>& names);
// Whether ensureChangeRecord has anything to do (it writes only then: a file read
// and left alone keeps the compaction's mark that it is still packed).
bool changeRecordIncomplete(SqliteConnection& db, const std::array<QString, kFieldCount>& names);
// Whether the file holds the record's table; StoreError when that cannot be read.
bool hasChangeRecord(SqliteConnection& db);

// The statement that makes an empty CONSULTA.
QByteArray createTableSql();

// Whether the file holds the side table.
bool hasSideTable(SqliteConnection& db);

// The value kept under key; -1 when the file has no side table or no such row;
// StoreError, naming the file, when it cannot be read.
qint64 sideValue(SqliteConnection& db, const char* key);

// Keeps value under key, making the side table when the file lacks it; false (the
// connection's error message says why) on failure.
bool writeSideValue(SqliteConnection& db, const char* key, qint64 value);

// The number of rows of CONSULTA; -1 when it cannot be read (the connection's
// error message says why).
qint64 historyCount(SqliteConnection& db);

} // namespace store::detail
