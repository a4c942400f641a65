#pragma once

// Small helpers for the store tests: database files written by hand through the
// SQLite C API (so that the store is tested on files it did not make), and walks
// over row sets.

#include "store/core/DataSource.h"
#include "store/sqlite/Compaction.h"
#include "store/server/PgConnection.h"
#include "store/core/RowSet.h"
#include "store/sqlite/SqliteConnection.h"
#include "store/core/StoreError.h"
#include "tests/support/DatabaseFixture.h"

#include <QDir>
#include <QFile>
#include <QStringList>
#include <QTemporaryDir>
#include <QTest>
#include <QVariant>
#include <sqlite3.h>

#include <utility>
#include <vector>

namespace fixture {

// One row to insert: field name and value (a QString, a qint64, or a null QVariant for no value).
using Row = std::vector<std::pair<QString, QVariant>>;

// CREATE TABLE CONSULTA with the 23 fields in their column order: Índice of
// indiceType, the others TEXT (or of no type at all).
inline QString tableSql(const QString& indiceType, bool otherTypesText = true)
{
    QStringList cols;
    const QStringList& names = testsupport::historyColumns();
    for (int i = 0; i < names.size(); ++i)
        cols << QLatin1Char('"') + names[i] + QLatin1Char('"') + QLatin1Char(' ')
                + (i == 0 ? indiceType : (otherTypesText ? QStringLiteral("TEXT") : QString()));
    return QStringLiteral("CREATE TABLE CONSULTA (") + cols.join(QStringLiteral(", ")) + QLatin1Char(')');
}

inline bool insertRows(const QString& path, const std::vector<Row>& rows)
{
    store::SqliteConnection db;
    if (db.open(QFile::encodeName(path), false) != SQLITE_OK)
        return false;
    bool ok = db.exec("BEGIN") == SQLITE_OK;
    for (const Row& row : rows) {
        QStringList names, marks;
        for (const auto& [name, value] : row) {
            names << QLatin1Char('"') + name + QLatin1Char('"');
            marks << QStringLiteral("?");
        }
        const QByteArray sql = (QStringLiteral("INSERT INTO CONSULTA (") + names.join(QLatin1Char(','))
                                + QStringLiteral(") VALUES (") + marks.join(QLatin1Char(',')) + QLatin1Char(')'))
                                   .toUtf8();
        store::SqlStatement st = db.prepare(sql);
        ok = ok && st;
        int i = 1;
        for (const auto& [name, value] : row) {
            if (!st)
                break;
            if (value.isNull())
                st.bindNull(i);
            else if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int)
                st.bindInt64(i, value.toLongLong());
            else
                st.bindText(i, value.toString());
            ++i;
        }
        ok = ok && st.stepCode() == SQLITE_DONE;
        if (!ok)
            qWarning("insert failed: %s", qPrintable(db.errorMessage()));
    }
    return ok && db.exec("COMMIT") == SQLITE_OK;
}

// One value of a file, read straight from SQLite: its type name and its text. In a
// server run, read straight from the file's copy on the server, where every value
// is "text" or "null" (the row id is the server's id, which the copy gave in the
// file's row id order).
inline QPair<QString, QString> rawValue(const QString& path, const QString& field, qint64 rowid)
{
    QPair<QString, QString> out;
    if (testsupport::serverStore()) {
        QFile serverFile(testsupport::storePath(path));
        if (!serverFile.open(QIODevice::ReadOnly))
            return out;
        store::PgConnection conn(QString::fromUtf8(serverFile.readAll().trimmed()));
        const QByteArray column = store::PgConnection::quotedIdentifier(field);
        const store::PgResult r = conn.exec("SELECT CASE WHEN " + column + " IS NULL THEN 'null' ELSE 'text' END, "
                                                + column + " FROM \"CONSULTA\" WHERE id = $1",
                                            {QString::number(rowid)});
        if (r.ok() && r.rows() == 1)
            out = {r.text(0, 0), r.text(0, 1)};
        return out;
    }
    store::SqliteConnection db;
    if (db.open(QFile::encodeName(path), true) != SQLITE_OK)
        return out;
    store::SqlStatement st =
        db.prepare((QStringLiteral("SELECT typeof(\"%1\"), \"%1\" FROM CONSULTA WHERE rowid = ?").arg(field)).toUtf8());
    if (!st)
        return out;
    st.bindInt64(1, rowid);
    if (st.stepCode() == SQLITE_ROW) {
        out.first = st.string(0);
        out.second = st.isNull(1) ? QString() : st.string(1);
    }
    return out;
}

// How an Índice the store gave is kept: as a number in a file; as text on a
// server, which keeps every field as text.
inline QString indiceType()
{
    return testsupport::serverStore() ? QStringLiteral("text") : QStringLiteral("integer");
}

// A database made by the store with rows whose Índice runs 1..n and Apellido1 "Name<i>".
inline void makeNumbered(const QString& path, int n)
{
    store::createDatabase(path);
    std::vector<Row> rows;
    for (int i = 1; i <= n; ++i)
        rows.push_back({{QStringLiteral("Índice"), qint64(i)},
                        {QStringLiteral("Apellido1"), QStringLiteral("Name%1").arg(i)},
                        {QStringLiteral("Nombre"), QStringLiteral("N%1").arg(i)}});
    QVERIFY(insertRows(path, rows));
}

// A field's text on every row of the set, first to last; "<null>" for no value.
inline QStringList column(store::RowSet& rs, const QString& field)
{
    QStringList out;
    for (rs.moveFirst(); !rs.afterLast(); rs.moveNext()) {
        const store::FieldValue v = rs.field(QStringView(field));
        out << (v.isNull() ? QStringLiteral("<null>") : v.text());
    }
    return out;
}

// A data source open on a file with a statement (in a server run, on the file's copy
// on the server: testsupport::storePath).
struct Source {
    store::DataSource ds;
    Source(const QString& path, const QString& statement = QStringLiteral("CONSULTA"), bool readOnly = false)
    {
        ds.setDatabaseName(testsupport::storePath(path));
        ds.setRecordSource(statement);
        ds.setReadOnly(readOnly);
        ds.refresh();
    }
    store::RowSet& rs() { return ds.rowSet(); }
};

// The number of histories stored: read from the file, or in a server run from its
// copy on the server.
inline qint64 storedCount(const QString& path)
{
    if (!testsupport::serverStore())
        return store::countHistories(path);
    Source all(path);
    return all.rs().count();
}

// The names in a folder, for checking that nothing was left behind.
inline QStringList folderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace fixture
