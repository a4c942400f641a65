#pragma once

#include <QString>
#include <QtGlobal>

// The one place that reads a file and writes a server: the copy that moves a
// practice from its Datos.dat onto PostgreSQL.
namespace store {

class PgConnection;

// Copies every history of the file Datos.dat at path (read only) onto the server in
// one transaction: the schema, the 23 fields of each row as text in the file's
// order (Índice numbers and no-values kept), the sequence set past the highest
// Índice the file ever gave. Then counts the rows and compares each row's digest
// with the file's; any difference or failure raises StoreError and leaves the
// server's database as it was. Gives the number of histories copied.
qint64 copyFileToServer(const QString& path, PgConnection& conn);

} // namespace store
