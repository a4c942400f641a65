// Times the store's work on a PostgreSQL server over its local socket beside the
// same work on the database file the server's histories were copied from, in the
// same run, and prints one line per operation:
//   NAME: server T1 ms, file T2 ms, ratio R
// Each time is the median of several runs, the two stores taking turns.
//
//   TAVOLMERA_BENCH_SERVER  the server database's connection URI; unset, the server
//                           lines are skipped and the program ends at once
//   TAVOLMERA_BENCH_DB      the benchmark file (default: the temporary folder's
//                           tavolmera-bench-100000.dat, which tavolmera-bench builds);
//                           compacted first, as every start does, so that the file
//                           has the store's index of short fields
// The server database must hold the file's histories, copied once with
//   tavolmera-newdb --server URI --from FILE
// The program checks that both hold as many histories and exits with 1 otherwise.

#include "store/core/DataSource.h"
#include "store/sqlite/Compaction.h"
#include "store/core/RowSet.h"
#include "store/core/StoreError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

namespace {

constexpr int kRuns = 5;

const QString kAll = QStringLiteral("CONSULTA");
const QString kLikeShort = QStringLiteral("SELECT * FROM CONSULTA WHERE [Apellido1] Like 'gar*';");
const QString kOrder = QStringLiteral("SELECT * FROM CONSULTA ORDER BY CONSULTA.Apellido1 ASC;");
// The three-field order of tavolmera-bench, as Arrange makes it.
const QString kOrderThree = QStringLiteral(
    "SELECT * FROM CONSULTA ORDER BY CONSULTA.Apellido1 ASC, CONSULTA.Nombre DESC, CONSULTA.Edad ASC;");
const QString kMarker = QStringLiteral("[Apellido1] Like 'Marcador*'");

double millisecondsOf(const std::function<void()>& work)
{
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// A data source open on a store with a statement, as a form opens one.
void openSet(store::DataSource& ds, const QString& store, const QString& statement)
{
    ds.setDatabaseName(store);
    ds.setRecordSource(statement);
    ds.refresh();
}

struct Operation {
    const char* name;
    // The work, timed, on one store (file or server file).
    std::function<void(const QString& store)> run;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString uri = qEnvironmentVariable("TAVOLMERA_BENCH_SERVER");
    if (uri.isEmpty()) {
        std::printf("server lines skipped: TAVOLMERA_BENCH_SERVER is not set\n");
        return 0;
    }
    QString file = qEnvironmentVariable("TAVOLMERA_BENCH_DB");
    if (file.isEmpty())
        file = QDir::temp().filePath(QStringLiteral("tavolmera-bench-100000.dat"));
    if (!QFileInfo::exists(file)) {
        std::fprintf(stderr, "no benchmark file %s: run tavolmera-bench once to build it\n", qPrintable(file));
        return 1;
    }
    try {
        const QString compacted = file + QStringLiteral(".compacting");
        QFile::remove(compacted);
        store::CompactDatabase(file, compacted);
        QFile::remove(file);
        if (!QFile::rename(compacted, file)) {
            std::fprintf(stderr, "cannot put the compacted file in place of %s\n", qPrintable(file));
            return 1;
        }
    } catch (const store::StoreError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    QTemporaryDir dir;
    const QString server = dir.filePath(QStringLiteral("Datos.server"));
    {
        QFile f(server);
        if (!f.open(QIODevice::WriteOnly) || f.write(uri.toUtf8() + '\n') < 0) {
            std::fprintf(stderr, "cannot write %s\n", qPrintable(server));
            return 1;
        }
    }

    try {
        int counts[2] = {0, 0};
        for (int i = 0; i < 2; ++i) {
            store::DataSource ds;
            openSet(ds, i ? server : file, kAll);
            counts[i] = ds.rowSet().count();
        }
        if (counts[0] != counts[1]) {
            std::fprintf(stderr, "the server holds %d histories, the file %d: copy the file with tavolmera-newdb "
                                 "--server URI --from FILE\n",
                         counts[1], counts[0]);
            return 1;
        }
        std::printf("%d histories, %s against %s\n", counts[0], "the server", qPrintable(file));

        const std::vector<Operation> operations = {
            // Connecting, checking the table, and the whole set's keys.
            {"open", [](const QString& store) {
                 store::DataSource ds;
                 openSet(ds, store, kAll);
             }},
            {"like-short", [](const QString& store) {
                 store::DataSource ds;
                 openSet(ds, store, kLikeShort);
             }},
            {"order", [](const QString& store) {
                 store::DataSource ds;
                 openSet(ds, store, kOrder);
             }},
            {"order3", [](const QString& store) {
                 store::DataSource ds;
                 openSet(ds, store, kOrderThree);
             }},
            // From the first history to the one near the end that bears the marker.
            {"findnext", [](const QString& store) {
                 store::DataSource ds;
                 openSet(ds, store, kAll);
                 ds.rowSet().moveFirst();
                 ds.rowSet().findNext(kMarker);
                 if (ds.rowSet().noMatch())
                     throw store::StoreError(QStringLiteral("no history bears the marker"));
             }},
        };
        for (const Operation& op : operations) {
            // A data source on each store kept open meanwhile, as the list keeps one:
            // the "open" line times a first open, the others an open store.
            std::vector<double> times[2];
            for (int run = 0; run < kRuns; ++run)
                for (int i = 0; i < 2; ++i) {
                    const QString& store = i ? server : file;
                    std::unique_ptr<store::DataSource> held;
                    if (std::string_view(op.name) != "open") {
                        held = std::make_unique<store::DataSource>();
                        openSet(*held, store, kAll);
                    }
                    times[i].push_back(millisecondsOf([&] { op.run(store); }));
                }
            const double onFile = median(times[0]);
            const double onServer = median(times[1]);
            std::printf("%s: server %.1f ms, file %.1f ms, ratio %.2f\n", op.name, onServer, onFile,
                        onServer / onFile);
        }
    } catch (const store::StoreError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
