/*
 * Recognises, makes and drops the single index over the short fields, and judges whether an
 * integrity report concerns that index alone. The column list and its order come from
 * shortFields() both when the index is made and when it is tested, so a change there makes an
 * existing index fail the test and be rebuilt by ensureKeyIndex.
 */
#include "store/sqlite/KeyIndexes.h"

#include "store/sqlite/FileSchema.h"

#include <sqlite3.h>

namespace store::detail {

namespace {

bool indexExists(SqliteConnection& db)
{
    SqlStatement st = db.prepare("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?");
    if (!st)
        return false;
    st.bindText(1, QByteArray(kKeyIndexName));
    return st.stepCode() == SQLITE_ROW;
}

} // namespace

bool hasKeyIndex(SqliteConnection& db, const std::array<QString, kFieldCount>& names)
{
    SqlStatement list = db.prepare("SELECT partial FROM pragma_index_list('CONSULTA') WHERE name = ?");
    if (!list)
        return false;
    list.bindText(1, QByteArray(kKeyIndexName));
    // A partial index leaves rows out, so one with a WHERE clause does not count as the store's
    // index.
    if (list.stepCode() != SQLITE_ROW || list.int64(0) != 0)
        return false;
    SqlStatement info = db.prepare("SELECT name FROM pragma_index_info(?) ORDER BY seqno");
    if (!info)
        return false;
    info.bindText(1, QByteArray(kKeyIndexName));
    std::size_t i = 0;
    int rc;
    while ((rc = info.stepCode()) == SQLITE_ROW) {
        // The bound is tested before the names, so an index with extra columns is refused without
        // reading past the end of shortFields().
        if (i >= shortFields().size() || info.string(0) != names[std::size_t(shortFields()[i])])
            return false;
        ++i;
    }
    // An index with too few columns, or an error while stepping, also ends the loop; both are
    // refused here.
    return rc == SQLITE_DONE && i == shortFields().size();
}

Problem ensureKeyIndex(SqliteConnection& db, const std::array<QString, kFieldCount>& names, bool* made)
{
    if (made)
        *made = false;
    if (hasKeyIndex(db, names))
        return {};
    QByteArray sql;
    // An index that has the name but failed the test above must go first, as CREATE INDEX refuses
    // a name in use.
    if (indexExists(db))
        sql = QByteArray("DROP INDEX ") + kKeyIndexName + "; ";
    sql += QByteArray("CREATE INDEX ") + kKeyIndexName + " ON CONSULTA (";
    for (int pos : shortFields()) {
        if (pos != shortFields().front())
            sql += ", ";
        sql += quotedName(names[std::size_t(pos)]);
    }
    sql += ")";
    if (db.exec(sql.constData()) != SQLITE_OK)
        return db.errorMessage();
    if (made)
        *made = true;
    return {};
}

bool dropKeyIndex(SqliteConnection& db)
{
    // An index that is already absent counts as success.
    return !indexExists(db) || db.exec((QByteArray("DROP INDEX ") + kKeyIndexName).constData()) == SQLITE_OK;
}

bool onlyKeyIndexDamaged(SqliteConnection& db, const QStringList& integrityLines)
{
    // An empty report blames nothing, and the loop below would otherwise answer true for it.
    if (integrityLines.isEmpty())
        return false;
    qint64 root = -1;
    if (SqlStatement st = db.prepare("SELECT rootpage FROM sqlite_master WHERE type = 'index' AND name = ?")) {
        st.bindText(1, QByteArray(kKeyIndexName));
        if (st.stepCode() == SQLITE_ROW)
            root = st.int64(0);
    }
    const QString named = QStringLiteral("index ") + QLatin1String(kKeyIndexName);
    // The space after the number matters: for root page 12, "Tree 12 " does not match a line about
    // tree 123. When no root was found, only the name can match.
    const QString tree = QStringLiteral("Tree %1 ").arg(root);
    for (const QString& line : integrityLines)
        if (!line.endsWith(named) && !(root > 0 && line.startsWith(tree)))
            return false;
    return true;
}

} // namespace store::detail
