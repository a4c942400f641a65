#include "store/sqlite/FileSchema.h"

#include "store/core/Documents.h"
#include "store/core/FieldCatalogue.h"
#include "store/core/StoreError.h"

#include <QFile>

#include <algorithm>
#include <iterator>
#include <mutex>
#include <optional>
#include <utility>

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
    // A read the disk fails is not a value the file lacks: taken for one, the highest
    // Índice ever given would be written anew from the histories left (a number given
    // before could be given again), and the record would be sealed again from its start.
    const auto unreadable = [&db] {
        return StoreError(QStringLiteral("The database file \"%1\" cannot be read: %2.")
                              .arg(QFile::decodeName(SqliteConnection::fileNameOf(db.handle())), db.errorMessage()));
    };
    {
        SqlStatement st = db.prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
        if (!st)
            throw unreadable();
        st.bindText(1, QByteArray(kSideTable));
        if (st.stepCode() != SQLITE_ROW)
            throw unreadable();
        if (st.int64(0) == 0)
            return -1;
    }
    SqlStatement st = db.prepare(QByteArray("SELECT Value FROM ") + kSideTable + " WHERE Name = ?");
    if (!st)
        throw unreadable();
    st.bindText(1, QByteArray(key));
    const int rc = st.stepCode();
    if (rc == SQLITE_ROW)
        return st.int64(0);
    if (rc != SQLITE_DONE)
        throw unreadable();
    return -1;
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

