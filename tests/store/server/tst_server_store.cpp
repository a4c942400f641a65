// The PostgreSQL side of the store, against the server TAVOLMERA_TEST_SERVER names
// (scripts/test.sh starts a throw-away one): the connection's rules, the schema, and
// a practice's file copied onto a server by tavolmera-newdb. Each case has a
// database of its own, made and dropped around it.
#include "store/sqlite/Compaction.h"
#include "store/core/ChangeRecord.h"
#include "store/core/Database.h"
#include "store/core/Documents.h"
#include "store/core/FieldCatalogue.h"
#include "store/files/DocumentFiles.h"
#include "store/server/PgConnection.h"
#include "store/server/ServerSchema.h"
#include "tools/newdb/ServerCopy.h"
#include "store/core/StoreError.h"
#include "tests/support/DatabaseFixture.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QUrl>
#include <QUrlQuery>
#include <atomic>
#include <functional>
#include <optional>
#include <thread>

#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

Q_DECLARE_METATYPE(store::FieldValue)

using store::FieldValue;
using store::PgConnection;
using store::StoreError;

using testsupport::errorOf;

namespace {

const FieldValue none;

QString serverUri() { return qEnvironmentVariable("TAVOLMERA_TEST_SERVER"); }

// A database of its own for one case, on the test server; dropped when it goes.
class ScratchDatabase {
public:
    explicit ScratchDatabase(const QString& name) : admin_(serverUri()), name_(name)
    {
        drop();
        admin_.execOrThrow("CREATE DATABASE " + PgConnection::quotedIdentifier(name_), {},
                           QStringLiteral("scratch database"));
        QUrl url(serverUri());
        url.setPath(QLatin1Char('/') + name_);
        uri_ = url.toString();
    }
    ~ScratchDatabase() { drop(); }
    const QString& uri() const { return uri_; }

private:
    void drop()
    {
        // The server's autovacuum may be working in it: FORCE may not end a
        // superuser's worker for this role, and the worker is soon done.
        for (int tries = 0; tries < 50; ++tries) {
            const store::PgResult r =
                admin_.exec("DROP DATABASE IF EXISTS " + PgConnection::quotedIdentifier(name_) + " WITH (FORCE)");
            if (r.ok() || r.sqlState() != "42501")
                return;
            QThread::msleep(100);
        }
    }

    PgConnection admin_;
    QString name_;
    QString uri_;
};

// The 23 values of every row of CONSULTA on the server, in the order they were added.
QList<QList<FieldValue>> serverRows(PgConnection& conn)
{
    const store::PgResult r = conn.execOrThrow(
        "SELECT " + store::server::fieldList() + " FROM \"CONSULTA\" ORDER BY id", {}, QStringLiteral("reading"));
    QList<QList<FieldValue>> rows;
    for (int i = 0; i < r.rows(); ++i) {
        QList<FieldValue> row;
        for (int c = 0; c < r.columns(); ++c)
            row << r.value(i, c);
        rows << row;
    }
    return rows;
}

qint64 scalar(PgConnection& conn, const QByteArray& sql)
{
    return conn.execOrThrow(sql, {}, QStringLiteral("reading")).bytes(0, 0).toLongLong();
}

// Waits up to a second for what the server sent on conn.
std::vector<store::PgNotification> awaitNotifications(PgConnection& conn, std::size_t count)
{
    std::vector<store::PgNotification> got;
    QElapsedTimer t;
    t.start();
    while (got.size() < count && t.elapsed() < 1000) {
        pollfd p{conn.socket(), POLLIN, 0};
        ::poll(&p, 1, 100);
        conn.consumeInput();
        for (auto& n : conn.notifications())
            got.push_back(n);
    }
    return got;
}

// Sets environment variables for as long as it lives, then puts back what was there.
class EnvironmentFor {
public:
    explicit EnvironmentFor(const QStringList& settings)
    {
        for (const char* name : {"PGHOST", "PGHOSTADDR", "PGSERVICE", "PGSERVICEFILE", "PGSSLMODE", "PGSYSCONFDIR",
                                 "PGREQUIREPEER", "PGPASSFILE"})
            set(name, std::nullopt);
        for (const QString& s : settings) {
            const qsizetype eq = s.indexOf(QLatin1Char('='));
            set(s.left(eq).toLatin1(), s.mid(eq + 1).toLocal8Bit());
        }
    }
    ~EnvironmentFor()
    {
        for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
            if (it->second)
                qputenv(it->first.constData(), *it->second);
            else
                qunsetenv(it->first.constData());
        }
    }
    EnvironmentFor(const EnvironmentFor&) = delete;
    EnvironmentFor& operator=(const EnvironmentFor&) = delete;

private:
    void set(const QByteArray& name, const std::optional<QByteArray>& value)
    {
        saved_.emplace_back(name, qEnvironmentVariableIsSet(name.constData())
                                      ? std::optional<QByteArray>(qgetenv(name.constData()))
                                      : std::nullopt);
        if (value)
            qputenv(name.constData(), *value);
        else
            qunsetenv(name.constData());
    }

    std::vector<std::pair<QByteArray, std::optional<QByteArray>>> saved_;
};

