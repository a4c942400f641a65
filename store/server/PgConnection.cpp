#include "store/server/PgConnection.h"

#include "store/core/StoreError.h"

#include <libpq-fe.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <QDateTime>
#include <QFile>
#include <QStringList>
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <map>
#include <memory>
#include <utility>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pwd.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace store {

namespace {

// libpq's messages come in lines, the last one ended; one line reads better inside
// a sentence of ours.
QString oneLine(const char* message)
{
    QString s = QString::fromUtf8(message).trimmed();
    s.replace(QLatin1Char('\n'), QLatin1String("; "));
    while (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    return s;
}

struct ConninfoFree {
    void operator()(PQconninfoOption* o) const { PQconninfoFree(o); }
};
using Conninfo = std::unique_ptr<PQconninfoOption, ConninfoFree>;

// The settings a URI spells out; none when libpq cannot read it (why, in why).
Conninfo parse(const QString& uri, QString* why)
{
    char* error = nullptr;
    Conninfo options(PQconninfoParse(uri.toUtf8().constData(), &error));
    if (!options) {
        *why = error ? oneLine(error) : QStringLiteral("out of memory");
        PQfreemem(error);
    }
    return options;
}

QString setting(const PQconninfoOption* options, const char* keyword)
{
    for (const PQconninfoOption* o = options; o && o->keyword; ++o)
        if (qstrcmp(o->keyword, keyword) == 0)
            return o->val ? QString::fromUtf8(o->val) : QString();
    return {};
}

// Where libpq's settings come from, strongest first, as libpq reads them.
enum class From { Address, Service, Environment, Default, Unset };

// The settings libpq connects with for an address: the address's own, then its
// service file's (service=, or PGSERVICE), then the environment's (PGHOST...), then
// libpq's defaults.
struct Resolved {
    std::map<QByteArray, QString> value;
    std::map<QByteArray, From> from;
    QString problem; // why libpq would refuse the address; empty when it reads

    QString get(const char* keyword) const
    {
        const auto it = value.find(keyword);
        return it == value.end() ? QString() : it->second;
    }
    From origin(const char* keyword) const
    {
        const auto it = from.find(keyword);
        return it == from.end() ? From::Unset : it->second;
    }
};

// Reads one service file as libpq does: the [name] group's key=value lines fill the
// settings not set yet. False when the file has no such group.
bool readServiceFile(const QString& path, const QString& service, Resolved& r)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    bool inGroup = false;
    bool found = false;
    while (!f.atEnd()) {
        QByteArray line = f.readLine();
        while (!line.isEmpty() && std::isspace(static_cast<unsigned char>(line.back())))
            line.chop(1);
        int i = 0;
        while (i < line.size() && std::isspace(static_cast<unsigned char>(line.at(i))))
            ++i;
        line = line.mid(i);
        if (line.isEmpty() || line.startsWith('#'))
            continue;
        if (line.startsWith('[')) {
            if (inGroup)
                break;
            inGroup = line == '[' + service.toUtf8() + ']';
            found = found || inGroup;
            continue;
        }
        if (!inGroup)
            continue;
        const int eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq);
        if (r.value.count(key) && r.origin(key.constData()) == From::Unset) {
            r.value[key] = QString::fromUtf8(line.mid(eq + 1));
            r.from[key] = From::Service;
        }
    }
    return found;
}

QString homeFolder()
{
    if (const QByteArray h = qgetenv("HOME"); !h.isEmpty())
        return QString::fromLocal8Bit(h);
    if (const passwd* pw = getpwuid(getuid()))
        return QString::fromLocal8Bit(pw->pw_dir);
    return {};
}

// The folder of the system's service file when PGSYSCONFDIR does not name one:
// where Debian's libpq looks.
constexpr char kSystemServiceFolder[] = "/etc/postgresql-common";
// The socket folder libpq uses when no host is named (Debian's).
constexpr char kDefaultSocketFolder[] = "/var/run/postgresql";
// The account a local server runs as, unless the address names another.
constexpr char kServerAccount[] = "postgres";

