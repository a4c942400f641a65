/*
 * Wraps SQLite's C handles so that a connection, the statements it keeps and a running backup are
 * released by their destructors. The three ways of opening first close whatever was held, then
 * fill the one handle that later calls work on. Statements come out of prepare() or the kept map,
 * and a failure is read back from the same connection as a code or as text. Disk failures are put
 * in plainer words by one shared function, whether the code comes from a connection, a bare number
 * or a line of an integrity check.
 */
#include "store/sqlite/SqliteConnection.h"

#include <QFileInfo>
#include <QRegularExpression>
#include <QUrl>
#include <sqlite3.h>

#include <utility>

namespace store {

SqliteConnection::SqliteConnection(SqliteConnection&& other) noexcept
    : db_(std::exchange(other.db_, nullptr)), kept_(std::move(other.kept_))
{
}

SqliteConnection& SqliteConnection::operator=(SqliteConnection&& other) noexcept
{
    // Without this test, moving a connection onto itself would close the very handle it is to
    // keep.
    if (this != &other) {
        close();
        db_ = std::exchange(other.db_, nullptr);
        kept_ = std::move(other.kept_);
    }
    return *this;
}

SqliteConnection::~SqliteConnection() { close(); }

int SqliteConnection::open(const QByteArray& nativePath, bool readOnly)
{
    close();
    // No SQLITE_OPEN_CREATE, so a missing file is an error. NOMUTEX leaves out SQLite's own
    // locking of the connection: two threads must not use it at once.
    const int flags = (readOnly ? SQLITE_OPEN_READONLY : SQLITE_OPEN_READWRITE) | SQLITE_OPEN_NOMUTEX;
    const int rc = sqlite3_open_v2(nativePath.constData(), &db_, flags, nullptr);
    // From here calls return codes such as 266 (10 + 256, a failed read) instead of plain 10, so
    // callers mask with 0xFF before comparing with a primary code.
    if (rc == SQLITE_OK)
        sqlite3_extended_result_codes(db_, 1);
    return rc;
}

int SqliteConnection::openOrCreate(const QByteArray& nativePath)
{
    close();
    const int rc = sqlite3_open_v2(nativePath.constData(), &db_,
                                   SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX, nullptr);
    if (rc == SQLITE_OK)
        sqlite3_extended_result_codes(db_, 1);
    return rc;
}

int SqliteConnection::openUnchanging(const QString& path)
{
    close();
    // The encoding escapes a '?', '#' or '%' in the file's name, which would otherwise be read as
    // part of the URI's syntax.
    const QByteArray uri = QUrl::fromLocalFile(QFileInfo(path).absoluteFilePath()).toEncoded() + "?immutable=1";
    const int rc = sqlite3_open_v2(uri.constData(), &db_, SQLITE_OPEN_READONLY | SQLITE_OPEN_URI | SQLITE_OPEN_NOMUTEX,
                                   nullptr);
    if (rc == SQLITE_OK)
        sqlite3_extended_result_codes(db_, 1);
    return rc;
}

void SqliteConnection::close()
{
    kept_.clear(); // finalized before the connection goes
    // The v2 close accepts statements still held elsewhere: SQLite frees the connection once the
    // last of them is finalized.
    if (db_)
        sqlite3_close_v2(db_);
    db_ = nullptr;
}

int SqliteConnection::exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

SqlStatement SqliteConnection::prepare(const QByteArray& sql, bool persistent)
{
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db_, sql.constData(), int(sql.size()), persistent ? SQLITE_PREPARE_PERSISTENT : 0, &st,
                           nullptr)
        != SQLITE_OK) {
        sqlite3_finalize(st);
        return {};
    }
    return SqlStatement(st, true);
}

SqlStatement SqliteConnection::prepareKept(const QByteArray& sql)
{
    // The key is the exact text of the SQL, and entries stay until close(), so changing values
    // belong in bindings, not in the text.
    auto it = kept_.find(sql);
    if (it == kept_.end()) {
        SqlStatement st = prepare(sql, true);
        // A refused statement is not stored, so the next call tries to prepare it again.
        if (!st)
            return {};
        it = kept_.emplace(sql, std::move(st)).first;
    }
    return it->second.lend();
}

