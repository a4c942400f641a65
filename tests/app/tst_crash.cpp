// The crash test of every write: a child process makes random AddNew/Update,
// Edit/Update, Delete and compaction steps on a copy of a database and reports
// each step on a pipe only after the call that stores it has returned (and, just
// before it, the step it is about to make). The parent kills it with SIGKILL at a
// random moment, starts the way the program does (recovery of an interrupted
// compaction, compaction, opening) and checks that every reported step is there,
// that the step under way is either wholly there or not at all, that the integrity
// check passes, that the count is right and that no Índice was given twice; and that
// the record of changes agrees with the histories, change for change (no change
// stored without its entry, no entry without its change) and its chain is whole.
//
// A fourth step adds a document to a history: after a kill the history holds it,
// its bytes read back whole, and its entry, or none of them.
//
// Fixed seeds: TAVOLMERA_CRASH_SEED (default 1) and TAVOLMERA_CRASH_KILLS (default
// 30) replay a run exactly as far as the steps go (the moment of each kill is
// random by nature). The last line printed is
//   crash test: K kills, S steps checked, L histories lost, R changes off the record

#include "app/Exit.h"
#include "app/Startup.h"
#include "store/core/ChangeRecord.h"
#include "store/core/Database.h"
#include "store/core/DataSource.h"
#include "store/sqlite/Compaction.h"
#include "store/core/RowSet.h"
#include "store/core/StoreError.h"
#include "tests/support/DatabaseFixture.h"
#include "tests/support/TestServices.h"

#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <map>
#include <poll.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// What the test follows of a history: three fields, one of them long, and the
// hashes of its documents, sorted (a document whose bytes cannot be read back whole
// shows as "unreadable").
struct Kept {
    QString apellido;
    QString nombre;
    QString anamnesis;
    QStringList documents;
    bool operator==(const Kept&) const = default;
};
using Model = std::map<qint64, Kept>;

const QString kDatos = QStringLiteral("Datos.dat");

QString hex(const QString& text) { return QString::fromLatin1(text.toUtf8().toHex()); }
QString unhex(const QString& text) { return QString::fromUtf8(QByteArray::fromHex(text.toLatin1())); }

Model readModel(const QString& path)
{
    Model m;
    store::DataSource ds;
    ds.setDatabaseName(path);
    ds.refresh();
    store::RowSet& rs = ds.rowSet();
    auto db = store::Database::open(path, true);
    for (rs.moveFirst(); !rs.afterLast(); rs.moveNext()) {
        const qint64 idx = rs.field(0).text().toLongLong();
        Kept k{rs.field("Apellido1").text(), rs.field("Nombre").text(), rs.field("Anamnesis").text(), {}};
        for (const store::DocumentInfo& d : db->documents()->documentsOf(idx)) {
            try {
                db->documents()->readAll(d);
                k.documents << QString::fromLatin1(d.sha256.toHex());
            } catch (const store::StoreError&) {
                k.documents << QStringLiteral("unreadable");
            }
        }
        k.documents.sort();
        m[idx] = k;
    }
    return m;
}

void say(int fd, const QString& line)
{
    const QByteArray bytes = line.toUtf8() + '\n';
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n <= 0)
            ::_exit(5);
        done += n;
    }
}

QString randomText(QRandomGenerator& r, int most)
{
    static const QString letters = QStringLiteral("abcdefghijklmnñopqrstuvwxyzáéíóú ABCDEFGHIJ\r\n0123456789");
    QString t;
    const int n = int(r.bounded(most + 1));
    t.reserve(n);
    for (int i = 0; i < n; ++i)
        t += letters[int(r.bounded(int(letters.size())))];
    return t;
}

// The start-up compaction's three steps, as the program takes them.
void compactAsAtStart(const QString& folder)
{
    const QByteArray datos = QFile::encodeName(folder + QStringLiteral("/Datos.dat"));
    const QByteArray d = QFile::encodeName(folder + QStringLiteral("/D.dat"));
    if (::syscall(SYS_renameat2, AT_FDCWD, datos.constData(), AT_FDCWD, d.constData(), 1) != 0)
        ::_exit(6);
    store::CompactDatabase(QFile::decodeName(d), QFile::decodeName(datos));
    ::unlink(d.constData());
}

