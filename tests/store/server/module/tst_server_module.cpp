// The server's store as the program reaches it: built like the program (the store
// linked whole, the server's code not linked in), this test finds the module beside
// itself on the first server file, and its answers and errors come through; a copy
// of the test in a folder without the module says plainly what is missing.

#include "store/Stores.h"
#include "store/core/Database.h"
#include "store/core/StoreError.h"
#include "store/sqlite/Compaction.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>
#include <cstdio>

namespace {

const char childVariable[] = "TAVOLMERA_MODULE_TEST_FILE";

void writeFile(const QString& path, const QByteArray& text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(text);
}

// What the check and the open say of a server file, one line each.
QString whatTheStoreSays(const QString& serverFile)
{
    QString said = store::checkStore(serverFile).message() + QLatin1Char('\n');
    try {
        store::Database::open(serverFile, false);
        said += QStringLiteral("opened");
    } catch (const store::StoreError& e) {
        said += e.message();
    }
    return said;
}

} // namespace

class ServerModuleTest : public QObject {
    Q_OBJECT

private slots:
    void serverFilesReachTheModule_data();
    void serverFilesReachTheModule();
    void aMissingModuleIsToldPlainly();
    void aFileNeedsNoModule();
};

void ServerModuleTest::serverFilesReachTheModule_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("checkSays");
    QTest::newRow("no address") << QByteArray("\n\n") << QStringLiteral("holds no server address");
    // Port 1 on this machine: nobody listens, so the connection is refused at once.
    QTest::newRow("nobody listening") << QByteArray("postgresql://127.0.0.1:1/consulta?connect_timeout=5\n")
                                      << QStringLiteral("The server cannot be reached");
}

void ServerModuleTest::serverFilesReachTheModule()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, checkSays);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Datos.server"));
    writeFile(path, contents);
    const QStringList said = whatTheStoreSays(path).split(QLatin1Char('\n'));
    QCOMPARE(said.size(), 2);
    QVERIFY2(said[0].contains(checkSays), qPrintable(said[0]));
    // The open fails as the check does, its StoreError thrown in the module and
    // caught here.
    QVERIFY2(said[1].contains(checkSays), qPrintable(said[1]));
}

void ServerModuleTest::aMissingModuleIsToldPlainly()
{
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("tst_server_module"));
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
    const QString path = dir.filePath(QStringLiteral("Datos.server"));
    writeFile(path, "postgresql://127.0.0.1:1/consulta\n");

    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(childVariable), path);
    child.setProcessEnvironment(env);
    child.start(copy, {});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitStatus(), QProcess::NormalExit);
    QCOMPARE(child.exitCode(), 0);
    const QStringList said = QString::fromUtf8(child.readAllStandardOutput()).trimmed().split(QLatin1Char('\n'));
    QCOMPARE(said.size(), 2);
    const QString expected = QStringLiteral("The program's part that reaches a server could not be loaded (%1")
                                 .arg(dir.filePath(QStringLiteral("tavolmera-server.so")));
    for (const QString& line : said) {
        QVERIFY2(line.startsWith(expected), qPrintable(line));
        QVERIFY2(line.endsWith(QLatin1String("Install the program again.")), qPrintable(line));
    }
}

void ServerModuleTest::aFileNeedsNoModule()
{
    // A copy without the module beside it still opens a database file.
    QTemporaryDir dir;
    const QString copy = dir.filePath(QStringLiteral("tst_server_module"));
    QVERIFY(QFile::copy(QCoreApplication::applicationFilePath(), copy));
    const QString path = dir.filePath(QStringLiteral("Datos.dat"));
    store::createDemoDatabase(path, 3);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QLatin1String(childVariable), path);
    child.setProcessEnvironment(env);
    child.start(copy, {});
    QVERIFY(child.waitForFinished(60000));
    QCOMPARE(child.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(child.readAllStandardOutput()), QStringLiteral("\nopened\n"));
}

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    // The copy run by a test: tells what the store says of one path, and ends.
    if (const QByteArray path = qgetenv(childVariable); !path.isEmpty()) {
        std::printf("%s\n", qPrintable(whatTheStoreSays(QString::fromLocal8Bit(path))));
        return 0;
    }
    ServerModuleTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_server_module.moc"