Resolved resolve(const QString& uri)
{
    Resolved r;
    QString why;
    const Conninfo options = parse(uri, &why);
    if (!options) {
        r.problem = why;
        return r;
    }
    for (const PQconninfoOption* o = options.get(); o->keyword; ++o) {
        r.value[o->keyword] = o->val ? QString::fromUtf8(o->val) : QString();
        r.from[o->keyword] = o->val ? From::Address : From::Unset;
    }
    QString service = r.get("service");
    if (service.isEmpty())
        service = qEnvironmentVariable("PGSERVICE");
    if (!service.isEmpty()) {
        const QString userFile = qEnvironmentVariableIsSet("PGSERVICEFILE")
            ? qEnvironmentVariable("PGSERVICEFILE")
            : homeFolder() + QStringLiteral("/.pg_service.conf");
        const QString systemFile = (qEnvironmentVariableIsSet("PGSYSCONFDIR")
                                        ? qEnvironmentVariable("PGSYSCONFDIR")
                                        : QString::fromLatin1(kSystemServiceFolder))
            + QStringLiteral("/pg_service.conf");
        if (!readServiceFile(userFile, service, r) && !readServiceFile(systemFile, service, r))
            r.problem = QStringLiteral("definition of service \"%1\" not found").arg(service);
    }
    for (const PQconninfoOption* o = options.get(); o->keyword; ++o) {
        if (r.origin(o->keyword) != From::Unset)
            continue;
        if (o->envvar && qEnvironmentVariableIsSet(o->envvar)) {
            r.value[o->keyword] = qEnvironmentVariable(o->envvar);
            r.from[o->keyword] = From::Environment;
        } else if (o->compiled) {
            r.value[o->keyword] = QString::fromUtf8(o->compiled);
            r.from[o->keyword] = From::Default;
        }
    }
    return r;
}

bool isSocketPath(const QString& host) { return host.startsWith(QLatin1Char('/')) || host.startsWith(QLatin1Char('@')); }

// An address in the loopback range (127.0.0.0/8, ::1, or 127/8 mapped into IPv6).
bool isLoopbackAddress(const QString& address)
{
    const QByteArray a = address.trimmed().toLatin1();
    in_addr v4{};
    if (inet_pton(AF_INET, a.constData(), &v4) == 1)
        return (ntohl(v4.s_addr) >> 24) == 127;
    in6_addr v6{};
    if (inet_pton(AF_INET6, a.constData(), &v6) != 1)
        return false;
    if (IN6_IS_ADDR_LOOPBACK(&v6))
        return true;
    return IN6_IS_ADDR_V4MAPPED(&v6) && v6.s6_addr[12] == 127;
}

// One place libpq may connect to: a Unix socket, or a TCP host (a name, or the
// address hostaddr gives, which is where libpq connects when both are given).
struct Target {
    bool socket = false;
    QString where;
};

std::vector<Target> targetsOf(const Resolved& r)
{
    const QStringList hosts = r.get("host").split(QLatin1Char(','));
    const QString addrs = r.get("hostaddr");
    const QStringList hostaddrs = addrs.isEmpty() ? QStringList() : addrs.split(QLatin1Char(','));
    const qsizetype n = hostaddrs.isEmpty() ? hosts.size() : hostaddrs.size();
    std::vector<Target> out;
    for (qsizetype i = 0; i < n; ++i) {
        const QString addr = i < hostaddrs.size() ? hostaddrs[i].trimmed() : QString();
        const QString host = i < hosts.size() ? hosts[i].trimmed() : QString();
        if (!addr.isEmpty())
            out.push_back({false, addr});
        else if (host.isEmpty())
            out.push_back({true, QString::fromLatin1(kDefaultSocketFolder)});
        else
            out.push_back({isSocketPath(host), host});
    }
    return out;
}

bool reachesAnotherMachine(const Resolved& r)
{
    for (const Target& t : targetsOf(r))
        if (!t.socket && t.where != QLatin1String("localhost") && !isLoopbackAddress(t.where))
            return true;
    return false;
}