// A listener posing as a PostgreSQL server, on a loopback port or a Unix socket of
// its own: it takes one connection, declines TLS, asks for the password in clear
// (AuthenticationCleartextPassword) and records whether a password message came.
class FakeServer {
public:
    // A loopback port.
    FakeServer()
    {
        fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0
            && ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len) == 0)
            port_ = ntohs(a.sin_port);
        start();
    }
    // The socket .s.PGSQL.5432 in a folder.
    explicit FakeServer(const QString& folder)
    {
        fd_ = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un a{};
        a.sun_family = AF_UNIX;
        const QByteArray path = QFile::encodeName(folder + QStringLiteral("/.s.PGSQL.5432"));
        qstrncpy(a.sun_path, path.constData(), sizeof a.sun_path);
        if (::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0)
            port_ = 5432;
        start();
    }
    ~FakeServer()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        ::close(fd_);
    }
    FakeServer(const FakeServer&) = delete;
    FakeServer& operator=(const FakeServer&) = delete;

    int port() const { return port_; }
    // Waits for the exchange to end; whether a password message arrived.
    bool gotPassword()
    {
        stop_ = true;
        if (thread_.joinable())
            thread_.join();
        return gotPassword_;
    }
    bool askedForIt() const { return asked_; }

private:
    void start()
    {
        if (port_ == 0 || ::listen(fd_, 4) != 0)
            return;
        thread_ = std::thread([this] { serve(); });
    }
    // Reads n bytes within the time left; false when they do not come.
    bool readFull(int fd, char* out, std::size_t n)
    {
        std::size_t got = 0;
        while (got < n) {
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 100) <= 0) {
                if (stop_ && waitedOut())
                    return false;
                continue;
            }
            const ssize_t r = ::recv(fd, out + got, n - got, 0);
            if (r <= 0)
                return false;
            got += std::size_t(r);
        }
        return true;
    }
    bool waitedOut() { return ++idleTicks_ > 20; }
    static quint32 be32(const char* p)
    {
        return (quint32(quint8(p[0])) << 24) | (quint32(quint8(p[1])) << 16) | (quint32(quint8(p[2])) << 8)
            | quint32(quint8(p[3]));
    }
    void serve()
    {
        int client = -1;
        for (int i = 0; i < 100 && client < 0; ++i) { // ten seconds at most
            pollfd p{fd_, POLLIN, 0};
            if (::poll(&p, 1, 100) > 0)
                client = ::accept(fd_, nullptr, nullptr);
            else if (stop_)
                return;
        }
        if (client < 0)
            return;
        for (;;) { // the startup packet, after declining TLS or GSS encryption
            char head[8];
            if (!readFull(client, head, 8))
                break;
            const quint32 length = be32(head);
            const quint32 code = be32(head + 4);
            if (length == 8 && (code == 80877103 || code == 80877104)) {
                (void)::send(client, "N", 1, MSG_NOSIGNAL);
                continue;
            }
            QByteArray rest(int(length) - 8, '\0');
            if (length < 8 || !readFull(client, rest.data(), std::size_t(rest.size())))
                break;
            const char cleartext[] = {'R', 0, 0, 0, 8, 0, 0, 0, 3};
            asked_ = ::send(client, cleartext, sizeof cleartext, MSG_NOSIGNAL) == ssize_t(sizeof cleartext);
            char type = 0;
            if (readFull(client, &type, 1) && type == 'p')
                gotPassword_ = true;
            break;
        }
        ::close(client);
    }

    int fd_ = -1;
    int port_ = 0;
    std::thread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> gotPassword_{false};
    std::atomic<bool> asked_{false};
    int idleTicks_ = 0;
};

} // namespace

class TestServerStore : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void uriRules_data();
    void uriRules();
    void linkDecidedOnWhatLibpqReads_data();
    void linkDecidedOnWhatLibpqReads();
    void linkJudgedOnWhatLibpqReached_data();
    void linkJudgedOnWhatLibpqReached();
    void posingServerNeverGetsThePassword_data();
    void posingServerNeverGetsThePassword();
    void typedTextRoundTrips_data();
    void typedTextRoundTrips();
    void changesAreVersionedAndNoticed();
    void schemaProblemSaysWhatIsMissing();
    void rowDigestTellsRowsApart();
    void copyArrivesRowForRow();
    void copyKeepsTheDocuments();
    void copyRefusesDamagedDocuments();
    void sequencePastHighest_data();
    void sequencePastHighest();
    void newdbCommand_data();
    void newdbCommand();

private:
    QString newFile(const QString& name, const QString& sql);
    int newdb(const QStringList& args, QString* out, QString* err);

    std::optional<QTemporaryDir> dir_;
    std::optional<ScratchDatabase> db_;
};

void TestServerStore::initTestCase()
{
    if (serverUri().isEmpty())
        QSKIP("TAVOLMERA_TEST_SERVER is not set: no PostgreSQL server to test against (scripts/test.sh starts one)");
}

void TestServerStore::init()
{
    db_.reset();
    db_.emplace(QStringLiteral("tst_") + QString::fromLatin1(QTest::currentTestFunction()).toLower());
    dir_.emplace();
    QVERIFY(dir_->isValid());
}

// A Datos.dat made by the store, then given rows straight through SQLite.
QString TestServerStore::newFile(const QString& name, const QString& sql)
{
    const QString path = dir_->filePath(name);
    store::createDatabase(path);
    if (!sql.isEmpty() && !testsupport::execSql(path, sql))
        return {};
    return path;
}

