#include "tools/newdb/ServerCopy.h"

#include "store/core/FieldCatalogue.h"
#include "store/core/StoreError.h"
#include "store/server/PgConnection.h"
#include "store/server/ServerSchema.h"
#include "store/sqlite/FileSchema.h"
#include "store/sqlite/SqlStatement.h"
#include "store/sqlite/SqliteConnection.h"

#include <QFile>
#include <sqlite3.h>

#include <algorithm>
#include <vector>

namespace store {

namespace {

// Rows per INSERT: many rows to a round trip, within the server's 65535 parameters.
constexpr int kBatchRows = 500;

QByteArray insertSql(int rows)
{
    QByteArray sql = "INSERT INTO " + server::tableName() + " (" + server::fieldList() + ") VALUES ";
    int param = 1;
    for (int r = 0; r < rows; ++r) {
        sql += r ? ",(" : "(";
        for (int f = 0; f < kFieldCount; ++f) {
            if (f)
                sql += ',';
            sql += '$' + QByteArray::number(param++);
        }
        sql += ')';
    }
    return sql;
}

} // namespace

qint64 copyFileToServer(const QString& path, PgConnection& conn)
{
    const QString doing = QStringLiteral("\"%1\" cannot be copied onto the server").arg(path);
    SqliteConnection db;
    if (!QFile::exists(path))
        throw StoreError(QStringLiteral("%1: there is no such file.").arg(doing));
    if (db.open(QFile::encodeName(path), true) != SQLITE_OK)
        throw StoreError(QStringLiteral("%1: %2.").arg(doing, db.errorMessage()));
    db.setBusyTimeout(2000);

    QByteArray select = "SELECT ";
    for (const FieldInfo& f : fieldCatalogue())
        select += (f.pos ? ", " : "") + bracketedIfNeeded(f.name).toUtf8();
    select += " FROM CONSULTA ORDER BY rowid";

    PgTransaction tx(conn, doing);
    layOutServerTable(conn, doing);

    // One read transaction on the file: the rows, the count and the high-water
    // mark all of one moment, even if a program writes the file meanwhile.
    if (db.exec("BEGIN") != SQLITE_OK)
        throw StoreError(QStringLiteral("%1: %2.").arg(doing, db.errorMessage()));
    SqlStatement st = db.prepare(select);
    if (!st)
        throw StoreError(QStringLiteral("%1: the file holds no table CONSULTA with Tavolmera's 23 fields (%2).")
                             .arg(doing, db.errorMessage()));
    std::vector<QByteArray> digests;
    // The highest Índice the file ever gave: an erased history keeps its number taken.
    qint64 highest = std::max<qint64>(detail::sideValue(db, detail::kHighestIndiceKey), 0);
    std::vector<FieldValue> batch;
    batch.reserve(std::size_t(kBatchRows) * kFieldCount);
    const QByteArray fullBatch = insertSql(kBatchRows);
    auto flush = [&] {
        const int rows = int(batch.size()) / kFieldCount;
        if (rows)
            conn.execOrThrow(rows == kBatchRows ? fullBatch : insertSql(rows), batch, doing);
        batch.clear();
    };
    int rc = SQLITE_ERROR;
    HistoryRecord row;
    while ((rc = st.stepCode()) == SQLITE_ROW) {
        for (int f = 0; f < kFieldCount; ++f)
            row[std::size_t(f)] = st.value(f);
        bool numeric = false;
        const qint64 indice = row[0].text().toLongLong(&numeric);
        if (numeric)
            highest = std::max(highest, indice);
        digests.push_back(server::rowDigest(row));
        batch.insert(batch.end(), row.begin(), row.end());
        if (int(batch.size()) == kBatchRows * kFieldCount)
            flush();
    }
    if (rc != SQLITE_DONE)
        throw StoreError(QStringLiteral("%1: %2.").arg(doing, db.errorMessage()));
    flush();
    setIndiceSequencePast(conn, highest);
    addServerNotices(conn, doing);

    // What arrived, read back: as many rows, each with the same values in the same
    // order.
    const qint64 copied = qint64(digests.size());
    const qint64 count = conn.execOrThrow("SELECT count(*) FROM " + server::tableName(), {}, doing).bytes(0, 0).toLongLong();
    if (count != copied)
        throw StoreError(QStringLiteral("%1: the file holds %2 histories but %3 arrived; nothing was copied.")
                             .arg(doing)
                             .arg(copied)
                             .arg(count));
    const PgResult arrived = conn.execOrThrow(
        "SELECT " + server::rowDigestSql() + ", " + PgConnection::quotedIdentifier(QStringLiteral("Índice"))
            + " FROM " + server::tableName() + " ORDER BY id",
        {}, doing);
    for (int r = 0; r < arrived.rows(); ++r)
        if (arrived.bytes(r, 0) != digests[std::size_t(r)])
            throw StoreError(QStringLiteral("%1: the history with Índice %2 (row %3 of the file) arrived with other "
                                            "values; nothing was copied.")
                                 .arg(doing, arrived.text(r, 1))
                                 .arg(r + 1));
    tx.commit();
    db.exec("ROLLBACK");
    // Marks the copied rows' pages all-visible, so that the index of short fields
    // answers without the table from the first search on; the server's own vacuum
    // would do it later.
    conn.exec("VACUUM (ANALYZE) " + server::tableName());
    return copied;
}

} // namespace store