// The account a Unix socket's peer must run as.
QString serverAccount(const Resolved& r)
{
    const QString named = r.get("requirepeer");
    return named.isEmpty() ? QString::fromLatin1(kServerAccount) : named;
}

// A socket folder that another ordinary user owns could hold anyone's listener: only
// root, the server's account and this user may own it.
QString socketFolderProblem(const Resolved& r)
{
    const QByteArray account = serverAccount(r).toLocal8Bit();
    const passwd* server = getpwnam(account.constData());
    const uid_t serverUid = server ? server->pw_uid : uid_t(-1);
    for (const Target& t : targetsOf(r)) {
        if (!t.socket || !t.where.startsWith(QLatin1Char('/')))
            continue; // an abstract socket has no folder: requirepeer alone guards it
        struct stat st {};
        if (::stat(QFile::encodeName(t.where).constData(), &st) != 0)
            continue; // no folder: libpq says it finds no server there
        if (st.st_uid == 0 || st.st_uid == getuid() || st.st_uid == serverUid)
            continue;
        const passwd* owner = getpwuid(st.st_uid);
        const QString ownerName = owner ? QString::fromLocal8Bit(owner->pw_name) : QString::number(st.st_uid);
        return QStringLiteral("The server's socket folder \"%1\" belongs to the user %2, not to the server's "
                              "account (%3): whatever listens there could pose as the server. Check the host in "
                              "the server's address, or name the account the server runs as with "
                              "requirepeer=ACCOUNT in the address.")
            .arg(t.where, ownerName, QString::fromLocal8Bit(account));
    }
    return {};
}

// What Tavolmera adds to an address: verified TLS to another machine unless the
// address or its service asked for an sslmode, and the server's account as the
// one a socket's peer must run as unless named.
struct Plan {
    Resolved resolved;
    bool remote = false;
    bool addsVerifyFull = false;
    bool weakAsked = false;
    bool addsRequirepeer = false;
};

Plan planOf(const QString& uri)
{
    Plan p;
    p.resolved = resolve(uri);
    if (!p.resolved.problem.isEmpty())
        return p;
    p.remote = reachesAnotherMachine(p.resolved);
    const From sslFrom = p.resolved.origin("sslmode");
    // An sslmode from the environment is not the address's: verified TLS stands.
    const bool asked = sslFrom == From::Address || sslFrom == From::Service;
    const QString sslmode = p.resolved.get("sslmode");
    p.addsVerifyFull = p.remote && (!asked || sslmode.isEmpty());
    p.weakAsked = p.remote && !p.addsVerifyFull && sslmode != QLatin1String("verify-full");
    p.addsRequirepeer = p.resolved.get("requirepeer").isEmpty();
    return p;
}

quint32 bigEndian32(const char* p)
{
    return (quint32(quint8(p[0])) << 24) | (quint32(quint8(p[1])) << 16) | (quint32(quint8(p[2])) << 8)
        | quint32(quint8(p[3]));
}

// What the server has sent and libpq not yet read, left where it is for libpq: the
// socket's bytes (all of them: libpq reads no more than the socket holds), or the
// TLS session's current record (libpq reads one at a time).
QByteArray peekServer(pg_conn* conn)
{
    int n = -1;
    QByteArray buf;
    if (PQsslInUse(conn)) {
        buf.resize(16384 + 1024);
        if (auto* ssl = static_cast<SSL*>(PQsslStruct(conn, "OpenSSL"))) {
            n = SSL_peek(ssl, buf.data(), int(buf.size()));
            ERR_clear_error();
        }
    } else {
        int size = 0;
        socklen_t len = sizeof size;
        if (::getsockopt(PQsocket(conn), SOL_SOCKET, SO_RCVBUF, &size, &len) != 0)
            size = 0;
        buf.resize(std::max(size, 262144));
        n = int(::recv(PQsocket(conn), buf.data(), std::size_t(buf.size()), MSG_PEEK | MSG_DONTWAIT));
    }
    buf.resize(std::max(n, 0));
    return buf;
}

