/*
 * Lays out the PostgreSQL table, its sequence and its triggers, checks that a database has them,
 * and hands out numbers from the sequence. Column names come from the field catalogue, so the
 * table, the field list and the digest follow one order. The layout functions work inside a
 * transaction held by their caller, and the notice trigger goes on last so that rows filled in
 * between announce nothing. A schema that falls short comes back as a Problem, while a statement
 * that fails throws.
 */
#include "store/server/ServerSchema.h"

#include "store/core/FieldCatalogue.h"
#include "store/server/PgConnection.h"
#include "store/core/StoreError.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStringList>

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
    // The concatenation must match rowDigest() byte for byte and field for field. For values 7,
    // none and the empty text, both sides hash V1:7NV0: and so on. Without the CASE a single NULL
    // would turn the whole text into NULL.
    QByteArray text;
    for (const FieldInfo& f : fieldCatalogue()) {
        const QByteArray q = PgConnection::quotedIdentifier(f.name);
        if (!text.isEmpty())
            text += " || ";
        text += "CASE WHEN " + q + " IS NULL THEN 'N' ELSE 'V' || octet_length(" + q + ") || ':' || " + q + " END";
    }
    return "md5(" + text + ")";
}

// Computes in the program what rowDigestSql() computes on the server, so a row can be compared
// without fetching its texts. It holds only while the record's positions follow the catalogue's
// order.
QByteArray rowDigest(const HistoryRecord& row)
{
    QCryptographicHash md5(QCryptographicHash::Md5);
    for (const FieldValue& v : row) {
        if (v.isNull()) {
            md5.addData(QByteArrayView("N"));
            continue;
        }
        // The length counts UTF-8 bytes, as octet_length does in a UTF8 database: "é" gives V2:,
        // not V1:.
        const QByteArray bytes = v.text().toUtf8();
        md5.addData(QByteArray("V" + QByteArray::number(bytes.size()) + ':'));
        md5.addData(bytes);
    }
    return md5.result().toHex();
}

} // namespace server

namespace {

constexpr char kSequence[] = "tavolmera_indice";

// Empty when nothing bears the name, since to_regclass gives NULL rather than an error. The name
// is read as an identifier: unquoted it is folded to lower case, which is why CONSULTA must come
// quoted and the all-lower-case sequence need not.
QByteArray regclassOf(PgConnection& conn, const QByteArray& quotedName)
{
    return conn
        .execOrThrow("SELECT to_regclass($1)::text", {QString::fromUtf8(quotedName)},
                     QStringLiteral("The server's database cannot be read"))
        .bytes(0, 0);
}

} // namespace

void layOutServerTable(PgConnection& conn, const QString& doing)
{
    // Digests made by the server and by the program agree only if both hash UTF-8 bytes, so this
    // is settled before anything is made.
    const QByteArray encoding = conn.execOrThrow("SHOW server_encoding", {}, doing).bytes(0, 0);
    if (encoding != "UTF8")
        throw StoreError(QStringLiteral("%1: the database keeps its texts in %2; Tavolmera needs a database "
                                        "made with the encoding UTF8.")
                             .arg(doing, QString::fromUtf8(encoding)));
    if (!regclassOf(conn, server::tableName()).isEmpty() || !regclassOf(conn, kSequence).isEmpty())
        throw StoreError(QStringLiteral("%1: the database already holds a table CONSULTA or the sequence %2. "
                                        "The schema is made only on an empty database.")
                             .arg(doing, QLatin1String(kSequence)));

    // GENERATED ALWAYS makes the server refuse an INSERT that supplies its own id, unless the
    // statement says OVERRIDING SYSTEM VALUE.
    QByteArray columns = "id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY";
    for (const FieldInfo& f : fieldCatalogue())
        columns += ", " + PgConnection::quotedIdentifier(f.name) + " text";
    columns += ", version bigint NOT NULL DEFAULT 1";
    conn.execOrThrow("CREATE TABLE " + server::tableName() + " (" + columns + ")", {}, doing);
    conn.execOrThrow(QByteArray("CREATE SEQUENCE ") + kSequence + " AS bigint MINVALUE 1 START WITH 1", {}, doing);
    // It runs before the update, so the number it puts in NEW is what gets stored, whatever
    // version the statement set. A row at 1 goes to 2 even if the update changes no value.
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
    // The local text hides the function of the same name, hence the store:: qualifier.
    for (int pos : store::shortFields())
        shortFields += (shortFields.isEmpty() ? "" : ", ")
            + PgConnection::quotedIdentifier(fieldCatalogue()[std::size_t(pos)].name);
    // Only id is a key; the INCLUDE columns are carried along so that a scan can be answered from
    // the index.
    conn.execOrThrow("CREATE INDEX tavolmera_short_fields ON " + server::tableName() + " (id) INCLUDE ("
                         + shortFields + ")",
                     {}, doing);
}

void addServerNotices(PgConnection& conn, const QString& doing)
{
    // An update of row 42 sends "U 42". A deleted row exists only as OLD, hence the CASE.
    // PostgreSQL delivers notices at commit, so a write rolled back is never announced. The result
    // of an AFTER row trigger is ignored, so NULL will do.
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

void createServerSchema(PgConnection& conn)
{
    const QString doing = QStringLiteral("The schema cannot be made on the server");
    // PostgreSQL's CREATE statements are transactional: a throw before the commit leaves no
    // half-made schema.
    PgTransaction tx(conn, doing);
    layOutServerTable(conn, doing);
    addServerNotices(conn, doing);
    tx.commit();
}

// Judges by names alone and accepts columns beyond those it needs. A query that fails throws
// instead of being returned as a Problem.
Problem schemaProblem(PgConnection& conn)
{
    const QString fix = QStringLiteral("Check that the address names the practice's database, or make the "
                                       "schema with tavolmera-newdb --server.");
    const QByteArray table = regclassOf(conn, server::tableName());
    if (table.isEmpty())
        return QStringLiteral("The server's database has no table CONSULTA. %1").arg(fix);
    // System columns such as ctid have negative numbers, and a dropped column keeps its entry in
    // pg_attribute; both are left out.
    const PgResult names = conn.execOrThrow(
        "SELECT attname FROM pg_attribute WHERE attrelid = to_regclass($1) AND attnum > 0 AND NOT attisdropped",
        {QString::fromUtf8(server::tableName())}, QStringLiteral("The server's database cannot be read"));
    QStringList present;
    for (int r = 0; r < names.rows(); ++r)
        present << names.text(r, 0);
    // Gathered in full before reporting, so that one message names all the missing columns.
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
    // With highest 500 the next number is 501. For 0 or less, 1 is passed with false, because the
    // sequence's minimum is 1 and setval would refuse 0. The position is set outright, so a lower
    // highest moves the numbering back, and a rollback does not undo it.
    conn.execOrThrow(QByteArray("SELECT setval('") + kSequence + "', $1::bigint, $2::boolean)",
                     {QString::number(taken ? highest : 1), taken ? QStringLiteral("true") : QStringLiteral("false")},
                     QStringLiteral("The numbering of new histories cannot be set on the server"));
}

// PostgreSQL does not give back a number when the transaction rolls back, so desks asking at once
// get different numbers and an abandoned history leaves a gap.
qint64 takeIndice(PgConnection& conn)
{
    return conn
        .execOrThrow(QByteArray("SELECT nextval('") + kSequence + "')", {},
                     QStringLiteral("A number for the new history cannot be had from the server"))
        .bytes(0, 0)
        .toLongLong();
}

} // namespace store
