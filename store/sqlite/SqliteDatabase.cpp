#include "store/sqlite/SqliteDatabase.h"

#include "store/core/FieldCatalogue.h"
#include "store/core/Like.h"
#include "store/core/OpenStores.h"
#include "store/sqlite/FileSchema.h"
#include "store/sqlite/KeyIndexes.h"
#include "store/sqlite/SharedFile.h"
#include "store/core/StoreError.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sqlite3.h>
#include <algorithm>
#include <new>
#include <sys/stat.h>
#include <unistd.h>

namespace store {

namespace {

// The store's Like as an SQL function of the connection, so that SQLite hands out
// only the rows that meet it, as it does for its own LIKE: the pattern comes as a
// pointer bound to the statement, which no SQL text can forge.
constexpr const char* kLikeFunction = "tavolmera_like";
constexpr const char* kLikePointerType = "tavolmera.LikePattern";

void likeFunction(sqlite3_context* context, int, sqlite3_value** args)
{
    const auto* pattern = static_cast<const LikePattern*>(sqlite3_value_pointer(args[0], kLikePointerType));
    const unsigned char* text = sqlite3_value_text(args[1]);
    sqlite3_result_int(context, pattern && text && pattern->matches(text, sqlite3_value_bytes(args[1])) ? 1 : 0);
}

// Row ids gathered into a set by an aggregate of the connection: SQLite runs the
// whole scan in one step, handing each id to the set, where a step for each row
// and a read of its column would cost more than the scan itself.
constexpr const char* kCollectFunction = "tavolmera_rowids";
constexpr const char* kRowidsPointerType = "tavolmera.RowIds";

void collectStep(sqlite3_context* context, int, sqlite3_value** args)
{
    auto* out = static_cast<RowIds*>(sqlite3_value_pointer(args[0], kRowidsPointerType));
    if (!out) {
        sqlite3_result_error(context, "no set for the row ids", -1);
        return;
    }
    try {
        out->push_back(sqlite3_value_int64(args[1]));
    } catch (const std::bad_alloc&) {
        sqlite3_result_error_nomem(context);
    }
}

void collectFinal(sqlite3_context* context) { sqlite3_result_null(context); }

// Extended codes carry the primary one in their low byte: SQLITE_CORRUPT_VTAB is 267, and 267 &
// 0xFF is 11, SQLITE_CORRUPT.
bool isDamage(int code)
{
    const int primary = code & 0xFF;
    return primary == SQLITE_NOTADB || primary == SQLITE_CORRUPT;
}

// Runs a statement that gives no rows on a bare connection; false on failure.
bool run(SqliteConnection& db, const char* sql) { return db.exec(sql) == SQLITE_OK; }

// The actual names of the 23 fields in this file's CONSULTA (as written in the file,
// which may differ in letter case or Unicode form), plus what the file says of Índice.
struct Columns {
    std::array<QString, kFieldCount> names;
    int missing = -1;          // first catalogue field not found
    bool indiceIsRowid = false; // Índice INTEGER PRIMARY KEY of a rowid table
    bool hasRowidColumn[3] = {false, false, false}; // rowid, _rowid_, oid taken by columns
    bool found = false;         // CONSULTA has columns at all
    bool isView = false;
    QString unreadable;         // why the file's layout could not be read (a disk's fault, not the file's)
};

Columns readColumns(SqliteConnection& db)
{
    Columns c;
    // A read that fails is told as such: a disk that fails a read must never make a
    // database look as if it had no CONSULTA.
    const auto failed = [&](int rc) {
        if (rc != SQLITE_ROW && rc != SQLITE_DONE && c.unreadable.isEmpty())
            c.unreadable = db.errorMessage();
        return rc;
    };
    if (SqlStatement st = db.prepare("SELECT type FROM sqlite_master WHERE name = 'CONSULTA' COLLATE NOCASE "
                                     "AND type IN ('table', 'view')");
        !st)
        failed(db.errorCode());
    else if (failed(st.stepCode()) == SQLITE_ROW)
        c.isView = st.utf8(0) == "view";

    struct Col {
        QString name;
        QString type;
        int pk;
    };
    std::vector<Col> cols;
    if (SqlStatement st = db.prepare("SELECT name, type, pk FROM pragma_table_info('CONSULTA')")) {
        while (failed(st.stepCode()) == SQLITE_ROW)
            cols.push_back({st.string(0), st.string(1), int(st.int64(2))});
    } else {
        failed(db.errorCode());
    }
    c.found = !cols.empty();
    int pkCount = 0;
    for (const Col& col : cols) {
        if (col.pk > 0)
            ++pkCount;
        static const char* const kAliases[3] = {"rowid", "_rowid_", "oid"};
        for (int a = 0; a < 3; ++a)
            if (col.name.compare(QLatin1String(kAliases[a]), Qt::CaseInsensitive) == 0)
                c.hasRowidColumn[a] = true;
    }
    for (const FieldInfo& f : fieldCatalogue()) {
        const Col* match = nullptr;
        for (const Col& col : cols)
            if (col.name == f.name) {
                match = &col;
                break;
            }
        if (!match) {
            const QString want = f.name.normalized(QString::NormalizationForm_C);
            for (const Col& col : cols)
                if (col.name.normalized(QString::NormalizationForm_C).compare(want, Qt::CaseInsensitive) == 0) {
                    match = &col;
                    break;
                }
        }
        if (!match) {
            if (c.missing < 0)
                c.missing = f.pos;
            continue;
        }
        c.names[std::size_t(f.pos)] = match->name;
        if (f.pos == 0)
            c.indiceIsRowid = match->pk == 1 && pkCount == 1
                && match->type.compare(QLatin1String("INTEGER"), Qt::CaseInsensitive) == 0;
    }
    return c;
}

// The layout where it must be known to go on: a read that failed raises rather than
// leaving the names empty.
Columns readColumnsOrFail(SqliteConnection& db)
{
    Columns c = readColumns(db);
    if (!c.unreadable.isEmpty())
        throw StoreError(QStringLiteral("The database file \"%1\" cannot be read: %2.")
                             .arg(QFile::decodeName(SqliteConnection::fileNameOf(db.handle())), c.unreadable),
                         Problem::Kind::Unreadable);
    return c;
}

// Gives 0 with *ok true when the query has no row; *ok is false only when the statement is refused
// or its step fails. Callers need it to tell an unreadable file from an empty one.
qint64 scalarInt(SqliteConnection& db, const QByteArray& sql, bool* ok)
{
    qint64 v = 0;
    *ok = false;
    if (SqlStatement st = db.prepare(sql)) {
        const int rc = st.stepCode();
        if (rc == SQLITE_ROW) {
            v = st.int64(0);
            *ok = true;
        } else if (rc == SQLITE_DONE) {
            *ok = true;
        }
    }
    return v;
}

// The highest Índice that is a whole number; 0 when there is none.
qint64 highestNumeric(SqliteConnection& db, const QByteArray& indice, bool indiceIsRowid, bool* ok)
{
    QByteArray sql;
    // As the row id, every value is an integer, and SQLite finds the highest at the end of the
    // table without a scan.
    if (indiceIsRowid) {
        sql = "SELECT max(" + indice + ") FROM CONSULTA";
    } else {
        // Counts integers and texts made only of digits: '0042' counts as 42, while '12a', '-3'
        // and '' are passed over. Eighteen digits at most keep the CAST within 64 bits, whose
        // limit has nineteen.
        sql = "SELECT max(CAST(" + indice + " AS INTEGER)) FROM CONSULTA WHERE typeof(" + indice
            + ") = 'integer' OR (typeof(" + indice + ") = 'text' AND length(" + indice + ") BETWEEN 1 AND 18 AND "
            + indice + " NOT GLOB '*[^0-9]*')";
    }
    return scalarInt(db, sql, ok);
}

// The highest number SQLite itself gave CONSULTA when the table was made elsewhere
// with AUTOINCREMENT (kept in sqlite_sequence even after that row is deleted); 0
// when the file has no such record.
qint64 sqliteSequence(SqliteConnection& db)
{
    // As for the recorded highest Índice: a failed read is never taken for none.
    bool ok = false;
    const qint64 tables =
        scalarInt(db, "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'sqlite_sequence'", &ok);
    if (ok && tables == 0)
        return 0;
    const qint64 seq =
        ok ? scalarInt(db, "SELECT max(seq) FROM sqlite_sequence WHERE name = 'CONSULTA' COLLATE NOCASE", &ok) : 0;
    if (!ok)
        throw StoreError(QStringLiteral("The database file \"%1\" cannot be read: %2.")
                             .arg(QFile::decodeName(SqliteConnection::fileNameOf(db.handle())), db.errorMessage()));
    return std::max<qint64>(seq, 0);
}

bool writeHighWater(SqliteConnection& db, qint64 value) { return detail::writeSideValue(db, detail::kHighestIndiceKey, value); }

OpenStores<SqliteDatabase>& openDatabases()
{
    static OpenStores<SqliteDatabase> open;
    return open;
}

} // namespace

// ---- detail -------------------------------------------------------------------------

namespace detail {

// Works on the text of the path: "." and ".." go, but a symbolic link keeps its own name. open()
// resolves links separately for its key.
QString shownPath(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

FileAccess fileAccess(const QString& path)
{
    FileAccess a;
    const QByteArray native = QFile::encodeName(shownPath(path));
    struct stat st {};
    // Fails also when a folder on the way may not be searched; such a file is reported as not
    // existing.
    if (::stat(native.constData(), &st) != 0)
        return a;
    a.exists = true;
    a.regular = S_ISREG(st.st_mode);
    // As root access() grants everything, so the permission bits are asked too.
    const bool fileWritable = ::access(native.constData(), W_OK) == 0 && (st.st_mode & 0222) != 0;
    // The folder counts as well, since SQLite creates and deletes its journal beside the file.
    const QByteArray folder = QFile::encodeName(QFileInfo(shownPath(path)).absolutePath());
    struct stat dst {};
    const bool folderWritable = ::stat(folder.constData(), &dst) == 0 && ::access(folder.constData(), W_OK) == 0
        && (dst.st_mode & 0222) != 0;
    a.writable = fileWritable && folderWritable;
    return a;
}

Problem tryOpenConnection(const QString& path, bool readOnly, SqliteConnection& out)
{
    // out is closed first and filled only at the very end, so after any problem the caller holds a
    // closed connection and not one half set up.
    out.close();
    const QString shown = shownPath(path);
    const FileAccess fa = fileAccess(path);
    if (!fa.exists)
        return QStringLiteral("The database file \"%1\" does not exist.").arg(shown);
    if (!fa.regular)
        return QStringLiteral("\"%1\" is not a database file: it is a folder or a device.").arg(shown);
    // Writing asked for on a file or folder that does not allow it is no problem here: the
    // connection is opened read-only instead.
    const bool ro = readOnly || !fa.writable;
    SqliteConnection db;
    int rc = db.open(QFile::encodeName(shown), ro);
    if (rc != SQLITE_OK)
        return QStringLiteral("The database file \"%1\" cannot be opened: %2.").arg(shown, db.errorMessage());
    // A file another program holds locked is told at once, not after a long wait
    // with a frozen window.
    db.setBusyTimeout(300);
    // The first read checks the header (and rolls back a journal left by a crash).
    rc = db.exec("SELECT count(*) FROM sqlite_master");
    if (rc != SQLITE_OK) {
        // Taken at once, as the next call on the connection may replace SQLite's message.
        const QString why = db.errorMessage();
        if (isDamage(rc))
            return QStringLiteral("The file \"%1\" is damaged or is not a database (%2).").arg(shown, why);
        if ((rc & 0xFF) == SQLITE_BUSY || (rc & 0xFF) == SQLITE_LOCKED)
            return QStringLiteral("The database file \"%1\" is in use by another program, which keeps it locked. "
                                  "Close that program and try again.")
                .arg(shown);
        return QStringLiteral("The database file \"%1\" cannot be read: %2.").arg(shown, why);
    }
    waitBrieflyForLocks(db.handle());
    if (!ro) {
        // A rollback journal, deleted at the end of each transaction, and every
        // commit flushed to disk, the folder included once the journal is gone (so
        // that a power cut cannot bring the journal back and undo the commit): an
        // Update that returned survives a crash.
        QString mode;
        // The row returned tells the mode in force after the attempt, which is not always the one
        // asked for, so that row is compared.
        if (SqlStatement st = db.prepare("PRAGMA journal_mode = DELETE"); st && st.stepCode() == SQLITE_ROW)
            mode = st.string(0);
        if (mode.compare(QLatin1String("delete"), Qt::CaseInsensitive) != 0)
            return QStringLiteral("The database file \"%1\" cannot be set up for safe writing: %2.")
                .arg(shown, db.errorMessage());
        run(db, "PRAGMA synchronous = EXTRA");
    }
    out = std::move(db);
    return {};
}

SqliteConnection openConnection(const QString& path, bool readOnly)
{
    SqliteConnection db;
    if (const Problem why = tryOpenConnection(path, readOnly, db))
        throw StoreError(why);
    return db;
}

std::array<QString, kFieldCount> fieldNames(SqliteConnection& db) { return readColumnsOrFail(db).names; }

namespace {

// What makes a file whose CONSULTA reads so not a database of the histories.
Problem schemaProblemOf(const Columns& c, const QString& path)
{
    const QString shown = shownPath(path);
    if (!c.unreadable.isEmpty())
        return Problem(QStringLiteral("The database file \"%1\" cannot be read: %2.").arg(shown, c.unreadable),
                       Problem::Kind::Unreadable);
    if (c.isView)
        return QStringLiteral("The file \"%1\" is not a Tavolmera database: CONSULTA is a view, not a table.")
            .arg(shown);
    if (!c.found)
        return QStringLiteral("The file \"%1\" is not a Tavolmera database: it has no table CONSULTA.").arg(shown);
    if (c.missing >= 0)
        return QStringLiteral("The file \"%1\" is not a Tavolmera database: the table CONSULTA has no field \"%2\".")
            .arg(shown, fieldCatalogue()[std::size_t(c.missing)].name);
    return {};
}

} // namespace

Problem schemaProblem(SqliteConnection& db, const QString& path) { return schemaProblemOf(readColumns(db), path); }

// Callers take a negative value to mean that no mark has been recorded yet.
qint64 recordedHighWater(SqliteConnection& db) { return sideValue(db, kHighestIndiceKey); }

void recordHighWater(SqliteConnection& db, const QString& path)
{
    const QString shown = shownPath(path);
    const Columns c = readColumnsOrFail(db);
    if (c.missing >= 0 || !c.found)
        throw StoreError(schemaProblem(db, path));
    {
        bool ok = false;
        const qint64 highest = highestNumeric(db, quotedName(c.names[0]), c.indiceIsRowid, &ok);
        if (ok && recordedHighWater(db) >= std::max(highest, sqliteSequence(db)))
            return; // already recorded: nothing to write
    }
    if (!run(db, "BEGIN IMMEDIATE"))
        throw StoreError(QStringLiteral("The database file \"%1\" cannot be written: %2.").arg(shown, db.errorMessage()));
    bool ok = false;
    const qint64 highest = highestNumeric(db, quotedName(c.names[0]), c.indiceIsRowid, &ok);
    const qint64 recorded = recordedHighWater(db);
    if (!ok || !writeHighWater(db, std::max({highest, recorded < 0 ? 0 : recorded, sqliteSequence(db)}))
        || !run(db, "COMMIT")) {
        QString why = db.errorMessage();
        run(db, "ROLLBACK");
        throw StoreError(QStringLiteral("The database file \"%1\" cannot be written: %2.").arg(shown, why));
    }
}

} // namespace detail

// ---- SqliteDatabase ---------------------------------------------------------------------

std::shared_ptr<SqliteDatabase> SqliteDatabase::open(const QString& path, bool readOnly)
{
    const QString shown = detail::shownPath(path);
    // A file that took the place of one still open is never opened beside it: the
    // program would go on in two files at once, storing into the stranger.
    if (openDatabases().any([&](SqliteDatabase& db) { return db.path() == shown && db.fileReplaced(); }))
        throw StoreError(replacedMessage(QStringLiteral("The Histories cannot be read from \"%1\"").arg(shown)));
    struct stat st {};
    // Stays empty when stat() fails. Otherwise it joins the resolved path with device and inode,
    // and "|ro" keeps read-only users apart from those who write.
    QString key;
    if (::stat(QFile::encodeName(shown).constData(), &st) == 0) {
        // The same file under another name shares the connection; a file replaced
        // under the same name gets a new one.
        key = QFileInfo(shown).canonicalFilePath() + QLatin1Char('|') + QString::number(st.st_dev)
            + QLatin1Char(':') + QString::number(st.st_ino) + (readOnly ? QStringLiteral("|ro") : QString());
        if (auto db = openDatabases().find(key))
            return db;
    }
    std::shared_ptr<SqliteDatabase> db(new SqliteDatabase);
    // Throws before the database is registered, so one that failed to open is not found by a later
    // call.
    db->openFile(path, readOnly);
    if (!key.isEmpty())
        openDatabases().add(key, db);
    return db;
}

void SqliteDatabase::openFile(const QString& path, bool readOnly)
{
    setOpened(detail::shownPath(path), readOnly || !detail::fileAccess(path).writable);
    conn_ = detail::openConnection(path, this->readOnly());
    opened_ = identityOf(this->path());
    checkSchema();
    likeInSql_ = sqlite3_create_function_v2(conn_.handle(), kLikeFunction, 2,
                                            SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, nullptr,
                                            likeFunction, nullptr, nullptr, nullptr)
        == SQLITE_OK;
    collectInSql_ = sqlite3_create_function_v2(conn_.handle(), kCollectFunction, 2, SQLITE_UTF8 | SQLITE_DIRECTONLY,
                                               nullptr, nullptr, collectStep, collectFinal, nullptr)
        == SQLITE_OK;
    writer_ = localWriter();
    prepareRecord();
    documents_ = std::make_unique<FileDocuments>(*this);
}

void SqliteDatabase::checkSchema()
{
    // The columns read once, for the check and for their names.
    const Columns c = readColumns(conn_);
    if (const Problem why = detail::schemaProblemOf(c, path()))
        throw StoreError(why);
    names_ = c.names;
    indiceIsRowid_ = c.indiceIsRowid;
    allColumns_.clear();
    for (int i = 0; i < kFieldCount; ++i) {
        columns_[std::size_t(i)] = detail::quotedName(c.names[std::size_t(i)]);
        if (i)
            allColumns_ += ',';
        allColumns_ += columns_[std::size_t(i)];
    }
    inKeyIndex_ = {};
    if (detail::hasKeyIndex(conn_, c.names)) {
        for (int pos : shortFields())
            inKeyIndex_[std::size_t(pos)] = true;
        // Every index holds the row id, which Índice is when it is the key.
        inKeyIndex_[0] = indiceIsRowid_;
    }
    static const char* const kAliases[3] = {"rowid", "_rowid_", "oid"};
    bool found = false;
    for (int a = 0; a < 3 && !found; ++a) {
        if (c.hasRowidColumn[a])
            continue;
        if (conn_.prepare(QByteArray("SELECT ") + kAliases[a] + " FROM CONSULTA LIMIT 0")) {
            rowid_ = kAliases[a];
            found = true;
        }
    }
    if (!found)
        throw StoreError(QStringLiteral("The file \"%1\" cannot be used: its table CONSULTA keeps no row ids "
                                        "(it was made WITHOUT ROWID).")
                             .arg(path()));
}

SqliteDatabase::~SqliteDatabase() = default;

// The result is never empty, because fail() throws. cached suits SQL whose text repeats; text that
// varies with the chosen fields would pile up in the connection's kept statements.
SqlStatement SqliteDatabase::prepare(const QByteArray& sql, bool cached)
{
    SqlStatement st = cached ? conn_.prepareKept(sql) : conn_.prepare(sql);
    if (!st)
        fail(QStringLiteral("The database file \"%1\" cannot be read").arg(path()));
    return st;
}

void SqliteDatabase::exec(const char* sql, const QString& doing)
{
    const int rc = conn_.exec(sql);
    if (rc != SQLITE_OK)
        fail(doing, rc);
}

// To be called right after the failure, as the connection remembers only the code of its latest
// call.
void SqliteDatabase::fail(const QString& doing) const { fail(doing, conn_.errorCode()); }

bool SqliteDatabase::fileReplaced() const { return replacedSince(opened_, path()); }

// Throws on every path, and callers lean on that: readRow(), for one, goes on to read the columns
// straight after its call.
void SqliteDatabase::fail(const QString& doing, int code) const
{
    // SQLite tells a file taken away only as "attempt to write a readonly database".
    if (fileReplaced())
        throw StoreError(replacedMessage(doing));
    if ((code & 0xFF) == SQLITE_BUSY || (code & 0xFF) == SQLITE_LOCKED)
        throw StoreError(lockedMessage(doing));
    QString why = conn_.errorMessage();
    if (isDamage(code))
        why += QStringLiteral("; the file is damaged");
    throw StoreError(QStringLiteral("%1: %2.").arg(doing, why));
}

bool SqliteDatabase::readRow(qint64 rowid, HistoryRecord& out)
{
    // Compiled at the first read and lent out afterwards, which spares checkRow() a new
    // compilation for every row it compares.
    if (!readRow_) {
        readRow_ = conn_.prepare("SELECT " + allColumns_ + " FROM CONSULTA WHERE " + rowid_ + " = ?", true);
        if (!readRow_)
            fail(QStringLiteral("The database file \"%1\" cannot be read").arg(path()));
    }
    SqlStatement s = readRow_.lend();
    s.bindInt64(1, rowid);
    const int rc = s.stepCode();
    // No such row; out is left as it was.
    if (rc == SQLITE_DONE)
        return false;
    if (rc != SQLITE_ROW)
        fail(QStringLiteral("A History cannot be read from \"%1\"").arg(path()), rc);
    for (int i = 0; i < kFieldCount; ++i)
        out[std::size_t(i)] = s.value(i);
    return true;
}

void SqliteDatabase::readRows(const std::vector<qint64>& rowids, std::vector<std::pair<qint64, HistoryRecord>>& found)
{
    // One statement of a fixed number of row ids, kept by the connection: a block
    // of a view costs one query, the places it does not fill bound to no value.
    static constexpr int kRowsPerRead = 64;
    static const QByteArray marks = [] {
        QByteArray m = "?";
        for (int i = 1; i < kRowsPerRead; ++i)
            m += ",?";
        return m;
    }();
    // The rows come in SQLite's order and missing ones are simply absent, so each record is paired
    // with its row id for the caller to match up.
    found.clear();
    found.reserve(rowids.size());
    // 150 row ids take three queries of 64, 64 and 22; in the last one 42 places are bound to
    // NULL, which equals no row id. The loan ends with each pass, so the statement is reset before
    // the next block binds to it.
    for (std::size_t first = 0; first < rowids.size(); first += kRowsPerRead) {
        SqlStatement s =
            prepare("SELECT " + rowid_ + "," + allColumns_ + " FROM CONSULTA WHERE " + rowid_ + " IN (" + marks + ")");
        const std::size_t n = std::min<std::size_t>(kRowsPerRead, rowids.size() - first);
        for (int i = 0; i < kRowsPerRead; ++i) {
            if (std::size_t(i) < n)
                s.bindInt64(i + 1, rowids[first + std::size_t(i)]);
            else
                s.bindNull(i + 1);
        }
        int rc;
        while ((rc = s.stepCode()) == SQLITE_ROW) {
            HistoryRecord r;
            for (int f = 0; f < kFieldCount; ++f)
                r[std::size_t(f)] = s.value(f + 1);
            found.emplace_back(s.int64(0), std::move(r));
        }
        if (rc != SQLITE_DONE)
            fail(QStringLiteral("The Histories cannot be read in \"%1\"").arg(path()), rc);
    }
}

namespace {

// A scan's row as the statement stands on it: the row id in column 0, the asked
// fields after it.
class StatementRow final : public ScanRow {
public:
    StatementRow(SqlStatement& s, bool utf8File) : s_(s), utf8File_(utf8File) {}
    qint64 rowid() const override { return s_.int64(0); }
    const unsigned char* text(int i) const override { return utf8File_ ? s_.unendedText(i + 1) : s_.text(i + 1); }
    int bytes(int i) const override { return s_.bytes(i + 1); }

private:
    SqlStatement& s_;
    const bool utf8File_;
};

} // namespace

SqlStatement SqliteDatabase::scanStatement(const ScanRequest& request, RowIds* collect)
{
    // SQLite reads the index of short fields instead of the table only when no
    // order is asked of it.
    QByteArray sql = "SELECT ";
    if (collect) {
        sql += QByteArray(kCollectFunction) + "(?3, " + rowid_ + ")";
    } else {
        sql += rowid_;
        for (int field : request.fields)
            sql += ", " + column(field);
    }
    sql += " FROM CONSULTA";
    const bool matching = request.like && likeInSql_ && !request.fields.empty();
    if (request.fromRowid)
        sql += " WHERE " + rowid_ + " >= ?1";
    if (matching)
        sql += QByteArray(request.fromRowid ? " AND " : " WHERE ") + kLikeFunction + "(?2, "
            + column(request.fields.front()) + ")";
    if (!request.anyOrder && !collect)
        sql += " ORDER BY " + rowid_;
    SqlStatement s = prepare(sql, false);
    if (collect)
        s.bindPointer(3, collect, kRowidsPointerType);
    if (request.fromRowid)
        s.bindInt64(1, *request.fromRowid);
    if (matching)
        s.bindPointer(2, const_cast<LikePattern*>(request.like), kLikePointerType);
    return s;
}

void SqliteDatabase::scanRows(const ScanRequest& request, const QString& failure, const ScanVisitor& visit)
{
    SqlStatement s = scanStatement(request);
    const StatementRow row(s, utf8File());
    int rc;
    while ((rc = s.stepCode()) == SQLITE_ROW)
        if (!visit(row))
            return;
    if (rc != SQLITE_DONE)
        fail(failure, rc);
}

void SqliteDatabase::scanRowids(const ScanRequest& request, const QString& failure, RowIds& out)
{
    // A whole table again takes the room the last one took, and no more.
    const bool whole = !request.like && !request.fromRowid;
    if (whole)
        out.reserve(out.size() + lastWholeScan_);
    const std::size_t before = out.size();
    int rc;
    // An aggregate hands its rows in whatever order the scan reads them: only
    // for a scan let come in any order.
    if (request.anyOrder && collectInSql_) {
        SqlStatement s = scanStatement(request, &out);
        rc = s.stepCode();
        if (rc == SQLITE_ROW)
            rc = s.stepCode();
    } else {
        SqlStatement s = scanStatement(request);
        while ((rc = s.stepCode()) == SQLITE_ROW)
            out.push_back(s.int64(0));
    }
    if (rc != SQLITE_DONE)
        fail(failure, rc);
    if (whole)
        lastWholeScan_ = out.size() - before;
}

bool SqliteDatabase::utf8File()
{
    if (!utf8File_) {
        SqlStatement s = prepare("PRAGMA encoding");
        const int rc = s.stepCode();
        if (rc != SQLITE_ROW)
            fail(QStringLiteral("The database file \"%1\" cannot be read").arg(path()), rc);
        utf8File_ = s.utf8(0) == "UTF-8";
    }
    return *utf8File_;
}

bool SqliteDatabase::readsCheaply(const std::vector<int>& fields) const
{
    // The row ids alone come from the index too; it holds one entry per row.
    if (!inKeyIndex(shortFields().front()))
        return false;
    return std::all_of(fields.begin(), fields.end(), [this](int field) { return inKeyIndex(field); });
}

QString SqliteDatabase::changedElsewhereBy() const { return QStringLiteral("another program"); }

qint64 SqliteDatabase::highestNumericIndice()
{
    bool ok = false;
    const qint64 v = highestNumeric(conn_, columns_[0], indiceIsRowid_, &ok);
    if (!ok)
        fail(QStringLiteral("The highest Index cannot be read from \"%1\"").arg(path()));
    return v;
}

// May write although it reads: a file without a mark gets one, taken from the highest Índice now
// in the table.
qint64 SqliteDatabase::highWater()
{
    qint64 hw = detail::recordedHighWater(conn_);
    if (hw < 0) {
        hw = highestNumericIndice();
        if (!writeHighWater(conn_, hw))
            fail(QStringLiteral("The database file \"%1\" cannot be written").arg(path()));
    }
    return hw;
}

void SqliteDatabase::raiseHighWater(qint64 value)
{
    // The mark only goes up. At 80, a value of 75 writes nothing and 81 replaces it.
    if (value > highWater() && !writeHighWater(conn_, value))
        fail(QStringLiteral("The database file \"%1\" cannot be written").arg(path()));
}

qint64 SqliteDatabase::takeNextIndice()
{
    Transaction tx(*this, QStringLiteral("A new History cannot be started in \"%1\"").arg(path()));
    // All three are asked because another program may have added rows without touching the mark.
    // With a mark of 120, 118 in the table and 125 in sqlite_sequence, the next is 126. The lock
    // already held keeps two programs from taking the same number.
    const qint64 next = std::max({highWater(), highestNumericIndice(), sqliteSequence(conn_)}) + 1;
    raiseHighWater(next);
    // Committed before the number is given out, so one taken for a History that is then abandoned
    // stays used.
    tx.commit();
    return next;
}

qint64 SqliteDatabase::insertRow(const HistoryRecord& values)
{
    const QString doing = QStringLiteral("The new History cannot be stored in \"%1\"").arg(path());
    Transaction tx(*this, doing);
    beginRecordedWrite(ChangeKind::Added);
    qint64 rowid = 0;
    {
        QByteArray sql = "INSERT INTO CONSULTA (" + allColumns_ + ") VALUES (?";
        for (int i = 1; i < kFieldCount; ++i)
            sql += ",?";
        sql += ')';
        SqlStatement s = prepare(sql);
        for (int i = 0; i < kFieldCount; ++i) {
            const FieldValue& v = values[std::size_t(i)];
            if (v.isNull())
                s.bindNull(i + 1);
            else
                s.bindText(i + 1, v.text());
        }
        const int rc = s.stepCode();
        if (rc != SQLITE_DONE)
            fail(doing, rc);
        rowid = conn_.lastInsertRowid();
    }
    if (qint64 n = 0; wholeNumber(values[0], &n))
        raiseHighWater(n);
    endRecordedWrite();
    tx.commit();
    countHistoriesWritten(1);
    changed();
    return rowid;
}

qint64 SqliteDatabase::insertBroughtBack(const HistoryRecord& values, const std::vector<ChangeEntry>& newestFirst)
{
    // One transaction: a history never comes back without the documents it left with.
    Transaction tx(*this, QStringLiteral("The History cannot be brought back in \"%1\"").arg(path()));
    const qint64 rowid = insertRow(values);
    if (DocumentStore* docs = documents())
        docs->bringBackWith(newestFirst);
    tx.commit();
    return rowid;
}

// Without expected only the row's existence is checked. Callers hold a Transaction, so the answer
// stays true until they have written.
Database::RowCheck SqliteDatabase::checkRow(qint64 rowid, const HistoryRecord* expected)
{
    HistoryRecord now;
    if (!readRow(rowid, now))
        return RowCheck::Gone;
    if (expected && now != *expected) {
        // Written by another program: whatever this connection read before is stale.
        changed();
        return RowCheck::Changed;
    }
    return RowCheck::Same;
}

Database::RowCheck SqliteDatabase::updateRow(qint64 rowid, const HistoryRecord& values,
                                       const std::array<bool, kFieldCount>& which, const HistoryRecord* expected)
{
    QByteArray sql = "UPDATE CONSULTA SET ";
    bool any = false;
    for (int i = 0; i < kFieldCount; ++i) {
        if (!which[std::size_t(i)])
            continue;
        if (any)
            sql += ',';
        sql += columns_[std::size_t(i)] + "=?";
        any = true;
    }
    sql += " WHERE " + rowid_ + "=?";
    const QString doing = QStringLiteral("The History cannot be stored in \"%1\"").arg(path());
    Transaction tx(*this, doing);
    beginRecordedWrite(ChangeKind::Changed);
    if (const RowCheck found = checkRow(rowid, expected); found != RowCheck::Same)
        return found;
    if (!any)
        return RowCheck::Same;
    {
        // Kept: the triggers of the record make an UPDATE costly to prepare, and the
        // form writes the same few sets of fields again and again.
        SqlStatement s = prepare(sql);
        int k = 1;
        for (int i = 0; i < kFieldCount; ++i) {
            if (!which[std::size_t(i)])
                continue;
            const FieldValue& v = values[std::size_t(i)];
            if (v.isNull())
                s.bindNull(k++);
            else
                s.bindText(k++, v.text());
        }
        s.bindInt64(k, rowid);
        const int rc = s.stepCode();
        if (rc != SQLITE_DONE)
            fail(doing, rc);
        if (conn_.changes() == 0)
            return RowCheck::Gone;
    }
    if (qint64 n = 0; which[0] && wholeNumber(values[0], &n))
        raiseHighWater(n);
    endRecordedWrite();
    tx.commit();
    countHistoriesWritten(1);
    changed();
    return RowCheck::Same;
}

Database::RowCheck SqliteDatabase::deleteRow(qint64 rowid, const HistoryRecord* expected)
{
    const QString doing = QStringLiteral("The History cannot be deleted from \"%1\"").arg(path());
    RowCheck found = RowCheck::Same;
    const bool removed = !removeRows({rowid}, doing, expected, &found).empty();
    // An empty result has two causes. If the comparison failed, found says why; without expected
    // it is still Same, and the row was simply not there, which is Gone.
    return removed ? RowCheck::Same : (found == RowCheck::Same ? RowCheck::Gone : found);
}

// ---- Several rows at once ------------------------------------------------------------

std::vector<qint64> SqliteDatabase::deleteRows(std::vector<qint64> rowids)
{
    // Sorting puts equal ids side by side for unique(): {7, 3, 7} becomes {3, 7}.
    std::sort(rowids.begin(), rowids.end());
    rowids.erase(std::unique(rowids.begin(), rowids.end()), rowids.end());
    // Returns before a Transaction is begun, so an empty request takes no lock and does not throw
    // on a read-only database.
    if (rowids.empty())
        return {};
    return removeRows(rowids, QStringLiteral("The Histories cannot be deleted from \"%1\"").arg(path()));
}

std::vector<qint64> SqliteDatabase::removeRows(const std::vector<qint64>& rowids, const QString& doing,
                                         const HistoryRecord* expected, RowCheck* found)
{
    std::vector<qint64> deleted;
    Transaction tx(*this, doing);
    beginRecordedWrite(ChangeKind::Erased);
    if (expected) {
        *found = checkRow(rowids.front(), expected);
        if (*found != RowCheck::Same)
            return deleted;
    }
    // A deleted number must never come back: the high-water mark covers the highest
    // one erased before the rows go.
    qint64 highest = -1;
    std::vector<qint64> withDocuments;
    {
        SqlStatement read = prepare("SELECT " + columns_[0] + " FROM CONSULTA WHERE " + rowid_ + " = ?");
        SqlStatement remove = prepare("DELETE FROM CONSULTA WHERE " + rowid_ + " = ?");
        for (qint64 rowid : rowids) {
            read.bindInt64(1, rowid);
            const int rc = read.stepCode();
            if (rc == SQLITE_DONE) {
                read.reset();
                continue;
            }
            if (rc != SQLITE_ROW)
                fail(doing, rc);
            qint64 n = 0;
            const bool numbered = wholeNumber(read.value(0), &n);
            read.reset();
            if (numbered) {
                highest = std::max(highest, n);
                // Its documents go first, so that their entries come right before
                // the erase's and a bring-back finds them.
                if (documents_ && documents_->removeAllOf(n, doing))
                    withDocuments.push_back(n);
            }
            remove.bindInt64(1, rowid);
            const int rd = remove.stepCode();
            remove.reset();
            if (rd != SQLITE_DONE)
                fail(doing, rd);
            deleted.push_back(rowid);
        }
    }
    if (deleted.empty())
        return deleted; // nothing was there: the transaction is dropped unwritten
    if (highest >= 0)
        raiseHighWater(highest);
    else
        highWater();
    endRecordedWrite();
    tx.commit();
    countHistoriesWritten(deleted.size());
    changed();
    for (qint64 indice : withDocuments)
        documents_->told(indice);
    return deleted;
}

// ---- The change record ----------------------------------------------------------------

namespace {

const QByteArray& entryColumns()
{
    static const QByteArray columns = "Place, At, Who, \"Índice\", Kind, Note, Fields, Hash";
    return columns;
}

QByteArray fromChanges(const char* rest)
{
    return "SELECT " + entryColumns() + " FROM " + detail::kChangesTable + ' ' + rest;
}

} // namespace

ChangeRecord* SqliteDatabase::changeRecord()
{
    if (!recordReady_ && !detail::hasChangeRecord(conn_))
        return nullptr;
    return this;
}

ChangeEntry SqliteDatabase::entryAt(SqlStatement& s) const
{
    ChangeEntry e;
    e.place = s.int64(0);
    e.atMs = s.int64(1);
    e.who = s.string(2);
    e.indice = s.int64(3);
    e.kind = changeKindFromNumber(s.int64(4));
    e.note = s.string(5);
    e.fieldsText = s.utf8(6);
    e.hash = s.blob(7);
    return e;
}

void SqliteDatabase::readEntries(SqlStatement& s, const std::function<bool(const ChangeEntry&)>& visit)
{
    int rc;
    while ((rc = s.stepCode()) == SQLITE_ROW)
        if (!visit(entryAt(s)))
            return;
    if (rc != SQLITE_DONE)
        fail(QStringLiteral("The record of changes cannot be read in \"%1\"").arg(path()), rc);
}

std::vector<ChangeEntry> SqliteDatabase::entriesBy(SqlStatement& s)
{
    std::vector<ChangeEntry> out;
    readEntries(s, [&](const ChangeEntry& e) {
        out.push_back(e);
        return true;
    });
    return out;
}

qint64 SqliteDatabase::schemaVersion()
{
    SqlStatement s = prepare("PRAGMA schema_version");
    const int rc = s.stepCode();
    if (rc != SQLITE_ROW)
        fail(QStringLiteral("The database file \"%1\" cannot be read").arg(path()), rc);
    return s.int64(0);
}

void SqliteDatabase::prepareRecord()
{
    recordReady_ = false;
    if (readOnly())
        return;
    try {
        if (detail::changeRecordIncomplete(conn_, names_)) {
            Transaction tx(*this, QStringLiteral("The record of changes cannot be made in \"%1\"").arg(path()));
            if (!detail::ensureChangeRecord(conn_, names_))
                fail(QStringLiteral("The record of changes cannot be made in \"%1\"").arg(path()));
            tx.commit();
        }
        recordReady_ = true;
        recordSchema_ = schemaVersion();
        // The record is whole here: its last place and the last sealed read at once.
        SqlStatement places = prepare(QByteArray("SELECT (SELECT coalesce(max(Place), 0) FROM ") + detail::kChangesTable
                                      + "), (SELECT Value FROM " + detail::kSideTable + " WHERE Name = ?)");
        places.bindText(1, QByteArray(detail::kSealedPlaceKey));
        if (const int rc = places.stepCode(); rc != SQLITE_ROW)
            fail(QStringLiteral("The record of changes cannot be read in \"%1\"").arg(path()), rc);
        const qint64 last = places.int64(0);
        const qint64 sealed = places.isNull(1) ? 0 : std::max<qint64>(0, places.int64(1));
        places = SqlStatement();
        if (last > sealed) {
            Transaction tx(*this, QStringLiteral("The record of changes cannot be sealed in \"%1\"").arg(path()));
            sealRecord();
            tx.commit();
        }
    } catch (const StoreError&) {
        // Told by the next write, which tries again under its own lock.
    }
}

void SqliteDatabase::beginRecordedWrite(ChangeKind plainKind)
{
    const QString doing = QStringLiteral("The record of changes cannot be written in \"%1\"").arg(path());
    // Another program may have dropped or changed a trigger since: any change to the
    // file's tables moves its schema version, and the record is looked at again, under
    // this write's lock, before anything is written without its entry.
    const qint64 schema = schemaVersion();
    if (!recordReady_ || schema != recordSchema_) {
        if (detail::changeRecordIncomplete(conn_, names_) && !detail::ensureChangeRecord(conn_, names_))
            fail(doing);
        recordSchema_ = schemaVersion();
    }
    recordReady_ = true;
    const WriteDescription d = takeWriteDescription(plainKind);
    SqlStatement s = prepare(QByteArray("INSERT INTO ") + detail::kWriterTable + " (Who, Kind, Note) VALUES (?, ?, ?)");
    s.bindText(1, writer_);
    if (d.kind == plainKind)
        s.bindNull(2);
    else
        s.bindInt64(2, int(d.kind));
    if (d.note.isEmpty())
        s.bindNull(3);
    else
        s.bindText(3, d.note);
    if (const int rc = s.stepCode(); rc != SQLITE_DONE)
        fail(doing, rc);
}

void SqliteDatabase::endRecordedWrite()
{
    const QString doing = QStringLiteral("The record of changes cannot be written in \"%1\"").arg(path());
    SqlStatement s = prepare(QByteArray("DELETE FROM ") + detail::kWriterTable);
    if (const int rc = s.stepCode(); rc != SQLITE_DONE)
        fail(doing, rc);
    sealRecord();
}

void SqliteDatabase::sealRecord()
{
    const QString doing = QStringLiteral("The record of changes cannot be sealed in \"%1\"").arg(path());
    // Kept statements: this runs in every write's transaction. The side table is there
    // since the record is.
    qint64 sealed = 0;
    {
        SqlStatement s = prepare(QByteArray("SELECT Value FROM ") + detail::kSideTable + " WHERE Name = '"
                                 + detail::kSealedPlaceKey + "'");
        if (s.stepCode() == SQLITE_ROW)
            sealed = std::max<qint64>(0, s.int64(0));
    }
    QByteArray previous;
    if (sealed > 0) {
        SqlStatement s = prepare(QByteArray("SELECT Hash FROM ") + detail::kChangesTable + " WHERE Place = ?");
        s.bindInt64(1, sealed);
        if (s.stepCode() == SQLITE_ROW)
            previous = s.blob(0);
    }
    std::vector<ChangeEntry> fresh;
    {
        SqlStatement s = prepare(fromChanges("WHERE Place > ? ORDER BY Place"));
        s.bindInt64(1, sealed);
        fresh = entriesBy(s);
    }
    if (fresh.empty())
        return;
    SqlStatement update = prepare(QByteArray("UPDATE ") + detail::kChangesTable + " SET Hash = ? WHERE Place = ?");
    for (ChangeEntry& e : fresh) {
        e.hash = chainHash(previous, e);
        update.bindBlob(1, e.hash);
        update.bindInt64(2, e.place);
        const int rc = update.stepCode();
        update.reset();
        if (rc != SQLITE_DONE)
            fail(doing, rc);
        previous = e.hash;
    }
    SqlStatement mark = prepare(QByteArray("INSERT OR REPLACE INTO ") + detail::kSideTable + " (Name, Value) VALUES ('"
                                + detail::kSealedPlaceKey + "', ?)");
    mark.bindInt64(1, fresh.back().place);
    if (const int rc = mark.stepCode(); rc != SQLITE_DONE)
        fail(doing, rc);
}

std::vector<ChangeEntry> SqliteDatabase::entriesOf(qint64 indice)
{
    if (!detail::hasChangeRecord(conn_))
        return {};
    SqlStatement s = prepare(fromChanges("WHERE \"Índice\" = ? ORDER BY Place DESC"));
    s.bindInt64(1, indice);
    return entriesBy(s);
}

std::vector<ChangeEntry> SqliteDatabase::erasedHistories()
{
    if (!detail::hasChangeRecord(conn_))
        return {};
    // The last entry of each history, when it is an erase and the history is not
    // there now (another program may have put it back by hand).
    SqlStatement s = prepare("SELECT c.Place, c.At, c.Who, c.\"Índice\", c.Kind, c.Note, c.Fields, c.Hash FROM "
                             + QByteArray(detail::kChangesTable) + " c JOIN (SELECT max(Place) AS Last FROM "
                             + detail::kChangesTable + " GROUP BY \"Índice\") l ON c.Place = l.Last WHERE c.Kind = "
                             + QByteArray::number(int(ChangeKind::Erased)) + " AND NOT EXISTS (SELECT 1 FROM CONSULTA WHERE "
                             + columns_[0] + " = c.\"Índice\") ORDER BY c.Place DESC");
    return entriesBy(s);
}

void SqliteDatabase::walk(const std::function<bool(const ChangeEntry&)>& visit)
{
    if (!detail::hasChangeRecord(conn_))
        return;
    SqlStatement s = prepare(fromChanges("ORDER BY Place"), false);
    readEntries(s, visit);
}

qint64 SqliteDatabase::sealedPlace() { return std::max<qint64>(0, detail::sideValue(conn_, detail::kSealedPlaceKey)); }

qint64 SqliteDatabase::lastPlace()
{
    if (!detail::hasChangeRecord(conn_))
        return 0;
    SqlStatement s = prepare(QByteArray("SELECT coalesce(max(Place), 0) FROM ") + detail::kChangesTable);
    const int rc = s.stepCode();
    if (rc != SQLITE_ROW)
        fail(QStringLiteral("The record of changes cannot be read in \"%1\"").arg(path()), rc);
    return s.int64(0);
}

qint64 SqliteDatabase::highestIndiceGiven()
{
    return std::max(detail::recordedHighWater(conn_), highestNumericIndice());
}

// ---- Transaction --------------------------------------------------------------------

Transaction::Transaction(SqliteDatabase& db, const QString& doing) : db_(db), doing_(doing)
{
    if (db.readOnly())
        throw StoreError(QStringLiteral("%1: the database is open read-only.").arg(doing));
    // Asked before anything is written, not left to the engine: the journal is named
    // after the path, and one left beside a file that took this one's place would be
    // played back into that file.
    if (db.fileReplaced())
        throw StoreError(replacedMessage(doing));
    if (db_.transactions_ > 0) {
        inner_ = true;
    } else {
        db_.exec("BEGIN IMMEDIATE", doing_);
        open_ = true;
    }
    ++db_.transactions_;
}

Transaction::~Transaction()
{
    --db_.transactions_;
    if (open_)
        db_.conn_.exec("ROLLBACK");
}

void Transaction::commit()
{
    if (inner_)
        return;
    const int rc = db_.conn_.exec("COMMIT");
    if (rc != SQLITE_OK)
        db_.fail(doing_, rc); // the destructor rolls back
    open_ = false;
}

} // namespace store
