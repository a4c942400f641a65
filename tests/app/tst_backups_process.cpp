// The real program, started again and again on the same folder: each start keeps
// the database it began with in Backups and compresses it behind the history form;
// a backup put back in the database's place is what the next start opens.

#include "store/backup/Backups.h"
#include "store/sqlite/Compaction.h"
#include "tests/support/DatabaseFixture.h"

#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <functional>

namespace {

bool waitFor(const std::function<bool()>& condition, int timeoutMs)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QThread::msleep(20);
    }
    return true;
}

QStringList compressedIn(const QString& folder)
{
    return QDir(folder).entryList({QStringLiteral("Datos-*.dat.zst")}, QDir::Files, QDir::Name);
}

} // namespace

class BackupsProcessTest : public QObject {
    Q_OBJECT

private slots:
    void threeStartsThenARestore();
};

void BackupsProcessTest::threeStartsThenARestore()
{
    QTemporaryDir dir;
    const QString program = dir.filePath(QStringLiteral("tavolmera"));
    const QString datos = dir.filePath(QStringLiteral("Datos.dat"));
    const QString backups = dir.filePath(QStringLiteral("Backups"));
    QVERIFY(QFile::copy(QStringLiteral(TAVOLMERA_EXECUTABLE), program));
    QVERIFY(QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner));
    store::createDemoDatabase(datos, 30, 1);

    // Three starts, each on fewer histories than the one before: 30, 20, 10.
    for (int start = 1; start <= 3; ++start) {
        QProcess tavolmera;
        tavolmera.start(program, {});
        QVERIFY(tavolmera.waitForStarted());
        QVERIFY2(waitFor([&] { return compressedIn(backups).size() == start; }, 60000),
                 qPrintable(QStringLiteral("start %1 left no compressed backup").arg(start)));
        QCOMPARE(tavolmera.state(), QProcess::Running);
        tavolmera.terminate();
        QVERIFY(tavolmera.waitForFinished());
        QVERIFY(testsupport::execSql(datos, QStringLiteral("DELETE FROM CONSULTA WHERE rowid > %1").arg(30 - 10 * start)));
    }

    const std::vector<store::BackupInfo> kept = store::listBackups(backups);
    QCOMPARE(kept.size(), std::size_t(3));
    QCOMPARE(kept[0].histories, 10);
    QCOMPARE(kept[1].histories, 20);
    QCOMPARE(kept[2].histories, 30);
    for (const store::BackupInfo& backup : kept) {
        QVERIFY(backup.readable && backup.compressed);
        QVERIFY(backup.taken.secsTo(QDateTime::currentDateTime()) < 600);
    }

    // The oldest back in place, as Restore puts it, and the next start opens it.
    const store::BackupOutcome restored
        = store::restoreBackup(kept[2].path, datos, backups, QDateTime::currentDateTime());
    QVERIFY2(restored.ok(), qPrintable(restored.error.message()));
    QCOMPARE(store::countHistories(datos), 30);
    QProcess tavolmera;
    tavolmera.start(program, {});
    QVERIFY(tavolmera.waitForStarted());
    // The restored file went through the start's compaction and was itself kept.
    QVERIFY2(waitFor([&] { return compressedIn(backups).size() == 5; }, 60000),
             qPrintable(compressedIn(backups).join(QLatin1Char(' '))));
    QCOMPARE(tavolmera.state(), QProcess::Running);
    tavolmera.terminate();
    QVERIFY(tavolmera.waitForFinished());
    QCOMPARE(store::countHistories(datos), 30);
    QCOMPARE(store::checkDatabase(datos).message(), QString());
    QCOMPARE(store::listBackups(backups).size(), std::size_t(5));
}

QTEST_MAIN(BackupsProcessTest)
#include "tst_backups_process.moc"
