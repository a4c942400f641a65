#pragma once

// Database files changed by hand, straight through SQLite and not through the store,
// so that the program is tested on rows and tables it did not make itself.

#include <QString>
#include <QStringList>

#include <optional>

namespace testsupport {

// The 23 fields of a history file's CONSULTA table, in their column order, written
// out here rather than taken from the store's field catalogue.
const QStringList& historyColumns();

// Runs one or more SQL statements on a file, creating it if needed, before or while
// the program has it open. False, with a warning naming the SQL, on any error.
bool execSql(const QString& path, const QString& sql);

// Sets one field of the history whose Índice is given (value nullopt: no value at
// all). True when exactly that one row changed.
bool setStored(const QString& path, int indice, const QString& field, const std::optional<QString>& value);

} // namespace testsupport
