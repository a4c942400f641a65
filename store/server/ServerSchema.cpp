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

QByteArray entryColumns()
{
    // The milliseconds are worked out of the stored time (already cut to whole
    // milliseconds), so that what the program reads is what the chain hashed.
    return "place, (extract(epoch FROM at) * 1000)::bigint, who, "
        + PgConnection::quotedIdentifier(QStringLiteral("Índice")) + ", kind, note, fields, encode(hash, 'hex')";
}

} // namespace server

namespace {

constexpr char kSequence[] = "tavolmera_indice";
constexpr char kRecordTrigger[] = "tavolmera_record";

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
    for (int pos : store::shortFields())
        shortFields += (shortFields.isEmpty() ? "" : ", ")
            + PgConnection::quotedIdentifier(fieldCatalogue()[std::size_t(pos)].name);
    conn.execOrThrow("CREATE INDEX tavolmera_short_fields ON " + server::tableName() + " (id) INCLUDE ("
                         + shortFields + ")",
                     {}, doing);
}

void addServerNotices(PgConnection& conn, const QString& doing)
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

namespace {

// A text as a literal inside a statement: for the names built into the trigger's
// function, which a parameter cannot carry.
QByteArray literal(const QString& text)
{
    QByteArray q = text.toUtf8();
    q.replace('\'', "''");
    return '\'' + q + '\'';
}

// A value as encodeFieldChanges writes it: NULL, or the text in quotes with each
// quote doubled.
QByteArray quotedValue(const QByteArray& value)
{
    return "CASE WHEN " + value + " IS NULL THEN 'NULL' ELSE '''' || replace(" + value
        + ", '''', '''''') || '''' END";
}

enum class RowChange { Insert, Update, Delete };

// The changed fields of the row at hand as encodeFieldChanges writes them: each
// field in column order, its name, the value before and after, 0x1F between,
// 0x1E after. Only what differs (a new history: every value it has; an erased one:
// every value it had).
QByteArray fieldChangesSql(RowChange op)
{
    QByteArray text;
    for (const FieldInfo& f : fieldCatalogue()) {
        const QByteArray q = PgConnection::quotedIdentifier(f.name);
        const QByteArray oldValue = "OLD." + q;
        const QByteArray newValue = "NEW." + q;
        QByteArray when = oldValue + " IS DISTINCT FROM " + newValue;
        QByteArray before = quotedValue(oldValue);
        QByteArray after = quotedValue(newValue);
        if (op == RowChange::Insert) {
            when = newValue + " IS NOT NULL";
            before = "'NULL'";
        } else if (op == RowChange::Delete) {
            when = oldValue + " IS NOT NULL";
            after = "'NULL'";
        }
        if (!text.isEmpty())
            text += "\n            || ";
        text += "CASE WHEN " + when + " THEN " + literal(f.name) + " || chr(31) || " + before + " || chr(31) || "
            + after + " || chr(30) ELSE '' END";
    }
    return text;
}

QByteArray currentSchema(PgConnection& conn, const QString& doing)
{
    return PgConnection::quotedIdentifier(conn.execOrThrow("SELECT current_schema()", {}, doing).text(0, 0));
}

// The function the record's trigger runs. It runs as its owner (the role that made
// the schema), so that a desk's role, which may only read the record, has its
// changes written into it; its search path is pinned to the schema it was made in,
// so that nobody's table or function of the same name stands in for the record's.
QByteArray recordFunctionSql(const QByteArray& schema)
{
    const QByteArray indice = PgConnection::quotedIdentifier(QStringLiteral("Índice"));
    const QByteArray sequence = QByteArray("'") + kSequence + "'";
    return "CREATE OR REPLACE FUNCTION tavolmera_record_change() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER\n"
           "SET search_path = pg_catalog, " + schema + ", pg_temp AS $record$\n"
           "DECLARE\n"
           "    changed_fields text;\n"
           "    change_kind smallint;\n"
           "    asked_kind text;\n"
           "    change_note text;\n"
           "    history text;\n"
           "    history_number bigint;\n"
           "    previous_place bigint;\n"
           "    previous_hash bytea;\n"
           "    entry_place bigint;\n"
           "    written_at timestamptz;\n"
           "    writer text;\n"
           "    content text;\n"
           "BEGIN\n"
           "    IF TG_OP = 'INSERT' THEN\n"
           "        changed_fields := " + fieldChangesSql(RowChange::Insert) + ";\n"
           "        change_kind := 1;\n"
           "        history := NEW." + indice + ";\n"
           "    ELSIF TG_OP = 'UPDATE' THEN\n"
           "        changed_fields := " + fieldChangesSql(RowChange::Update) + ";\n"
           // Only the version moved: nothing a user would see has changed.
           "        IF changed_fields = '' THEN\n"
           "            RETURN NULL;\n"
           "        END IF;\n"
           "        change_kind := 2;\n"
           "        history := NEW." + indice + ";\n"
           "    ELSE\n"
           "        changed_fields := " + fieldChangesSql(RowChange::Delete) + ";\n"
           "        change_kind := 3;\n"
           "        history := OLD." + indice + ";\n"
           "    END IF;\n"
           // What the program's own write said of itself, for its transaction alone;
           // only a kind that fits the operation (an INSERT brings back, an UPDATE
           // puts a version back).
           "    asked_kind := current_setting('" + server::kKindSetting + "', true);\n"
           "    IF (asked_kind = '4' AND TG_OP = 'INSERT') OR (asked_kind = '5' AND TG_OP = 'UPDATE') THEN\n"
           "        change_kind := asked_kind::smallint;\n"
           "        change_note := nullif(current_setting('" + server::kNoteSetting + "', true), '');\n"
           "    END IF;\n"
           "    IF history ~ '^[0-9]{1,18}$' THEN\n"
           "        history_number := history::bigint;\n"
           // A number written by hand (psql, another program) is never given again
           // to a new history.
           "        IF TG_OP <> 'DELETE' AND history_number > coalesce(pg_sequence_last_value(" + sequence + "), 0) THEN\n"
           "            PERFORM setval(" + sequence + ", history_number);\n"
           "        END IF;\n"
           "    END IF;\n"
           // One writer at a time from here to the end of the transaction: places
           // follow each other with no gap, and times the order of places.
           "    PERFORM pg_advisory_xact_lock(" + QByteArray::number(server::kRecordLock) + ");\n"
           "    SELECT c.place, c.hash INTO previous_place, previous_hash FROM " + server::kRecordTable
         + " c ORDER BY c.place DESC LIMIT 1;\n"
           "    entry_place := coalesce(previous_place, 0) + 1;\n"
           "    written_at := date_trunc('milliseconds', clock_timestamp());\n"
           "    writer := session_user || ' (' || current_setting('application_name') || ')';\n"
           // chainContent, joined with 0x1F.
           "    content := entry_place::text || chr(31) || (extract(epoch FROM written_at) * 1000)::bigint::text\n"
           "        || chr(31) || writer || chr(31) || coalesce(history_number, 0)::text || chr(31)\n"
           "        || change_kind::text || chr(31) || coalesce(change_note, '') || chr(31) || changed_fields;\n"
           "    INSERT INTO " + server::kRecordTable + " (place, at, who, " + indice + ", kind, note, fields, hash)\n"
           "        VALUES (entry_place, written_at, writer, history_number, change_kind, change_note, changed_fields,\n"
           "                sha256(coalesce(previous_hash, ''::bytea) || convert_to(content, 'UTF8')));\n"
           "    RETURN NULL;\n"
           "END\n"
           "$record$";
}

QByteArray triggerState(PgConnection& conn, const QString& doing)
{
    return conn
        .execOrThrow("SELECT tgenabled FROM pg_trigger WHERE tgrelid = to_regclass($1) AND tgname = $2",
                     {QString::fromUtf8(server::tableName()), QString::fromLatin1(kRecordTrigger)}, doing)
        .bytes(0, 0);
}

} // namespace

