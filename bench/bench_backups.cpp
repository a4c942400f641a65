// Times the backups of the database on the benchmark file: keeping the database as a
// backup at start-up (a move) beside the deletion it replaces, compressing a backup
// (with its full read-back check) and the ratio it gets, giving a compressed backup
// back, a checked copy through SQLite's online backup, the same copy sealed with a
// passphrase (Argon2id at the program's real cost, then XChaCha20-Poly1305) beside
// it, and listing a folder of backups.
//
// The database is the one tavolmera-bench uses (TAVOLMERA_BENCH_DB, or
// tavolmera-bench-<rows>.dat in the temporary folder, TAVOLMERA_BENCH_ROWS histories,
// default 100,000); when that is missing, one of the same make is built beside it as
// tavolmera-bench-backups-<rows>.dat. Work files go to a temporary folder beside it.
//
// After Google Benchmark's own table the program prints one line per operation,
//   NAME: T ms (S MB/s), the speed for those that go through the whole database,
// and the compression ratio. It exits with 1 when any run failed.

#include "store/backup/Backups.h"
#include "store/sqlite/Compaction.h"
#include "store/backup/SealedCopy.h"
#include "store/core/StoreError.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

#include <chrono>
#include <fcntl.h>
#include <unistd.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <utility>
#include <vector>
#include <memory>
#include <stdexcept>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr int kDefaultRows = 100000;
constexpr int kClinicalBytes = 3000;
constexpr quint32 kSeed = 1;
const QDateTime kTaken(QDate(2026, 12, 14), QTime(8, 12));

struct Setup {
    QString database;
    qint64 bytes = 0;
    std::unique_ptr<QTemporaryDir> work;
    // The mean time per operation, in the order run, and whether it reads the whole database.
    std::vector<std::pair<std::string, std::pair<double, bool>>> ms;
    double ratio = 0;
    qint64 compressedBytes = 0;
    bool failed = false;
};
Setup g;

int envInt(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

void prepare()
{
    const int rows = envInt("TAVOLMERA_BENCH_ROWS", kDefaultRows);
    const char* given = std::getenv("TAVOLMERA_BENCH_DB");
    const fs::path temp = fs::temp_directory_path();
    fs::path path = given && *given ? fs::path(given) : temp / ("tavolmera-bench-" + std::to_string(rows) + ".dat");
    if (!fs::exists(path)) {
        path = temp / ("tavolmera-bench-backups-" + std::to_string(rows) + ".dat");
        if (!fs::exists(path)) {
            std::fprintf(stderr, "Building the benchmark database %s (%d histories)...\n", path.c_str(), rows);
            const std::string building = path.string() + ".building";
            fs::remove(building);
            store::createDemoDatabase(QString::fromStdString(building), rows, kSeed, kClinicalBytes);
            fs::rename(building, path);
        }
    }
    g.database = QString::fromStdString(path.string());
    g.bytes = qint64(fs::file_size(path));
    const fs::path work = path.parent_path() / "tavolmera-bench-backups-XXXXXX";
    g.work = std::make_unique<QTemporaryDir>(QString::fromStdString(work.string()));
    if (!g.work->isValid())
        throw std::runtime_error("cannot make a work folder beside " + path.string());
    std::fprintf(stderr, "Using %s (%.1f MB)\n", path.c_str(), double(g.bytes) / 1e6);
}

QString workFile(const QString& name) { return g.work->filePath(name); }

// A copy of the database as a file long on disk: written out, nothing left to flush.
void copyDatabase(const QString& to)
{
    QFile::remove(to);
    if (!QFile::copy(g.database, to))
        throw std::runtime_error("cannot copy the database to " + to.toStdString());
    const int fd = ::open(QFile::encodeName(to).constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

void fail(benchmark::State& state, const QString& why)
{
    g.failed = true;
    state.SkipWithError(why.toStdString().c_str());
}

// wholeFile: the operation reads or writes the whole database (its speed is told).
void record(benchmark::State& state, const char* name, double totalMs, bool wholeFile = true)
{
    g.ms.push_back({name, {totalMs / double(state.iterations()), wholeFile}});
}

// The start-up as it was: the database before compaction deleted.
void BM_DeleteOriginal(benchmark::State& state)
{
    const QString original = workFile(QStringLiteral("D.dat"));
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        copyDatabase(original);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        if (!QFile::remove(original))
            return fail(state, QStringLiteral("cannot delete the copy"));
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
    record(state, "delete the database before compaction (as before)", total, false);
}

// The start-up now: the same file moved into Backups instead.
void BM_KeepAsBackup(benchmark::State& state)
{
    const QString original = workFile(QStringLiteral("D.dat"));
    const QString folder = workFile(QStringLiteral("Backups"));
    double total = 0;
    QDir(folder).removeRecursively();
    for (auto _ : state) {
        state.PauseTiming();
        // The folder is there from the start before (the first start also makes it).
        QFile::remove(folder + QStringLiteral("/Datos-2026-12-14-0812.dat"));
        copyDatabase(original);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const store::BackupOutcome kept = store::keepAsBackup(original, folder, kTaken);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!kept.ok())
            return fail(state, kept.error.message());
    }
    QDir(folder).removeRecursively();
    record(state, "keep the database as a backup (a move)", total, false);
}

void BM_CompressBackup(benchmark::State& state)
{
    const QString dat = workFile(QStringLiteral("Datos-2026-12-14-0812.dat"));
    double total = 0;
    for (auto _ : state) {
        state.PauseTiming();
        QFile::remove(dat + QStringLiteral(".zst"));
        copyDatabase(dat);
        state.ResumeTiming();
        const auto start = std::chrono::steady_clock::now();
        const store::BackupOutcome compressed = store::compressBackup(dat);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!compressed.ok())
            return fail(state, compressed.error.message());
        g.compressedBytes = QFileInfo(compressed.path).size();
    }
    g.ratio = double(g.bytes) / double(g.compressedBytes);
    state.counters["ratio"] = g.ratio;
    record(state, "compress a backup, read back and checked", total);
}

void BM_ExtractBackup(benchmark::State& state)
{
    const QString zst = workFile(QStringLiteral("Datos-2026-12-14-0812.dat.zst"));
    const QString target = workFile(QStringLiteral("restored.dat"));
    if (!QFile::exists(zst))
        return fail(state, QStringLiteral("no compressed backup (the compression benchmark did not run)"));
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const store::BackupOutcome back = store::extractBackup(zst, target, store::Overwrite::Replace);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!back.ok())
            return fail(state, back.error.message());
    }
    QFile::remove(target);
    record(state, "give a compressed backup back, checked", total);
}

