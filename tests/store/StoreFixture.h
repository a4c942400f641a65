#pragma once

// Small helpers for the store tests: database files written by hand through the
// SQLite C API (so that the store is tested on files it did not make), and walks
// over row sets.

#include "store/DataSource.h"
#include "store/Engine.h"
#include "store/RowSet.h"
#include "store/StoreError.h"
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
    sqlite3* db = nullptr;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(db);
        return false;
    }
    bool ok = sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr) == SQLITE_OK;
    for (const Row& row : rows) {
        QStringList names, marks;
        for (const auto& [name, value] : row) {
            names << QLatin1Char('"') + name + QLatin1Char('"');
            marks << QStringLiteral("?");
        }
        const QByteArray sql = (QStringLiteral("INSERT INTO CONSULTA (") + names.join(QLatin1Char(','))
                                + QStringLiteral(") VALUES (") + marks.join(QLatin1Char(',')) + QLatin1Char(')'))
                                   .toUtf8();
        sqlite3_stmt* st = nullptr;
        ok = ok && sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK;
        int i = 1;
        for (const auto& [name, value] : row) {
            if (!st)
                break;
            if (value.isNull())
                sqlite3_bind_null(st, i);
            else if (value.typeId() == QMetaType::LongLong || value.typeId() == QMetaType::Int)
                sqlite3_bind_int64(st, i, value.toLongLong());
            else
                sqlite3_bind_text(st, i, value.toString().toUtf8().constData(), -1, SQLITE_TRANSIENT);
            ++i;
        }
        ok = ok && sqlite3_step(st) == SQLITE_DONE;
        if (!ok)
            qWarning("insert failed: %s", sqlite3_errmsg(db));
        sqlite3_finalize(st);
    }
    ok = ok && sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr) == SQLITE_OK;
    sqlite3_close(db);
    return ok;
}

// One value of a file, read straight from SQLite: its type name and its text.
inline QPair<QString, QString> rawValue(const QString& path, const QString& field, qint64 rowid)
{
    sqlite3* db = nullptr;
    QPair<QString, QString> out;
    if (sqlite3_open_v2(QFile::encodeName(path).constData(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
        const QByteArray sql = (QStringLiteral("SELECT typeof(\"%1\"), \"%1\" FROM CONSULTA WHERE rowid = ?").arg(field))
                                   .toUtf8();
        sqlite3_stmt* st = nullptr;
        if (sqlite3_prepare_v2(db, sql.constData(), -1, &st, nullptr) == SQLITE_OK) {
            sqlite3_bind_int64(st, 1, rowid);
            if (sqlite3_step(st) == SQLITE_ROW) {
                out.first = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0)));
                const auto* t = reinterpret_cast<const char*>(sqlite3_column_text(st, 1));
                out.second = t ? QString::fromUtf8(t, sqlite3_column_bytes(st, 1)) : QString();
            }
        }
        sqlite3_finalize(st);
    }
    sqlite3_close(db);
    return out;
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

// A data source open on a file with a statement.
struct Source {
    store::DataSource ds;
    Source(const QString& path, const QString& statement = QStringLiteral("CONSULTA"), bool readOnly = false)
    {
        ds.setDatabaseName(path);
        ds.setRecordSource(statement);
        ds.setReadOnly(readOnly);
        ds.refresh();
    }
    store::RowSet& rs() { return ds.rowSet(); }
};

// The names in a folder, for checking that nothing was left behind.
inline QStringList folderEntries(const QString& folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                                  QDir::Name);
}

} // namespace fixture
