#include "store/server/ServerSchema.h"

#include "store/core/Collation.h"
#include "store/core/Documents.h"
#include "store/core/FieldCatalogue.h"
#include "store/server/PgConnection.h"
#include "store/core/StoreError.h"

#include <QCryptographicHash>
#include <QFile>
#include <QStringList>

#include <algorithm>
#include <map>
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

QByteArray entryColumns()
{
    // The milliseconds are worked out of the stored time (already cut to whole
    // milliseconds), so that what the program reads is what the chain hashed.
    return "place, (extract(epoch FROM at) * 1000)::bigint, who, "
        + PgConnection::quotedIdentifier(QStringLiteral("Índice")) + ", kind, note, fields, encode(hash, 'hex')";
}

const std::vector<int>& keyedFields()
{
    // The short fields, which a practice searches and orders by; Índice keeps none,
    // so that a column of its own never depends on it.
    static const std::vector<int> fields(store::shortFields().begin(), store::shortFields().end());
    return fields;
}

bool isKeyed(int field)
{
    const std::vector<int>& keyed = keyedFields();
    return std::find(keyed.begin(), keyed.end(), field) != keyed.end();
}

QByteArray foldColumn(int field) { return "tavolmera_fold_" + QByteArray::number(field); }

QByteArray anyLongFold()
{
    QByteArray any;
    for (int field : keyedFields())
        any += (any.isEmpty() ? "(" : " OR ") + foldColumn(field) + " = '" + kLongFold + "'";
    return any + ")";
}
QByteArray keyColumn(int field) { return "tavolmera_key_" + QByteArray::number(field); }

} // namespace server

namespace {

constexpr char kSequence[] = "tavolmera_indice";

// A text as a literal that reads the same whatever standard_conforming_strings says.
QByteArray escapedLiteral(const QString& text)
{
    QByteArray q = text.toUtf8();
    q.replace('\\', "\\\\");
    q.replace('\'', "''");
    return "E'" + q + '\'';
}

// Every character the store's folding changes, apart from ASCII (which lower()
// under the collation "C" folds alike), in three tiers each applied only to a text
// that holds one of its characters: Latin-1's letters, the accents of Spanish
// names, one replace() each (a scan of the text apiece, where translate() would
// look for each character of the text among all it maps); the rest of Latin in a
// translate(); every other one in a second.
struct FoldTiers {
    std::vector<std::pair<char32_t, char32_t>> latin1; // U+0080..U+00FF
    QString latinFrom, latinTo;                         // U+0100..U+024F
    QString restFrom, restTo;                           // from U+0250 on
    // No tier maps a character into one a later tier changes (as it might in
    // some version of Unicode); else one translate() of everything (restFrom,
    // restTo) does it all.
    bool tiered = true;
};

const FoldTiers& foldTiers()
{
    static const FoldTiers tiers = [] {
        FoldTiers t;
        std::vector<std::pair<char32_t, char32_t>> changed;
        for (char32_t c = 0x80; c <= 0x10FFFF; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF)
                continue;
            const char32_t f = text::fold(c);
            if (f != c)
                changed.emplace_back(c, f);
        }
        // A tier's output is folded again only by a tier applied after it: the
        // replace() of each Latin-1 letter in its order, then the two translate()s.
        const auto pass = [&](char32_t c) -> std::size_t {
            if (c <= 0xFF)
                return std::size_t(std::lower_bound(changed.begin(), changed.end(), std::make_pair(c, char32_t(0)))
                                   - changed.begin());
            return c < 0x250 ? changed.size() : changed.size() + 1;
        };
        for (const auto& [c, f] : changed)
            if (text::fold(f) != f && pass(f) > pass(c))
                t.tiered = false;
        for (const auto& [c, f] : changed) {
            if (t.tiered && c <= 0xFF) {
                t.latin1.emplace_back(c, f);
                continue;
            }
            const bool latin = t.tiered && c < 0x250;
            (latin ? t.latinFrom : t.restFrom) += QString::fromUcs4(&c, 1);
            (latin ? t.latinTo : t.restTo) += QString::fromUcs4(&f, 1);
        }
        return t;
    }();
    return tiers;
}

