// tavolmera-newdb FILE [N]: writes a new Tavolmera database at FILE, with an empty
// CONSULTA or with N made-up histories. Never overwrites an existing file.
// tavolmera-newdb --server URI [--from FILE]: makes the schema on an empty database of
// a PostgreSQL server, and copies every history of FILE (and its record of changes)
// onto it. tavolmera-newdb --server URI --add-record: adds the record of changes to
// a server's schema made by a version without it; --add-documents, the documents;
// --add-search-keys, the search keys that let the server answer searches, filters
// and orders itself.

#include "store/sqlite/Compaction.h"
#include "store/server/PgConnection.h"
#include "store/server/ServerSchema.h"
#include "tools/newdb/ServerCopy.h"
#include "store/core/StoreError.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

namespace {

// Prints the whole help text to stderr and gives back 2, so a caller can end with "return
// usage();". The exit codes stay distinct: 0 for success, 1 for a StoreError, 2 for a command line
// that was not understood.
int usage()
{
    std::fprintf(stderr,
                 "usage: tavolmera-newdb FILE [N]\n"
                 "  Writes a new database FILE with an empty table CONSULTA,\n"
                 "  or with N made-up histories (N from 0 to 10000000).\n"
                 "  An existing FILE is never overwritten.\n"
                 "       tavolmera-newdb --server URI [--from FILE]\n"
                 "  Makes the table CONSULTA on the empty PostgreSQL database URI names\n"
                 "  (a password goes in ~/.pgpass, never in URI); with --from, copies\n"
                 "  every history of the database FILE onto it, with its record of\n"
                 "  changes, and checks the copy.\n"
                 "       tavolmera-newdb --server URI --add-record\n"
                 "  Adds the record of changes to a server whose schema an older\n"
                 "  version made, keeping its histories; run it as the owner of CONSULTA.\n"
                 "       tavolmera-newdb --server URI --add-documents\n"
                 "  Adds the documents kept with the histories to such a server, and\n"
                 "  gives them to the roles that use CONSULTA; as the owner of CONSULTA.\n"
                 "       tavolmera-newdb --server URI --add-search-keys\n"
                 "  Adds to such a server the keys by which it answers searches, filters\n"
                 "  and orders itself, for every history; as the owner of CONSULTA.\n");
    return 2;
}

// Expects args without the program name and with "--server" at index 0, as main passes them. The
// number of arguments picks the form: 2 for a URI alone, 3 for a URI and one --add option, 4 for a
// URI with --from FILE. The command line is checked in full before any connection is opened.
int serverMain(const QStringList& args)
{
    // The size is tested first in each of these, because at() must not be called with an index
    // outside the list. All three look at the same argument, so at most one can be true.
    const bool addRecord = args.size() == 3 && args.at(2) == QLatin1String("--add-record");
    const bool addDocuments = args.size() == 3 && args.at(2) == QLatin1String("--add-documents");
    const bool addSearchKeys = args.size() == 3 && args.at(2) == QLatin1String("--add-search-keys");
    // A lone "--server" has size 1 and stops here, which is what makes args.at(1) valid below.
    if (args.size() != 2 && !addRecord && !addDocuments && !addSearchKeys && !(args.size() == 4 && args.at(2) == QLatin1String("--from")))
        return usage();
    const QString uri = args.at(1);
    // An empty string stands for "no --from" in the branches below. An empty FILE is therefore
    // refused next: otherwise --from "" would make a bare schema and report success with nothing
    // copied.
    const QString from = args.size() == 4 ? args.at(3) : QString();
    if (uri.isEmpty() || (args.size() == 4 && from.isEmpty()))
        return usage();
    try {
        // Opened inside the try, so that a StoreError thrown while connecting is reported like one
        // from the work itself.
        store::PgConnection conn(uri);
        // A warning only: the work goes on. It goes to stderr, apart from the result lines on
        // stdout.
        if (conn.linkUnverified())
            std::fprintf(stderr, "tavolmera-newdb: the link to the server is not verified: the address asks "
                                 "for less than sslmode=verify-full.\n");
        if (addRecord) {
            const store::RecordAdded added = store::addServerRecord(conn);
            std::printf("%s\n", added.tableMade ? "The record of changes was added on the server."
                                                 : "The server had the record of changes: its trigger was made again.");
            if (!added.rolesGivenReading.isEmpty())
                std::printf("These roles may read it: %s.\n",
                            added.rolesGivenReading.join(QStringLiteral(", ")).toLocal8Bit().constData());
        } else if (addDocuments) {
            const store::DocumentsAdded added = store::addServerDocuments(conn);
            std::printf("%s\n", added.tablesMade ? "The documents were added on the server."
                                                 : "The server had the documents: their triggers were made again.");
            if (!added.rolesGiven.isEmpty())
                std::printf("These roles may use them: %s.\n",
                            added.rolesGiven.join(QStringLiteral(", ")).toLocal8Bit().constData());
        } else if (addSearchKeys) {
            std::printf("%s\n", store::addServerSearchKeys(conn)
                                     ? "The search keys were added on the server."
                                     : "The server had the search keys: nothing was changed.");
        } else if (from.isEmpty()) {
            // Reached only with a URI alone, since the three options were handled above and --from
            // always carries a non-empty name.
            store::createServerSchema(conn);
            std::printf("The table CONSULTA was made on the server.\n");
        } else {
            const qint64 n = store::copyFileToServer(from, conn);
            std::printf("%lld histories copied onto the server.\n", static_cast<long long>(n));
        }
    } catch (const store::StoreError& e) {
        std::fprintf(stderr, "tavolmera-newdb: %s\n", e.message().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    // Must exist before arguments() is called. mid(1) then drops the program name:
    // "tavolmera-newdb a.db 50" leaves "a.db" at 0 and "50" at 1.
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (!args.isEmpty() && args.at(0) == QLatin1String("--server"))
        return serverMain(args);
    // A leading dash is refused so that a mistyped option does not become the name of a new file.
    // A file whose name does start with one can be given as ./-name.
    if (args.isEmpty() || args.size() > 2 || args.at(0).isEmpty() || args.at(0).startsWith(QLatin1Char('-')))
        return usage();
    const QString file = args.at(0);
    // -1 means that no N was given. It differs from 0, which is a valid N and goes to
    // createDemoDatabase.
    int n = -1;
    if (args.size() == 2) {
        bool ok = false;
        n = args.at(1).toInt(&ok);
        // toInt gives 0 on failure, so without ok a word such as "abc" would pass as N = 0. A
        // number too large for int, such as 3000000000, also clears ok; 10000001 converts but
        // fails the upper limit.
        if (!ok || n < 0 || n > 10000000)
            return usage();
    }
    try {
        if (n < 0)
            store::createDatabase(file);
        else
            store::createDemoDatabase(file, n);
    } catch (const store::StoreError& e) {
        std::fprintf(stderr, "tavolmera-newdb: %s\n", e.message().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
