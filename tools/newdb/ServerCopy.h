#pragma once

#include <QString>
#include <QtGlobal>

// The one place that reads a file and writes a server: the copy that moves a
// practice from its Datos.dat onto PostgreSQL.
namespace store {

class ChangeRecord;
class PgConnection;

// Copies every history of the file Datos.dat at path (read only) onto the server in
// one transaction: the schema, the 23 fields of each row as text in the file's
// order (Índice numbers and no-values kept), the sequence set past the highest
// Índice the file ever gave. Then counts the rows and compares each row's digest
// with the file's; any difference or failure raises StoreError and leaves the
// server's database as it was. Gives the number of histories copied.
//
// The file's record of changes comes too, entry for entry (place, time, who,
// Índice, kind, note, fields and seal), copied before the server's trigger exists
// so that the copied histories leave no entries of their own; the entries another
// program wrote after the file's last seal are sealed on the way. The copied chain
// is checked on the server (checkChain), and its count and last seal compared with
// the file's, before anything is committed.
qint64 copyFileToServer(const QString& path, PgConnection& conn);
// The same, with the file's record read from fileRecord rather than from the file's
// store (nullptr: the file keeps none).
qint64 copyFileToServer(const QString& path, PgConnection& conn, ChangeRecord* fileRecord);

} // namespace store