int TestServerStore::newdb(const QStringList& args, QString* out, QString* err)
{
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/tavolmera-newdb");
    QProcess p;
    p.start(program, args);
    p.waitForFinished(120000);
    *out = QString::fromLocal8Bit(p.readAllStandardOutput());
    *err = QString::fromLocal8Bit(p.readAllStandardError());
    return p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
}

void TestServerStore::uriRules_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<bool>("refused");
    QTest::addColumn<bool>("addsVerifyFull");
    QTest::addColumn<bool>("unverified");
    QTest::newRow("password in the authority") << "postgresql://desk1:s3cret@db.example/practice" << true << false << false;
    QTest::newRow("password as a parameter") << "postgresql:///practice?password=s3cret" << true << false << false;
    QTest::newRow("password in key=value form") << "host=db.example dbname=practice password=s3cret" << true << false
                                                << false;
    QTest::newRow("another machine") << "postgresql://desk1@db.example/practice" << false << true << false;
    QTest::newRow("another machine, verified") << "postgresql://db.example/practice?sslmode=verify-full" << false
                                               << false << false;
    QTest::newRow("another machine, require") << "postgresql://db.example/practice?sslmode=require" << false << false
                                              << true;
    QTest::newRow("another machine, disable") << "postgresql://192.168.1.20/practice?sslmode=disable" << false
                                              << false << true;
    QTest::newRow("loopback then another") << "postgresql://localhost,db2.example/practice" << false << true << false;
    QTest::newRow("localhost") << "postgresql://localhost/practice?sslmode=disable" << false << false << false;
    QTest::newRow("IPv6 loopback") << "postgresql://[::1]:5433/practice" << false << false << false;
    QTest::newRow("socket folder") << "postgresql:///practice?host=%2Fvar%2Frun%2Fpostgresql" << false << false
                                   << false;
    QTest::newRow("default socket") << "postgresql:///practice" << false << false << false;
}

void TestServerStore::uriRules()
{
    QFETCH(QString, uri);
    QFETCH(bool, refused);
    QFETCH(bool, addsVerifyFull);
    QFETCH(bool, unverified);
    const QString problem = PgConnection::uriProblem(uri);
    QCOMPARE(!problem.isEmpty(), refused);
    if (refused) {
        QVERIFY2(problem.contains(QLatin1String(".pgpass")), qPrintable(problem));
        QVERIFY2(!problem.contains(QLatin1String("s3cret")), qPrintable(problem));
        // Refused before any connection is tried: the message is the same.
        QCOMPARE(errorOf([&] { PgConnection c(uri); }), problem);
        return;
    }
    const PgConnection::Link link = PgConnection::linkOf(uri);
    QCOMPARE(link.addsVerifyFull, addsVerifyFull);
    QCOMPARE(link.unverified, unverified);
}

// Where an address leads is what libpq will connect to, whoever says it: the
// address's host or hostaddr, a service file, PGHOST or PGHOSTADDR. Judged without
// connecting (192.0.2.10 is an address no machine here has).
void TestServerStore::linkDecidedOnWhatLibpqReads_data()
{
    QTest::addColumn<QString>("uri");
    QTest::addColumn<QStringList>("environment");
    QTest::addColumn<QByteArray>("serviceFile");
    QTest::addColumn<QString>("link"); // local, verified (verify-full added), or told (weaker, as asked)
    const QByteArray services = "# the practice's services\n"
                                "[practice]\nhost=192.0.2.10\ndbname=consulta\n\n"
                                "[practice-require]\nhost=192.0.2.10\nsslmode=require\n"
                                "[practice-local]\nhost=/var/run/postgresql\n"
                                "[practice-loopback]\nhost=server.example\nhostaddr=127.0.0.1\n";
    const QStringList none;
    QTest::newRow("hostaddr behind localhost") << "postgresql://desk@localhost/d1?hostaddr=192.0.2.10" << none
                                               << QByteArray() << "verified";
    QTest::newRow("hostaddr behind a socket folder") << "host=/tmp/nowhere hostaddr=192.0.2.10 dbname=d2 user=desk"
                                                     << none << QByteArray() << "verified";
    QTest::newRow("PGHOST") << "postgresql:///d3?user=desk" << QStringList{"PGHOST=192.0.2.10"} << QByteArray()
                            << "verified";
    QTest::newRow("PGHOSTADDR") << "postgresql:///d3?user=desk" << QStringList{"PGHOSTADDR=192.0.2.10"}
                                << QByteArray() << "verified";
    QTest::newRow("service in the address") << "service=practice" << none << services << "verified";
    QTest::newRow("PGSERVICE") << "postgresql:///d3" << QStringList{"PGSERVICE=practice"} << services << "verified";
    QTest::newRow("service's host over PGHOST") << "service=practice" << QStringList{"PGHOST=/var/run/postgresql"}
                                                << services << "verified";
    QTest::newRow("service asks for less") << "service=practice-require" << none << services << "told";
    QTest::newRow("PGSSLMODE does not weaken it") << "postgresql://192.0.2.10/d" << QStringList{"PGSSLMODE=disable"}
                                                  << QByteArray() << "verified";
    QTest::newRow("address asks for less") << "postgresql://192.0.2.10/d?sslmode=require" << none << QByteArray()
                                           << "told";
    QTest::newRow("address's socket over PGHOST") << "postgresql:///d?host=%2Fvar%2Frun%2Fpostgresql"
                                                  << QStringList{"PGHOST=192.0.2.10"} << QByteArray() << "local";
    QTest::newRow("PGHOST a socket folder") << "postgresql:///d" << QStringList{"PGHOST=/var/run/postgresql"}
                                            << QByteArray() << "local";
    QTest::newRow("loopback hostaddr behind a name") << "postgresql://server.example/d?hostaddr=127.0.0.1" << none
                                                     << QByteArray() << "local";
    QTest::newRow("service on the socket") << "service=practice-local" << none << services << "local";
    QTest::newRow("service on a loopback address") << "postgresql:///d" << QStringList{"PGSERVICE=practice-loopback"}
                                                   << services << "local";
}