// The child: random steps until it is killed.
[[noreturn]] void child(const QString& folder, quint32 seed, int fd)
{
    QRandomGenerator r(seed);
    const QString path = folder + QStringLiteral("/Datos.dat");
    try {
        for (;;) {
            auto ds = std::make_unique<store::DataSource>();
            ds->setDatabaseName(path);
            ds->refresh();
            store::RowSet& rs = ds->rowSet();
            for (int step = 0; step < 40; ++step) {
                const int what = int(r.bounded(100));
                const int count = rs.count();
                if (what < 45 || count == 0) {
                    rs.addNew();
                    const qint64 idx = rs.field(0).text().toLongLong();
                    say(fd, QStringLiteral("N %1").arg(idx)); // the number is given (and recorded)
                    const Kept k{randomText(r, 30), randomText(r, 20), randomText(r, 6000), {}};
                    rs.setField("Apellido1", k.apellido);
                    rs.setField("Nombre", k.nombre);
                    rs.setField("Anamnesis", k.anamnesis);
                    const QString line = QStringLiteral("A %1 %2 %3 %4").arg(idx).arg(hex(k.apellido), hex(k.nombre),
                                                                               hex(k.anamnesis));
                    say(fd, QLatin1Char('?') + line);
                    rs.update();
                    say(fd, line);
                } else if (what < 80) {
                    rs.setPosition(int(r.bounded(count)));
                    const qint64 idx = rs.field(0).text().toLongLong();
                    rs.edit();
                    const QString value = randomText(r, 4000);
                    rs.setField("Anamnesis", value);
                    const QString line = QStringLiteral("E %1 %2").arg(idx).arg(hex(value));
                    say(fd, QLatin1Char('?') + line);
                    rs.update();
                    say(fd, line);
                } else if (what < 88) {
                    // A scan added: its bytes kept, then listed with its entry.
                    rs.setPosition(int(r.bounded(count)));
                    const qint64 idx = rs.field(0).text().toLongLong();
                    store::NewDocument d;
                    d.name = QStringLiteral("scan.jpg");
                    d.kind = QStringLiteral("image/jpeg");
                    d.bytes = randomText(r, 200000).toUtf8();
                    const QString line = QStringLiteral("G %1 %2").arg(idx).arg(QString::fromLatin1(
                        QCryptographicHash::hash(d.bytes, QCryptographicHash::Sha256).toHex()));
                    say(fd, QLatin1Char('?') + line);
                    store::Database::open(path, false)->documents()->add(idx, {d}, {});
                    say(fd, line);
                } else if (what < 95) {
                    rs.setPosition(int(r.bounded(count)));
                    const QString line = QStringLiteral("D %1").arg(rs.field(0).text());
                    say(fd, QLatin1Char('?') + line);
                    rs.remove();
                    say(fd, line);
                } else {
                    break; // a compaction, with the file closed as at a start
                }
            }
            ds.reset();
            say(fd, QStringLiteral("?C"));
            compactAsAtStart(folder);
            say(fd, QStringLiteral("C"));
        }
    } catch (const store::StoreError& e) {
        say(fd, QStringLiteral("X ") + e.message());
        ::_exit(7);
    }
}

void applyStep(Model& m, const QString& line)
{
    const QStringList p = line.split(QLatin1Char(' '));
    if (p[0] == QLatin1String("A"))
        m[p[1].toLongLong()] = {unhex(p.value(2)), unhex(p.value(3)), unhex(p.value(4)), {}};
    else if (p[0] == QLatin1String("E"))
        m[p[1].toLongLong()].anamnesis = unhex(p.value(2));
    else if (p[0] == QLatin1String("G")) {
        QStringList& docs = m[p[1].toLongLong()].documents;
        docs << p.value(2);
        docs.sort();
    }
    else if (p[0] == QLatin1String("D"))
        m.erase(p[1].toLongLong());
}

