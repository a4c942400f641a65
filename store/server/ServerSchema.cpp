#include "store/server/ServerSchema.h"

#include "store/core/FieldCatalogue.h"
#include "store/sqlite/KeyIndexes.h"
#include "store/server/PgConnection.h"
#include "store/sqlite/SqlStatement.h"
#include "store/sqlite/SqliteConnection.h"
#include "store/core/StoreError.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStringList>
#include <sqlite3.h>

#include <algorithm>
#include <vector>

namespace store {

namespace server {

QByteArray tableName() { return PgConnection::quotedIdentifier(QStringLiteral("CONSULTA")); }

QByteArray fieldList()
{
    QByteArray list;
    for (const FieldInfo& f : fieldCatalogue()) {
        if (!list.isEmpty())
            list += ", ";
        list += PgConnection::quotedIdentifier(f.name);
    }
    return list;
}

// Each value is written as N (no value) or V, its length in bytes, a colon and its
// bytes: the length says where a value ends, whatever it holds.
QByteArray rowDigestSql()
{
    QByteArray text;
    for (const FieldInfo& f : fieldCatalogue()) {
        const QByteArray q = PgConnection::quotedIdentifier(f.name);
        if (!text.isEmpty())
            text += " || ";
        text += "CASE WHEN " + q + " IS NULL THEN 'N' ELSE 'V' || octet_length(" + q + ") || ':' || " + q + " END";
    }
    return "md5(" + text + ")";
}

QByteArray rowDigest(const HistoryRecord& row)
{
    QCryptographicHash md5(QCryptographicHash::Md5);
    for (const FieldValue& v : row) {
        if (v.isNull()) {
            md5.addData(QByteArrayView("N"));
            continue;
        }
        const QByteArray bytes = v.text().toUtf8();
        md5.addData(QByteArray("V" + QByteArray::number(bytes.size()) + ':'));
        md5.addData(bytes);
    }
    return md5.result().toHex();
}

} // namespace server

namespace {

constexpr char kSequence[] = "tavolmera_indice";

QByteArray regclassOf(PgConnection& conn, const QByteArray& quotedName)
{
    return conn
        .execOrThrow("SELECT to_regclass($1)::text", {QString::fromUtf8(quotedName)},
                     QStringLiteral("The server's database cannot be read"))
        .bytes(0, 0);
}

// What a new table needs before any row is in it: the table, its sequence, the
// trigger that counts versions.
void layOutTable(PgConnection& conn, const QString& doing)
{
    const QByteArray encoding = conn.execOrThrow("SHOW server_encoding", {}, doing).bytes(0, 0);
    if (encoding != "UTF8")
        throw StoreError(QStringLiteral("%1: the database keeps its texts in %2; Tavolmera needs a database "
                                        "made with the encoding UTF8.")
                             .arg(doing, QString::fromUtf8(encoding)));
    if (!regclassOf(conn, server::tableName()).isEmpty() || !regclassOf(conn, kSequence).isEmpty())
        throw StoreError(QStringLiteral("%1: the database already holds a table CONSULTA or the sequence %2. "
                                        "The schema is made only on an empty database.")
                             .arg(doing, QLatin1String(kSequence)));

    QByteArray columns = "id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY";
    for (const FieldInfo& f : fieldCatalogue())
        columns += ", " + PgConnection::quotedIdentifier(f.name) + " text";
    columns += ", version bigint NOT NULL DEFAULT 1";
    conn.execOrThrow("CREATE TABLE " + server::tableName() + " (" + columns + ")", {}, doing);
    conn.execOrThrow(QByteArray("CREATE SEQUENCE ") + kSequence + " AS bigint MINVALUE 1 START WITH 1", {}, doing);
    conn.execOrThrow("CREATE FUNCTION tavolmera_next_version() RETURNS trigger LANGUAGE plpgsql AS $$ "
                     "BEGIN NEW.version := OLD.version + 1; RETURN NEW; END $$",
                     {}, doing);
    conn.execOrThrow("CREATE TRIGGER tavolmera_version BEFORE UPDATE ON " + server::tableName()
                         + " FOR EACH ROW EXECUTE FUNCTION tavolmera_next_version()",
                     {}, doing);
    // Índice and the short fields beside the id, as a file's index of short fields:
    // a search, a filter or an order over them reads this small index in id order
    // and not the table with its clinical notes.
    QByteArray shortFields = PgConnection::quotedIdentifier(fieldCatalogue()[0].name);
    for (int pos : detail::keyIndexFields())
        shortFields += (shortFields.isEmpty() ? "" : ", ")
            + PgConnection::quotedIdentifier(fieldCatalogue()[std::size_t(pos)].name);
    conn.execOrThrow("CREATE INDEX tavolmera_short_fields ON " + server::tableName() + " (id) INCLUDE ("
                         + shortFields + ")",
                     {}, doing);
}

// The notices for the other desks: made after a copy, whose rows nobody follows yet.
void addNotices(PgConnection& conn, const QString& doing)
{
    conn.execOrThrow(QByteArray("CREATE FUNCTION tavolmera_notify() RETURNS trigger LANGUAGE plpgsql AS $$ "
                                "BEGIN PERFORM pg_notify('")
                         + server::kNotifyChannel
                         + "', left(TG_OP, 1) || ' ' || CASE WHEN TG_OP = 'DELETE' THEN OLD.id ELSE NEW.id END); "
                           "RETURN NULL; END $$",
                     {}, doing);
    conn.execOrThrow("CREATE TRIGGER tavolmera_notify AFTER INSERT OR UPDATE OR DELETE ON " + server::tableName()
                         + " FOR EACH ROW EXECUTE FUNCTION tavolmera_notify()",
                     {}, doing);
}

// The file's record of the highest Índice it ever gave (a history erased keeps its
// number taken); 0 for a file without one.
qint64 fileHighWater(SqliteConnection& db)
{
    SqlStatement st = db.prepare("SELECT Value FROM TavolmeraStore WHERE Name = 'HighestIndice'");
    return st && st.stepCode() == SQLITE_ROW ? st.int64(0) : 0;
}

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

void createServerSchema(PgConnection& conn)
{
    const QString doing = QStringLiteral("The schema cannot be made on the server");
    PgTransaction tx(conn, doing);
    layOutTable(conn, doing);
    addNotices(conn, doing);
    tx.commit();
}

QString schemaProblem(PgConnection& conn)
{
    const QString fix = QStringLiteral("Check that the address names the practice's database, or make the "
                                       "schema with tavolmera-newdb --server.");
    const QByteArray table = regclassOf(conn, server::tableName());
    if (table.isEmpty())
        return QStringLiteral("The server's database has no table CONSULTA. %1").arg(fix);
    const PgResult names = conn.execOrThrow(
        "SELECT attname FROM pg_attribute WHERE attrelid = to_regclass($1) AND attnum > 0 AND NOT attisdropped",
        {QString::fromUtf8(server::tableName())}, QStringLiteral("The server's database cannot be read"));
    QStringList present;
    for (int r = 0; r < names.rows(); ++r)
        present << names.text(r, 0);
    QStringList missing;
    for (const FieldInfo& f : fieldCatalogue())
        if (!present.contains(f.name))
            missing << QLatin1Char('"') + f.name + QLatin1Char('"');
    for (const char* own : {"id", "version"})
        if (!present.contains(QLatin1String(own)))
            missing << QLatin1String(own);
    if (!missing.isEmpty())
        return QStringLiteral("The table CONSULTA on the server lacks the field%1 %2. %3")
            .arg(missing.size() > 1 ? QStringLiteral("s") : QString(), missing.join(QStringLiteral(", ")), fix);
    if (regclassOf(conn, kSequence).isEmpty())
        return QStringLiteral("The server's database has no sequence %1 to number new histories. %2")
            .arg(QLatin1String(kSequence), fix);
    return {};
}

void setIndiceSequencePast(PgConnection& conn, qint64 highest)
{
    // setval(n, true): the next number is n + 1; setval(1, false): it is 1.
    const bool taken = highest > 0;
    conn.execOrThrow(QByteArray("SELECT setval('") + kSequence + "', $1::bigint, $2::boolean)",
                     {QString::number(taken ? highest : 1), taken ? QStringLiteral("true") : QStringLiteral("false")},
                     QStringLiteral("The numbering of new histories cannot be set on the server"));
}

qint64 takeIndice(PgConnection& conn)
{
    return conn
        .execOrThrow(QByteArray("SELECT nextval('") + kSequence + "')", {},
                     QStringLiteral("A number for the new history cannot be had from the server"))
        .bytes(0, 0)
        .toLongLong();
}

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
    layOutTable(conn, doing);

    // One read transaction on the file: the rows, the count and the high-water
    // mark all of one moment, even if a program writes the file meanwhile.
    if (db.exec("BEGIN") != SQLITE_OK)
        throw StoreError(QStringLiteral("%1: %2.").arg(doing, db.errorMessage()));
    SqlStatement st = db.prepare(select);
    if (!st)
        throw StoreError(QStringLiteral("%1: the file holds no table CONSULTA with Tavolmera's 23 fields (%2).")
                             .arg(doing, db.errorMessage()));
    std::vector<QByteArray> digests;
    qint64 highest = fileHighWater(db);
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
    addNotices(conn, doing);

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
