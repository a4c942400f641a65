/*
 * Wraps a libpq connection, its results and a transaction in objects that free or close what they
 * hold. A server address is parsed before any contact, to refuse one that cannot be used and to
 * decide how strictly the link is verified. Statements then go through exec, which hands back a
 * PgResult that may hold a failure, or through execOrThrow, which turns a failure into StoreError;
 * PgTransaction is built on these two. A connection or result that has been moved from holds null,
 * and its methods answer with an empty or failing value instead of handing that null to libpq.
 */
#include "store/PgConnection.h"

#include "store/StoreError.h"

#include <libpq-fe.h>

#include <QStringList>
#include <memory>
#include <utility>

namespace store {

namespace {

// libpq's messages come in lines, the last one ended; one line reads better inside
// a sentence of ours.
QString oneLine(const char* message)
{
    // Trimming comes first, so that the line end after the last line does not turn into a trailing
    // "; ". The text "no route.\nretry.\n" becomes "no route.; retry".
    QString s = QString::fromUtf8(message).trimmed();
    s.replace(QLatin1Char('\n'), QLatin1String("; "));
    // Final full stops go because the sentences built around the message add their own.
    while (s.endsWith(QLatin1Char('.')))
        s.chop(1);
    return s;
}

// Lets unique_ptr release the array with libpq's own function, which also frees the strings inside
// it.
struct ConninfoFree {
    void operator()(PQconninfoOption* o) const { PQconninfoFree(o); }
};
using Conninfo = std::unique_ptr<PQconninfoOption, ConninfoFree>;

// The settings a URI spells out; none when libpq cannot read it (why, in why).
Conninfo parse(const QString& uri, QString* why)
{
    // Filled by libpq only on failure, and it can stay null when memory ran out. The message
    // belongs to the caller and is freed below.
    char* error = nullptr;
    Conninfo options(PQconninfoParse(uri.toUtf8().constData(), &error));
    if (!options) {
        *why = error ? oneLine(error) : QStringLiteral("out of memory");
        PQfreemem(error);
    }
    return options;
}

// Gives an empty string both for a setting that is absent and for one that is empty.
// PQconninfoParse fills in only what the text spells out, so defaults and environment variables do
// not show up here.
QString setting(const PQconninfoOption* options, const char* keyword)
{
    // libpq ends the array with an entry whose keyword is null.
    for (const PQconninfoOption* o = options; o && o->keyword; ++o)
        if (qstrcmp(o->keyword, keyword) == 0)
            return o->val ? QString::fromUtf8(o->val) : QString();
    return {};
}

// A host this machine reaches without a network in between: a Unix socket (a
// path, or an abstract name after @), or the loopback names. No host at all is
// libpq's default socket.
bool isLocalHost(const QString& host)
{
    const QString h = host.trimmed();
    return h.isEmpty() || h.startsWith(QLatin1Char('/')) || h.startsWith(QLatin1Char('@'))
        || h == QLatin1String("localhost") || h == QLatin1String("127.0.0.1") || h == QLatin1String("::1");
}

bool reachesAnotherMachine(const PQconninfoOption* options)
{
    QString hosts = setting(options, "host");
    if (hosts.isEmpty())
        hosts = setting(options, "hostaddr");
    // An address may list several hosts, and one remote host is enough: "localhost,other" gives
    // true. An empty text splits into one empty entry, which counts as local.
    const QStringList each = hosts.split(QLatin1Char(','));
    for (const QString& h : each)
        if (!isLocalHost(h))
            return true;
    return false;
}

} // namespace

// ---- PgResult

PgResult::PgResult(pg_result* result, QString fallbackError) : result_(result), fallbackError_(std::move(fallbackError)) {}

// The source is left with null, so that the two destructors do not clear the same result twice.
PgResult::PgResult(PgResult&& other) noexcept
    : result_(std::exchange(other.result_, nullptr)), fallbackError_(std::move(other.fallbackError_))
{
}

PgResult& PgResult::operator=(PgResult&& other) noexcept
{
    // Without this test a self-move would clear the result and then keep nothing.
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
    // A query that finds no rows is still PGRES_TUPLES_OK and so a success. Other states, an empty
    // statement among them, count as failure.
    const ExecStatusType s = PQresultStatus(result_);
    return s == PGRES_COMMAND_OK || s == PGRES_TUPLES_OK;
}

// Takes the result's own message first, then the one saved when no result came, then a fixed text.
// It is never empty, so ok() must be asked to learn whether there was an error at all.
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
    // The field is null when there was no error or when libpq raised it itself without a code from
    // the server.
    const char* s = result_ ? PQresultErrorField(result_, PG_DIAG_SQLSTATE) : nullptr;
    return s ? QByteArray(s) : QByteArray();
}

