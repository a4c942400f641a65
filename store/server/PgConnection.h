#pragma once

#include "store/core/Record.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <vector>

struct pg_conn;
struct pg_result;

namespace store {

// What one statement on the server gave: rows, or why it failed. Cleared when it
// goes. Rows and columns count from 0.
class PgResult {
public:
    PgResult() = default; // no result: failed before the server answered
    PgResult(pg_result* result, QString fallbackError);
    PgResult(PgResult&& other) noexcept;
    PgResult& operator=(PgResult&& other) noexcept;
    PgResult(const PgResult&) = delete;
    PgResult& operator=(const PgResult&) = delete;
    ~PgResult();

    // The statement ran: a command done, or rows given.
    bool ok() const;
    // The server's message when it did not, in one line without a trailing stop.
    QString errorMessage() const;
    // The five-character SQLSTATE of a failure; empty when there is none.
    QByteArray sqlState() const;

    int rows() const;
    int columns() const;
    bool isNull(int row, int column) const;
    QString text(int row, int column) const;   // the empty text for no value
    QByteArray bytes(int row, int column) const; // the value's UTF-8 bytes, as sent
    // The same bytes where the result keeps them, good while it lives: a scan of a
    // whole table reads them without a copy. nullptr for no value.
    const char* data(int row, int column) const;
    int length(int row, int column) const;
    FieldValue value(int row, int column) const; // no value stays no value
    // Rows an INSERT, UPDATE or DELETE touched; 0 for other statements.
    qint64 affectedRows() const;

private:
    void release();

    pg_result* result_ = nullptr;
    QString fallbackError_;
};

// A statement's value: a text (none: SQL NULL), or bytes sent as they are, for a
// bytea, so that a document's piece crosses the link once and is never spelled out
// in hex. The bytes are not copied: they must outlive the statement.
struct PgValue {
    PgValue(FieldValue value) : text(std::move(value)) {}
    PgValue(const QString& value) : text(value) {}
    static PgValue bytes(QByteArrayView data)
    {
        PgValue v{FieldValue()};
        v.binary = data;
        v.isBinary = true;
        return v;
    }
    FieldValue text;
    QByteArrayView binary;
    bool isBinary = false;
};

// A notice of LISTEN/NOTIFY that the server delivered.
struct PgNotification {
    QString channel;
    QString payload;
    int backendPid = 0; // the server process of the session that sent it
};

// One connection to a PostgreSQL server, closed when it goes. The store reaches
// libpq only through this and PgResult.
//
// Every statement is sent with its values apart from its text (text parameters),
// so nothing a user typed is ever part of SQL. The connection never holds a
// password: a URI that carries one is refused, the secret belongs in ~/.pgpass.
//
// Where the link goes is judged on what libpq itself will use (the address's host
// and hostaddr, a service file's, PGHOST, PGHOSTADDR...), before anything secret
// can leave, and again on what libpq reports once it reaches a server:
// - a server on another machine is reached over TLS that checks its certificate
//   and name (sslmode=verify-full) unless the address asks for less, and
//   linkUnverified() then says so, for the program to tell the user; a link to
//   another machine without either is refused;
// - a Unix socket is answered only by a process of the server's account
//   (requirepeer, postgres unless the address names another), in a folder no
//   other ordinary user owns;
// - a password is never given in clear to a server whose certificate was not
//   checked (a loopback port anyone's process may hold): such a request ends the
//   connection before libpq answers it.
class PgConnection {
public:
    PgConnection() = default;
    // Connects; raises StoreError with a plain-English reason when the URI is
    // refused or the server cannot be reached or refuses the login.
    explicit PgConnection(const QString& uri);
    PgConnection(PgConnection&& other) noexcept;
    PgConnection& operator=(PgConnection&& other) noexcept;
    PgConnection(const PgConnection&) = delete;
    PgConnection& operator=(const PgConnection&) = delete;
    ~PgConnection();

