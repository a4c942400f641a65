// What the record of changes costs, on TAVOLMERA_BENCH_ROWS made-up histories
// (default 100,000, ~3 KB of clinical text each) holding TAVOLMERA_BENCH_ENTRIES
// entries (default 1,000,000):
//
//   update/with-record    an Update of one short field through the store: the check
//                         of the row, the write, its entry and its seal, committed
//   update/without        the same transaction in plain SQLite (BEGIN IMMEDIATE, the
//                         row read, UPDATE, COMMIT, synchronous EXTRA) on a copy that
//                         keeps no record
//   changes/one-history   the entries of one history, newest first: what the Changes
//                         window reads when it opens
//   compact/with-record   the start's compaction of the file holding the record
//   compact/without       the same file with no record
//   check/chain           the whole chain walked (Help > Check the change record, and
//                         once at every start)
//
// The files are made once and kept in the temporary folder. The entries are made
// as another program would, by UPDATEs of the short fields that the file's triggers
// record, and sealed by opening the file through the store. After Google
// Benchmark's table the program prints the ratios and the files' sizes, and the
// growth of a year's typical use (see yearOfUse()).

#include "store/core/ChangeRecord.h"
#include "store/core/Database.h"
#include "store/core/StoreError.h"
#include "store/sqlite/Compaction.h"
#include "store/sqlite/SqliteConnection.h"

#include <QCoreApplication>
#include <QFile>
#include <QString>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace {

