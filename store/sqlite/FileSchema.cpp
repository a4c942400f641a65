/*
 * Builds the SQL for the history table and reads and writes the small key and value table kept
 * beside it. The readers fold a missing table, a missing row and an SQLite error into a single
 * answer, false or -1. Writing makes the side table on demand, so no caller has to create it
 * first.
 */
#include "store/sqlite/FileSchema.h"

#include "store/core/FieldCatalogue.h"

#include <sqlite3.h>

namespace store::detail {

QByteArray quotedName(const QString& name)
{
    QByteArray q = name.toUtf8();
    q.replace('"', "\"\"");
    // The name a"b comes out as "a""b".
    return '"' + q + '"';
}

QByteArray createTableSql()
{
    QByteArray sql = "CREATE TABLE CONSULTA (";
    for (const FieldInfo& f : fieldCatalogue()) {
        // Position 0 opens the list without a comma and becomes INTEGER PRIMARY KEY, which SQLite
        // makes an alias of the row id.
        if (f.pos)
            sql += ", ";
        sql += quotedName(f.name) + (f.pos == 0 ? " INTEGER PRIMARY KEY" : " TEXT");
    }
    sql += ")";
    return sql;
}

bool hasSideTable(SqliteConnection& db)
{
    SqlStatement st = db.prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
    if (!st)
        return false;
    st.bindText(1, QByteArray(kSideTable));
    return st.stepCode() == SQLITE_ROW && st.int64(0) > 0;
}

qint64 sideValue(SqliteConnection& db, const char* key)
{
    // Preparing a SELECT on a table that does not exist is an error in SQLite, so its presence is
    // tested first.
    if (!hasSideTable(db))
        return -1;
    SqlStatement st = db.prepare(QByteArray("SELECT Value FROM ") + kSideTable + " WHERE Name = ?");
    if (!st)
        return -1;
    st.bindText(1, QByteArray(key));
    return st.stepCode() == SQLITE_ROW ? st.int64(0) : -1;
}

bool writeSideValue(SqliteConnection& db, const char* key, qint64 value)
{
    const QByteArray make =
        QByteArray("CREATE TABLE IF NOT EXISTS ") + kSideTable + " (Name TEXT PRIMARY KEY, Value INTEGER NOT NULL)";
    if (db.exec(make.constData()) != SQLITE_OK)
        return false;
    // Name is the primary key, so a second write under a key replaces its row.
    SqlStatement st = db.prepare(QByteArray("INSERT OR REPLACE INTO ") + kSideTable + " (Name, Value) VALUES (?, ?)");
    if (!st)
        return false;
    st.bindText(1, QByteArray(key));
    st.bindInt64(2, value);
    return st.stepCode() == SQLITE_DONE;
}

qint64 historyCount(SqliteConnection& db)
{
    SqlStatement st = db.prepare("SELECT count(*) FROM CONSULTA");
    return st && st.stepCode() == SQLITE_ROW ? st.int64(0) : -1;
}

} // namespace store::detail
