#pragma once

#include <QString>
#include <QtGlobal>

namespace store {

// Writes a compacted copy of source as the new file destination. Before it returns
// the copy is complete, flushed to disk and checked (integrity check passes, same
// number of histories), carries the source's permission bits and keeps the record
// of the highest Índice ever given. Never overwrites an existing destination.
// Any failure raises StoreError and leaves source untouched (and no destination).
void CompactDatabase(const QString& source, const QString& destination);

// Empty when the file opens, passes the engine's integrity check and holds CONSULTA
// with its 23 fields; otherwise a plain-English reason naming the file. Never raises.
QString checkDatabase(const QString& path);

// Number of histories in the file; StoreError when it cannot be read.
qint64 countHistories(const QString& path);

// Writes a new database with an empty CONSULTA (Índice INTEGER PRIMARY KEY, the
// other 22 fields TEXT). Refuses (StoreError) when path exists.
void createDatabase(const QString& path);

// Writes a new database holding n made-up histories (Spanish names with accents,
// ages, statuses, mm/dd/yyyy dates, clinical texts of several CR LF lines). The
// same seed gives the same file. clinicalBytes is the rough size of each history's
// clinical text. Refuses (StoreError) when path exists.
void createDemoDatabase(const QString& path, int n, quint32 seed = 1, int clinicalBytes = 600);

} // namespace store
