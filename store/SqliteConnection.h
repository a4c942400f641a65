#pragma once

#include "store/SqlStatement.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <map>

struct sqlite3;

namespace store {

// One connection to an SQLite file, closed when it goes, with the statements it
// keeps for reuse. The store reaches SQLite only through this and SqlStatement.
class SqliteConnection {
public:
    SqliteConnection() = default;
    SqliteConnection(SqliteConnection&& other) noexcept;
    SqliteConnection& operator=(SqliteConnection&& other) noexcept;
    SqliteConnection(const SqliteConnection&) = delete;
    SqliteConnection& operator=(const SqliteConnection&) = delete;
    ~SqliteConnection();

    // Opens an existing file (never creating it), read-only or for writing, with
    // SQLite's extended error codes. Gives SQLite's code; on failure the connection
    // is kept only so that errorMessage() can say why.
    int open(const QByteArray& nativePath, bool readOnly);
    void close();
    sqlite3* handle() const { return db_; }

    // Runs SQL that gives no rows; SQLite's code.
    int exec(const char* sql);

    // A statement of its own, finalized when it goes; persistent when it is to be
    // run many times. None when SQLite refuses it (errorCode() says why).
    SqlStatement prepare(const QByteArray& sql, bool persistent = false);
    // A statement the connection keeps for the next use of the same SQL, lent out
    // and reset when the loan goes. None when SQLite refuses it.
    SqlStatement prepareKept(const QByteArray& sql);

    // SQLite's text for the last failure ("out of memory" when not even a
    // connection could be made).
    QString errorMessage() const;
    int errorCode() const; // the extended code of the last failure

    // Copies every page of this connection's main database over the one of
    // destination in one step (SQLite's online backup), holding a read lock on this
    // file meanwhile; SQLite's code (SQLITE_DONE when copied).
    int copyPagesInto(SqliteConnection& destination);

    void setBusyTimeout(int milliseconds);
    qint64 lastInsertRowid() const;
    int changes() const; // rows changed by the last INSERT, UPDATE or DELETE

private:
    sqlite3* db_ = nullptr;
    std::map<QByteArray, SqlStatement> kept_;
};

} // namespace store