void BM_SaveVerifiedCopy(benchmark::State& state)
{
    const QString target = workFile(QStringLiteral("copy.dat"));
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const store::BackupOutcome copy = store::saveVerifiedCopy(g.database, target, store::Overwrite::Replace);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!copy.ok())
            return fail(state, copy.error.message());
    }
    QFile::remove(target);
    record(state, "save a checked copy (online backup)", total);
}

// Save an encrypted copy...: the checked copy above made beside the database, then
// sealed as the target. Its line is told against the plain copy's as a ratio.
void BM_SaveSealedCopy(benchmark::State& state)
{
    const QString target = workFile(QStringLiteral("copy.encrypted"));
    QString text = QStringLiteral("a passphrase for the benchmark");
    const store::Secret passphrase = store::Secret::fromText(text);
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const store::BackupOutcome copy
            = store::saveSealedCopy(g.database, target, passphrase, store::Overwrite::Replace);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (!copy.ok())
            return fail(state, copy.error.message());
    }
    QFile::remove(target);
    record(state, "save an encrypted copy (checked copy, then sealed)", total);
}

// A folder as a year of daily use leaves it: about 40 backups, all compressed but
// the newest.
void BM_ListBackups(benchmark::State& state)
{
    const QString folder = workFile(QStringLiteral("List"));
    const QString zst = workFile(QStringLiteral("Datos-2026-12-14-0812.dat.zst"));
    if (!QFile::exists(zst))
        return fail(state, QStringLiteral("no compressed backup (the compression benchmark did not run)"));
    QDir().mkpath(folder);
    for (int i = 1; i < 40; ++i) {
        const QString stamp = kTaken.addDays(-3 * i).toString(QStringLiteral("yyyy-MM-dd-HHmm"));
        QFile::link(zst, folder + QStringLiteral("/Datos-%1.dat.zst").arg(stamp));
    }
    copyDatabase(folder + QStringLiteral("/Datos-2026-12-14-0812.dat"));
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::vector<store::BackupInfo> list = store::listBackups(folder);
        total += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        if (list.size() != 40 || !list.front().readable)
            return fail(state, QStringLiteral("the list is not as made"));
    }
    QDir(folder).removeRecursively();
    record(state, "list 40 backups", total, false);
}

} // namespace

BENCHMARK(BM_DeleteOriginal)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeepAsBackup)->Iterations(5)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompressBackup)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ExtractBackup)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveVerifiedCopy)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SaveSealedCopy)->Iterations(2)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ListBackups)->Iterations(5)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    try {
        prepare();
    } catch (const store::StoreError& e) {
        std::fprintf(stderr, "tavolmera-bench-backups: %s\n", e.message().toLocal8Bit().constData());
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "tavolmera-bench-backups: %s\n", e.what());
        return 1;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%s (%.1f MB)\n", qPrintable(g.database), double(g.bytes) / 1e6);
    for (const auto& [name, measure] : g.ms) {
        const auto [ms, whole] = measure;
        if (whole && ms > 0)
            std::printf("%s: %.2f ms (%.0f MB/s)\n", name.c_str(), ms, double(g.bytes) / 1e3 / ms);
        else
            std::printf("%s: %.2f ms\n", name.c_str(), ms);
    }
    double plainCopy = 0, sealedCopy = 0;
    for (const auto& [name, measure] : g.ms) {
        if (name.rfind("save a checked copy", 0) == 0)
            plainCopy = measure.first;
        else if (name.rfind("save an encrypted copy", 0) == 0)
            sealedCopy = measure.first;
    }
    if (plainCopy > 0 && sealedCopy > 0)
        std::printf("encrypted copy against the plain checked copy: ratio %.2f\n", sealedCopy / plainCopy);
    if (g.compressedBytes)
        std::printf("compression ratio: %.2f (%.1f MB to %.1f MB, zstd level 3)\n", g.ratio, double(g.bytes) / 1e6,
                    double(g.compressedBytes) / 1e6);
    if (g.failed) {
        std::fprintf(stderr, "tavolmera-bench-backups: some runs failed (see the error lines above)\n");
        return 1;
    }
    return 0;
}
