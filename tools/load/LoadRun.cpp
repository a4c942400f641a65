/*
 * Starts one process per desk against a single server, gathers what the desks log and judges it
 * against a fresh read of the server. runLoad keeps a fixed order: count the histories, start the
 * desks, wait for each "written", read the logs, send the totals on a "check" line, wait for the
 * desks to end, read the logs again. The first reading supplies the Updates, the second the times,
 * failures and views. A desk that fails marks the run as failed without cutting the report short.
 */
#include "tools/load/LoadRun.h"

#include "tools/load/LoadChecks.h"
#include "tools/load/LoadLog.h"

#include "store/core/DataSource.h"
#include "store/core/RowSet.h"
#include "store/core/StoreError.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

namespace load {

namespace {

// Targets on 100,000 histories: what a desk waits for a read and for an Update.
constexpr double kReadTargetMs = 100;
constexpr double kUpdateTargetMs = 200;

// The address a server file names on its first non-empty line, or the address given.
QString addressOf(const QString& server)
{
    if (!server.endsWith(QLatin1String(".server"), Qt::CaseInsensitive))
        return server;
    QFile f(server);
    // A file that cannot be opened and one with only blank lines both give an empty address, which
    // runLoad answers with exit code 2.
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    while (!f.atEnd())
        if (const QString line = QString::fromUtf8(f.readLine()).trimmed(); !line.isEmpty())
            return line;
    return {};
}

// A program folder of its own with its Datos.server: one store, as each desk has.
QString serverFileIn(const QTemporaryDir& dir, const QString& folder, const QString& address)
{
    QDir(dir.path()).mkpath(folder);
    const QString path = dir.filePath(folder + QStringLiteral("/Datos.server"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(address.toUtf8() + '\n') < 0)
        return {};
    return path;
}

// Nearest-rank percentile, p from 0 to 1: 250 times at 0.99 give ceil(247.5) = 248, the 248th
// smallest, at index 247. micros must not be empty; it is a copy, so sorting leaves the caller's
// order alone.
double percentileMs(std::vector<qint64> micros, double p)
{
    std::sort(micros.begin(), micros.end());
    const std::size_t rank = std::size_t(std::ceil(p * double(micros.size())));
    return double(micros[std::max<std::size_t>(rank, 1) - 1]) / 1000.0;
}

// The pointer lets the struct move into the vector, since a QProcess can be neither copied nor
// moved.
struct DeskProcess {
    std::unique_ptr<QProcess> process;
    QString log;
};

// Waits for a desk's line (its standard output holds nothing else).
bool waitForLine(QProcess& p, const QByteArray& line, int ms)
{
    // Output may arrive in pieces, so it is accumulated and matched with its newline. ms limits
    // each wait for more output, not the whole call.
    QByteArray seen;
    for (;;) {
        seen += p.readAllStandardOutput();
        if (seen.contains(line + '\n'))
            return true;
        // A desk may write its line and end at once, so what is left in the pipe is read once more
        // before giving up.
        if (p.state() == QProcess::NotRunning || !p.waitForReadyRead(ms))
            return seen.contains(line + '\n') || (seen += p.readAllStandardOutput()).contains(line + '\n');
    }
}

} // namespace

int runLoad(const Options& o, const QString& program)
{
    const QString address = addressOf(o.server);
    if (address.isEmpty()) {
        std::fprintf(stderr, "tavolmera-load: %s names no server\n", qPrintable(o.server));
        return 2;
    }
    // Declared before the desks so that it outlives them: on any return the processes are
    // destroyed first, then the folder with their server files and logs.
    QTemporaryDir dir;
    if (!dir.isValid()) {
        std::fprintf(stderr, "tavolmera-load: no temporary folder\n");
        return 1;
    }
    int histories = 0;
    try {
        store::DataSource all;
        all.setDatabaseName(serverFileIn(dir, QStringLiteral("run"), address));
        all.setRecordSource(QStringLiteral("CONSULTA"));
        all.refresh();
        histories = all.rowSet().count();
    } catch (const store::StoreError& e) {
        std::fprintf(stderr, "tavolmera-load: %s\n", qPrintable(e.message()));
        return 1;
    }
    if (histories < 1) {
        std::fprintf(stderr, "tavolmera-load: the server holds no history to work on\n");
        return 1;
    }
    std::printf("tavolmera-load: %d desks for %d s on %d histories, pauses up to %d ms, %d histories shared\n",
                o.desks, o.seconds, histories, o.pauseMs, o.hot);
    // The desks now work for a long while; without the flush a redirected output would show this
    // line only later.
    std::fflush(stdout);

    const QString run = QString::number(QDateTime::currentMSecsSinceEpoch(), 36);
    std::vector<DeskProcess> desks;
    for (int k = 1; k <= o.desks; ++k) {
        DeskProcess d;
        d.log = dir.filePath(QStringLiteral("desk-%1.log").arg(k));
        const QString own = serverFileIn(dir, QStringLiteral("desk-%1").arg(k), address);
        const QString check = serverFileIn(dir, QStringLiteral("check-%1").arg(k), address);
        d.process = std::make_unique<QProcess>();
        // Errors of a desk go straight to this program's standard error, which keeps its standard
        // output for the line waited for.
        d.process->setProcessChannelMode(QProcess::ForwardedErrorChannel);
        // Every desk gets the same seed and main mixes in its number: seed 1 gives desk 2 the seed
        // 1000005. own comes last, as the SERVER argument.
        d.process->start(program, {QStringLiteral("--desk"), QString::number(k), QStringLiteral("--seconds"),
                                   QString::number(o.seconds), QStringLiteral("--seed"),
                                   QString::number(o.seed), QStringLiteral("--pause"),
                                   QString::number(o.pauseMs), QStringLiteral("--hot"), QString::number(o.hot),
                                   QStringLiteral("--log"), d.log, QStringLiteral("--run"), run,
                                   QStringLiteral("--check"), check, own});
        desks.push_back(std::move(d));
    }
    bool ran = true;
    // The desks run side by side, so waiting for them in turn costs little more than the slowest.
    // For 60 seconds of work each wait allows 360 seconds without output.
    for (DeskProcess& d : desks)
        if (!d.process->waitForStarted(30000) || !waitForLine(*d.process, "written", (o.seconds + 300) * 1000)) {
            std::fprintf(stderr, "tavolmera-load: a desk stopped before its time was up\n");
            ran = false;
        }

    // What was stored of each history, told to every desk so that it knows when it
    // has caught up.
    DeskLog all;
    for (const DeskProcess& d : desks)
        if (!readLog(d.log, all)) {
            std::fprintf(stderr, "tavolmera-load: cannot read %s\n", qPrintable(d.log));
            ran = false;
        }
    // Adding 0 still creates the entry, so a history whose Updates were all refused is checked
    // too. Row 7 stored twice and row 9 only refused give "check 7:2 9:0".
    std::map<qint64, int> storedOf;
    for (const UpdateTried& u : all.updates)
        storedOf[u.row] += u.outcome == Outcome::Stored ? 1 : 0;
    QByteArray check = "check";
    for (const auto& [row, n] : storedOf)
        check += ' ' + QByteArray::number(row) + ':' + QByteArray::number(n);
    for (DeskProcess& d : desks) {
        d.process->write(check + '\n');
        d.process->closeWriteChannel();
    }
    for (DeskProcess& d : desks)
        if (!d.process->waitForFinished(120000) || d.process->exitStatus() != QProcess::NormalExit
            || d.process->exitCode() != 0) {
            std::fprintf(stderr, "tavolmera-load: a desk ended badly\n");
            ran = false;
        }
    // A fresh log, because the files are read again from the start and adding to the first one
    // would count the Updates twice.
    DeskLog after; // the views each desk checked
    for (const DeskProcess& d : desks)
        readLog(d.log, after);

    // What the server holds now, read by a store that saw nothing of the run.
    std::map<qint64, Typed> held;
    try {
        store::DataSource now;
        now.setDatabaseName(serverFileIn(dir, QStringLiteral("end"), address));
        now.setRecordSource(QStringLiteral("CONSULTA"));
        now.refresh();
        store::RowSet& rows = now.rowSet();
        // A history the server no longer lists gets no entry in held, so held.size() in the report
        // counts those tried and found.
        for (const auto& [row, n] : storedOf)
            if (const int p = rows.positionOf(row); p >= 0) {
                Typed& t = held[row];
                for (int i = 0; i < kTypedCount; ++i)
                    t[std::size_t(i)] = rows.valueAt(p, kTypedFields[i]);
            }
    } catch (const store::StoreError& e) {
        std::fprintf(stderr, "tavolmera-load: %s\n", qPrintable(e.message()));
        return 1;
    }
    const Findings findings = judgeUpdates(all.updates, held);

    std::printf("%-16s %8s %9s %9s\n", "operation", "count", "p50 ms", "p99 ms");
    // Only reported: a slow operation does not change the exit code.
    QStringList overTarget;
    for (const auto& [kind, micros] : after.times) {
        if (micros.empty())
            continue;
        const double p99 = percentileMs(micros, 0.99);
        std::printf("%-16s %8zu %9.1f %9.1f\n", kind.c_str(), micros.size(), percentileMs(micros, 0.5), p99);
        // A p99 of 150 ms passes for an update and is over the target for a read; "open" is
        // printed but held to neither.
        const double target = kind == "update" ? kUpdateTargetMs : kReadTargetMs;
        if (kind != "open" && p99 > target)
            overTarget << QStringLiteral("%1 (p99 %2 ms, target %3 ms)")
                              .arg(QString::fromStdString(kind))
                              .arg(p99, 0, 'f', 1)
                              .arg(target);
    }
    int stored = 0, atEdit = 0, atUpdate = 0, failed = 0;
    for (const UpdateTried& u : all.updates)
        switch (u.outcome) {
        case Outcome::Stored: ++stored; break;
        case Outcome::RefusedAtEdit: ++atEdit; break;
        case Outcome::RefusedAtUpdate: ++atUpdate; break;
        case Outcome::Failed: ++failed; break;
        }
    std::printf("Updates stored: %d, of %zu histories; conflicts refused: %d (%d at Edit, %d at Update); "
                "failed: %d\n",
                stored, held.size(), atEdit + atUpdate, atEdit, atUpdate, failed);
    if (!overTarget.isEmpty())
        std::printf("over the target: %s\n", qPrintable(overTarget.join(QStringLiteral(", "))));

    // Prints at most 20 findings, so 25 show as 20 lines and "... and 5 more"; true means none
    // were found.
    auto verdict = [](const char* what, const QStringList& found) {
        std::printf("check: %s: %s\n", what, found.isEmpty() ? "ok" : "FAILED");
        for (const QString& f : found.mid(0, 20))
            std::printf("  %s\n", qPrintable(f));
        if (found.size() > 20)
            std::printf("  ... and %lld more\n", static_cast<long long>(found.size() - 20));
        return found.isEmpty();
    };
    bool ok = ran;
    // verdict stands to the left of && so that each check is printed even after an earlier one
    // failed.
    ok = verdict("every operation ran", after.failures) && ok;
    ok = verdict("every Update stored what it typed or was refused", findings.notAsTyped) && ok;
    ok = verdict("no lost update", findings.lost) && ok;
    ok = verdict("every desk's view agrees with the server", after.views) && ok;
    std::fflush(stdout);
    return ok ? 0 : 1;
}

} // namespace load
