#pragma once

#include "store/sqlite/SqlStatement.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <map>

struct sqlite3;
struct sqlite3_backup;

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
    // Opens a file for writing, making an empty one when there is none (new
    // databases, and tools and tests that write files by hand).
    int openOrCreate(const QByteArray& nativePath);
    // Opens, read-only, a file nobody changes while it is read (a backup, a copy not
    // yet named): no locks taken, no journal looked for, nothing written beside it.
    int openUnchanging(const QString& path);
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

    void setBusyTimeout(int milliseconds);
    qint64 lastInsertRowid() const;
    int changes() const; // rows changed by the last INSERT, UPDATE or DELETE
    // The file of a connection's main database; empty for none.
    static QByteArray fileNameOf(sqlite3* db);

    // SQLite's text for a result code, for when no connection holds the failure.
    static QString errorText(int code);
    // Whether a failure was the disk's (full, failing, a file that would not open at
    // that moment) rather than the file's: the same work may well pass later.
    static bool isDiskFault(int code);
    // The disk's fault a line of the engine's integrity or quick check tells (a page
    // it could not read: "error code=266"), in the words of errorText; empty for none.
    static QString diskFaultIn(const QString& checkLine);
    // A check that could not get some pages (an overflow chain's, which SQLite names
    // without the read's error code) may have met a read the disk failed, not damage:
    // the same check run again and found sound tells which. The read error's text
    // then, empty when the pages are truly not there.
    static QString unreadPagesFault(SqliteConnection& db, const char* pragma, const QStringList& findings);

private:
    sqlite3* db_ = nullptr;
    std::map<QByteArray, SqlStatement> kept_;
};

// SQLite's online backup of one connection's database into another's, finished
// when it goes: the source may go on being used (and written) between steps.
class SqliteBackup {
public:
    // from is only read; it stays its owner's.
    SqliteBackup(SqliteConnection& to, sqlite3* from);
    SqliteBackup(const SqliteBackup&) = delete;
    SqliteBackup& operator=(const SqliteBackup&) = delete;
    ~SqliteBackup();

    explicit operator bool() const { return backup_ != nullptr; }
    // Copies up to pages pages; SQLITE_OK, SQLITE_DONE at the end, or SQLite's code.
    int step(int pages);
    int pageCount() const;
    int remaining() const;
    // Ends the backup; SQLite's code for the whole of it.
    int finish();

private:
    sqlite3_backup* backup_ = nullptr;
};

} // namespace store
