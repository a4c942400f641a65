#pragma once

#include "store/core/Record.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

struct sqlite3_stmt;

namespace store {

// A prepared statement (SqliteConnection::prepare). One it owns is finalized when
// it goes; one lent out of a connection's keeping is only reset, its values
// unbound, ready for the next use.
class SqlStatement {
public:
    SqlStatement() = default; // no statement: SQLite refused it
    SqlStatement(sqlite3_stmt* stmt, bool owned) : stmt_(stmt), owned_(owned) {}
    SqlStatement(SqlStatement&& other) noexcept;
    SqlStatement& operator=(SqlStatement&& other) noexcept;
    SqlStatement(const SqlStatement&) = delete;
    SqlStatement& operator=(const SqlStatement&) = delete;
    ~SqlStatement();

    explicit operator bool() const { return stmt_ != nullptr; }
    // The same statement, lent: it stays here and is reset when the loan goes.
    SqlStatement lend() const { return SqlStatement(stmt_, false); }

    // SQLITE_ROW for a row, SQLITE_DONE when done, SQLite's error code otherwise
    // (see SqliteDatabase::fail).
    int stepCode();
    // Back to its start for another run, its bound values kept.
    void reset();

    void bindText(int index, const QString& text);
    void bindText(int index, const QByteArray& utf8);
    void bindInt64(int index, qint64 value);
    void bindNull(int index);
    // A pointer only a function of this program can read back, under the type name given.
    void bindPointer(int index, void* pointer, const char* type);
    void bindBlob(int index, const QByteArray& bytes);

    int columnCount() const;
    bool isNull(int column) const;
    qint64 int64(int column) const;
    // The value's UTF-8 bytes as SQLite holds them, valid until the next step;
    // nullptr for no value.
    const unsigned char* text(int column) const;
    // The same bytes of a file kept in UTF-8, without SQLite first copying the value
    // to end it with a zero byte, as text() has it do for a value that lies in a
    // page (every value an index hands). Not ended; nullptr for no value.
    const unsigned char* unendedText(int column) const;
    int bytes(int column) const;
    // Copies of the value; empty for no value.
    QByteArray utf8(int column) const;
    QByteArray blob(int column) const; // the bytes as stored, whatever their type
    QString string(int column) const;
    // The value as a field gives it: no value stays no value.
    FieldValue value(int column) const;

private:
    void release();

    sqlite3_stmt* stmt_ = nullptr;
    bool owned_ = false;
};

} // namespace store