// The server's side of a login, followed message by message as libpq will read it,
// from the one-byte answer to a request for TLS or GSS on: each look at what
// arrived goes on from where the last one ended (libpq reads all that was there).
class LoginWatch {
public:
    // Starts again on a new socket, or when the bytes change from clear to TLS.
    void restart(bool answerFirst)
    {
        answerByte_ = answerFirst;
        tail_.clear();
        skip_ = 0;
        following_ = true;
    }
    // libpq asked for TLS or GSS again on the same socket: a one-byte answer comes
    // next. False when bytes of something else were left before it.
    bool answerNext()
    {
        if (following_ && (!tail_.isEmpty() || skip_ > 0))
            return false;
        restart(true);
        return true;
    }
    void stop() { following_ = false; }
    bool following() const { return following_; }

    // Why the bytes that arrived may not be answered; empty when they may.
    QString refusal(const QByteArray& arrived)
    {
        QByteArray bytes = tail_ + arrived;
        tail_.clear();
        qsizetype at = 0;
        if (answerByte_ && !bytes.isEmpty()) {
            answerByte_ = false;
            at = 1;
            if (bytes.at(0) != 'N') { // TLS or GSS follows, or an error ends it
                following_ = false;
                return {};
            }
        }
        const qsizetype skipped = std::min<qsizetype>(skip_, bytes.size() - at);
        at += skipped;
        skip_ -= skipped;
        while (bytes.size() - at >= 9) {
            const quint32 length = bigEndian32(bytes.constData() + at + 1);
            // Nothing a server says during a login comes near this: a message that
            // long could carry what follows it past a look.
            if (length < 4 || length > kLongestLoginMessage)
                return QStringLiteral("the server sent what no server sends during a login");
            if (PgConnection::asksCleartextPassword(bytes.mid(at, 9)))
                return QStringLiteral("the server asked for the password in clear, which is never sent over a "
                                      "link whose server is not verified");
            const qsizetype whole = 1 + qsizetype(length);
            if (bytes.size() - at < whole) {
                skip_ = whole - (bytes.size() - at);
                return {};
            }
            at += whole;
        }
        tail_ = bytes.mid(at);
        return {};
    }

private:
    static constexpr quint32 kLongestLoginMessage = 8192;
    bool following_ = false;
    bool answerByte_ = false;
    QByteArray tail_; // the start of a message too short yet to judge
    qsizetype skip_ = 0; // what is left of a message judged already
};

QString settingInForce(pg_conn* conn, const char* keyword)
{
    const Conninfo options(PQconninfo(conn));
    return setting(options.get(), keyword);
}