// The histories as the record of changes tells them, replayed in the order written
// from the made-up histories the run began with: what each field was last set to,
// and which were erased. Differences from what the file holds are changes off the
// record; the chain must be whole too.
qint64 offRecord(const QString& path, const Model& initial, const Model& found, QString* why)
{
    auto db = store::Database::open(path, true);
    store::ChangeRecord* record = db->changeRecord();
    if (!record) {
        *why = QStringLiteral("the file has no record of changes");
        return 1;
    }
    const QStringList& columns = testsupport::historyColumns();
    const int apellido = int(columns.indexOf(QStringLiteral("Apellido1")));
    const int nombre = int(columns.indexOf(QStringLiteral("Nombre")));
    const int anamnesis = int(columns.indexOf(QStringLiteral("Anamnesis")));
    Model replayed = initial;
    record->walk([&](const store::ChangeEntry& e) {
        if (e.kind == store::ChangeKind::Erased) {
            replayed.erase(e.indice);
            return true;
        }
        Kept& k = replayed[e.indice];
        if (store::isDocumentChange(e.kind)) {
            const QString hash = QString::fromLatin1(store::documentOfEntry(e, e.kind != store::ChangeKind::DocumentRemoved).sha256.toHex());
            if (e.kind == store::ChangeKind::DocumentAdded)
                k.documents << hash;
            else if (e.kind == store::ChangeKind::DocumentRemoved)
                k.documents.removeOne(hash);
            k.documents.sort();
            return true;
        }
        for (const store::FieldChange& c : e.fields()) {
            if (c.field == apellido)
                k.apellido = c.after.text();
            else if (c.field == nombre)
                k.nombre = c.after.text();
            else if (c.field == anamnesis)
                k.anamnesis = c.after.text();
        }
        return true;
    });
    qint64 off = 0;
    for (const auto& [idx, kept] : found)
        if (!replayed.count(idx) || replayed.at(idx) != kept) {
            ++off;
            *why = QStringLiteral("History %1 is not as its entries leave it").arg(idx);
        }
    for (const auto& [idx, kept] : replayed)
        if (!found.count(idx)) {
            ++off;
            *why = QStringLiteral("History %1 is on record but not stored").arg(idx);
        }
    const store::ChainReport chain = store::checkChain(*record);
    if (!chain.whole()) {
        ++off;
        *why = chain.message;
    }
    return off;
}

} // namespace

class CrashTest : public QObject {
    Q_OBJECT
private slots:
    void killedAtRandomLosesNothing();
};