namespace {

QByteArray literal(const QString& text)
{
    QByteArray q = text.toUtf8();
    q.replace('\'', "''");
    return '\'' + q + '\'';
}

// The field changes of one row as the trigger writes them, in the text
// store::encodeFieldChanges makes: quote() writes a text as 'it''s' and no value as
// NULL. before/after are OLD, NEW or empty (no value).
QByteArray fieldsExpression(const std::array<QString, kFieldCount>& names, const char* before, const char* after)
{
    QByteArray sql = "''";
    for (const FieldInfo& f : fieldCatalogue()) {
        const QByteArray column = quotedName(names[std::size_t(f.pos)]);
        const QByteArray b = *before ? QByteArray(before) + '.' + column : QByteArray("NULL");
        const QByteArray a = *after ? QByteArray(after) + '.' + column : QByteArray("NULL");
        sql += " || CASE WHEN " + b + " IS NOT " + a + " THEN " + literal(f.name) + " || char(31) || quote(" + b
            + ") || char(31) || quote(" + a + ") || char(30) ELSE '' END";
    }
    return sql;
}

QByteArray triggerSql(const char* name, const char* event, const std::array<QString, kFieldCount>& names,
                      const char* row, const char* before, const char* after, int kind)
{
    const QByteArray indice = QByteArray(row) + '.' + quotedName(names[0]);
    QByteArray when;
    if (QByteArray(event) == "UPDATE") {
        for (const FieldInfo& f : fieldCatalogue()) {
            const QByteArray column = quotedName(names[std::size_t(f.pos)]);
            when += (when.isEmpty() ? " WHEN " : " OR ") + QByteArray("OLD.") + column + " IS NOT NEW." + column;
        }
    }
    // The place follows both the last entry and the last one sealed, so that entries
    // taken away from the end leave a gap rather than numbers given twice.
    return QByteArray("CREATE TRIGGER ") + name + " AFTER " + event + " ON CONSULTA FOR EACH ROW" + when
        + " BEGIN INSERT INTO " + kChangesTable + " (Place, At, Who, \"Índice\", Kind, Note, Fields) VALUES ("
        + "max(coalesce((SELECT max(Place) FROM " + kChangesTable + "), 0), coalesce((SELECT Value FROM "
        + kSideTable + " WHERE Name = '" + kSealedPlaceKey + "'), 0)) + 1, "
        + "CAST(round((julianday('now') - 2440587.5) * 86400000.0) AS INTEGER), "
        + "coalesce((SELECT Who FROM " + kWriterTable + "), 'another program'), " + indice + ", "
        + "coalesce((SELECT Kind FROM " + kWriterTable + " WHERE Kind IS NOT NULL), " + QByteArray::number(kind)
        + "), (SELECT Note FROM " + kWriterTable + "), " + fieldsExpression(names, before, after) + "); END";
}

struct TriggerText {
    const char* name;
    QByteArray sql;
};

// The start of an entry written by a trigger: the place, the time, who, as the
// triggers on CONSULTA write them.
QByteArray entryHead()
{
    return QByteArray("INSERT INTO ") + kChangesTable + " (Place, At, Who, \"Índice\", Kind, Note, Fields) VALUES ("
        + "max(coalesce((SELECT max(Place) FROM " + kChangesTable + "), 0), coalesce((SELECT Value FROM "
        + kSideTable + " WHERE Name = '" + kSealedPlaceKey + "'), 0)) + 1, "
        + "CAST(round((julianday('now') - 2440587.5) * 86400000.0) AS INTEGER), "
        + "coalesce((SELECT Who FROM " + kWriterTable + "), 'another program'), ";
}

// A document's facts in the entry's text (store::encodeNamedChanges): Id and name
// always, so that every entry names its document; the rest as the event changed them.
QByteArray documentFields(const char* before, const char* after, bool described)
{
    struct Fact {
        const QString& name;
        const char* column;
        bool always;
    };
    namespace f = documentField;
    const Fact facts[] = {{f::kId, "Id", true},
                          {f::kName, "Name", true},
                          {f::kKind, "Kind", false},
                          {f::kSize, "Size", false},
                          {f::kHash, "lower(hex(%.Hash))", false},
                          {f::kDescription, "Description", false},
                          {f::kDate, "Date", false},
                          {f::kAdded, "Added", false},
                          {f::kAddedBy, "AddedBy", false}};
    QByteArray sql = "''";
    for (const Fact& fact : facts) {
        const auto of = [&](const char* row) -> QByteArray {
            if (!*row)
                return "NULL";
            QByteArray column(fact.column);
            if (column.contains('%'))
                return column.replace("%", row);
            return QByteArray(row) + '.' + column;
        };
        const QByteArray b = of(before);
        const QByteArray a = of(after);
        const QByteArray part = literal(fact.name) + " || char(31) || quote(" + b + ") || char(31) || quote(" + a
            + ") || char(30)";
        if (described && !fact.always)
            sql += " || CASE WHEN " + b + " IS NOT " + a + " THEN " + part + " ELSE '' END";
        else if (!described || fact.always)
            sql += " || " + part;
    }
    return sql;
}

QByteArray documentTriggerSql(const char* name, const char* event, ChangeKind kind)
{
    const bool added = kind == ChangeKind::DocumentAdded;
    const bool described = kind == ChangeKind::DocumentDescribed;
    const char* row = added || described ? "NEW" : "OLD";
    const QByteArray when = described ? " WHEN OLD.Description IS NOT NEW.Description OR OLD.Date IS NOT NEW.Date" : "";
    return QByteArray("CREATE TRIGGER ") + name + " AFTER " + event + " ON " + kDocumentsTable + " FOR EACH ROW"
        + when + " BEGIN " + entryHead() + row + ".\"Índice\", " + QByteArray::number(int(kind)) + ", (SELECT Note FROM "
        + kWriterTable + "), "
        + documentFields(added ? "" : "OLD", kind == ChangeKind::DocumentRemoved ? "" : "NEW", described) + "); END";
}

std::array<TriggerText, 7> makeTriggers(const std::array<QString, kFieldCount>& names)
{
    return {{{"TavolmeraRecordAdded", triggerSql("TavolmeraRecordAdded", "INSERT", names, "NEW", "", "NEW", 1)},
             {"TavolmeraRecordChanged", triggerSql("TavolmeraRecordChanged", "UPDATE", names, "NEW", "OLD", "NEW", 2)},
             {"TavolmeraRecordErased", triggerSql("TavolmeraRecordErased", "DELETE", names, "OLD", "OLD", "", 3)},
             {"TavolmeraDocumentAdded", documentTriggerSql("TavolmeraDocumentAdded", "INSERT", ChangeKind::DocumentAdded)},
             {"TavolmeraDocumentRemoved",
              documentTriggerSql("TavolmeraDocumentRemoved", "DELETE", ChangeKind::DocumentRemoved)},
             {"TavolmeraDocumentDescribed",
              documentTriggerSql("TavolmeraDocumentDescribed", "UPDATE", ChangeKind::DocumentDescribed)},
             // Bytes are kept by their hash: a document whose facts changed would no
             // longer be the one its entries and its hash name.
             {"TavolmeraDocumentKept",
              QByteArray("CREATE TRIGGER TavolmeraDocumentKept BEFORE UPDATE ON ") + kDocumentsTable
                  + " FOR EACH ROW WHEN OLD.Id IS NOT NEW.Id OR OLD.\"Índice\" IS NOT NEW.\"Índice\" OR OLD.Name IS NOT "
                    "NEW.Name OR OLD.Kind IS NOT NEW.Kind OR OLD.Size IS NOT NEW.Size OR OLD.Hash IS NOT NEW.Hash OR "
                    "OLD.Added IS NOT NEW.Added OR OLD.AddedBy IS NOT NEW.AddedBy BEGIN SELECT RAISE(ABORT, "
                    "'a document is never changed in place'); END"}}};
}

// The texts for the names of a file's fields, made once for those names (every
// open looks at the triggers, and their texts take longer to make than to read).
std::array<TriggerText, 7> triggers(const std::array<QString, kFieldCount>& names)
{
    static std::mutex guard;
    static std::optional<std::pair<std::array<QString, kFieldCount>, std::array<TriggerText, 7>>> made;
    const std::lock_guard<std::mutex> lock(guard);
    if (!made || made->first != names)
        made.emplace(names, makeTriggers(names));
    return made->second;
}

} // namespace