// Drives a connection libpq has started to its end, judging each server it reaches
// before libpq reads the server's first word of the login, and what the server
// says before libpq answers it. Empty when the connection is made; else why not.
QString driveConnection(pg_conn* conn, bool weakAsked)
{
    if (PQstatus(conn) == CONNECTION_BAD)
        return oneLine(PQerrorMessage(conn));
    const QString sslmode = settingInForce(conn, "sslmode");
    const int timeoutSeconds = settingInForce(conn, "connect_timeout").toInt();
    PostgresPollingStatusType polled = PGRES_POLLING_WRITING;
    int socket = -1;
    bool tls = false;
    qint64 deadline = 0;
    ConnStatusType lastStatus = CONNECTION_BAD;
    LoginWatch watch;
    for (;;) {
        if (polled == PGRES_POLLING_OK)
            return {};
        if (polled == PGRES_POLLING_FAILED)
            return oneLine(PQerrorMessage(conn));
        const int now = PQsocket(conn);
        if (now < 0)
            return QStringLiteral("the connection has no socket");
        if (now != socket) { // each host has the whole wait, as libpq gives it
            socket = now;
            deadline = timeoutSeconds > 0 ? QDateTime::currentMSecsSinceEpoch() + qint64(timeoutSeconds) * 1000 : 0;
            watch.stop();
            lastStatus = CONNECTION_BAD;
        }
        pollfd p{now, short(polled == PGRES_POLLING_READING ? POLLIN : POLLOUT), 0};
        const int wait = deadline ? int(std::max<qint64>(0, deadline - QDateTime::currentMSecsSinceEpoch())) : -1;
        // What TLS already holds (a record a look took in) needs no wait on the socket.
        const SSL* ssl = PQsslInUse(conn) ? static_cast<const SSL*>(PQsslStruct(conn, "OpenSSL")) : nullptr;
        const bool held = polled == PGRES_POLLING_READING && ssl && SSL_pending(ssl) > 0;
        const int ready = held ? 1 : ::poll(&p, 1, wait);
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready == 0)
            return QStringLiteral("timeout expired");
        if (polled == PGRES_POLLING_READING) {
            const ConnStatusType status = PQstatus(conn);
            if ((PQsslInUse(conn) != 0) != tls) {
                tls = !tls;
                watch.stop();
            }
            const QString hostaddr = QString::fromUtf8(PQhostaddr(conn));
            if (status == CONNECTION_AWAITING_RESPONSE) {
                const QString problem = PgConnection::linkProblem(QString::fromUtf8(PQhost(conn)), hostaddr,
                                                                  tls, sslmode, weakAsked);
                if (!problem.isEmpty())
                    return problem;
            }
            // A socket's peer is the server's account (requirepeer, which libpq
            // checks); a certificate checked, or Kerberos, names the server.
            // Anything else may be any process: what it says is looked at first.
            const bool verified = (tls && sslmode == QLatin1String("verify-full")) || PQgssEncInUse(conn);
            if (!hostaddr.isEmpty() && !verified) {
                const bool asking = !tls && (status == CONNECTION_SSL_STARTUP || status == CONNECTION_GSS_STARTUP);
                if (asking && status != lastStatus && !watch.answerNext())
                    return QStringLiteral("the server sent what no server sends during a login (at %1)").arg(hostaddr);
                if (!watch.following() && status == CONNECTION_AWAITING_RESPONSE)
                    watch.restart(false);
                if (watch.following())
                    if (const QString why = watch.refusal(peekServer(conn)); !why.isEmpty())
                        return QStringLiteral("%1 (at %2)").arg(why, hostaddr);
            }
        }
        lastStatus = PQstatus(conn);
        polled = PQconnectPoll(conn);
    }
}

} // namespace

// ---- PgResult

PgResult::PgResult(pg_result* result, QString fallbackError) : result_(result), fallbackError_(std::move(fallbackError)) {}

PgResult::PgResult(PgResult&& other) noexcept
    : result_(std::exchange(other.result_, nullptr)), fallbackError_(std::move(other.fallbackError_))
{
}

PgResult& PgResult::operator=(PgResult&& other) noexcept
{
    if (this != &other) {
        release();
        result_ = std::exchange(other.result_, nullptr);
        fallbackError_ = std::move(other.fallbackError_);
    }
    return *this;
}

PgResult::~PgResult() { release(); }

void PgResult::release()
{
    if (result_)
        PQclear(result_);
    result_ = nullptr;
}