void layOutServerRecord(PgConnection& conn, const QString& doing)
{
    const QByteArray indice = PgConnection::quotedIdentifier(QStringLiteral("Índice"));
    conn.execOrThrow(QByteArray("CREATE TABLE ") + server::kRecordTable
                         + " (place bigint PRIMARY KEY, at timestamptz NOT NULL, who text NOT NULL, " + indice
                         + " bigint, kind smallint NOT NULL, note text, fields text NOT NULL, hash bytea NOT NULL)",
                     {}, doing);
    // A history's entries, newest first, for the windows that show them.
    conn.execOrThrow(QByteArray("CREATE INDEX tavolmera_changes_history ON ") + server::kRecordTable + " (" + indice
                         + ", place)",
                     {}, doing);
    // Not even the schema's owner changes or removes an entry by a slip; one who
    // gets round it on purpose leaves a chain that no longer holds.
    conn.execOrThrow("CREATE OR REPLACE FUNCTION tavolmera_keep_record() RETURNS trigger LANGUAGE plpgsql AS $$ "
                     "BEGIN RAISE EXCEPTION 'the entries of the record of changes are never changed or removed'; "
                     "END $$",
                     {}, doing);
    conn.execOrThrow(QByteArray("CREATE TRIGGER tavolmera_keep_record BEFORE UPDATE OR DELETE ON ")
                         + server::kRecordTable + " FOR EACH ROW EXECUTE FUNCTION tavolmera_keep_record()",
                     {}, doing);
    conn.execOrThrow(QByteArray("CREATE TRIGGER tavolmera_keep_record_whole BEFORE TRUNCATE ON ")
                         + server::kRecordTable + " FOR EACH STATEMENT EXECUTE FUNCTION tavolmera_keep_record()",
                     {}, doing);
}