bool hasChangeRecord(SqliteConnection& db)
{
    // A read the disk fails is not a record the file lacks: taken for one, a History's
    // changes would be shown (and saved as PDF, and copied to a server) as none.
    const auto unreadable = [&db] {
        return StoreError(QStringLiteral("The database file \"%1\" cannot be read: %2.")
                              .arg(QFile::decodeName(SqliteConnection::fileNameOf(db.handle())), db.errorMessage()));
    };
    SqlStatement st = db.prepare("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = ?");
    if (!st)
        throw unreadable();
    st.bindText(1, QByteArray(kChangesTable));
    if (st.stepCode() != SQLITE_ROW)
        throw unreadable();
    return st.int64(0) > 0;
}

bool changeRecordIncomplete(SqliteConnection& db, const std::array<QString, kFieldCount>& names)
{
    // Everything the record needs, looked at in one statement: its tables and
    // indexes, the text of each trigger, and the writer's row, which only a write
    // cut short or another program's leaves behind. A file without the writer's
    // table cannot even prepare it, and lacks the record.
    const std::array<TriggerText, 7> wanted = triggers(names);
    const char* const tables[6] = {kSideTable,      kChangesTable,  kWriterTable, kDocumentsTable,
                                   "TavolmeraChangesOfHistory", "TavolmeraDocumentsOfHistory"};
    QByteArray sql = QByteArray("SELECT type, name, sql, (SELECT count(*) FROM ") + kWriterTable
        + ") FROM sqlite_master WHERE name IN (";
    for (std::size_t i = 0; i < std::size(tables) + wanted.size(); ++i)
        sql += i ? ", ?" : "?";
    sql += ')';
    SqlStatement st = db.prepare(sql);
    if (!st)
        return true;
    int place = 1;
    for (const char* table : tables)
        st.bindText(place++, QByteArray(table));
    for (const TriggerText& t : wanted)
        st.bindText(place++, QByteArray(t.name));
    int tablesFound = 0;
    std::array<bool, 7> triggerSound{};
    int rc;
    while ((rc = st.stepCode()) == SQLITE_ROW) {
        if (st.int64(3) != 0)
            return true;
        const QByteArray type = st.utf8(0);
        const QByteArray name = st.utf8(1);
        if (type == "table" || type == "index") {
            ++tablesFound;
        } else if (type == "trigger") {
            for (std::size_t i = 0; i < wanted.size(); ++i)
                if (name == wanted[i].name && st.utf8(2) == wanted[i].sql)
                    triggerSound[i] = true;
        }
    }
    if (rc != SQLITE_DONE || tablesFound != 6)
        return true;
    return std::find(triggerSound.begin(), triggerSound.end(), false) != triggerSound.end();
}