bool PgResult::ok() const
{
    if (!result_)
        return false;
    const ExecStatusType s = PQresultStatus(result_);
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

QString PgResult::errorMessage() const
{
    if (result_) {
        const QString m = oneLine(PQresultErrorMessage(result_));
        if (!m.isEmpty())
            return m;
    }
    return fallbackError_.isEmpty() ? QStringLiteral("the server gave no answer") : fallbackError_;
}

QByteArray PgResult::sqlState() const
{
    const char* s = result_ ? PQresultErrorField(result_, PG_DIAG_SQLSTATE) : nullptr;
    return s ? QByteArray(s) : QByteArray();
}

int PgResult::rows() const { return result_ ? PQntuples(result_) : 0; }

int PgResult::columns() const { return result_ ? PQnfields(result_) : 0; }

bool PgResult::isNull(int row, int column) const { return !result_ || PQgetisnull(result_, row, column) != 0; }

QByteArray PgResult::bytes(int row, int column) const
{
    if (isNull(row, column))
        return {};
    return QByteArray(PQgetvalue(result_, row, column), PQgetlength(result_, row, column));
}

const char* PgResult::data(int row, int column) const
{
    return isNull(row, column) ? nullptr : PQgetvalue(result_, row, column);
}

int PgResult::length(int row, int column) const { return result_ ? PQgetlength(result_, row, column) : 0; }

QString PgResult::text(int row, int column) const { return QString::fromUtf8(bytes(row, column)); }

FieldValue PgResult::value(int row, int column) const
{
    return isNull(row, column) ? FieldValue() : FieldValue(text(row, column));
}

qint64 PgResult::affectedRows() const { return result_ ? QByteArray(PQcmdTuples(result_)).toLongLong() : 0; }

// ---- PgConnection

QString PgConnection::uriProblem(const QString& uri)
{
    QString why;
    const Conninfo options = parse(uri, &why);
    if (!options)
        return QStringLiteral("The server's address cannot be read: %1.").arg(why);
    if (!setting(options.get(), "password").isEmpty())
        return QStringLiteral("The server's address holds a password. A password is never kept in "
                              "Tavolmera's files: take it out of the address and put it in the "
                              "file .pgpass in the user's home folder.");
    const Resolved resolved = resolve(uri);
    if (!resolved.problem.isEmpty())
        return QStringLiteral("The server's address cannot be read: %1.").arg(resolved.problem);
    return socketFolderProblem(resolved);
}

PgConnection::Link PgConnection::linkOf(const QString& uri)
{
    const Plan plan = planOf(uri);
    if (!plan.resolved.problem.isEmpty())
        return {};
    return {plan.addsVerifyFull, plan.weakAsked};
}

QString PgConnection::linkProblem(const QString& host, const QString& hostaddr, bool sslInUse, const QString& sslmode,
                                  bool weakAsked)
{
    // libpq reports no address for a Unix socket, the reached address otherwise.
    if (hostaddr.isEmpty() ? isSocketPath(host) || isLoopbackAddress(host) : isLoopbackAddress(hostaddr))
        return {};
    if (weakAsked || (sslInUse && sslmode == QLatin1String("verify-full")))
        return {};
    const QString where = hostaddr.isEmpty() || hostaddr == host ? host : QStringLiteral("%1 (%2)").arg(host, hostaddr);
    return QStringLiteral("the server at %1 is on another machine and the link to it is not TLS that checks the "
                          "server's certificate and name, so no password or history goes over it. Put the "
                          "certificate authority that signed the server's certificate in ~/.postgresql/root.crt "
                          "(Tavolmera asks for sslmode=verify-full), or add ?sslmode=require to the server's "
                          "address to accept a link that is not verified, knowingly")
        .arg(where);
}

bool PgConnection::asksCleartextPassword(const QByteArray& sent)
{
    constexpr quint32 kCleartextPassword = 3;
    qsizetype at = 0;
    while (at + 5 <= sent.size()) {
        const char type = sent.at(at);
        const quint32 length = bigEndian32(sent.constData() + at + 1);
        if (length < 4)
            return false; // not the protocol: libpq gives up on it
        if (type == 'R' && at + 9 <= sent.size() && bigEndian32(sent.constData() + at + 5) == kCleartextPassword)
            return true;
        at += 1 + qsizetype(length);
    }
    return false;
}

PgConnection::PgConnection(const QString& uri) : uri_(uri)
{
    if (const QString problem = uriProblem(uri); !problem.isEmpty())
        throw StoreError(problem);
    const Plan plan = planOf(uri);
    linkUnverified_ = plan.weakAsked;

    // The URI first: the settings after it take precedence over what it says.
    const QByteArray dbname = uri.toUtf8();
    const QByteArray account = serverAccount(plan.resolved).toUtf8();
    // A server on another machine that does not answer (a cable out) would hold the
    // desk for minutes; an address may set a longer wait of its own.
    std::vector<const char*> keywords{"connect_timeout", "dbname", "client_encoding", "fallback_application_name"};
    std::vector<const char*> values{"5", dbname.constData(), "UTF8", "tavolmera"};
    if (plan.addsVerifyFull) {
        keywords.push_back("sslmode");
        values.push_back("verify-full");
    }
    if (plan.addsRequirepeer) {
        keywords.push_back("requirepeer");
        values.push_back(account.constData());
    }
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    conn_ = PQconnectStartParams(keywords.data(), values.data(), 1);
    if (!conn_)
        throw StoreError(QStringLiteral("The server cannot be reached: out of memory."));
    const QString reason = driveConnection(conn_, plan.weakAsked);
    if (!reason.isEmpty()) {
        release();
        QString message = QStringLiteral("The server cannot be reached or refused the login (%1). Check that the "
                                         "server is running, the server's address, and the password in .pgpass.")
                              .arg(reason);
        if (plan.addsVerifyFull)
            message += QStringLiteral(" A server on another machine is reached only over TLS that checks its "
                                      "certificate: the authority that signed it belongs in ~/.postgresql/root.crt, "
                                      "or ?sslmode=require in the address accepts a link that is not verified.");
        throw StoreError(message);
    }
    // The server's notices (a table that was not there to drop...) are for a
    // console; the program has none, and says what matters itself.
    PQsetNoticeReceiver(conn_, [](void*, const PGresult*) {}, nullptr);
}

PgConnection::PgConnection(PgConnection&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)), uri_(std::move(other.uri_)), linkUnverified_(other.linkUnverified_)
{
}