void TestServerStore::linkDecidedOnWhatLibpqReads()
{
    QFETCH(QString, uri);
    QFETCH(QStringList, environment);
    QFETCH(QByteArray, serviceFile);
    QFETCH(QString, link);
    if (!serviceFile.isEmpty()) {
        const QString path = dir_->filePath(QStringLiteral("pg_service.conf"));
        QFile f(path);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(serviceFile);
        f.close();
        environment << QStringLiteral("PGSERVICEFILE=") + path;
    }
    environment << QStringLiteral("PGSYSCONFDIR=") + dir_->filePath(QStringLiteral("none"));
    const EnvironmentFor env(environment);
    QCOMPARE(PgConnection::uriProblem(uri), QString());
    const PgConnection::Link l = PgConnection::linkOf(uri);
    const QString got = l.addsVerifyFull ? QStringLiteral("verified")
        : l.unverified                   ? QStringLiteral("told")
                                         : QStringLiteral("local");
    QCOMPARE(got, link);
}

// Once libpq has reached a server, what it reports of the link decides whether a
// login may go over it: a check that holds whatever the address or libpq resolved.
void TestServerStore::linkJudgedOnWhatLibpqReached_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("hostaddr");
    QTest::addColumn<bool>("sslInUse");
    QTest::addColumn<QString>("sslmode");
    QTest::addColumn<bool>("weakAsked");
    QTest::addColumn<bool>("refused");
    QTest::newRow("socket folder") << "/var/run/postgresql" << "" << false << "prefer" << false << false;
    QTest::newRow("abstract socket") << "@pg" << "" << false << "prefer" << false << false;
    QTest::newRow("loopback") << "localhost" << "127.0.0.1" << false << "prefer" << false << false;
    QTest::newRow("loopback range") << "server.example" << "127.3.2.1" << false << "disable" << false << false;
    QTest::newRow("IPv6 loopback") << "::1" << "::1" << false << "prefer" << false << false;
    QTest::newRow("another machine in clear") << "server.example" << "192.0.2.10" << false << "prefer" << false
                                              << true;
    QTest::newRow("localhost reaching another machine") << "localhost" << "192.0.2.10" << false << "prefer" << false
                                                        << true;
    QTest::newRow("TLS not verified") << "server.example" << "192.0.2.10" << true << "require" << false << true;
    QTest::newRow("TLS verified") << "server.example" << "192.0.2.10" << true << "verify-full" << false << false;
    QTest::newRow("verify-full asked but no TLS") << "server.example" << "192.0.2.10" << false << "verify-full"
                                                  << false << true;
    QTest::newRow("less asked by the address") << "192.0.2.10" << "192.0.2.10" << false << "disable" << true << false;
    QTest::newRow("mapped IPv4 of another machine") << "h" << "::ffff:192.0.2.10" << false << "prefer" << false
                                                    << true;
    QTest::newRow("mapped IPv4 loopback") << "h" << "::ffff:127.0.0.1" << false << "prefer" << false << false;
}

void TestServerStore::linkJudgedOnWhatLibpqReached()
{
    QFETCH(QString, host);
    QFETCH(QString, hostaddr);
    QFETCH(bool, sslInUse);
    QFETCH(QString, sslmode);
    QFETCH(bool, weakAsked);
    QFETCH(bool, refused);
    const QString why = PgConnection::linkProblem(host, hostaddr, sslInUse, sslmode, weakAsked);
    QCOMPARE(!why.isEmpty(), refused);
    if (refused) {
        // It says what to write.
        QVERIFY2(why.contains(QLatin1String("~/.postgresql/root.crt")), qPrintable(why));
        QVERIFY2(why.contains(QLatin1String("sslmode=require")), qPrintable(why));
    }
}

// Whatever answers where the server should be gets no password: the password is in
// the passfile libpq reads, and a listener posing as the server asks for it in clear.
void TestServerStore::posingServerNeverGetsThePassword_data()
{
    QTest::addColumn<QString>("where");
    QTest::addColumn<QString>("refusedFor");
    QTest::newRow("loopback port") << "loopback" << "asked for the password in clear";
    QTest::newRow("socket run by an account not the server's") << "own folder" << "requirepeer";
    QTest::newRow("socket folder another user owns") << "other's folder" << "belongs to the user";
}

