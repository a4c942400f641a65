// What documents cost, on TAVOLMERA_BENCH_ROWS made-up histories (default 100,000,
// ~3 KB of clinical text each), one copy of the file with TAVOLMERA_BENCH_DOC_MB
// megabytes of documents attached (default 2048: 2 MB each, 30 of them on History 1,
// the rest spread over the others) and one without:
//
//   add/20MB-pdf          a 20 MB PDF added from its file: read, hashed, kept whole
//                         in the documents' folder, listed on record, committed
//   move/30-documents     what the Documents tab reads when the form moves to a
//                         history with 30 documents: their list and their kept
//                         thumbnails, decoded
//   start/with-documents  the start's work on the file: its compaction into a new
//                         file, the check of it, and the look that every document's
//                         bytes are there
//   start/without         the same on the file without documents
//
// The files are made once and kept in the temporary folder. After Google Benchmark's
// table the program prints the ratio of the starts and the resident memory the open
// store holds with the documents and without.

#include "store/core/Database.h"
#include "store/core/Documents.h"
#include "store/core/StoreError.h"
#include "store/files/DocumentFiles.h"
#include "store/sqlite/Compaction.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QString>
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

namespace fs = std::filesystem;

namespace {

int envInt(const char* name, int fallback)
{
    const char* v = std::getenv(name);
    return v && *v ? std::atoi(v) : fallback;
}

struct Files {
    int rows = 0;
    int megabytes = 0;
    std::string with;        // Datos.dat in a folder of its own, its documents beside it
    std::string without;
    std::string pdf;         // the 20 MB PDF
};

Files& files()
{
    static Files g;
    return g;
}

QString q(const std::string& s) { return QString::fromStdString(s); }

QByteArray thumbnailLike()
{
    QImage image(64, 48, QImage::Format_RGB32);
    image.fill(Qt::darkCyan);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

// Bytes that do not compress, as a photograph's or a scan's: each document differs.
QByteArray documentBytes(qint64 size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    std::mt19937 random(seed);
    auto* words = reinterpret_cast<quint32*>(bytes.data());
    for (qint64 i = 0; i < size / 4; ++i)
        words[i] = random();
    return bytes;
}

void prepare()
{
    Files& g = files();
    g.rows = envInt("TAVOLMERA_BENCH_ROWS", 100000);
    g.megabytes = envInt("TAVOLMERA_BENCH_DOC_MB", 2048);
    const fs::path tmp = fs::temp_directory_path() / ("tavolmera-bench-documents-" + std::to_string(g.rows) + "-"
                                                      + std::to_string(g.megabytes));
    const fs::path withFolder = tmp / "with";
    const fs::path withoutFolder = tmp / "without";
    g.with = (withFolder / "Datos.dat").string();
    g.without = (withoutFolder / "Datos.dat").string();
    g.pdf = (tmp / "report.pdf").string();
    if (fs::exists(tmp / "ready"))
        return;
    fs::remove_all(tmp);
    fs::create_directories(withFolder);
    fs::create_directories(withoutFolder);
    std::fprintf(stderr, "Building %s (%d histories, %d MB of documents)...\n", tmp.c_str(), g.rows, g.megabytes);
    store::createDemoDatabase(q(g.without), g.rows, 1, 3000);
    fs::copy_file(g.without, g.with);
    {
        auto db = store::Database::open(q(g.with), false);
        const QByteArray thumb = thumbnailLike();
        const qint64 each = 2 * 1024 * 1024;
        const int count = std::max(30, int(qint64(g.megabytes) * 1024 * 1024 / each));
        for (int i = 0; i < count; ++i) {
            store::NewDocument d;
            d.name = QStringLiteral("scan-%1.jpg").arg(i);
            d.kind = QStringLiteral("image/jpeg");
            d.bytes = documentBytes(i < 30 ? 256 * 1024 : each, quint32(i + 1));
            const qint64 indice = i < 30 ? 1 : 2 + (i * 7919) % (g.rows - 1);
            const auto added = db->documents()->add(indice, {d}, {});
            db->documents()->keepThumbnail(added.front(), thumb);
        }
    }
    {
        std::ofstream pdf(g.pdf, std::ios::binary);
        const QByteArray bytes = QByteArray("%PDF-1.4\n") + documentBytes(20 * 1024 * 1024, 99);
        pdf.write(bytes.constData(), bytes.size());
    }
    std::ofstream(tmp / "ready") << "ready\n";
}

void addPdf(benchmark::State& state)
{
    auto db = store::Database::open(q(files().with), false);
    store::NewDocument d;
    d.sourcePath = q(files().pdf);
    d.name = QStringLiteral("report.pdf");
    d.kind = QStringLiteral("application/pdf");
    for (auto _ : state) {
        const auto added = db->documents()->add(3, {d}, {});
        state.PauseTiming();
        // The same bytes again next time would be kept already: a new PDF each time.
        db->documents()->remove(added.front().id);
        QFile::remove(store::whole::DocumentFiles(q(files().with)).pathOf(added.front().sha256));
        state.ResumeTiming();
    }
}

void moveTo30(benchmark::State& state)
{
    auto db = store::Database::open(q(files().with), false);
    for (auto _ : state) {
        const auto docs = db->documents()->documentsOf(1);
        int shown = 0;
        for (const store::DocumentInfo& d : docs) {
            QImage image;
            image.loadFromData(db->documents()->thumbnail(d));
            shown += image.isNull() ? 0 : 1;
        }
        if (shown != 30)
            state.SkipWithError("the 30 thumbnails were not all kept");
        benchmark::DoNotOptimize(shown);
    }
}

void start(benchmark::State& state, const std::string& source, bool withDocuments)
{
    const std::string compacted = source + ".compacted";
    for (auto _ : state) {
        state.PauseTiming();
        fs::remove(compacted);
        state.ResumeTiming();
        store::CompactDatabase(q(source), q(compacted));
        if (store::Problem p = store::checkDatabase(q(compacted)))
            state.SkipWithError(p.message().toStdString().c_str());
        if (withDocuments) {
            auto db = store::Database::open(q(source), true);
            if (!db->documents()->missing().empty())
                state.SkipWithError("documents missing");
        }
    }
    fs::remove(compacted);
}

void startWith(benchmark::State& state) { start(state, files().with, true); }
void startWithout(benchmark::State& state) { start(state, files().without, false); }

long residentKb()
{
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long kb = 0;
            status >> kb;
            return kb;
        }
        status.ignore(1 << 16, '\n');
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    QGuiApplication app(argc, argv); // the thumbnails are decoded as the tab does
    prepare();
    benchmark::RegisterBenchmark("add/20MB-pdf", addPdf)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("move/30-documents", moveTo30)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("start/with-documents", startWith)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::RegisterBenchmark("start/without", startWithout)->Unit(benchmark::kMillisecond)->Iterations(3);
    benchmark::Initialize(&argc, argv);

    struct Reporter : benchmark::ConsoleReporter {
        std::map<std::string, double> ms;
        void ReportRuns(const std::vector<Run>& runs) override
        {
            ConsoleReporter::ReportRuns(runs);
            for (const Run& r : runs)
                ms[r.run_name.function_name] = r.GetAdjustedRealTime();
        }
    } reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    if (reporter.ms.count("start/with-documents") && reporter.ms.count("start/without"))
        std::printf("start with %d MB of documents / without: %.2fx (target at most 1.10x)\n", files().megabytes,
                    reporter.ms["start/with-documents"] / reporter.ms["start/without"]);

    // The store open with its documents listed and looked at, against one without.
    const long before = residentKb();
    {
        auto without = store::Database::open(q(files().without), true);
        without->readsCheaply({1});
        const long opened = residentKb();
        auto with = store::Database::open(q(files().with), true);
        with->documents()->documentsOf(1);
        with->documents()->missing();
        const long withDocs = residentKb();
        std::printf("resident memory: the store without documents +%ld KB, the one with %d MB of them +%ld KB\n",
                    opened - before, files().megabytes, withDocs - opened);
    }
    benchmark::Shutdown();
    return 0;
}