PgConnection& PgConnection::operator=(PgConnection&& other) noexcept
{
    if (this != &other) {
        release();
        conn_ = std::exchange(other.conn_, nullptr);
        uri_ = std::move(other.uri_);
        linkUnverified_ = other.linkUnverified_;
    }
    return *this;
}

PgConnection::~PgConnection() { release(); }

void PgConnection::release()
{
    if (conn_)
        PQfinish(conn_);
    conn_ = nullptr;
}

bool PgConnection::isBad() const { return !conn_ || PQstatus(conn_) == CONNECTION_BAD; }

bool PgConnection::reset()
{
    if (!conn_)
        return false;
    // A new connection through every check of the first: a socket folder or a
    // server may have changed hands meanwhile. The old one stays until then.
    try {
        PgConnection fresh(uri_);
        *this = std::move(fresh);
        return true;
    } catch (const StoreError&) {
        return false;
    }
}

PgResult PgConnection::exec(const QByteArray& sql, const std::vector<FieldValue>& params)
{
    if (!conn_)
        return PgResult(nullptr, QStringLiteral("there is no connection to the server"));
    std::vector<QByteArray> utf8;
    utf8.reserve(params.size());
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const FieldValue& p : params) {
        utf8.push_back(p.isNull() ? QByteArray() : p.text().toUtf8());
        values.push_back(p.isNull() ? nullptr : utf8.back().constData());
    }
    pg_result* r = PQexecParams(conn_, sql.constData(), int(values.size()), nullptr, values.data(), nullptr,
                                nullptr, 0);
    return PgResult(r, r ? QString() : errorMessage());
}

namespace {

// A statement's values as libpq takes them; good while the statement's values and
// this live.
struct BoundValues {
    explicit BoundValues(const std::vector<PgValue>& params)
    {
        utf8.reserve(params.size());
        values.reserve(params.size());
        for (const PgValue& p : params) {
            if (p.isBinary) {
                utf8.emplace_back();
                values.push_back(p.binary.data());
                lengths.push_back(int(p.binary.size()));
                formats.push_back(1);
                continue;
            }
            utf8.push_back(p.text.isNull() ? QByteArray() : p.text.text().toUtf8());
            values.push_back(p.text.isNull() ? nullptr : utf8.back().constData());
            lengths.push_back(0);
            formats.push_back(0);
        }
    }
    std::vector<QByteArray> utf8;
    std::vector<const char*> values;
    std::vector<int> lengths;
    std::vector<int> formats;
};

} // namespace