void TestServerStore::posingServerNeverGetsThePassword()
{
    QFETCH(QString, where);
    QFETCH(QString, refusedFor);
    const QString passfile = dir_->filePath(QStringLiteral("pgpass"));
    {
        QFile f(passfile);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("*:*:*:*:s3cret-pass\n");
        f.close();
        QVERIFY(f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    }
    const EnvironmentFor env({QStringLiteral("PGPASSFILE=") + passfile});
    std::optional<FakeServer> fake;
    QString uri;
    if (where == QLatin1String("loopback")) {
        fake.emplace();
        uri = QStringLiteral("postgresql://desk@127.0.0.1:%1/consulta").arg(fake->port());
    } else {
        const QString folder = dir_->filePath(QStringLiteral("socket"));
        QVERIFY(QDir().mkpath(folder));
        QString peer;
        if (where == QLatin1String("other's folder")) {
            // Only root can give a folder to another user; the listener in it then runs
            // as the account the address names, so that the folder alone refuses it.
            if (getuid() != 0)
                QSKIP("giving a folder to another user needs root");
            const passwd* nobody = getpwnam("nobody");
            if (!nobody)
                QSKIP("no user nobody to own the folder");
            QVERIFY(::chown(QFile::encodeName(folder).constData(), nobody->pw_uid, nobody->pw_gid) == 0);
            peer = QStringLiteral("&requirepeer=root");
        }
        fake.emplace(folder);
        uri = QStringLiteral("postgresql:///consulta?user=desk&host=%1%2")
                  .arg(QString::fromLatin1(QUrl::toPercentEncoding(folder)), peer);
    }
    QVERIFY(fake->port() != 0);
    const QString why = errorOf([&] { PgConnection c(uri); });
    QVERIFY2(!fake->gotPassword(), "the password went to a server posing as the real one");
    QVERIFY2(why.contains(refusedFor), qPrintable(why));
    QVERIFY2(!why.contains(QLatin1String("s3cret")), qPrintable(why));
}

void TestServerStore::typedTextRoundTrips_data()
{
    QTest::addColumn<FieldValue>("typed");
    QTest::newRow("quotes and semicolons") << FieldValue(QStringLiteral("O'Brien\"; DROP TABLE \"CONSULTA\"; --"));
    QTest::newRow("a parameter's mark") << FieldValue(QStringLiteral("$1 $$ x $$"));
    QTest::newRow("backslashes and breaks") << FieldValue(QStringLiteral("C:\\tmp\\n\n\tline\r\n"));
    QTest::newRow("accents and wildcards") << FieldValue(QStringLiteral("Ñandú Pérez 50% _ [a-z] * ? #"));
    QTest::newRow("beyond the first plane") << FieldValue(QStringLiteral("\U0001F9B7 muela"));
    QTest::newRow("empty text") << FieldValue(QString());
    QTest::newRow("no value") << none;
}

void TestServerStore::typedTextRoundTrips()
{
    QFETCH(FieldValue, typed);
    PgConnection conn(db_->uri());
    store::createServerSchema(conn);
    const QString doing = QStringLiteral("round trip");
    const QByteArray id = conn.execOrThrow("INSERT INTO \"CONSULTA\" (\"Nombre\", \"Exp solic\") VALUES ($1, $2) RETURNING id",
                                           {typed, typed}, doing)
                              .bytes(0, 0);
    const store::PgResult back = conn.execOrThrow(
        "SELECT \"Nombre\", \"Exp solic\" FROM \"CONSULTA\" WHERE id = $1", {QString::fromLatin1(id)}, doing);
    QCOMPARE(back.rows(), 1);
    QCOMPARE(back.value(0, 0), typed);
    QCOMPARE(back.value(0, 1), typed);
    // Found again by itself as a parameter, and nothing else ran.
    QCOMPARE(conn.execOrThrow("SELECT count(*) FROM \"CONSULTA\" WHERE \"Nombre\" IS NOT DISTINCT FROM $1", {typed}, doing)
                 .bytes(0, 0),
             QByteArray("1"));
    QVERIFY(store::schemaProblem(conn).message().isEmpty());
}

void TestServerStore::changesAreVersionedAndNoticed()
{
    PgConnection desk1(db_->uri());
    PgConnection desk2(db_->uri());
    store::createServerSchema(desk1);
    const QString doing = QStringLiteral("desk");
    desk2.execOrThrow("LISTEN tavolmera_consulta", {}, doing);

    const QByteArray id = desk1.execOrThrow("INSERT INTO \"CONSULTA\" (\"Nombre\") VALUES ($1) RETURNING id",
                                            {QStringLiteral("Ana")}, doing)
                              .bytes(0, 0);
    QCOMPARE(scalar(desk1, "SELECT version FROM \"CONSULTA\""), 1);
    desk1.execOrThrow("UPDATE \"CONSULTA\" SET \"Nombre\" = $1", {QStringLiteral("Ana María")}, doing);
    desk1.execOrThrow("UPDATE \"CONSULTA\" SET \"Edad\" = $1", {QStringLiteral("40")}, doing);
    QCOMPARE(scalar(desk1, "SELECT version FROM \"CONSULTA\""), 3);
    desk1.execOrThrow("DELETE FROM \"CONSULTA\"", {}, doing);

    const auto got = awaitNotifications(desk2, 4);
    QStringList payloads;
    for (const auto& n : got) {
        QCOMPARE(n.channel, QStringLiteral("tavolmera_consulta"));
        QCOMPARE(n.backendPid, desk1.backendPid());
        payloads << n.payload;
    }
    const QString i = QString::fromLatin1(id);
    QCOMPARE(payloads, (QStringList{"I " + i, "U " + i, "U " + i, "D " + i}));
    QVERIFY(desk1.backendPid() != desk2.backendPid());
}

void TestServerStore::schemaProblemSaysWhatIsMissing()
{
    PgConnection conn(db_->uri());
    const QString doing = QStringLiteral("breaking");
    QVERIFY2(store::schemaProblem(conn).message().contains(QLatin1String("no table CONSULTA")), qPrintable(store::schemaProblem(conn).message()));
    store::createServerSchema(conn);
    QCOMPARE(store::schemaProblem(conn).message(), QString());

    conn.execOrThrow("ALTER TABLE \"CONSULTA\" DROP COLUMN \"Exp solic\", DROP COLUMN \"Índice\"", {}, doing);
    const QString fields = store::schemaProblem(conn).message();
    QVERIFY2(fields.contains(QStringLiteral("\"Índice\", \"Exp solic\"")), qPrintable(fields));
    QVERIFY2(!fields.contains(QLatin1String("Nombre")), qPrintable(fields));

    conn.execOrThrow("ALTER TABLE \"CONSULTA\" ADD COLUMN \"Índice\" text, ADD COLUMN \"Exp solic\" text", {}, doing);
    conn.execOrThrow("DROP SEQUENCE tavolmera_indice", {}, doing);
    QVERIFY2(store::schemaProblem(conn).message().contains(QLatin1String("sequence")), qPrintable(store::schemaProblem(conn).message()));
}

// The copy's check is only as good as its digest: the server's and the file side's
// must agree on any values, and rows a faulty copy could produce must differ.
void TestServerStore::rowDigestTellsRowsApart()
{
    PgConnection conn(db_->uri());
    store::createServerSchema(conn);
    auto row = [](const FieldValue& a, const FieldValue& b) {
        store::HistoryRecord r;
        r[3] = a;
        r[17] = b;
        return r;
    };
    const std::vector<store::HistoryRecord> rows = {
        row(none, none),
        row(QString(), none),
        row(none, QString()),
        row(QStringLiteral("ab"), QString()),
        row(QStringLiteral("a"), QStringLiteral("b")),
        row(QStringLiteral("V1:b"), none),
        row(QStringLiteral("Peña"), QStringLiteral("\U0001F9B7")),
        row(QStringLiteral("Pena"), QStringLiteral("\U0001F9B7")),
    };
    QSet<QByteArray> seen;
    for (const store::HistoryRecord& r : rows) {
        std::vector<FieldValue> params(r.begin(), r.end());
        QByteArray placeholders;
        for (int i = 1; i <= store::kFieldCount; ++i)
            placeholders += (i > 1 ? ",$" : "$") + QByteArray::number(i);
        const QByteArray onServer =
            conn.execOrThrow("WITH r AS (INSERT INTO \"CONSULTA\" (" + store::server::fieldList() + ") VALUES ("
                                 + placeholders + ") RETURNING *) SELECT " + store::server::rowDigestSql() + " FROM r",
                             params, QStringLiteral("digest"))
                .bytes(0, 0);
        QCOMPARE(onServer, store::server::rowDigest(r));
        seen.insert(onServer);
    }
    QCOMPARE(seen.size(), qsizetype(rows.size()));
}

void TestServerStore::copyArrivesRowForRow()
{
    // Odd values a practice's file holds: no values beside empty texts, accents and
    // quotes, a gap in the numbers, line breaks, a text that looks like a separator.
    const QString file = newFile(
        QStringLiteral("Datos.dat"),
        QStringLiteral(
            "INSERT INTO CONSULTA (Índice, Apellido1, Apellido2, Nombre, Edad, [Exp solic], Honorarios) VALUES "
            "(1, 'Núñez', NULL, 'O''Brien \"Jr\"', 47, 'Rx tórax; ECG', '30,50');"
            "INSERT INTO CONSULTA (Índice, Apellido1, Apellido2, Nombre, Anamnesis) VALUES "
            "(2, '', '', 'Ñandú', 'Dolor' || char(10) || 'desde ayer' || char(9) || 'N|V3:x');"
            "INSERT INTO CONSULTA (Índice, Apellido1, [Exp solic], Observaciones) VALUES "
            "(5, 'García-López', '', 'C:\\ruta\\x ''%_''');"));
    QVERIFY(!file.isEmpty());

    QString out;
    QString err;
    QCOMPARE(newdb({QStringLiteral("--server"), db_->uri(), QStringLiteral("--from"), file}, &out, &err), 0);
    QVERIFY2(out.contains(QLatin1String("3 histories copied")), qPrintable(out + err));

    PgConnection conn(db_->uri());
    QCOMPARE(store::schemaProblem(conn).message(), QString());
    const auto rows = serverRows(conn);
    QCOMPARE(rows.size(), 3);
    auto expected = [](std::initializer_list<std::pair<const char*, FieldValue>> set) {
        QList<FieldValue> row(store::kFieldCount);
        for (const auto& [name, value] : set)
            row[testsupport::historyColumns().indexOf(QString::fromUtf8(name))] = value;
        return row;
    };
    QCOMPARE(rows.at(0), expected({{"Índice", QStringLiteral("1")},
                                   {"Apellido1", QStringLiteral("Núñez")},
                                   {"Nombre", QStringLiteral("O'Brien \"Jr\"")},
                                   {"Edad", QStringLiteral("47")},
                                   {"Exp solic", QStringLiteral("Rx tórax; ECG")},
                                   {"Honorarios", QStringLiteral("30,50")}}));
    QCOMPARE(rows.at(1), expected({{"Índice", QStringLiteral("2")},
                                   {"Apellido1", QString()},
                                   {"Apellido2", QString()},
                                   {"Nombre", QStringLiteral("Ñandú")},
                                   {"Anamnesis", QStringLiteral("Dolor\ndesde ayer\tN|V3:x")}}));
    QCOMPARE(rows.at(2), expected({{"Índice", QStringLiteral("5")},
                                   {"Apellido1", QStringLiteral("García-López")},
                                   {"Exp solic", QString()},
                                   {"Observaciones", QStringLiteral("C:\\ruta\\x '%_'")}}));
    QCOMPARE(scalar(conn, "SELECT count(DISTINCT version) FROM \"CONSULTA\""), 1);
    QCOMPARE(store::takeIndice(conn), 6);
}

namespace {

store::NewDocument documentOf(const QString& name, const QByteArray& bytes)
{
    store::NewDocument d;
    d.name = name;
    d.bytes = bytes;
    d.kind = QStringLiteral("application/octet-stream");
    return d;
}

QByteArray sha256(const QByteArray& bytes) { return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256); }

// A server file beside the test's files naming the case's database.
QString serverFileFor(const QTemporaryDir& dir, const QString& uri)
{
    const QString path = dir.filePath(QStringLiteral("Datos.server"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(uri.toUtf8() + '\n') < 0)
        return {};
    return path;
}

} // namespace

void TestServerStore::copyKeepsTheDocuments()
{
    const QString file = newFile(QStringLiteral("Datos.dat"),
                                 QStringLiteral("INSERT INTO CONSULTA (Índice, Nombre) VALUES (1, 'a'), (2, 'b'), (3, 'c');"));
    QVERIFY(!file.isEmpty());
    QByteArray big(3 * 1024 * 1024 + 1, Qt::Uninitialized);
    for (qsizetype i = 0; i < big.size(); ++i)
        big[i] = char((i * 31) >> 3);
    std::map<qint64, std::vector<store::DocumentInfo>> inFile;
    qint64 fileEntries = 0;
    {
        auto db = store::Database::open(file, false);
        store::DocumentStore* docs = db->documents();
        const auto first = docs->add(1, {documentOf(QStringLiteral("a.txt"), "a"), documentOf(QStringLiteral("big.bin"), big)}, {});
        docs->add(2, {documentOf(QStringLiteral("copy of a.txt"), "a")}, {});
        docs->add(3, {documentOf(QStringLiteral("gone.txt"), "gone")}, {});
        const auto last = docs->add(1, {documentOf(QStringLiteral("removed.txt"), "removed")}, {});
        QVERIFY(docs->remove(last.front().id));
        QVERIFY(docs->describe(first.front().id, QStringLiteral("Blood count"), QDate(2026, 12, 30)));
        for (qint64 indice : {1, 2, 3})
            inFile[indice] = docs->documentsOf(indice);
        fileEntries = store::checkChain(*db->changeRecord()).entries;
    }
    // Bytes lost from the folder: the document stays listed, missing on the server as in the file.
    QVERIFY(QFile::remove(store::whole::DocumentFiles(file).pathOf(sha256("gone"))));

    QString out;
    QString err;
    QCOMPARE(newdb({QStringLiteral("--server"), db_->uri(), QStringLiteral("--from"), file}, &out, &err), 0);

    auto server = store::Database::open(serverFileFor(*dir_, db_->uri()), false);
    store::DocumentStore* docs = server->documents();
    QVERIFY(docs);
    for (const auto& [indice, listed] : inFile)
        QCOMPARE(docs->documentsOf(indice), listed);
    QCOMPARE(inFile[1].front().description, QStringLiteral("Blood count"));
    QVERIFY(docs->readAll(inFile[1][1]) == big);
    QCOMPARE(docs->readAll(inFile[2].front()), QByteArray("a"));
    const auto missing = docs->missing();
    QCOMPARE(missing.size(), std::size_t(1));
    QCOMPARE(missing.front().name, QStringLiteral("gone.txt"));
    PgConnection conn(db_->uri());
    QCOMPARE(scalar(conn, "SELECT count(*) FROM tavolmera_document_parts"), 1 + 4); // "a" once, big in four
    // The copied record holds, with every document entry the file had.
    const store::ChainReport check = store::checkChain(*server->changeRecord());
    QVERIFY2(check.whole(), qPrintable(check.message));
    QCOMPARE(check.entries, fileEntries);
    // No id the file gave is given again, the removed document's neither.
    QCOMPARE(docs->add(2, {documentOf(QStringLiteral("new.txt"), "new")}, {}).front().id, qint64(6));
}

void TestServerStore::copyRefusesDamagedDocuments()
{
    const QString file = newFile(QStringLiteral("Datos.dat"), QStringLiteral("INSERT INTO CONSULTA (Índice) VALUES (1);"));
    QVERIFY(!file.isEmpty());
    {
        auto db = store::Database::open(file, false);
        db->documents()->add(1, {documentOf(QStringLiteral("report.pdf"), "%PDF-1.4 report")}, {});
    }
    QFile kept(store::whole::DocumentFiles(file).pathOf(sha256("%PDF-1.4 report")));
    QVERIFY(kept.setPermissions(QFile::ReadOwner | QFile::WriteOwner));
    QVERIFY(kept.open(QIODevice::ReadWrite));
    kept.seek(3);
    kept.write("X");
    kept.close();

    QString out;
    QString err;
    QCOMPARE(newdb({QStringLiteral("--server"), db_->uri(), QStringLiteral("--from"), file}, &out, &err), 1);
    QVERIFY2(err.contains(QLatin1String("The document \"report.pdf\" is damaged")), qPrintable(err));
    PgConnection conn(db_->uri());
    QCOMPARE(scalar(conn, "SELECT count(*) FROM pg_class WHERE relnamespace = 'public'::regnamespace"), 0);
}

void TestServerStore::sequencePastHighest_data()
{
    QTest::addColumn<QString>("rows");
    QTest::addColumn<int>("fileHighest");
    QTest::addColumn<qint64>("next");
    const QString three = QStringLiteral("INSERT INTO CONSULTA (Índice, Nombre) VALUES (1, 'a'), (2, 'b'), (7, 'c');");
    QTest::newRow("past the highest copied") << three << 0 << qint64(8);
    QTest::newRow("past a number an erased history took") << three << 12 << qint64(13);
    QTest::newRow("no histories") << QString() << 0 << qint64(1);
    QTest::newRow("all erased") << QString() << 40 << qint64(41);
    QTest::newRow("a large number") << QStringLiteral("INSERT INTO CONSULTA (Índice) VALUES (4000000000);") << 0
                                    << qint64(4000000001);
}

void TestServerStore::sequencePastHighest()
{
    QFETCH(QString, rows);
    QFETCH(int, fileHighest);
    QFETCH(qint64, next);
    const QString file = newFile(QStringLiteral("Datos.dat"),
                                 rows + QStringLiteral("UPDATE TavolmeraStore SET Value = %1 WHERE Name = 'HighestIndice';")
                                            .arg(fileHighest));
    QVERIFY(!file.isEmpty());
    PgConnection conn(db_->uri());
    store::copyFileToServer(file, conn);
    QCOMPARE(store::takeIndice(conn), next);
    QCOMPARE(store::takeIndice(conn), next + 1); // never given twice
}

void TestServerStore::newdbCommand_data()
{
    // What is on the server before, what the command is given, and what it says.
    enum Before { Empty, Schema, SchemaWithRow };
    QTest::addColumn<int>("before");
    QTest::addColumn<QStringList>("extraArgs");
    QTest::addColumn<QString>("uriChange"); // "" or "password"
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QString>("says");
    QTest::addColumn<qint64>("rowsAfter"); // -1: no table CONSULTA after

    QTest::newRow("schema on an empty database") << int(Empty) << QStringList() << "" << 0 << "was made" << qint64(0);
    QTest::newRow("a database with the table") << int(Schema) << QStringList() << "" << 1 << "already holds"
                                               << qint64(0);
    QTest::newRow("a copy onto a database in use")
        << int(SchemaWithRow) << QStringList{"--from", "Datos.dat"} << "" << 1 << "already holds" << qint64(1);
    QTest::newRow("a password in the address") << int(Empty) << QStringList() << "password" << 1 << ".pgpass"
                                               << qint64(-1);
    QTest::newRow("a file that does not exist") << int(Empty) << QStringList{"--from", "Otro.dat"} << "" << 1
                                                << "no such file" << qint64(-1);
    QTest::newRow("a file without the table, nothing left made")
        << int(Empty) << QStringList{"--from", "Ajeno.dat"} << "" << 1 << "no table CONSULTA" << qint64(-1);
    QTest::newRow("--from without a file") << int(Empty) << QStringList{"--from"} << "" << 2 << "usage" << qint64(-1);
}

void TestServerStore::newdbCommand()
{
    QFETCH(int, before);
    QFETCH(QStringList, extraArgs);
    QFETCH(QString, uriChange);
    QFETCH(int, exitCode);
    QFETCH(QString, says);
    QFETCH(qint64, rowsAfter);
    QVERIFY(!newFile(QStringLiteral("Datos.dat"), QStringLiteral("INSERT INTO CONSULTA (Índice) VALUES (1);")).isEmpty());
    QVERIFY(testsupport::execSql(dir_->filePath(QStringLiteral("Ajeno.dat")), QStringLiteral("CREATE TABLE Otra (x);")));
    for (QString& a : extraArgs)
        if (a.endsWith(QLatin1String(".dat")))
            a = dir_->filePath(a);

    PgConnection conn(db_->uri());
    if (before != 0)
        store::createServerSchema(conn);
    if (before == 2)
        conn.execOrThrow("INSERT INTO \"CONSULTA\" (\"Nombre\") VALUES ('Ana')", {}, QStringLiteral("setting up"));

    QString uri = db_->uri();
    if (uriChange == QLatin1String("password")) {
        QUrl url(uri);
        url.setPassword(QStringLiteral("s3cret"));
        uri = url.toString();
    }
    QString out;
    QString err;
    QCOMPARE(newdb(QStringList{QStringLiteral("--server"), uri} + extraArgs, &out, &err), exitCode);
    QVERIFY2((out + err).contains(says), qPrintable(out + err));
    QVERIFY(!err.contains(QLatin1String("s3cret")));

    if (rowsAfter < 0) {
        QVERIFY2(!store::schemaProblem(conn).message().isEmpty(), "nothing of the schema may be left");
        QCOMPARE(scalar(conn, "SELECT count(*) FROM pg_class WHERE relnamespace = 'public'::regnamespace"), 0);
    } else {
        QCOMPARE(store::schemaProblem(conn).message(), QString());
        QCOMPARE(scalar(conn, "SELECT count(*) FROM \"CONSULTA\""), rowsAfter);
    }
}

QTEST_GUILESS_MAIN(TestServerStore)
#include "tst_server_store.moc"