int envInt(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

// The kept files, and the copies of them each run works on (the Updates write to
// them, so that the compaction meets them as a start after a day's work does).
struct Files {
    int rows = 0;
    int entries = 0;
    std::string keptWithRecord;
    std::string keptWithout;
    std::string withRecord;
    std::string without;
    std::string compacted;
} g;

void exec(store::SqliteConnection& c, const std::string& sql)
{
    if (c.exec(sql.c_str()) != SQLITE_OK)
        throw std::runtime_error(sql.substr(0, 60) + ": " + c.errorMessage().toStdString());
}

store::SqliteConnection connect(const std::string& path)
{
    store::SqliteConnection c;
    if (c.open(QFile::encodeName(QString::fromStdString(path)), false) != SQLITE_OK)
        throw std::runtime_error(path + ": " + c.errorMessage().toStdString());
    return c;
}

void removeFile(const std::string& path)
{
    for (const char* suffix : {"", "-journal", "-wal", "-shm"})
        fs::remove(path + suffix);
}

// A file's record taken away, as a file made before the record was kept.
void dropRecord(const std::string& path)
{
    store::SqliteConnection c = connect(path);
    exec(c, "DROP TRIGGER IF EXISTS TavolmeraRecordAdded; DROP TRIGGER IF EXISTS TavolmeraRecordChanged; "
            "DROP TRIGGER IF EXISTS TavolmeraRecordErased; DROP TABLE IF EXISTS TavolmeraChanges; "
            "DROP TABLE IF EXISTS TavolmeraWriter; DELETE FROM TavolmeraStore WHERE Name = 'SealedChanges'; VACUUM");
}

void prepare()
{
    g.rows = envInt("TAVOLMERA_BENCH_ROWS", 100000);
    g.entries = envInt("TAVOLMERA_BENCH_ENTRIES", 1000000);
    const fs::path tmp = fs::temp_directory_path();
    const std::string base = "tavolmera-record-bench-" + std::to_string(g.rows) + "-" + std::to_string(g.entries);
    g.keptWithRecord = (tmp / (base + ".dat")).string();
    g.keptWithout = (tmp / (base + "-without.dat")).string();
    const std::string run = "-run-" + std::to_string(getpid()) + ".dat";
    g.withRecord = (tmp / (base + run)).string();
    g.without = (tmp / (base + "-without" + run)).string();
    g.compacted = (tmp / (base + "-compacted-" + std::to_string(getpid()) + ".dat")).string();
    const auto workCopies = [] {
        removeFile(g.withRecord);
        removeFile(g.without);
        fs::copy_file(g.keptWithRecord, g.withRecord);
        fs::copy_file(g.keptWithout, g.without);
    };
    if (fs::exists(g.keptWithRecord) && fs::exists(g.keptWithout)) {
        workCopies();
        return;
    }
    removeFile(g.keptWithRecord);
    removeFile(g.keptWithout);
    std::fprintf(stderr, "Building %s (%d histories, %d entries)...\n", g.keptWithRecord.c_str(), g.rows, g.entries);
    const std::string building = g.keptWithRecord + ".building";
    removeFile(building);
    store::createDemoDatabase(QString::fromStdString(building), g.rows, 1, 3000);
    {
        // Rounds of changes to the short fields, each recorded by the triggers.
        store::SqliteConnection c = connect(building);
        exec(c, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; BEGIN");
        const char* const fields[] = {"Teléfono", "Población", "Dirección", "Profesión", "Edad"};
        int written = 0;
        for (int round = 0; written < g.entries; ++round) {
            const int take = std::min(g.rows, g.entries - written);
            const std::string field = fields[round % 5];
            exec(c, "UPDATE CONSULTA SET \"" + field + "\" = \"" + field + "\" || ' " + std::to_string(round)
                        + "' WHERE rowid <= " + std::to_string(take));
            written += take;
        }
        exec(c, "COMMIT; PRAGMA journal_mode = DELETE");
    }
    // The store seals what other programs wrote when it opens the file.
    store::Database::open(QString::fromStdString(building), false);
    fs::copy_file(building, g.keptWithout);
    dropRecord(g.keptWithout);
    // Both as a start leaves them.
    for (const std::string& f : {building, g.keptWithout}) {
        const std::string out = f + ".compacted";
        removeFile(out);
        store::CompactDatabase(QString::fromStdString(f), QString::fromStdString(out));
        fs::rename(out, f);
    }
    fs::rename(building, g.keptWithRecord);
    workCopies();
}

std::mt19937& random()
{
    static std::mt19937 r(7);
    return r;
}

void updateWithRecord(benchmark::State& state)
{
    auto db = store::Database::open(QString::fromStdString(g.withRecord), false);
    std::uniform_int_distribution<int> pick(1, g.rows);
    int n = 0;
    for (auto _ : state) {
        const qint64 rowid = pick(random());
        store::HistoryRecord now;
        db->readRow(rowid, now);
        store::HistoryRecord next = now;
        next[9] = store::FieldValue(QStringLiteral("6%1").arg(++n, 8, 10, QLatin1Char('0')));
        std::array<bool, store::kFieldCount> which {};
        which[9] = true;
        if (db->updateRow(rowid, next, which, &now) != store::Database::RowCheck::Same)
            state.SkipWithError("the update was refused");
    }
}

void updateWithout(benchmark::State& state)
{
    store::SqliteConnection c = connect(g.without);
    exec(c, "PRAGMA journal_mode = DELETE; PRAGMA synchronous = EXTRA");
    store::SqlStatement read = c.prepare("SELECT * FROM CONSULTA WHERE rowid = ?", true);
    store::SqlStatement write = c.prepare("UPDATE CONSULTA SET \"Teléfono\" = ? WHERE rowid = ?", true);
    std::uniform_int_distribution<int> pick(1, g.rows);
    int n = 0;
    for (auto _ : state) {
        const qint64 rowid = pick(random());
        exec(c, "BEGIN IMMEDIATE");
        read.bindInt64(1, rowid);
        while (read.stepCode() == SQLITE_ROW) {
        }
        read.reset();
        write.bindText(1, QStringLiteral("6%1").arg(++n, 8, 10, QLatin1Char('0')));
        write.bindInt64(2, rowid);
        write.stepCode();
        write.reset();
        exec(c, "COMMIT");
    }
}

void changesOfOneHistory(benchmark::State& state)
{
    auto db = store::Database::open(QString::fromStdString(g.withRecord), true);
    std::uniform_int_distribution<int> pick(1, g.rows);
    std::size_t listed = 0;
    for (auto _ : state)
        listed += db->changeRecord()->entriesOf(pick(random())).size();
    state.counters["entries"] = double(listed) / double(state.iterations());
}

template <const std::string* File>
void compact(benchmark::State& state)
{
    for (auto _ : state) {
        state.PauseTiming();
        removeFile(g.compacted);
        state.ResumeTiming();
        store::CompactDatabase(QString::fromStdString(*File), QString::fromStdString(g.compacted));
    }
    state.counters["MB"] = double(fs::file_size(g.compacted)) / 1e6;
    removeFile(g.compacted);
}

void checkChain(benchmark::State& state)
{
    auto db = store::Database::open(QString::fromStdString(g.withRecord), true);
    for (auto _ : state) {
        const store::ChainReport r = store::checkChain(*db->changeRecord());
        if (!r.whole())
            state.SkipWithError(r.message.toStdString().c_str());
        state.counters["entries"] = double(r.entries);
    }
}

// A year of a practice's typical use on a copy of the file without entries: 30
// visits a day on 250 days, each an Update that adds a 300-character line to a
// history's Evolution (its notes: ~3 KB each, recorded before and after in full);
// 500 new histories; 1,000 changes of a telephone or an address. Gives the growth
// of the compacted file over the compacted file without those changes, as a share.
double yearOfUse()
{
    const std::string copy = g.keptWithout + ".year";
    const std::string packed = copy + ".packed";
    removeFile(copy);
    removeFile(packed);
    fs::copy_file(g.keptWithout, copy);
    const auto compactedSize = [&] {
        removeFile(packed);
        store::CompactDatabase(QString::fromStdString(copy), QString::fromStdString(packed));
        const double size = double(fs::file_size(packed));
        removeFile(packed);
        return size;
    };
    // The store gives the copy its record again, empty, as it would an older file.
    store::Database::open(QString::fromStdString(copy), false).reset();
    const double before = compactedSize();
    {
        store::SqliteConnection c = connect(copy);
        exec(c, "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF; BEGIN");
        std::uniform_int_distribution<int> pick(1, g.rows);
        const std::string line = std::string(294, 'x');
        for (int visit = 0; visit < 30 * 250; ++visit)
            exec(c, "UPDATE CONSULTA SET \"Evolución\" = \"Evolución\" || char(13, 10) || '" + std::to_string(visit)
                        + " " + line + "' WHERE rowid = " + std::to_string(pick(random())));
        for (int i = 0; i < 1000; ++i)
            exec(c, "UPDATE CONSULTA SET \"Teléfono\" = '6" + std::to_string(10000000 + i) + "' WHERE rowid = "
                        + std::to_string(pick(random())));
        exec(c, "INSERT INTO CONSULTA SELECT \"Índice\" + " + std::to_string(g.rows)
                    + ", \"Apellido1\", \"Apellido2\", \"Nombre\", \"Edad\", \"EC\", \"Fecha\", \"Dirección\", \"CP\", "
                      "\"Teléfono\", \"Población\", \"Profesión\", \"Compañía\", \"Antecedentes\", \"Tóxicos\", "
                      "\"Anamnesis\", \"Exploración\", \"Exp solic\", \"Diagnóstico\", \"Tratamiento\", \"Evolución\", "
                      "\"Honorarios\", \"Observaciones\" FROM CONSULTA WHERE rowid <= 500");
        exec(c, "COMMIT; PRAGMA journal_mode = DELETE");
    }
    // The same year of changes without their entries.
    const double withEntries = compactedSize();
    {
        store::SqliteConnection c = connect(copy);
        exec(c, "DELETE FROM TavolmeraChanges");
    }
    const double withoutEntries = compactedSize();
    removeFile(copy);
    std::printf("a year's typical use: %.1f MB before, %.1f MB after with the record, %.1f MB without it\n",
                before / 1e6, withEntries / 1e6, withoutEntries / 1e6);
    return (withEntries - withoutEntries) / withoutEntries;
}

class Summary : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> ms;
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& r : runs)
            if (!r.error_occurred)
                ms[r.run_name.function_name] = r.GetAdjustedRealTime(); // every run is in milliseconds
    }
};

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    QCoreApplication app(argc, argv);
    try {
        prepare();
    } catch (const store::StoreError& e) {
        std::fprintf(stderr, "tavolmera-bench-record: %s\n", e.message().toLocal8Bit().constData());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavolmera-bench-record: %s\n", e.what());
        return 1;
    }
    benchmark::RegisterBenchmark("update/with-record", updateWithRecord)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("update/without", updateWithout)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("changes/one-history", changesOfOneHistory)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("compact/with-record", compact<&g.withRecord>)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("compact/without", compact<&g.without>)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("check/chain", checkChain)->Unit(benchmark::kMillisecond)->Iterations(2);
    Summary summary;
    benchmark::RunSpecifiedBenchmarks(&summary);
    benchmark::Shutdown();

    const auto ratio = [&](const char* a, const char* b) {
        return summary.ms.count(a) && summary.ms.count(b) ? summary.ms[a] / summary.ms[b] : -1.0;
    };
    std::printf("\n%d histories, %d entries\n", g.rows, g.entries);
    std::printf("files: %.1f MB with the record, %.1f MB without\n", double(fs::file_size(g.keptWithRecord)) / 1e6,
                double(fs::file_size(g.keptWithout)) / 1e6);
    std::printf("update: with its entry %.2f ms, without %.2f ms, ratio %.2f (target at most 1.3)\n",
                summary.ms["update/with-record"], summary.ms["update/without"], ratio("update/with-record", "update/without"));
    std::printf("changes of one history: %.2f ms (target under 50 ms)\n", summary.ms["changes/one-history"]);
    std::printf("compaction: with the record %.0f ms, without %.0f ms, ratio %.2f (target at most 1.2)\n",
                summary.ms["compact/with-record"], summary.ms["compact/without"],
                ratio("compact/with-record", "compact/without"));
    std::printf("chain check: %.0f ms\n", summary.ms["check/chain"]);
    int status = 0;
    try {
        std::printf("a year's typical use adds %.0f%% to the file (target at most 40%%)\n", 100 * yearOfUse());
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavolmera-bench-record: %s\n", e.what());
        status = 1;
    }
    removeFile(g.withRecord);
    removeFile(g.without);
    return status;
}