PgResult PgConnection::execValues(const QByteArray& sql, const std::vector<PgValue>& params, bool binaryResult)
{
    if (!conn_)
        return PgResult(nullptr, QStringLiteral("there is no connection to the server"));
    const BoundValues bound(params);
    pg_result* r = PQexecParams(conn_, sql.constData(), int(bound.values.size()), nullptr, bound.values.data(),
                                bound.lengths.data(), bound.formats.data(), binaryResult ? 1 : 0);
    return PgResult(r, r ? QString() : errorMessage());
}

std::vector<PgResult> PgConnection::execBatch(const std::vector<Statement>& statements)
{
    std::vector<PgResult> out;
    out.reserve(statements.size());
    const auto failAll = [&](const QString& why) {
        while (out.size() < statements.size())
            out.emplace_back(nullptr, why);
        return std::move(out);
    };
    if (!conn_)
        return failAll(QStringLiteral("there is no connection to the server"));
    if (PQenterPipelineMode(conn_) != 1)
        return failAll(errorMessage());
    // Each statement ends with a sync of its own: a failure aborts no other, and
    // each commits (a LISTEN takes effect) before the next runs, as with exec.
    std::size_t sent = 0;
    for (const Statement& st : statements) {
        const BoundValues bound(st.params);
        if (PQsendQueryParams(conn_, st.sql.constData(), int(bound.values.size()), nullptr, bound.values.data(),
                              bound.lengths.data(), bound.formats.data(), st.binaryResult ? 1 : 0)
                != 1
            || PQpipelineSync(conn_) != 1)
            break;
        ++sent;
    }
    // What was sent is read to its end, so that the connection leaves pipeline
    // mode with nothing pending.
    for (std::size_t i = 0; i < sent && !isBad(); ++i) {
        PgResult result;
        for (;;) {
            pg_result* r = PQgetResult(conn_);
            if (!r) {
                if (isBad())
                    break;
                continue; // the end of one statement's results; its sync follows
            }
            if (PQresultStatus(r) == PGRES_PIPELINE_SYNC) {
                PQclear(r);
                break;
            }
            result = PgResult(r, QString());
        }
        out.push_back(std::move(result));
    }
    const QString lost = errorMessage();
    if (!isBad())
        PQexitPipelineMode(conn_);
    return failAll(lost);
}

PgResult PgConnection::execOrThrow(const QByteArray& sql, const std::vector<FieldValue>& params, const QString& doing)
{
    PgResult r = exec(sql, params);
    if (!r.ok())
        throw StoreError(QStringLiteral("%1: %2.").arg(doing, r.errorMessage()));
    return r;
}

QString PgConnection::errorMessage() const
{
    return conn_ ? oneLine(PQerrorMessage(conn_)) : QStringLiteral("there is no connection to the server");
}

int PgConnection::socket() const { return conn_ ? PQsocket(conn_) : -1; }

bool PgConnection::consumeInput() { return conn_ && PQconsumeInput(conn_) == 1; }

std::vector<PgNotification> PgConnection::notifications()
{
    std::vector<PgNotification> out;
    if (!conn_)
        return out;
    while (PGnotify* n = PQnotifies(conn_)) {
        out.push_back({QString::fromUtf8(n->relname), QString::fromUtf8(n->extra), n->be_pid});
        PQfreemem(n);
    }
    return out;
}

int PgConnection::backendPid() const { return conn_ ? PQbackendPID(conn_) : 0; }

QByteArray PgConnection::quotedIdentifier(const QString& name)
{
    QByteArray q = name.toUtf8();
    q.replace('"', "\"\"");
    return '"' + q + '"';
}

// ---- PgTransaction

PgTransaction::PgTransaction(PgConnection& conn, const QString& doing) : conn_(conn), doing_(doing)
{
    conn_.execOrThrow("BEGIN", {}, doing_);
}

PgTransaction::~PgTransaction()
{
    if (open_)
        conn_.exec("ROLLBACK");
}

void PgTransaction::commit()
{
    open_ = false;
    conn_.execOrThrow("COMMIT", {}, doing_);
}

} // namespace store