// The functions that fold and order, as statements to run with the schema's name
// for SCHEMA (they call each other by their full names: a desk's search path
// changes nothing). Immutable, as generated columns need: what they give depends
// on their argument alone. Written in SQL where they can be, which the server
// runs inside the statement that calls them.
std::vector<QByteArray> searchFunctionsSql()
{
    const FoldTiers& ft = foldTiers();
    QByteArray wide =
        "CREATE OR REPLACE FUNCTION tavolmera_fold_wide(v text) RETURNS text LANGUAGE plpgsql IMMUTABLE STRICT "
        "PARALLEL SAFE AS $fold$\n"
        "DECLARE s text := v;\n"
        "BEGIN\n"
        // Combining accents belong to the character before them, and go with the
        // accent; one that begins the text is a character of its own.
        "    IF s ~ E'[\\\\u0300-\\\\u036f]' THEN\n"
        "        s := left(s, 1) || regexp_replace(substr(s, 2), E'[\\\\u0300-\\\\u036f]+', '', 'g');\n"
        "    END IF;\n"
        "    s := lower(s COLLATE \"C\");\n";
    if (!ft.latin1.empty()) {
        QByteArray chain = "s";
        for (const auto& [c, f] : ft.latin1)
            chain = "replace(" + chain + ", " + escapedLiteral(QString::fromUcs4(&c, 1)) + ", "
                + escapedLiteral(QString::fromUcs4(&f, 1)) + ")";
        wide += "    IF s ~ E'[\\\\u0080-\\\\u00ff]' THEN s := " + chain + "; END IF;\n";
    }
    if (!ft.latinFrom.isEmpty())
        wide += "    IF s ~ E'[\\\\u0100-\\\\u024f]' THEN s := translate(s, " + escapedLiteral(ft.latinFrom) + ", "
            + escapedLiteral(ft.latinTo) + "); END IF;\n";
    if (!ft.restFrom.isEmpty())
        wide += QByteArray(ft.tiered ? "    IF s ~ E'[\\\\u0250-\\\\U0010ffff]' THEN " : "    IF true THEN ")
            + "s := translate(s, " + escapedLiteral(ft.restFrom) + ", " + escapedLiteral(ft.restTo) + "); END IF;\n";
    wide += "    RETURN s;\nEND $fold$";

    // ASCII alone, most values: its capitals are its only change.
    const QByteArray ascii = "v !~ E'[^\\\\x01-\\\\x7f]'";
    const QByteArray search =
        "CREATE OR REPLACE FUNCTION tavolmera_search_text(v text) RETURNS text LANGUAGE sql IMMUTABLE PARALLEL SAFE "
        "AS $search$ SELECT CASE WHEN octet_length(v) > " + QByteArray::number(server::kFoldedBytes) + " THEN '"
        + server::kLongFold + "' WHEN " + ascii + " THEN lower(v COLLATE \"C\") ELSE SCHEMA.tavolmera_fold_wide(v) END "
        "$search$";
    // A text's key of its first 255 bytes, cut where a character begins. Folded
    // characters keep code point order but for ñ, written as n followed by two
    // U+10FFFF (which sort after any character that may follow an n), and a
    // U+10FFFF of its own, written as U+10FFFF U+10FFFE.
    const QByteArray wideKey =
        "CREATE OR REPLACE FUNCTION tavolmera_wide_key(v text) RETURNS text LANGUAGE plpgsql IMMUTABLE STRICT "
        "PARALLEL SAFE AS $key$\n"
        "DECLARE s text := v;\n"
        "BEGIN\n"
        "    IF octet_length(s) > 255 THEN\n"
        "        s := left(s, 255);\n"
        "        WHILE octet_length(s) > 255 LOOP s := left(s, -1); END LOOP;\n"
        "    END IF;\n"
        "    s := SCHEMA.tavolmera_fold_wide(s);\n"
        "    IF strpos(s, E'\\U0010FFFF') > 0 THEN s := replace(s, E'\\U0010FFFF', E'\\U0010FFFF\\U0010FFFE'); END IF;\n"
        "    IF strpos(s, E'\\u00F1') > 0 THEN s := replace(s, E'\\u00F1', E'n\\U0010FFFF\\U0010FFFF'); END IF;\n"
        "    RETURN chr(5) || s;\n"
        "END $key$";
    // m/d/yy or mm/dd/yyyy (two-digit years below 30 this century's), by year, then
    // month and day; a text when no such day is.
    const QByteArray date = "^([0-9]{1,2})/([0-9]{1,2})/([0-9]{2}|[0-9]{4})$";
    const QByteArray dateKey =
        "CREATE OR REPLACE FUNCTION tavolmera_date_key(v text) RETURNS text LANGUAGE plpgsql IMMUTABLE STRICT "
        "PARALLEL SAFE AS $key$\n"
        "DECLARE m text[] := regexp_match(v, '" + date + "'); y integer; mo integer; d integer;\n"
        "BEGIN\n"
        "    IF m IS NOT NULL THEN\n"
        "        mo := m[1]::integer; d := m[2]::integer; y := m[3]::integer;\n"
        "        IF length(m[3]) = 2 THEN y := y + CASE WHEN y < 30 THEN 2000 ELSE 1900 END; END IF;\n"
        "        IF y >= 1 AND mo BETWEEN 1 AND 12 AND d >= 1\n"
        "           AND d <= (ARRAY[31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31])[mo]\n"
        "           AND NOT (mo = 2 AND d = 29 AND NOT ((y % 4 = 0 AND y % 100 <> 0) OR y % 400 = 0)) THEN\n"
        "            RETURN chr(4) || lpad(y::text, 5, '0') || lpad((mo * 32 + d)::text, 4, '0');\n"
        "        END IF;\n"
        "    END IF;\n"
        "    RETURN SCHEMA.tavolmera_wide_key(v);\n"
        "END $key$";
    // The store's sort key (text::appendSortKey) as a text compared byte by byte:
    // empty first, then whole numbers (by their length without leading zeros, then
    // their digits), dates, texts; equal texts where the store's keys are equal. A
    // number's first 255 bytes are digits when its first 255 characters are.
    const QByteArray digits = "left(v, 255)";
    const QByteArray key =
        "CREATE OR REPLACE FUNCTION tavolmera_sort_key(v text, kind integer) RETURNS text LANGUAGE sql IMMUTABLE "
        "PARALLEL SAFE AS $key$ SELECT CASE WHEN v IS NULL OR v = '' THEN '' "
        "WHEN kind = " + QByteArray::number(int(FieldType::Number)) + " AND " + digits + " ~ '^[0-9]+$' THEN chr(3) || "
        "lpad(length(ltrim(" + digits + ", '0'))::text, 5, '0') || ltrim(" + digits + ", '0') "
        "WHEN kind = " + QByteArray::number(int(FieldType::Date)) + " AND v ~ '" + date + "' THEN "
        "SCHEMA.tavolmera_date_key(v) "
        "WHEN octet_length(v) <= 255 AND " + ascii + " THEN chr(5) || lower(v COLLATE \"C\") "
        "ELSE SCHEMA.tavolmera_wide_key(v) END $key$";
    return {wide, search, wideKey, dateKey, key};
}

} // namespace

