/*
 * Chooses the PostgreSQL or the SQLite side from the path's suffix alone, by one shared test, so
 * that abilities, check and opening agree on what a path is.
 */
#include "store/Stores.h"

#include "store/core/Database.h"
#include "store/server/PgDatabase.h"
#include "store/sqlite/SqliteDatabase.h"

namespace store {

bool isServerFile(const QString& path) { return path.endsWith(QLatin1String(".server"), Qt::CaseInsensitive); }

StoreAbilities abilitiesOf(const QString& path)
{
    if (isServerFile(path))
        return {.compacts = false, .keepsBackups = false};
    return {};
}

Problem checkStore(const QString& path, bool* linkUnverified)
{
    // Cleared first, as the branch for a database file does not touch it again.
    if (linkUnverified)
        *linkUnverified = false;
    return isServerFile(path) ? checkServer(path, linkUnverified) : Problem();
}

std::shared_ptr<Database> Database::open(const QString& path, bool readOnly)
{
    if (isServerFile(path))
        return PgDatabase::open(path, readOnly);
    return SqliteDatabase::open(path, readOnly);
}

} // namespace store