int PgResult::rows() const { return result_ ? PQntuples(result_) : 0; }

int PgResult::columns() const { return result_ ? PQnfields(result_) : 0; }

// A missing result reads as null, which is what lets bytes and value go on without a test of their
// own.
bool PgResult::isNull(int row, int column) const { return !result_ || PQgetisnull(result_, row, column) != 0; }

QByteArray PgResult::bytes(int row, int column) const
{
    if (isNull(row, column))
        return {};
    // The length is passed on, so the copy does not stop at a zero byte, and it outlives the
    // result.
    return QByteArray(PQgetvalue(result_, row, column), PQgetlength(result_, row, column));
}

QString PgResult::text(int row, int column) const { return QString::fromUtf8(bytes(row, column)); }

// Keeps a database null apart from an empty text; text() gives an empty string for both.
FieldValue PgResult::value(int row, int column) const
{
    return isNull(row, column) ? FieldValue() : FieldValue(text(row, column));
}

// libpq gives the count as text, empty for statements that have none, and that converts to 0.
qint64 PgResult::affectedRows() const { return result_ ? QByteArray(PQcmdTuples(result_)).toLongLong() : 0; }

// ---- PgConnection

QString PgConnection::uriProblem(const QString& uri)
{
    QString why;
    const Conninfo options = parse(uri, &why);
    if (!options)
        return QStringLiteral("The server's address cannot be read: %1.").arg(why);
    // The parsed settings are tested, not the raw text, so a password is found both before the
    // host and among the parameters after the question mark.
    if (!setting(options.get(), "password").isEmpty())
        return QStringLiteral("The server's address holds a password. A password is never kept in "
                              "Tavolmera's files: take it out of the address and put it in the "
                              "file .pgpass in the user's home folder.");
    return {};
}

PgConnection::Link PgConnection::linkOf(const QString& uri)
{
    QString why;
    const Conninfo options = parse(uri, &why);
    // An unreadable address sets neither flag; the constructor has already refused it by then. A
    // server on this machine needs no verification of the link.
    if (!options || !reachesAnotherMachine(options.get()))
        return {};
    const QString sslmode = setting(options.get(), "sslmode");
    // At most one flag is set. Without an sslmode verify-full is added; "require" is kept but
    // marks the link unverified; "verify-full" sets neither.
    return {sslmode.isEmpty(), !sslmode.isEmpty() && sslmode != QLatin1String("verify-full")};
}

PgConnection::PgConnection(const QString& uri)
{
    if (const QString problem = uriProblem(uri); !problem.isEmpty())
        throw StoreError(problem);
    const Link link = linkOf(uri);
    linkUnverified_ = link.unverified;

    // The URI first: the settings after it take precedence over what it says.
    const QByteArray dbname = uri.toUtf8();
    std::vector<const char*> keywords{"dbname", "client_encoding", "fallback_application_name"};
    // Runs parallel to keywords, entry by entry. The first pointer leads into dbname's buffer, so
    // that array must live until the connect call returns.
    std::vector<const char*> values{dbname.constData(), "UTF8", "tavolmera"};
    if (link.addsVerifyFull) {
        keywords.push_back("sslmode");
        values.push_back("verify-full");
    }
    // libpq has no count parameter and stops at the null keyword.
    keywords.push_back(nullptr);
    values.push_back(nullptr);
    // The final 1 makes libpq expand dbname as a connection string; with 0 the whole URI would be
    // taken for the name of a database.
    conn_ = PQconnectdbParams(keywords.data(), values.data(), 1);
    if (!conn_)
        throw StoreError(QStringLiteral("The server cannot be reached: out of memory."));
    if (PQstatus(conn_) != CONNECTION_OK) {
        // The message lives in the connection, so it is copied before release. The release is by
        // hand because a constructor that throws does not run its destructor.
        const QString reason = errorMessage();
        release();
        throw StoreError(QStringLiteral("The server cannot be reached or refused the login (%1). Check that "
                                        "the server is running, the server's address, and the "
                                        "password in .pgpass.")
                             .arg(reason));
    }
    // The server's notices (a table that was not there to drop...) are for a
    // console; the program has none, and says what matters itself.
    PQsetNoticeReceiver(conn_, [](void*, const PGresult*) {}, nullptr);
}