bool ensureChangeRecord(SqliteConnection& db, const std::array<QString, kFieldCount>& names)
{
    const QByteArray make[] = {
        QByteArray("CREATE TABLE IF NOT EXISTS ") + kSideTable + " (Name TEXT PRIMARY KEY, Value INTEGER NOT NULL)",
        QByteArray("CREATE TABLE IF NOT EXISTS ") + kChangesTable
            + " (Place INTEGER PRIMARY KEY, At INTEGER NOT NULL, Who TEXT NOT NULL, \"Índice\" INTEGER, "
              "Kind INTEGER NOT NULL, Note TEXT, Fields TEXT NOT NULL, Hash BLOB)",
        QByteArray("CREATE INDEX IF NOT EXISTS TavolmeraChangesOfHistory ON ") + kChangesTable + " (\"Índice\")",
        QByteArray("CREATE TABLE IF NOT EXISTS ") + kWriterTable + " (Who TEXT, Kind INTEGER, Note TEXT)",
        QByteArray("CREATE TABLE IF NOT EXISTS ") + kDocumentsTable
            + " (Id INTEGER PRIMARY KEY AUTOINCREMENT, \"Índice\" INTEGER NOT NULL, Name TEXT NOT NULL, "
              "Kind TEXT NOT NULL, Size INTEGER NOT NULL, Hash BLOB NOT NULL, Added INTEGER NOT NULL, "
              "AddedBy TEXT NOT NULL, Description TEXT NOT NULL DEFAULT '', Date TEXT)",
        QByteArray("CREATE INDEX IF NOT EXISTS TavolmeraDocumentsOfHistory ON ") + kDocumentsTable + " (\"Índice\")",
        // A row left by a program that wrote in another's name is not this one's.
        QByteArray("DELETE FROM ") + kWriterTable,
    };
    for (const QByteArray& sql : make)
        if (db.exec(sql.constData()) != SQLITE_OK)
            return false;
    for (const TriggerText& t : triggers(names)) {
        SqlStatement st = db.prepare("SELECT sql FROM sqlite_master WHERE type = 'trigger' AND name = ?");
        if (!st)
            return false;
        st.bindText(1, QByteArray(t.name));
        if (st.stepCode() == SQLITE_ROW && st.utf8(0) == t.sql)
            continue;
        st = SqlStatement();
        if (db.exec((QByteArray("DROP TRIGGER IF EXISTS ") + t.name).constData()) != SQLITE_OK
            || db.exec(t.sql.constData()) != SQLITE_OK)
            return false;
    }
    return true;
}

qint64 historyCount(SqliteConnection& db)
{
    SqlStatement st = db.prepare("SELECT count(*) FROM CONSULTA");
    return st && st.stepCode() == SQLITE_ROW ? st.int64(0) : -1;
}

} // namespace store::detail