QByteArray server::searchKeysVersion()
{
    static const QByteArray version = [] {
        QCryptographicHash sha(QCryptographicHash::Sha256);
        for (const QByteArray& statement : searchFunctionsSql())
            sha.addData(statement);
        // And what addServerSearchKeyColumns lays out with them: a server whose keys
        // an older layout made has them made again.
        sha.addData(QByteArrayView("columns fold and key of each short field; indexes tavolmera_folded (id) INCLUDE "
                                   "folds, tavolmera_order_N (key, id) INCLUDE (fold), tavolmera_long_values"));
        return sha.result().toHex();
    }();
    return version;
}

namespace {
constexpr char kRecordTrigger[] = "tavolmera_record";
constexpr char kEraseTrigger[] = "tavolmera_erase_documents";
constexpr char kDocumentsTrigger[] = "tavolmera_record_document";

// The documents' triggers, on the tables they stand on: whoever writes, each is to
// be there and on, or a change would go unrecorded or a document be changed.
struct NamedTrigger {
    const char* table;
    const char* name;
};
constexpr NamedTrigger kDocumentTriggers[] = {{server::kDocumentsTable, kDocumentsTrigger},
                                              {server::kDocumentsTable, "tavolmera_document_of_history"},
                                              {server::kDocumentsTable, "tavolmera_keep_document"},
                                              {server::kPartsTable, "tavolmera_keep_parts"},
                                              {nullptr, kEraseTrigger}}; // on CONSULTA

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
    addServerSearchKeyColumns(conn, doing);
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

// The end of a function that writes an entry: the variables history_number,
// change_kind, change_note and changed_fields set, the entry takes the next place
// under the record's lock and is sealed at once. Every kind of entry is written by
// this one text, so that every entry is sealed alike.
QByteArray appendEntrySql()
{
    const QByteArray indice = PgConnection::quotedIdentifier(QStringLiteral("Índice"));
    return QByteArray() +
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
           "                sha256(coalesce(previous_hash, ''::bytea) || convert_to(content, 'UTF8')));\n";
}

// The variables appendEntrySql uses.
constexpr char kEntryVariables[] = "    changed_fields text;\n"
                                   "    change_kind smallint;\n"
                                   "    change_note text;\n"
                                   "    history_number bigint;\n"
                                   "    previous_place bigint;\n"
                                   "    previous_hash bytea;\n"
                                   "    entry_place bigint;\n"
                                   "    written_at timestamptz;\n"
                                   "    writer text;\n"
                                   "    content text;\n";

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
        + appendEntrySql() +
           "    RETURN NULL;\n"
           "END\n"
           "$record$";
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


namespace {

QByteArray documentsFunctionsPath(PgConnection& conn, const QString& doing)
{
    return "SET search_path = pg_catalog, " + currentSchema(conn, doing) + ", pg_temp";
}

// A document's facts in an entry's text, as the file's triggers write them
// (encodeNamedChanges): a number bare, a text quoted, none as NULL; Id and the name
// always, so that every entry names its document; the other facts all of them when
// added or removed, only those changed when described.
QByteArray documentFieldsSql(const char* op)
{
    struct Fact {
        const QString& name;
        const char* column;
        bool number;
        bool always;
    };
    namespace f = documentField;
    const Fact facts[] = {{f::kId, "id", true, true},
                          {f::kName, "name", false, true},
                          {f::kKind, "kind", false, false},
                          {f::kSize, "size", true, false},
                          {f::kHash, "encode(%.hash, 'hex')", false, false},
                          {f::kDescription, "description", false, false},
                          {f::kDate, "date", false, false},
                          {f::kAdded, "added_at", true, false},
                          {f::kAddedBy, "added_by", false, false}};
    const QByteArray which(op);
    QByteArray sql = "''";
    for (const Fact& fact : facts) {
        const auto of = [&](const char* row) -> QByteArray {
            QByteArray column(fact.column);
            if (column.contains('%'))
                return column.replace("%", row);
            return QByteArray(row) + '.' + column;
        };
        const auto shown = [&](const QByteArray& v) -> QByteArray {
            if (fact.number)
                return "CASE WHEN " + v + " IS NULL THEN 'NULL' ELSE " + v + "::text END";
            return quotedValue(v);
        };
        const QByteArray before = which == "INSERT" ? QByteArray("'NULL'") : shown(of("OLD"));
        const QByteArray after = which == "DELETE" ? QByteArray("'NULL'") : shown(of("NEW"));
        const QByteArray part = literal(fact.name) + " || chr(31) || " + before + " || chr(31) || " + after
            + " || chr(30)";
        if (which == "UPDATE" && !fact.always)
            sql += "\n            || CASE WHEN " + of("OLD") + " IS DISTINCT FROM " + of("NEW") + " THEN " + part
                + " ELSE '' END";
        else
            sql += "\n            || " + part;
    }
    return sql;
}

QByteArray documentRecordFunctionSql(const QByteArray& path)
{
    const QByteArray indice = PgConnection::quotedIdentifier(QStringLiteral("Índice"));
    return "CREATE OR REPLACE FUNCTION tavolmera_record_document() RETURNS trigger LANGUAGE plpgsql SECURITY DEFINER\n"
        + path + " AS $record$\n"
           "DECLARE\n"
        + kEntryVariables +
           "BEGIN\n"
           "    IF TG_OP = 'INSERT' THEN\n"
           "        changed_fields := " + documentFieldsSql("INSERT") + ";\n"
           "        change_kind := " + QByteArray::number(int(ChangeKind::DocumentAdded)) + ";\n"
           "        history_number := NEW." + indice + ";\n"
           // A document listed again with its history brought back says so.
           "        IF current_setting('" + server::kKindSetting + "', true) = '"
        + QByteArray::number(int(ChangeKind::DocumentAdded)) + "' THEN\n"
           "            change_note := nullif(current_setting('" + server::kNoteSetting + "', true), '');\n"
           "        END IF;\n"
           "    ELSIF TG_OP = 'UPDATE' THEN\n"
           "        IF NEW.description IS NOT DISTINCT FROM OLD.description AND NEW.date IS NOT DISTINCT FROM OLD.date THEN\n"
           "            RETURN NULL;\n"
           "        END IF;\n"
           "        changed_fields := " + documentFieldsSql("UPDATE") + ";\n"
           "        change_kind := " + QByteArray::number(int(ChangeKind::DocumentDescribed)) + ";\n"
           "        history_number := NEW." + indice + ";\n"
           "    ELSE\n"
           "        changed_fields := " + documentFieldsSql("DELETE") + ";\n"
           "        change_kind := " + QByteArray::number(int(ChangeKind::DocumentRemoved)) + ";\n"
           "        history_number := OLD." + indice + ";\n"
           "        change_note := nullif(current_setting('" + server::kErasingSetting + "', true), '');\n"
           "    END IF;\n"
           // The other desks follow the history's documents as they follow its fields.
           "    PERFORM pg_notify('" + server::kNotifyChannel + "', 'X ' || history_number);\n"
        + appendEntrySql() +
           "    RETURN NULL;\n"
           "END\n"
           "$record$";
}


} // namespace

void layOutServerDocuments(PgConnection& conn, const QString& doing)
{
    const QByteArray indice = PgConnection::quotedIdentifier(QStringLiteral("Índice"));
    const QByteArray docs = server::kDocumentsTable;
    conn.execOrThrow("CREATE TABLE " + docs + " (id bigint GENERATED ALWAYS AS IDENTITY PRIMARY KEY, " + indice
                         + " bigint NOT NULL, name text NOT NULL, kind text NOT NULL, "
                           "size bigint NOT NULL CHECK (size >= 0), "
                           "hash bytea NOT NULL CHECK (octet_length(hash) = 32), "
                           "added_at bigint NOT NULL DEFAULT (extract(epoch FROM clock_timestamp()) * 1000)::bigint, "
                           "added_by text NOT NULL DEFAULT session_user || ' (' || "
                           "current_setting('application_name') || ')', "
                           "description text NOT NULL DEFAULT '', date text)",
                     {}, doing);
    conn.execOrThrow("CREATE INDEX tavolmera_documents_history ON " + docs + " (" + indice + ", id)", {}, doing);
    // Which documents name some bytes: what a removal of parts by hand would strand.
    conn.execOrThrow("CREATE INDEX tavolmera_documents_hash ON " + docs + " (hash)", {}, doing);
    conn.execOrThrow(QByteArray("CREATE TABLE ") + server::kPartsTable
                         + " (hash bytea NOT NULL, part integer NOT NULL CHECK (part >= 0), bytes bytea NOT NULL, "
                           "PRIMARY KEY (hash, part))",
                     {}, doing);
    // Scans, photographs and PDFs come compressed already: kept as they are, never
    // tried again by the server's compression.
    conn.execOrThrow(QByteArray("ALTER TABLE ") + server::kPartsTable + " ALTER COLUMN bytes SET STORAGE EXTERNAL",
                     {}, doing);
    conn.execOrThrow(QByteArray("CREATE TABLE ") + server::kThumbnailsTable
                         + " (hash bytea PRIMARY KEY, image bytea NOT NULL)",
                     {}, doing);
}

void addServerDocumentTriggers(PgConnection& conn, const QString& doing)
{
    const QByteArray indice = PgConnection::quotedIdentifier(QStringLiteral("Índice"));
    const QByteArray docs = server::kDocumentsTable;
    const QByteArray path = documentsFunctionsPath(conn, doing);
    // Bytes are named by their hash, and the record names the document by its
    // facts: a document whose facts changed would no longer be the one they name.
    conn.execOrThrow("CREATE OR REPLACE FUNCTION tavolmera_keep_document() RETURNS trigger LANGUAGE plpgsql AS $$ "
                     "BEGIN IF NEW.id IS DISTINCT FROM OLD.id OR NEW." + indice + " IS DISTINCT FROM OLD." + indice
                         + " OR NEW.name IS DISTINCT FROM OLD.name OR NEW.kind IS DISTINCT FROM OLD.kind "
                           "OR NEW.size IS DISTINCT FROM OLD.size OR NEW.hash IS DISTINCT FROM OLD.hash "
                           "OR NEW.added_at IS DISTINCT FROM OLD.added_at OR NEW.added_by IS DISTINCT FROM OLD.added_by "
                           "THEN RAISE EXCEPTION 'a document is never changed in place: only its description and "
                           "date are'; END IF; RETURN NEW; END $$",
                     {}, doing);
    conn.execOrThrow("CREATE TRIGGER tavolmera_keep_document BEFORE UPDATE ON " + docs
                         + " FOR EACH ROW EXECUTE FUNCTION tavolmera_keep_document()",
                     {}, doing);
    conn.execOrThrow("CREATE OR REPLACE FUNCTION tavolmera_keep_parts() RETURNS trigger LANGUAGE plpgsql AS $$ "
                     "BEGIN RAISE EXCEPTION 'the bytes of a document are never changed'; END $$",
                     {}, doing);
    conn.execOrThrow(QByteArray("CREATE TRIGGER tavolmera_keep_parts BEFORE UPDATE ON ") + server::kPartsTable
                         + " FOR EACH ROW EXECUTE FUNCTION tavolmera_keep_parts()",
                     {}, doing);

    conn.execOrThrow(documentRecordFunctionSql(path), {}, doing);
    conn.execOrThrow("REVOKE ALL ON FUNCTION tavolmera_record_document() FROM PUBLIC", {}, doing);
    conn.execOrThrow(QByteArray("CREATE TRIGGER ") + kDocumentsTrigger + " AFTER INSERT OR UPDATE OR DELETE ON "
                         + server::kDocumentsTable + " FOR EACH ROW EXECUTE FUNCTION tavolmera_record_document()",
                     {}, doing);
    // A document is listed on a history that is there: a bring-back lists its
    // documents after the history, a copy after every history.
    conn.execOrThrow("CREATE OR REPLACE FUNCTION tavolmera_document_of_history() RETURNS trigger LANGUAGE plpgsql "
                     "SECURITY DEFINER " + path + " AS $$ BEGIN IF NOT EXISTS (SELECT 1 FROM " + server::tableName()
                         + " WHERE " + indice + " = NEW." + indice
                         + "::text) THEN RAISE EXCEPTION 'there is no History %', NEW." + indice
                         + " USING ERRCODE = 'foreign_key_violation'; END IF; RETURN NEW; END $$",
                     {}, doing);
    conn.execOrThrow("REVOKE ALL ON FUNCTION tavolmera_document_of_history() FROM PUBLIC", {}, doing);
    conn.execOrThrow(QByteArray("CREATE TRIGGER tavolmera_document_of_history BEFORE INSERT ON ")
                         + server::kDocumentsTable + " FOR EACH ROW EXECUTE FUNCTION tavolmera_document_of_history()",
                     {}, doing);
    // Before the history's row goes, whoever erases it: the removals' entries come
    // right before the erase's, marked as its own, and a bring-back finds them.
    conn.execOrThrow("CREATE OR REPLACE FUNCTION tavolmera_erase_documents() RETURNS trigger LANGUAGE plpgsql "
                     "SECURITY DEFINER " + path + " AS $$ DECLARE doc record; BEGIN IF OLD." + indice
                         + " ~ '^[0-9]{1,18}$' THEN PERFORM set_config('" + server::kErasingSetting + "', '"
                         + server::kRemovedWithHistory + "', true); "
                           // One at a time in the order they were added: the record reads so.
                           "FOR doc IN SELECT id FROM " + server::kDocumentsTable + " WHERE " + indice + " = OLD."
                         + indice + "::bigint ORDER BY id LOOP DELETE FROM " + server::kDocumentsTable
                         + " WHERE id = doc.id; END LOOP; PERFORM set_config('" + server::kErasingSetting
                         + "', '', true); END IF; RETURN OLD; END $$",
                     {}, doing);
    conn.execOrThrow("REVOKE ALL ON FUNCTION tavolmera_erase_documents() FROM PUBLIC", {}, doing);
    conn.execOrThrow(QByteArray("CREATE TRIGGER ") + kEraseTrigger + " BEFORE DELETE ON " + server::tableName()
                         + " FOR EACH ROW EXECUTE FUNCTION tavolmera_erase_documents()",
                     {}, doing);
}

bool serverKeepsDocuments(PgConnection& conn)
{
    return !regclassOf(conn, server::kDocumentsTable).isEmpty() && !regclassOf(conn, server::kPartsTable).isEmpty()
        && !regclassOf(conn, server::kThumbnailsTable).isEmpty();
}

void createServerSchema(PgConnection& conn)
{
    const QString doing = QStringLiteral("The schema cannot be made on the server");
    PgTransaction tx(conn, doing);
    layOutServerTable(conn, doing);
    layOutServerRecord(conn, doing);
    layOutServerDocuments(conn, doing);
    addServerNotices(conn, doing);
    addServerRecordTrigger(conn, doing);
    addServerDocumentTriggers(conn, doing);
    tx.commit();
}

namespace {

// The owner of CONSULTA, connected as: the triggers' functions run as their owner.
void refuseUnlessOwner(PgConnection& conn, const QString& doing, const QString& what)
{
    const PgResult owner = conn.execOrThrow(
        "SELECT pg_get_userbyid(relowner), relowner = (SELECT oid FROM pg_roles WHERE rolname = current_user) "
        "FROM pg_class WHERE oid = to_regclass($1)",
        {QString::fromUtf8(server::tableName())}, doing);
    if (owner.rows() == 0)
        throw StoreError(QStringLiteral("%1: the database has no table CONSULTA. Make the schema with "
                                        "tavolmera-newdb --server first.")
                             .arg(doing));
    if (owner.bytes(0, 1) != "t")
        throw StoreError(QStringLiteral("%1: %2 by the role that owns the table CONSULTA (%3), as whom "
                                        "the trigger writes; connect as that role.")
                             .arg(doing, what, owner.text(0, 0)));
}

} // namespace

RecordAdded addServerRecord(PgConnection& conn)
{
    const QString doing = QStringLiteral("The record of changes cannot be added on the server");
    PgTransaction tx(conn, doing);
    refuseUnlessOwner(conn, doing, QStringLiteral("it is added"));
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


DocumentsAdded addServerDocuments(PgConnection& conn)
{
    const QString doing = QStringLiteral("The documents cannot be added on the server");
    PgTransaction tx(conn, doing);
    refuseUnlessOwner(conn, doing, QStringLiteral("they are added"));
    if (regclassOf(conn, server::kRecordTable).isEmpty())
        throw StoreError(QStringLiteral("%1: it keeps no record of changes, where every document added or removed "
                                        "is written. Run tavolmera-newdb --server ADDRESS --add-record first.")
                             .arg(doing));
    DocumentsAdded added;
    if (!serverKeepsDocuments(conn)) {
        if (!regclassOf(conn, server::kDocumentsTable).isEmpty() || !regclassOf(conn, server::kPartsTable).isEmpty()
            || !regclassOf(conn, server::kThumbnailsTable).isEmpty())
            throw StoreError(QStringLiteral("%1: it holds some of the documents' tables (%2, %3, %4) but not all of "
                                            "them; nothing was changed.")
                                 .arg(doing, QLatin1String(server::kDocumentsTable), QLatin1String(server::kPartsTable),
                                      QLatin1String(server::kThumbnailsTable)));
        layOutServerDocuments(conn, doing);
        added.tablesMade = true;
    }
    // Made again, whatever state they were left in (dropped, switched off).
    for (const NamedTrigger& t : kDocumentTriggers)
        conn.execOrThrow(QByteArray("DROP TRIGGER IF EXISTS ") + t.name + " ON "
                             + (t.table ? QByteArray(t.table) : server::tableName()),
                         {}, doing);
    addServerDocumentTriggers(conn, doing);
    // A desk that writes the histories adds, removes and describes documents; one
    // that only reads them reads the documents. Any desk keeps thumbnails.
    const PgResult roles = conn.execOrThrow(
        "SELECT DISTINCT r.rolname, has_table_privilege(r.oid, c.oid, 'INSERT') AND "
        "has_table_privilege(r.oid, c.oid, 'UPDATE') AND has_table_privilege(r.oid, c.oid, 'DELETE') "
        "FROM pg_class c, aclexplode(c.relacl) a, pg_roles r "
        "WHERE c.oid = to_regclass($1) AND a.grantee = r.oid AND a.grantee <> c.relowner ORDER BY 1",
        {QString::fromUtf8(server::tableName())}, doing);
    for (int i = 0; i < roles.rows(); ++i) {
        const QByteArray role = PgConnection::quotedIdentifier(roles.text(i, 0));
        const bool writes = roles.bytes(i, 1) == "t";
        if (writes) {
            conn.execOrThrow(QByteArray("GRANT SELECT, INSERT, DELETE, UPDATE (description, date) ON ")
                                 + server::kDocumentsTable + " TO " + role,
                             {}, doing);
            conn.execOrThrow(QByteArray("GRANT SELECT, INSERT ON ") + server::kPartsTable + " TO " + role, {}, doing);
        } else {
            conn.execOrThrow(QByteArray("GRANT SELECT ON ") + server::kDocumentsTable + ", " + server::kPartsTable
                                 + " TO " + role,
                             {}, doing);
        }
        conn.execOrThrow(QByteArray("GRANT SELECT, INSERT ON ") + server::kThumbnailsTable + " TO " + role, {}, doing);
        added.rolesGiven << roles.text(i, 0);
    }
    tx.commit();
    return added;
}

PgConnection::Statement serverFactsStatement()
{
    // One statement, one round trip, and as few looks into the catalogues as will
    // do: a new backend's first look at each costs it more than the rest of the
    // statement. The table's fields, and how many of them are generated search
    // keys, in one pass over pg_attribute; every trigger judged in one over
    // pg_trigger, each told by its table and name.
    QByteArray names;
    for (const char* name : {kRecordTrigger, kDocumentsTrigger, "tavolmera_document_of_history",
                             "tavolmera_keep_document", "tavolmera_keep_parts", kEraseTrigger})
        names += QByteArray(names.isEmpty() ? "" : ", ") + "'" + name + "'";
    QByteArray sql =
        "SELECT o.c::text, a.names, to_regclass('" + QByteArray(kSequence) + "')::text, o.r::text, t.states, o.c::oid, "
        "o.d::oid, o.p::oid, o.d IS NOT NULL AND o.p IS NOT NULL AND to_regclass('" + server::kThumbnailsTable
        + "') IS NOT NULL, has_table_privilege(o.r, 'SELECT'), current_user, has_table_privilege(o.c, 'INSERT') AND "
          "has_table_privilege(o.c, 'UPDATE') AND has_table_privilege(o.c, 'DELETE'), "
          "(SELECT prosrc FROM pg_proc WHERE proname = 'tavolmera_search_keys' AND pronamespace = "
          "(SELECT relnamespace FROM pg_class WHERE oid = o.c)), a.keys "
          "FROM (SELECT to_regclass($1) c, to_regclass('" + server::kRecordTable + "') r, to_regclass('"
        + server::kDocumentsTable + "') d, to_regclass('" + server::kPartsTable + "') p) o "
          "CROSS JOIN LATERAL (SELECT string_agg(attname::text, chr(31)) names, count(*) FILTER (WHERE attgenerated = "
          "'s' AND (attname LIKE 'tavolmera\\_fold\\_%' OR attname LIKE 'tavolmera\\_key\\_%')) keys FROM pg_attribute "
          "WHERE attrelid = o.c AND attnum > 0 AND NOT attisdropped) a "
          "CROSS JOIN LATERAL (SELECT string_agg(tgrelid::text || chr(30) || tgname::text || chr(30) || "
          "tgenabled::text, chr(31)) states FROM pg_trigger WHERE tgrelid IN (o.c, o.d, o.p) AND tgname IN ("
        + names + ")) t";
    return {sql, {QString::fromUtf8(server::tableName())}, false};
}

ServerFacts serverFactsOf(const PgResult& r)
{
    if (!r.ok())
        throw StoreError(QStringLiteral("The server's database cannot be read: %1.").arg(r.errorMessage()));
    ServerFacts f;
    int c = 0;
    f.table = !r.isNull(0, c++);
    f.columns = r.text(0, c++).split(QChar(31), Qt::SkipEmptyParts);
    f.sequence = !r.isNull(0, c++);
    f.record = !r.isNull(0, c++);
    // Each trigger found as "table's oid, name, state".
    std::map<std::pair<QByteArray, QByteArray>, QByteArray> states;
    for (const QByteArray& entry : r.bytes(0, c++).split(char(31))) {
        const QList<QByteArray> parts = entry.split(char(30));
        if (parts.size() == 3)
            states[{parts[0], parts[1]}] = parts[2];
    }
    const QByteArray table = r.bytes(0, c++);
    const std::map<QByteArray, QByteArray> oids{{QByteArray(server::kDocumentsTable), r.bytes(0, c)},
                                                {QByteArray(server::kPartsTable), r.bytes(0, c + 1)}};
    c += 2;
    const auto stateOf = [&](const QByteArray& oid, const char* name) {
        if (oid.isEmpty())
            return QByteArray();
        const auto it = states.find({oid, QByteArray(name)});
        return it == states.end() ? QByteArray() : it->second;
    };
    f.recordTrigger = stateOf(table, kRecordTrigger);
    f.documents = r.bytes(0, c++) == "t";
    for (const NamedTrigger& t : kDocumentTriggers)
        f.documentTriggers.push_back(stateOf(t.table ? oids.at(QByteArray(t.table)) : table, t.name));
    f.mayReadRecord = r.bytes(0, c++) == "t";
    f.user = r.text(0, c++);
    f.mayWrite = r.bytes(0, c++) == "t";
    f.searchKeys = r.bytes(0, c).contains(server::searchKeysVersion())
        && r.bytes(0, c + 1).toLongLong() == 2 * qint64(server::keyedFields().size());
    return f;
}

ServerFacts readServerFacts(PgConnection& conn)
{
    const PgConnection::Statement st = serverFactsStatement();
    return serverFactsOf(conn.execValues(st.sql, st.params, st.binaryResult));
}

Problem schemaProblem(PgConnection& conn) { return schemaProblem(readServerFacts(conn)); }

Problem schemaProblem(const ServerFacts& facts)
{
    const QString fix = QStringLiteral("Check that the address names the practice's database, or make the "
                                       "schema with tavolmera-newdb --server.");
    if (!facts.table)
        return QStringLiteral("The server's database has no table CONSULTA. %1").arg(fix);
    const QStringList& present = facts.columns;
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
    if (!facts.sequence)
        return QStringLiteral("The server's database has no sequence %1 to number new histories. %2")
            .arg(QLatin1String(kSequence), fix);
    // Every change to a history is to be on record: a server that keeps none is not
    // written at all until it does.
    const QString addIt = QStringLiteral("As the role that owns the table CONSULTA, run once: tavolmera-newdb "
                                         "--server ADDRESS --add-record (the histories stay as they are).");
    if (!facts.record)
        return QStringLiteral("The server's database keeps no record of the changes to the histories (it was made "
                              "by an older version of Tavolmera). %1")
            .arg(addIt);
    const QByteArray& state = facts.recordTrigger;
    if (state != "O" && state != "A")
        return QStringLiteral("The server does not record the changes to the histories: the trigger %1 on CONSULTA "
                              "is %2. %3")
            .arg(QLatin1String(kRecordTrigger),
                 state.isEmpty() ? QStringLiteral("missing") : QStringLiteral("switched off"), addIt);
    if (facts.documents)
        for (std::size_t i = 0; i < std::size(kDocumentTriggers); ++i) {
            const NamedTrigger& t = kDocumentTriggers[i];
            const QByteArray on = t.table ? QByteArray(t.table) : server::tableName();
            const QByteArray& documents = facts.documentTriggers[i];
            if (documents != "O" && documents != "A")
                return QStringLiteral("The server does not keep the documents as Tavolmera needs: the trigger %1 on "
                                      "%2 is %3. As the role that owns the table CONSULTA, run once: tavolmera-newdb "
                                      "--server ADDRESS --add-documents (the documents stay as they are).")
                    .arg(QLatin1String(t.name), QString::fromUtf8(on),
                         documents.isEmpty() ? QStringLiteral("missing") : QStringLiteral("switched off"));
        }
    if (!facts.mayReadRecord)
        return QStringLiteral("The role %1 may not read the record of the changes to the histories. On the server, "
                              "as the owner of CONSULTA: GRANT SELECT ON %2 TO %1")
            .arg(facts.user, QLatin1String(server::kRecordTable));
    return {};
}

void addServerSearchKeyColumns(PgConnection& conn, const QString& doing)
{
    const QByteArray schema = currentSchema(conn, doing);
    for (QByteArray statement : searchFunctionsSql())
        conn.execOrThrow(statement.replace("SCHEMA.", schema + '.'), {}, doing);
    conn.execOrThrow("CREATE OR REPLACE FUNCTION tavolmera_search_keys() RETURNS text LANGUAGE sql IMMUTABLE AS "
                     "$$ SELECT '" + server::searchKeysVersion() + "'::text $$",
                     {}, doing);
    // One statement: the table is written again once, every row given its keys.
    QByteArray columns;
    QByteArray folded;
    for (int field : server::keyedFields()) {
        const FieldInfo& f = fieldCatalogue()[std::size_t(field)];
        const QByteArray q = PgConnection::quotedIdentifier(f.name);
        if (!columns.isEmpty())
            columns += ", ";
        columns += "ADD COLUMN " + server::foldColumn(field) + " text COLLATE \"C\" GENERATED ALWAYS AS (" + schema
            + ".tavolmera_search_text(" + q + ")) STORED, ADD COLUMN " + server::keyColumn(field)
            + " text COLLATE \"C\" GENERATED ALWAYS AS (" + schema + ".tavolmera_sort_key(" + q + ", "
            + QByteArray::number(int(f.type)) + ")) STORED";
        folded += (folded.isEmpty() ? "" : ", ") + server::foldColumn(field);
    }
    conn.execOrThrow("ALTER TABLE " + server::tableName() + " " + columns, {}, doing);
    // The folded texts in id order, as the index of short fields keeps the values:
    // a search reads this and not the table. Each at most 150 bytes (100 folded),
    // so that no history the index of short fields takes is refused here.
    conn.execOrThrow("CREATE INDEX tavolmera_folded ON " + server::tableName() + " (id) INCLUDE (" + folded + ")", {},
                     doing);
    // Each key with the id, and the folded text beside them: an order reads the
    // ids in order, a Like that begins with some characters reads only the keys
    // that begin with them.
    for (int field : server::keyedFields())
        conn.execOrThrow("CREATE INDEX tavolmera_order_" + QByteArray::number(field) + " ON " + server::tableName()
                             + " (" + server::keyColumn(field) + ", id) INCLUDE (" + server::foldColumn(field) + ")",
                         {}, doing);
    // The rare histories with a value too long to be kept folded, which a Like
    // reads to match here.
    conn.execOrThrow("CREATE INDEX tavolmera_long_values ON " + server::tableName() + " (id) WHERE "
                         + server::anyLongFold(),
                     {}, doing);
}

bool serverKeepsSearchKeys(PgConnection& conn) { return readServerFacts(conn).searchKeys; }

bool addServerSearchKeys(PgConnection& conn)
{
    const QString doing = QStringLiteral("The search keys cannot be added on the server");
    PgTransaction tx(conn, doing);
    refuseUnlessOwner(conn, doing, QStringLiteral("they are added"));
    if (serverKeepsSearchKeys(conn))
        return false;
    // Another version's keys, or some of them: made again from nothing.
    for (int field : server::keyedFields())
        conn.execOrThrow("ALTER TABLE " + server::tableName() + " DROP COLUMN IF EXISTS " + server::foldColumn(field)
                             + ", DROP COLUMN IF EXISTS " + server::keyColumn(field),
                         {}, doing);
    conn.execOrThrow("DROP INDEX IF EXISTS tavolmera_folded", {}, doing);
    addServerSearchKeyColumns(conn, doing);
    tx.commit();
    return true;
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