PgConnection::PgConnection(PgConnection&& other) noexcept
    : conn_(std::exchange(other.conn_, nullptr)), linkUnverified_(other.linkUnverified_)
{
}

PgConnection& PgConnection::operator=(PgConnection&& other) noexcept
{
    if (this != &other) {
        release();
        conn_ = std::exchange(other.conn_, nullptr);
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

// Reports what libpq last noticed; it sends nothing, so a link that broke silently can still look
// good until the next use.
bool PgConnection::isBad() const { return !conn_ || PQstatus(conn_) == CONNECTION_BAD; }

bool PgConnection::reset()
{
    if (!conn_)
        return false;
    // Reconnects with the settings of the first connection. The server starts a new session, so
    // LISTEN registrations and other session state have to be set up again.
    PQreset(conn_);
    return PQstatus(conn_) == CONNECTION_OK;
}

PgResult PgConnection::exec(const QByteArray& sql, const std::vector<FieldValue>& params)
{
    if (!conn_)
        return PgResult(nullptr, QStringLiteral("there is no connection to the server"));
    std::vector<QByteArray> utf8;
    // The pointers in values lead into the arrays in utf8, which therefore must stay alive until
    // the call returns.
    utf8.reserve(params.size());
    std::vector<const char*> values;
    values.reserve(params.size());
    for (const FieldValue& p : params) {
        // Null travels as a null pointer and empty text as "", so the server can tell them apart.
        utf8.push_back(p.isNull() ? QByteArray() : p.text().toUtf8());
        values.push_back(p.isNull() ? nullptr : utf8.back().constData());
    }
    // Parameter types are left to the server and both directions use text format, so no lengths
    // are needed. PQexecParams accepts a single command per call.
    pg_result* r = PQexecParams(conn_, sql.constData(), int(values.size()), nullptr, values.data(), nullptr,
                                nullptr, 0);
    // A null result means that libpq could not get an answer; its message is saved now because the
    // next call overwrites it.
    return PgResult(r, r ? QString() : errorMessage());
}

// The text in doing starts the error sentence, and the reason and a full stop follow it.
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

// PQnotifies only hands out what has already been read from the socket, so consumeInput (or a
// statement) has to come first.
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
    // A quote inside the name is doubled, so a"b becomes "a""b" and stays one identifier.
    q.replace('"', "\"\"");
    return '"' + q + '"';
}

// ---- PgTransaction

PgTransaction::PgTransaction(PgConnection& conn, const QString& doing) : conn_(conn), doing_(doing)
{
    // When BEGIN fails the constructor throws, the destructor does not run and no ROLLBACK is
    // sent.
    conn_.execOrThrow("BEGIN", {}, doing_);
}

PgTransaction::~PgTransaction()
{
    // Uses exec and ignores the outcome, because an exception leaving a destructor would end the
    // program.
    if (open_)
        conn_.exec("ROLLBACK");
}

void PgTransaction::commit()
{
    // Cleared before the statement, so that a COMMIT that throws is not followed by a ROLLBACK
    // from the destructor.
    open_ = false;
    conn_.execOrThrow("COMMIT", {}, doing_);
}

} // namespace store
