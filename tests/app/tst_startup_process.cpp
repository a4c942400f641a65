// The real program on a large database: killed while it compacts, it loses no
// history, and the next start puts everything back in order.

#include "store/sqlite/Compaction.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <csignal>
#include <functional>
#include <sys/stat.h>

namespace {

ino_t inodeOf(const QString& path)
{
    struct stat info {};
    return ::stat(QFile::encodeName(path).constData(), &info) == 0 ? info.st_ino : 0;
}

// Polls every millisecond: the moments looked for can be short.
bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::usleep(1000);
    }
    return true;
}

QStringList compactionTemporaries(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral(".Datos.dat.*")}, QDir::Files | QDir::Hidden);
}

} // namespace

class StartupProcessTest : public QObject {
    Q_OBJECT

private slots:
    void killedWhileCompactingLosesNothing();
};

void StartupProcessTest::killedWhileCompactingLosesNothing()
{
    const int histories = 20000;
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("tavolmera"));
    const QString datos = dir.filePath(QStringLiteral("Datos.dat"));
    const QString d = dir.filePath(QStringLiteral("D.dat"));
    QVERIFY(QFile::copy(QStringLiteral(TAVOLMERA_EXECUTABLE), program));
    QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner));
    store::createDemoDatabase(datos, histories, 1, 3000);

    // First start: killed in the middle of the compaction, the copy half written.
    QProcess first;
    first.setWorkingDirectory(QDir::tempPath()); // the program finds its folder by itself
    first.start(program, {});
    QVERIFY(first.waitForStarted());
    QVERIFY2(waitFor([&] { return QFile::exists(d); }, 60000), "the compaction never began");
    waitFor([&] { return !compactionTemporaries(dir.path()).isEmpty(); }, 10000);
    ::kill(pid_t(first.processId()), SIGKILL);
    QVERIFY(first.waitForFinished());
    const bool killedBeforeTheCopyWasDone = !QFile::exists(datos);
    qInfo("Killed %s the compacted copy took the name Datos.dat",
          killedBeforeTheCopyWasDone ? "before" : "after");
    QVERIFY(QFile::exists(d));
    const ino_t original = inodeOf(d);

    // Second start: D.dat is taken back, compacted again, and goes.
    QProcess second;
    second.start(program, {});
    QVERIFY(second.waitForStarted());
    QVERIFY2(waitFor([&] { return !QFile::exists(d) && QFile::exists(datos) && inodeOf(datos) != original
                                  && compactionTemporaries(dir.path()).isEmpty(); },
                     120000),
             "the second start did not finish its compaction");
    QCOMPARE(second.state(), QProcess::Running);

    QCOMPARE(store::countHistories(datos), qint64(histories));
    QCOMPARE(store::checkDatabase(datos).message(), QString());
    QVERIFY(!QFile::exists(d));
    if (killedBeforeTheCopyWasDone) {
        // Nothing of the first start is left but the lock file.
        QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name),
                 (QStringList{"Datos.dat", "Tavolmera.lock", "tavolmera"}));
    }

    second.terminate();
    QVERIFY(second.waitForFinished());
}

QTEST_MAIN(StartupProcessTest)
#include "tst_startup_process.moc"
