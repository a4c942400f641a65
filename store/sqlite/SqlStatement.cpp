#include "store/sqlite/SqlStatement.h"

#include <sqlite3.h>

#include <utility>

namespace store {

// The source is left with a null pointer, so its destructor does nothing and the statement is
// released once.
SqlStatement::SqlStatement(SqlStatement&& other) noexcept
    : stmt_(std::exchange(other.stmt_, nullptr)), owned_(other.owned_)
{
}

SqlStatement& SqlStatement::operator=(SqlStatement&& other) noexcept
{
    if (this != &other) {
        // The statement held until now must be released before its pointer is overwritten, or it
        // would leak.
        release();
        stmt_ = std::exchange(other.stmt_, nullptr);
        owned_ = other.owned_;
    }
    return *this;
}

SqlStatement::~SqlStatement() { release(); }

void SqlStatement::release()
{
    if (!stmt_)
        return;
    if (owned_) {
        sqlite3_finalize(stmt_);
    } else {
        // Resetting alone keeps the bound values, so they are cleared separately; otherwise the
        // next user could run with the last one's values.
        sqlite3_reset(stmt_);
        sqlite3_clear_bindings(stmt_);
    }
    stmt_ = nullptr;
}

int SqlStatement::stepCode() { return sqlite3_step(stmt_); }

void SqlStatement::reset() { sqlite3_reset(stmt_); }

void SqlStatement::bindText(int index, const QString& text) { bindText(index, text.toUtf8()); }

void SqlStatement::bindText(int index, const QByteArray& utf8)
{
    // An empty QByteArray may have a null data pointer, which SQLite would store as no value.
    static const char empty[1] = {0};
    // SQLITE_TRANSIENT makes SQLite copy the bytes at once, which the QString overload needs
    // because its UTF-8 buffer is a temporary.
    sqlite3_bind_text64(stmt_, index, utf8.isEmpty() ? empty : utf8.constData(), sqlite3_uint64(utf8.size()),
                        SQLITE_TRANSIENT, SQLITE_UTF8);
}

void SqlStatement::bindInt64(int index, qint64 value) { sqlite3_bind_int64(stmt_, index, value); }
void SqlStatement::bindNull(int index) { sqlite3_bind_null(stmt_, index); }

void SqlStatement::bindPointer(int index, void* pointer, const char* type)
{
    sqlite3_bind_pointer(stmt_, index, pointer, type, nullptr);
}

void SqlStatement::bindBlob(int index, const QByteArray& bytes)
{
    static const char empty[1] = {0};
    sqlite3_bind_blob64(stmt_, index, bytes.isEmpty() ? empty : bytes.constData(), sqlite3_uint64(bytes.size()),
                        SQLITE_TRANSIENT);
}

QByteArray SqlStatement::blob(int column) const
{
    const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt_, column));
    return p ? QByteArray(p, sqlite3_column_bytes(stmt_, column)) : QByteArray();
}

int SqlStatement::columnCount() const { return sqlite3_column_count(stmt_); }
bool SqlStatement::isNull(int column) const { return sqlite3_column_type(stmt_, column) == SQLITE_NULL; }
qint64 SqlStatement::int64(int column) const { return sqlite3_column_int64(stmt_, column); }
const unsigned char* SqlStatement::text(int column) const { return sqlite3_column_text(stmt_, column); }
const unsigned char* SqlStatement::unendedText(int column) const
{
    // A text read as a blob keeps its bytes as the file holds them, in the file's encoding.
    if (const void* p = sqlite3_column_blob(stmt_, column))
        return static_cast<const unsigned char*>(p);
    // The empty text gives no bytes either, and is still a value.
    static const unsigned char empty[1] = {0};
    return sqlite3_column_type(stmt_, column) == SQLITE_NULL ? nullptr : empty;
}

int SqlStatement::bytes(int column) const { return sqlite3_column_bytes(stmt_, column); }

QByteArray SqlStatement::utf8(int column) const
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    // The size is asked for after the text, since fetching the text may convert the value and
    // change its length.
    return p ? QByteArray(p, sqlite3_column_bytes(stmt_, column)) : QByteArray();
}

QString SqlStatement::string(int column) const
{
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    return p ? QString::fromUtf8(p, sqlite3_column_bytes(stmt_, column)) : QString();
}

FieldValue SqlStatement::value(int column) const
{
    // Each call on a column takes the connection's lock: a text, the common case,
    // costs two, and only a missing one asks whether it is NULL.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt_, column));
    if (!p)
        return sqlite3_column_type(stmt_, column) == SQLITE_NULL ? FieldValue() : FieldValue(QLatin1String(""));
    return FieldValue(QString::fromUtf8(p, sqlite3_column_bytes(stmt_, column)));
}

} // namespace store
