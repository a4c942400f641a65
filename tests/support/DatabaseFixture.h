#pragma once

// Database files changed by hand, straight through SQLite and not through the store,
// so that the program is tested on rows and tables it did not make itself; and the
// same files copied onto the test run's PostgreSQL server, for the tests that run
// against both kinds of store.

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace testsupport {

// The message of the StoreError f raises; empty when it raises none.
QString errorOf(const std::function<void()>& f);

// The 23 fields of a history file's CONSULTA table, in their column order, written
// out here rather than taken from the store's field catalogue.
const QStringList& historyColumns();

// Runs one or more SQL statements on a file, creating it if needed, before or while
// the program has it open. False, with a warning naming the SQL, on any error.
bool execSql(const QString& path, const QString& sql);

// Sets one field of the history whose Índice is given (value nullopt: no value at
// all). True when exactly that one row changed.
bool setStored(const QString& path, int indice, const QString& field, const std::optional<QString>& value);

// The test run's PostgreSQL server (TAVOLMERA_TEST_SERVER, a connection URI); empty
// when the run has none.
QString testServer();

// True when this test runs against the server store (TAVOLMERA_TEST_STORE=server):
// the files it makes are then copied onto the server and opened from there.
bool serverStore();

// Copies the database file at filePath onto a database of its own on the test
// server and writes beside the file a server file naming it (serverFileName, by
// default the file's name with ".server"); gives the server file's path, empty
// (with a warning) on any failure. The databases go when the test ends.
QString copyToServer(const QString& filePath, const QString& serverFileName = {});

// What a test opens: the file itself, or in a server run its copy on the server (a
// server file is opened as it is).
QString storePath(const QString& filePath);

// Runs SQL on the file, or in a server run on its copy on the server, behind the
// store's back (another program, another desk). False, with a warning, on any error.
bool execBehind(const QString& filePath, const QString& fileSql, const QString& serverSql);

// The reason for a test that changes the file behind the store's back, or checks
// what only a file has, to skip itself in a server run.
inline constexpr char kFileOnly[] = "reaches the database file behind the store, which a server run does not use";

} // namespace testsupport