    // How a URI reaches its server, on what libpq will read with it (the service
    // file and the environment too): whether the connection adds
    // sslmode=verify-full (another machine, no sslmode asked by the address or its
    // service), and whether linkUnverified() will hold (another machine, and the
    // address asked for less). Never connects.
    struct Link {
        bool addsVerifyFull = false;
        bool unverified = false;
    };
    static Link linkOf(const QString& uri);

    // The reason a URI cannot be used as given (a password in it, a text libpq
    // cannot read, a socket folder another user owns); empty when it can. Never
    // connects, never repeats the URI.
    static QString uriProblem(const QString& uri);

    // Whether a link libpq has made may carry a login, on what libpq reports of it:
    // the host and the address it reached (PQhost, PQhostaddr; no address for a
    // Unix socket), whether TLS is in use, the sslmode in force, and whether the
    // address itself asked for less than a verified link. Empty when it may; else
    // why not, saying what to write in the address.
    static QString linkProblem(const QString& host, const QString& hostaddr, bool sslInUse, const QString& sslmode,
                               bool weakAsked);

    // True when bytes a server sent, from the start of a message, hold a request
    // for the password in clear (AuthenticationCleartextPassword).
    static bool asksCleartextPassword(const QByteArray& sent);

    bool isOpen() const { return conn_ != nullptr; }
    // The link is lost (the server went away, the cable is out).
    bool isBad() const;
    // Connects again with the same address, under the same checks; true when the
    // link is back.
    bool reset();
    // The server is on another machine and the URI asked for less than a checked
    // certificate and host name.
    bool linkUnverified() const { return linkUnverified_; }

    // Runs one statement with its values as text parameters ($1, $2, ...; a value
    // of none is SQL NULL).
    PgResult exec(const QByteArray& sql, const std::vector<FieldValue>& params = {});
    // The same, raising StoreError "<doing>: <the server's reason>." when it fails.
    PgResult execOrThrow(const QByteArray& sql, const std::vector<FieldValue>& params, const QString& doing);
    // With values that may be bytes; binaryResult asks for every column as the
    // server keeps it (a bytea as its bytes, not as hex text).
    PgResult execValues(const QByteArray& sql, const std::vector<PgValue>& params, bool binaryResult);

    // One statement of a batch: its text, its values (as exec's), and whether its
    // columns come as the server keeps them.
    struct Statement {
        QByteArray sql;
        std::vector<PgValue> params;
        bool binaryResult = false;
    };
    // Runs the statements in one round trip (libpq's pipeline), each in a
    // transaction of its own, one after the other as exec would: a statement that
    // fails fails alone, the others run. Their results, in order; a connection
    // lost on the way gives results that are not ok().
    std::vector<PgResult> execBatch(const std::vector<Statement>& statements);

    // The last failure of the connection itself, in one line.
    QString errorMessage() const;

    // For waiting on notifications: the socket to watch, reading what arrived, and
    // the notifications read so far (each given once).
    int socket() const;
    bool consumeInput(); // false when the link is lost
    std::vector<PgNotification> notifications();
    int backendPid() const; // the server process of this session

    // A name inside double quotes, as an identifier in a statement: a name is the
    // one thing a parameter cannot carry.
    static QByteArray quotedIdentifier(const QString& name);

private:
    void release();

    pg_conn* conn_ = nullptr;
    QString uri_;
    bool linkUnverified_ = false;
};

// A transaction on a connection, rolled back when it goes uncommitted (a raised
// error leaves nothing half-done on the server).
class PgTransaction {
public:
    PgTransaction(PgConnection& conn, const QString& doing);
    PgTransaction(const PgTransaction&) = delete;
    PgTransaction& operator=(const PgTransaction&) = delete;
    ~PgTransaction();
    void commit();

private:
    PgConnection& conn_;
    QString doing_;
    bool open_ = true;
};

} // namespace store
