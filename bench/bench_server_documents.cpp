// Times adding a document read from a file and reading it back, on a PostgreSQL
// server over its local socket beside a database file, and prints one line per
// operation:
//   NAME: server T1 ms, file T2 ms, ratio R
// Each time is the median of several runs, the two stores taking turns; every run's
// document is of new bytes, so that the server keeps every piece of it afresh.
//
//   TAVOLMERA_BENCH_SERVER  an empty server database's connection URI, given the
//                           schema once with tavolmera-newdb --server URI; unset,
//                           the program ends at once
//   TAVOLMERA_BENCH_MB      the document's size in megabytes (default 20)
// Each run adds a history of its own to the server and leaves it there with its
// document. Last, the program's peak resident memory: the document is written to
// its file a megabyte at a time, so that what the peak holds beyond the program is
// what the stores held of it (never the whole document).

#include "store/core/Database.h"
#include "store/core/Documents.h"
#include "store/core/StoreError.h"
#include "store/sqlite/Compaction.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

namespace {

constexpr int kRuns = 5;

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

// The process's peak resident memory in MB, from /proc.
double peakResidentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    const QRegularExpressionMatch m =
        QRegularExpression(QStringLiteral("VmHWM:\\s+(\\d+) kB")).match(QString::fromLatin1(status.readAll()));
    return m.hasMatch() ? m.captured(1).toDouble() / 1024.0 : -1;
}

// A new history on the store, numbered by it.
qint64 newHistory(store::Database& db)
{
    store::HistoryRecord row;
    const qint64 indice = db.takeNextIndice();
    row[0] = QString::number(indice);
    row[1] = QStringLiteral("Benchmark");
    db.insertRow(row);
    return indice;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QString uri = qEnvironmentVariable("TAVOLMERA_BENCH_SERVER");
    if (uri.isEmpty()) {
        std::printf("skipped: TAVOLMERA_BENCH_SERVER is not set\n");
        return 0;
    }
    const int asked = qEnvironmentVariableIntValue("TAVOLMERA_BENCH_MB");
    const qint64 megabytes = asked > 0 ? asked : 20;
    QTemporaryDir dir;
    const QString server = dir.filePath(QStringLiteral("Datos.server"));
    const QString file = dir.filePath(QStringLiteral("Datos.dat"));
    const QString source = dir.filePath(QStringLiteral("scan.tif"));
    try {
        {
            QFile f(server);
            if (!f.open(QIODevice::WriteOnly) || f.write(uri.toUtf8() + '\n') < 0)
                throw store::StoreError(QStringLiteral("cannot write %1").arg(server));
        }
        store::createDatabase(file);
        auto stores = std::vector<std::shared_ptr<store::Database>>{store::Database::open(server, false),
                                                                   store::Database::open(file, false)};
        for (const auto& db : stores)
            if (!db->documents())
                throw store::StoreError(QStringLiteral("the server keeps no documents: run tavolmera-newdb --server "
                                                       "URI --add-documents"));
        std::vector<double> added[2], read[2];
        const double before = peakResidentMb();
        QByteArray piece(1024 * 1024, Qt::Uninitialized);
        for (int run = 0; run < kRuns; ++run) {
            QFile f(source);
            if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate))
                throw store::StoreError(QStringLiteral("cannot write %1").arg(source));
            for (qint64 mb = 0; mb < megabytes; ++mb) {
                QRandomGenerator::global()->fillRange(reinterpret_cast<quint32*>(piece.data()),
                                                      piece.size() / qsizetype(sizeof(quint32)));
                if (f.write(piece) != piece.size())
                    throw store::StoreError(QStringLiteral("cannot write %1").arg(source));
            }
            f.close();
            for (int s = 0; s < 2; ++s) {
                store::Database& db = *stores[std::size_t(s)];
                const qint64 indice = newHistory(db);
                store::NewDocument d;
                d.sourcePath = source;
                d.name = QStringLiteral("scan.tif");
                d.kind = QStringLiteral("image/tiff");
                store::DocumentInfo info;
                added[s].push_back(millisecondsOf([&] { info = db.documents()->add(indice, {d}, {}).front(); }));
                qint64 got = 0;
                read[s].push_back(millisecondsOf([&] {
                    db.documents()->read(info, [&](const char*, qsizetype n) {
                        got += n;
                        return true;
                    }, {});
                }));
                if (got != info.size)
                    throw store::StoreError(QStringLiteral("read %1 bytes of %2").arg(got).arg(info.size));
            }
        }
        const auto line = [](const char* name, const std::vector<double>* times) {
            const double srv = median(times[0]);
            const double fil = median(times[1]);
            std::printf("%s: server %.0f ms, file %.0f ms, ratio %.1f\n", name, srv, fil, srv / fil);
        };
        std::printf("a document of %lld MB, median of %d runs\n", static_cast<long long>(megabytes), kRuns);
        line("add", added);
        line("read", read);
        std::printf("peak resident memory: %.0f MB, %.0f MB before the first document\n", peakResidentMb(), before);
    } catch (const store::StoreError& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.message()));
        return 1;
    }
    return 0;
}