void CrashTest::killedAtRandomLosesNothing()
{
    const int kills = qEnvironmentVariableIsSet("TAVOLMERA_CRASH_KILLS")
        ? qEnvironmentVariableIntValue("TAVOLMERA_CRASH_KILLS") : 30;
    const quint32 seed = qEnvironmentVariableIsSet("TAVOLMERA_CRASH_SEED")
        ? quint32(qEnvironmentVariableIntValue("TAVOLMERA_CRASH_SEED")) : 1;
    QRandomGenerator moments(seed);
    QTemporaryDir dir;
    const QString folder = dir.path();
    store::createDemoDatabase(dir.filePath(kDatos), 60, seed, 400);
    Model model = readModel(dir.filePath(kDatos));
    const Model initial = model;
    qint64 offTheRecord = 0;
    qint64 highestGiven = model.empty() ? 0 : model.rbegin()->first;
    qint64 stepsChecked = 0;
    qint64 lost = 0;

    for (int kill = 0; kill < kills; ++kill) {
        int pipeFds[2];
        QVERIFY(::pipe(pipeFds) == 0);
        const pid_t pid = ::fork();
        if (pid == 0) {
            ::close(pipeFds[0]);
            child(folder, seed * 100003u + quint32(kill), pipeFds[1]);
        }
        ::close(pipeFds[1]);
        ::fcntl(pipeFds[0], F_SETFL, O_NONBLOCK);
        QByteArray received;
        // Killed at a random moment, the pipe read all along so that the child never waits on it.
        const int lifeMs = int(moments.bounded(5, 400));
        QElapsedTimer clock;
        clock.start();
        auto drain = [&] {
            char buffer[65536];
            for (;;) {
                const ssize_t n = ::read(pipeFds[0], buffer, sizeof buffer);
                if (n <= 0)
                    break;
                received.append(buffer, n);
            }
        };
        while (clock.elapsed() < lifeMs) {
            pollfd p{pipeFds[0], POLLIN, 0};
            ::poll(&p, 1, 5);
            drain();
        }
        ::kill(pid, SIGKILL);
        int status = 0;
        ::waitpid(pid, &status, 0);
        drain();
        ::close(pipeFds[0]);
        QVERIFY2(WIFSIGNALED(status), qPrintable(QString::fromUtf8(received.right(300))));

        // The lines the child finished; a half-written last line was never reported.
        QStringList lines = QString::fromUtf8(received).split(QLatin1Char('\n'));
        lines.removeLast();
        QString pending;
        for (const QString& line : lines) {
            if (line.startsWith(QLatin1Char('X')))
                QFAIL(qPrintable(line));
            if (line.startsWith(QLatin1Char('?'))) {
                pending = line.mid(1);
                continue;
            }
            if (line.startsWith(QLatin1Char('N'))) {
                const qint64 given = line.mid(2).toLongLong();
                QVERIFY2(given > highestGiven, qPrintable(QStringLiteral("Índice %1 given twice (kill %2)").arg(given).arg(kill)));
                highestGiven = given;
                continue;
            }
            applyStep(model, line);
            pending.clear();
            ++stepsChecked;
        }

        // The start, as the program makes it.
        {
            // Recovery and compaction on the folder, through the program's own code.
            struct Folder : testsupport::TestServices {
                using TestServices::TestServices;
            };
            auto* services = new Folder(folder);
            app::installServices(std::unique_ptr<app::Services>(services));
            std::optional<int> ended;
            app::setEndProgramHandler([&](int code) { ended = code; });
            QDir::setCurrent(folder);
            app::compactDatabase();
            app::setEndProgramHandler({});
            // The boxes' texts are taken now: replacing the services deletes them.
            const QString prompts = services->messages_.prompts().join('\n');
            app::installServices(nullptr);
            app::releaseInstanceLock();
            QVERIFY2(!ended, qPrintable(prompts));
        }
        const QString datos = dir.filePath(kDatos);
        QCOMPARE(store::checkDatabase(datos).message(), QString());
        const Model found = readModel(datos);
        Model withPending = model;
        if (!pending.isEmpty())
            applyStep(withPending, pending);
        if (found != model && found != withPending) {
            for (const auto& [idx, kept] : model)
                if (!found.count(idx) && !(pending.startsWith(QLatin1Char('D')) && pending.section(' ', 1, 1).toLongLong() == idx))
                    ++lost;
            QFAIL(qPrintable(QStringLiteral("kill %1: the file holds %2 histories, %3 were reported (%4 lost); step under "
                                            "way: %5")
                                 .arg(kill)
                                 .arg(found.size())
                                 .arg(model.size())
                                 .arg(lost)
                                 .arg(pending.left(40))));
        }
        QCOMPARE(qint64(store::countHistories(datos)), qint64(found.size()));
        QString why;
        offTheRecord += offRecord(datos, initial, found, &why);
        QVERIFY2(offTheRecord == 0, qPrintable(QStringLiteral("kill %1: %2").arg(kill).arg(why)));
        model = found;
        for (const QString& stray : QDir(folder).entryList({QStringLiteral("D-*.dat")}, QDir::Files))
            QFile::remove(dir.filePath(stray)); // a copy kept by the recovery: looked at, not needed
    }
    std::printf("crash test: %d kills, %lld steps checked, %lld histories lost, %lld changes off the record\n", kills,
                stepsChecked, lost, offTheRecord);
    std::fflush(stdout);
}

QTEST_MAIN(CrashTest)
#include "tst_crash.moc"