void addServerRecordTrigger(PgConnection& conn, const QString& doing)
{
    conn.execOrThrow(recordFunctionSql(currentSchema(conn, doing)), {}, doing);
    // Called by its trigger alone, never as a function of its own.
    conn.execOrThrow("REVOKE ALL ON FUNCTION tavolmera_record_change() FROM PUBLIC", {}, doing);
    conn.execOrThrow(QByteArray("CREATE TRIGGER ") + kRecordTrigger + " AFTER INSERT OR UPDATE OR DELETE ON "
                         + server::tableName() + " FOR EACH ROW EXECUTE FUNCTION tavolmera_record_change()",
                     {}, doing);
    // Row triggers do not see a TRUNCATE: every history would go without an entry.
    conn.execOrThrow("CREATE OR REPLACE FUNCTION tavolmera_refuse_truncate() RETURNS trigger LANGUAGE plpgsql AS $$ "
                     "BEGIN RAISE EXCEPTION 'the histories are erased with DELETE, which the record of changes "
                     "sees, never with TRUNCATE'; END $$",
                     {}, doing);
    conn.execOrThrow("CREATE TRIGGER tavolmera_refuse_truncate BEFORE TRUNCATE ON " + server::tableName()
                         + " FOR EACH STATEMENT EXECUTE FUNCTION tavolmera_refuse_truncate()",
                     {}, doing);
}

void createServerSchema(PgConnection& conn)
{
    const QString doing = QStringLiteral("The schema cannot be made on the server");
    PgTransaction tx(conn, doing);
    layOutServerTable(conn, doing);
    layOutServerRecord(conn, doing);
    addServerNotices(conn, doing);
    addServerRecordTrigger(conn, doing);
    tx.commit();
}

RecordAdded addServerRecord(PgConnection& conn)
{
    const QString doing = QStringLiteral("The record of changes cannot be added on the server");
    PgTransaction tx(conn, doing);
    const PgResult owner = conn.execOrThrow(
        "SELECT pg_get_userbyid(relowner), relowner = (SELECT oid FROM pg_roles WHERE rolname = current_user) "
        "FROM pg_class WHERE oid = to_regclass($1)",
        {QString::fromUtf8(server::tableName())}, doing);
    if (owner.rows() == 0)
        throw StoreError(QStringLiteral("%1: the database has no table CONSULTA. Make the schema with "
                                        "tavolmera-newdb --server first.")
                             .arg(doing));
    if (owner.bytes(0, 1) != "t")
        throw StoreError(QStringLiteral("%1: it is added by the role that owns the table CONSULTA (%2), as whom "
                                        "the trigger writes; connect as that role.")
                             .arg(doing, owner.text(0, 0)));
    RecordAdded added;
    if (regclassOf(conn, server::kRecordTable).isEmpty()) {
        layOutServerRecord(conn, doing);
        added.tableMade = true;
    }
    // Made again, whatever state it was left in (dropped, switched off).
    conn.execOrThrow(QByteArray("DROP TRIGGER IF EXISTS ") + kRecordTrigger + " ON " + server::tableName(), {}, doing);
    conn.execOrThrow("DROP TRIGGER IF EXISTS tavolmera_refuse_truncate ON " + server::tableName(), {}, doing);
    addServerRecordTrigger(conn, doing);
    // The desks read the record as they read the histories; only the trigger writes it.
    const PgResult roles = conn.execOrThrow(
        "SELECT DISTINCT r.rolname FROM pg_class c, aclexplode(c.relacl) a, pg_roles r "
        "WHERE c.oid = to_regclass($1) AND a.grantee = r.oid AND a.grantee <> c.relowner ORDER BY r.rolname",
        {QString::fromUtf8(server::tableName())}, doing);
    for (int i = 0; i < roles.rows(); ++i) {
        conn.execOrThrow(QByteArray("GRANT SELECT ON ") + server::kRecordTable + " TO "
                             + PgConnection::quotedIdentifier(roles.text(i, 0)),
                         {}, doing);
        added.rolesGivenReading << roles.text(i, 0);
    }
    tx.commit();
    return added;
}

Problem schemaProblem(PgConnection& conn)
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
    // Every change to a history is to be on record: a server that keeps none is not
    // written at all until it does.
    const QString addIt = QStringLiteral("As the role that owns the table CONSULTA, run once: tavolmera-newdb "
                                         "--server ADDRESS --add-record (the histories stay as they are).");
    const QString reading = QStringLiteral("The server's database cannot be read");
    if (regclassOf(conn, server::kRecordTable).isEmpty())
        return QStringLiteral("The server's database keeps no record of the changes to the histories (it was made "
                              "by an older version of Tavolmera). %1")
            .arg(addIt);
    const QByteArray state = triggerState(conn, reading);
    if (state != "O" && state != "A")
        return QStringLiteral("The server does not record the changes to the histories: the trigger %1 on CONSULTA "
                              "is %2. %3")
            .arg(QLatin1String(kRecordTrigger),
                 state.isEmpty() ? QStringLiteral("missing") : QStringLiteral("switched off"), addIt);
    const PgResult mayRead = conn.execOrThrow("SELECT has_table_privilege(to_regclass($1), 'SELECT'), current_user",
                                              {QString::fromLatin1(server::kRecordTable)}, reading);
    if (mayRead.bytes(0, 0) != "t")
        return QStringLiteral("The role %1 may not read the record of the changes to the histories. On the server, "
                              "as the owner of CONSULTA: GRANT SELECT ON %2 TO %1")
            .arg(mayRead.text(0, 1), QLatin1String(server::kRecordTable));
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

} // namespace store