namespace {

// SQLite's words for a disk that is full or fails ("database or disk is full", "disk
// I/O error") leave the user guessing which; the cause comes first, SQLite's words
// after it for whoever reads the message to a technician.
QString withCause(int code, const QString& engine)
{
    // The low byte is the primary code: 266 & 0xFF is 10, SQLITE_IOERR. The inner switch then
    // needs the whole code to tell a read from a write.
    switch (code & 0xFF) {
    case SQLITE_FULL:
        return QStringLiteral("the disk is full (%1)").arg(engine);
    case SQLITE_IOERR:
        switch (code) {
        case SQLITE_IOERR_READ:
        case SQLITE_IOERR_SHORT_READ:
            return QStringLiteral("a read error on the disk (%1)").arg(engine);
        case SQLITE_IOERR_WRITE:
        case SQLITE_IOERR_FSYNC:
        case SQLITE_IOERR_DIR_FSYNC:
        case SQLITE_IOERR_TRUNCATE:
            return QStringLiteral("a write error on the disk (%1)").arg(engine);
        default:
            return QStringLiteral("a read or write error on the disk (%1)").arg(engine);
        }
    default:
        return engine;
    }
}

} // namespace

// Take the text before the next call on this connection, a ROLLBACK included, as that call may
// replace it.
QString SqliteConnection::errorMessage() const
{
    return db_ ? withCause(sqlite3_extended_errcode(db_), QString::fromUtf8(sqlite3_errmsg(db_)))
               : QStringLiteral("out of memory");
}

int SqliteConnection::errorCode() const { return sqlite3_extended_errcode(db_); }

void SqliteConnection::setBusyTimeout(int milliseconds) { sqlite3_busy_timeout(db_, milliseconds); }
qint64 SqliteConnection::lastInsertRowid() const { return sqlite3_last_insert_rowid(db_); }
// Rows changed by triggers are not counted, so 0 after an UPDATE by row id means that the row was
// not there.
int SqliteConnection::changes() const { return sqlite3_changes(db_); }

QByteArray SqliteConnection::fileNameOf(sqlite3* db)
{
    const char* file = db ? sqlite3_db_filename(db, "main") : nullptr;
    return QByteArray(file ? file : "");
}

bool SqliteConnection::isDiskFault(int code)
{
    const int primary = code & 0xFF;
    return primary == SQLITE_IOERR || primary == SQLITE_FULL || primary == SQLITE_CANTOPEN || primary == SQLITE_NOMEM;
}

QString SqliteConnection::diskFaultIn(const QString& checkLine)
{
    static const QRegularExpression pageError(QStringLiteral("error code=(\\d+)"));
    // Codes that are not the disk's are passed over: with 11 (damage) and then 266 in one line,
    // the text is that of 266. A number too big for an int becomes 0 and is passed over too.
    for (QRegularExpressionMatchIterator it = pageError.globalMatch(checkLine); it.hasNext();)
        if (const int code = it.next().captured(1).toInt(); isDiskFault(code))
            return errorText(code);
    return QString();
}

QString SqliteConnection::unreadPagesFault(SqliteConnection& db, const char* pragma, const QStringList& findings)
{
    if (!findings.join(QLatin1Char('\n')).contains(QLatin1String("failed to get page")))
        return QString();
    SqlStatement again = db.prepare(pragma);
    // Only a first row of "ok" clears the file; a second check that fails or finds something again
    // gives no disk fault.
    if (!again || again.stepCode() != SQLITE_ROW || again.string(0) != QLatin1String("ok"))
        return QString();
    return errorText(SQLITE_IOERR_READ);
}

QString SqliteConnection::errorText(int code) { return withCause(code, QString::fromUtf8(sqlite3_errstr(code))); }

// When either side has no connection, or SQLite refuses, the handle stays null: test the object
// before step().
SqliteBackup::SqliteBackup(SqliteConnection& to, sqlite3* from)
    : backup_(to.handle() && from ? sqlite3_backup_init(to.handle(), "main", from, "main") : nullptr)
{
}

SqliteBackup::~SqliteBackup() { finish(); }

int SqliteBackup::step(int pages) { return sqlite3_backup_step(backup_, pages); }
int SqliteBackup::pageCount() const { return sqlite3_backup_pagecount(backup_); }
int SqliteBackup::remaining() const { return sqlite3_backup_remaining(backup_); }

// May be called again: the handle is cleared, so a second call, or the destructor's, does nothing
// and gives SQLITE_OK. The destructor drops the code, so call this to learn how the backup ended.
int SqliteBackup::finish()
{
    const int rc = backup_ ? sqlite3_backup_finish(backup_) : SQLITE_OK;
    backup_ = nullptr;
    return rc;
}

} // namespace store
