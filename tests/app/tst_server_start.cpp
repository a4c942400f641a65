// Start-up of a practice whose histories are on a server: "Datos.server" beside the
// program names it. Nothing is compacted or backed up here; a server the program
// cannot work on is told once and the start ends, touching nothing.

#include "app/Commands.h"
#include "app/DataControl.h"
#include "app/Forms.h"
#include "app/Startup.h"
#include "app/Twips.h"
#include "history/HistoryForm.h"
#include "list/PatientListWindow.h"
#include "search/Search.h"
#include "store/sqlite/Compaction.h"
#include "store/server/PgConnection.h"
#include "tests/support/DatabaseFixture.h"
#include "tests/support/TestServices.h"

#include <QCryptographicHash>
#include <QFile>
#include <QLineEdit>
#include <QTest>

using testsupport::TestEnvironment;

namespace {

const QString kDatos = QStringLiteral("Datos.dat");
const QString kServer = QStringLiteral("Datos.server");

QByteArray digestOf(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    return QCryptographicHash::hash(f.readAll(), QCryptographicHash::Sha256);
}

void writeText(const QString& path, const QString& text)
{
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(text.toUtf8());
}

QString firstLine(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? QString::fromUtf8(f.readLine()).trimmed() : QString();
}

history::HistoryForm* historyForm()
{
    return qobject_cast<history::HistoryForm*>(app::Forms::loaded(app::FormId::History));
}

QString boxText(const char* name)
{
    history::HistoryForm* form = historyForm();
    auto* box = form ? form->findChild<QLineEdit*>(QString::fromUtf8(name)) : nullptr;
    return box ? box->text() : QStringLiteral("<no box>");
}

} // namespace

class ServerStartTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void startsOnTheServerWithoutCompacting();
    void serverThatCannotBeUsedEndsTheStart_data();
    void serverThatCannotBeUsedEndsTheStart();

private:
    std::unique_ptr<TestEnvironment> env;
};

void ServerStartTest::initTestCase()
{
    if (testsupport::testServer().isEmpty())
        QSKIP("TAVOLMERA_TEST_SERVER is not set: no PostgreSQL server to test against (scripts/test.sh starts one)");
    app::installFontSubstitutes();
    history::registerForms();
    list::registerForms();
    search::registerForms();
    app::registerShellForms();
}

void ServerStartTest::cleanup()
{
    env.reset();
    app::releaseInstanceLock();
}

void ServerStartTest::startsOnTheServerWithoutCompacting()
{
    env = std::make_unique<TestEnvironment>(12);
    QVERIFY(!testsupport::copyToServer(env->path(kDatos), kServer).isEmpty());
    // Told apart from the file's copy: the server's first history has another name.
    {
        store::PgConnection conn(firstLine(env->path(kServer)));
        conn.execOrThrow("UPDATE \"CONSULTA\" SET \"Apellido1\" = $1 WHERE \"Índice\" = '1'", {QStringLiteral("Servidor")},
                         QStringLiteral("test"));
    }
    const QByteArray fileBefore = digestOf(env->path(kDatos));
    env->files.log.clear();

    app::startProgram();
    QTRY_VERIFY_WITH_TIMEOUT(historyForm() && historyForm()->isVisible(), 15000);

    QVERIFY2(env->messages.shown.isEmpty(), qPrintable(env->messages.shown.value(0).prompt));
    QCOMPARE(boxText("Apellido1"), QStringLiteral("Servidor"));
    QCOMPARE(historyForm()->dataControl()->caption(), QStringLiteral("History 1 of 12"));
    // No compaction, no backup: the file beside it is left byte for byte, and the
    // only step on files was the server's check.
    QCOMPARE(env->files.log, QStringList{QStringLiteral("check server Datos.server")});
    QCOMPARE(digestOf(env->path(kDatos)), fileBefore);
    QVERIFY(!env->fileNames().contains(QStringLiteral("Backups")));
    QVERIFY(!env->fileNames().contains(QStringLiteral("D.dat")));

    // File > Backups... says where a server's histories are backed up.
    app::commands().backups();
    QCOMPARE(env->messages.shown.size(), 1);
    QVERIFY(env->messages.shown[0].prompt.contains(QStringLiteral("pg_dump")));
}

void ServerStartTest::serverThatCannotBeUsedEndsTheStart_data()
{
    // What Datos.server holds; "<no table>" names a database of the test server
    // without the histories' table.
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("told");    // a phrase of the one message
    QTest::addColumn<QString>("neverShown");

    QTest::newRow("empty file") << "" << "holds no server address" << "";
    QTest::newRow("a password in the address")
        << "postgresql://desk:s3cr3t@localhost/practice" << ".pgpass" << "s3cr3t";
    QTest::newRow("no server there")
        << "postgresql:///practice?host=/nonexistent-tavolmera-folder" << "cannot be reached" << "";
    QTest::newRow("a database without the histories") << "<no table>" << "no table CONSULTA" << "";
}

void ServerStartTest::serverThatCannotBeUsedEndsTheStart()
{
    QFETCH(QString, address);
    QFETCH(QString, told);
    QFETCH(QString, neverShown);
    env = std::make_unique<TestEnvironment>(12);
    if (address == QLatin1String("<no table>")) {
        QVERIFY(!testsupport::copyToServer(env->path(kDatos), kServer).isEmpty());
        store::PgConnection conn(firstLine(env->path(kServer)));
        conn.execOrThrow("DROP TABLE \"CONSULTA\"", {}, QStringLiteral("test"));
    } else {
        writeText(env->path(kServer), address + QLatin1Char('\n'));
    }
    const QByteArray fileBefore = digestOf(env->path(kDatos));

    app::startProgram();
    QTRY_VERIFY_WITH_TIMEOUT(env->endedWith.has_value(), 15000);
    QCOMPARE(*env->endedWith, 1);
    QCOMPARE(env->messages.shown.size(), 1);
    QCOMPARE(env->messages.shown[0].style, 16);
    QVERIFY2(env->messages.shown[0].prompt.contains(told), qPrintable(env->messages.shown[0].prompt));
    if (!neverShown.isEmpty())
        QVERIFY(!env->messages.shown[0].prompt.contains(neverShown));
    QTest::qWait(100);
    QVERIFY(!historyForm());
    QCOMPARE(digestOf(env->path(kDatos)), fileBefore);
    QCOMPARE(env->fileNames(), (QStringList{kDatos, kServer, QStringLiteral("Tavolmera.lock")}));
}

QTEST_MAIN(ServerStartTest)
#include "tst_server_start.moc"
