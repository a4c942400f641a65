#include "store/server/PgDatabase.h"

#include "store/core/FieldCatalogue.h"
#include "store/core/OpenStores.h"
#include "store/core/RowScan.h"
#include "store/server/ServerSchema.h"
#include "store/server/ServerSearch.h"
#include "store/core/StoreError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QObject>
#include <QSocketNotifier>
#include <QTextStream>
#include <QTimer>
#include <QtEndian>

#include <algorithm>
#include <limits>
#include <map>

namespace store {

namespace {

QString shownPath(const QString& path) { return QDir::cleanPath(QFileInfo(path).absoluteFilePath()); }

// The address on the first non-empty line of a server file; empty, with the reason
// in problem, when there is none to be had.
QString readUri(const QString& serverFile, QString* problem)
{
    const QString shown = shownPath(serverFile);
    QFile f(shown);
    if (!f.open(QIODevice::ReadOnly | QIODevice::Text)) {
        *problem = QStringLiteral("The server file \"%1\" cannot be read: %2. Check that it is in the program's "
                                  "folder and that this user may read it.")
                       .arg(shown, f.errorString());
        return {};
    }
    QTextStream in(&f);
    while (!in.atEnd()) {
        const QString line = in.readLine().trimmed();
        if (!line.isEmpty())
            return line;
    }
    *problem = QStringLiteral("The server file \"%1\" holds no server address. Write the server's connection "
                              "address (postgresql://...) on its first line.")
                   .arg(shown);
    return {};
}

QString lostMessage(const QString& doing)
{
    return QStringLiteral("%1: the connection to the server was lost. Check that the server is running and that "
                          "this computer reaches it; what was typed stays on the form, and Update stores it "
                          "once the server is back.")
        .arg(doing);
}

// Row ids as one array parameter.
QString idArray(const std::vector<qint64>& rowids)
{
    QString a = QStringLiteral("{");
    for (std::size_t i = 0; i < rowids.size(); ++i) {
        if (i)
            a += QLatin1Char(',');
        a += QString::number(rowids[i]);
    }
    return a + QLatin1Char('}');
}

HistoryRecord recordOf(const PgResult& r, int row, int firstColumn)
{
    HistoryRecord out;
    for (int f = 0; f < kFieldCount; ++f)
        out[std::size_t(f)] = r.value(row, firstColumn + f);
    return out;
}

QByteArray selectFields() { return "SELECT " + server::fieldList() + " FROM " + server::tableName(); }

// A scan's row as the result holds it: the id in column 0, the asked fields after it.
class ResultRow final : public ScanRow {
public:
    explicit ResultRow(const PgResult& r) : r_(r) {}
    void at(int row) { row_ = row; }
    qint64 rowid() const override
    {
        return QByteArray::fromRawData(r_.data(row_, 0), r_.length(row_, 0)).toLongLong();
    }
    const unsigned char* text(int i) const override
    {
        return reinterpret_cast<const unsigned char*>(r_.data(row_, i + 1));
    }
    int bytes(int i) const override { return r_.length(row_, i + 1); }

private:
    const PgResult& r_;
    int row_ = 0;
};

// Rows a scan fetches per statement: a search that stops early reads little, a
// whole-table read few round trips. Short fields come a hundred bytes a row, the
// clinical notes some kilobytes: a chunk of those is kept smaller.
constexpr int kShortScanChunk = 100000;
constexpr int kLongScanChunk = 20000;

bool onlyShortFields(const std::vector<int>& fields)
{
    const auto& shortFields = store::shortFields();
    return std::all_of(fields.begin(), fields.end(), [&](int f) {
        return f == 0 || std::find(shortFields.begin(), shortFields.end(), f) != shortFields.end();
    });
}

OpenStores<PgDatabase>& openStores()
{
    static OpenStores<PgDatabase> open;
    return open;
}

} // namespace


Problem checkServer(const QString& serverFile, bool* linkUnverified)
{
    if (linkUnverified)
        *linkUnverified = false;
    QString problem;
    const QString uri = readUri(serverFile, &problem);
    if (uri.isEmpty())
        return problem;
    const QString where = QStringLiteral(" The address is in \"%1\".").arg(shownPath(serverFile));
    if (const QString refused = PgConnection::uriProblem(uri); !refused.isEmpty())
        return refused + where;
    try {
        PgConnection conn(uri);
        if (linkUnverified)
            *linkUnverified = conn.linkUnverified();
        return schemaProblem(conn);
    } catch (const StoreError& e) {
        return e.message() + where;
    }
}

// ---- PgDatabase -----------------------------------------------------------------------

std::shared_ptr<PgDatabase> PgDatabase::open(const QString& serverFile, bool readOnly)
{
    const QString shown = shownPath(serverFile);
    const QString key = shown + (readOnly ? QStringLiteral("|ro") : QString());
    if (auto db = openStores().find(key))
        return db;

    QString problem;
    const QString uri = readUri(shown, &problem);
    if (uri.isEmpty())
        throw StoreError(problem);
    std::shared_ptr<PgDatabase> db(new PgDatabase);
    db->setOpened(shown, readOnly);
    db->connect(uri);
    openStores().add(key, db);
    return db;
}

void PgDatabase::connect(const QString& uri)
{
    uri_ = uri;
    try {
        conn_ = PgConnection(uri);
    } catch (const StoreError& e) {
        throw StoreError(e.message() + QStringLiteral(" The address is in \"%1\".").arg(path()));
    }
    // What the desk asks as it connects goes in one round trip: listening first,
    // so that whatever changes after the look is told; the schema; and where the
    // record stands, for the documents' watch (none on a server that keeps no
    // record, or that this role may not read: the schema's look refuses those).
    std::vector<PgResult> r = conn_.execBatch({{listenSql(), {}, false},
                                               serverFactsStatement(),
                                               {PgChangeRecord::lastPlaceSql(), {}, false}});
    const ServerFacts facts = serverFactsOf(r[1]);
    if (const Problem problem = schemaProblem(facts))
        throw StoreError(problem);
    if (!r[0].ok())
        throw StoreError(QStringLiteral("%1: %2.").arg(listenFailure(), r[0].errorMessage()));
    // A role given only reading rights works as on a file that cannot be written.
    if (!facts.mayWrite)
        setOpened(path(), true);
    if (QCoreApplication::instance())
        context_ = std::make_unique<QObject>();
    watchSocket();
    searchKeys_ = facts.searchKeys;
    if (facts.documents)
        documents_ = std::make_unique<ServerDocuments>(
            *this, r[2].ok() ? PgChangeRecord::placeOf(r[2]) : record_.lastPlace());
}

PgDatabase::~PgDatabase() = default;

QString PgDatabase::changedElsewhereBy() const { return QStringLiteral("another desk"); }

QByteArray PgDatabase::listenSql() { return QByteArray("LISTEN ") + server::kNotifyChannel; }

QString PgDatabase::listenFailure()
{
    return QStringLiteral("The server cannot tell this desk of the other desks' changes");
}

void PgDatabase::listen()
{
    conn_.execOrThrow(listenSql(), {}, listenFailure());
    watchSocket();
}

void PgDatabase::watchSocket()
{
    ownPid_ = conn_.backendPid();
    notifier_.reset();
    if (!context_ || conn_.socket() < 0)
        return;
    notifier_ = std::make_unique<QSocketNotifier>(qintptr(conn_.socket()), QSocketNotifier::Read);
    QObject::connect(notifier_.get(), &QSocketNotifier::activated, context_.get(), [this] { socketReadable(); });
}

void PgDatabase::socketReadable()
{
    if (!conn_.consumeInput()) {
        // The link is lost: the socket would stay readable. The next statement
        // connects again and watches the new one, or the timer does first.
        notifier_->setEnabled(false);
        relinkLater();
        return;
    }
    collectNotices();
}

void PgDatabase::collectNotices()
{
    for (PgNotification& n : conn_.notifications())
        if (n.backendPid != ownPid_ && n.channel == QLatin1String(server::kNotifyChannel))
            notices_.push_back(std::move(n));
    if (notices_.empty() || handlingQueued_ || !context_)
        return;
    // Never inside the statement that read them: a row set may be in the middle of
    // a move or a write.
    handlingQueued_ = true;
    QMetaObject::invokeMethod(context_.get(), [this] { handleNotices(); }, Qt::QueuedConnection);
}

void PgDatabase::handleNotices()
{
    handlingQueued_ = false;
    // What else has arrived by now joins this batch: a burst is judged whole.
    for (bool more = true; more && conn_.consumeInput();) {
        more = false;
        for (PgNotification& n : conn_.notifications()) {
            more = true;
            if (n.backendPid != ownPid_ && n.channel == QLatin1String(server::kNotifyChannel))
                notices_.push_back(std::move(n));
        }
    }
    const std::vector<PgNotification> notices = std::move(notices_);
    notices_.clear();
    if (notices.empty())
        return;
    changed(); // rows read before are read again
    // Any role that may connect may send a notice: each is only a hint of which rows
    // to read again, and what the row sets take or drop is what the server holds.
    // Told from the event loop, where nobody could catch a failure: a row that
    // cannot be read now is read when it is next shown.
    try {
        if (notices.size() > kNoticeBurst) {
            // Reading the whole set once costs less than a burst told row by row.
            if (documents_)
                documents_->lookForChanges();
            tellSetsStoreResumed();
            return;
        }
        std::vector<std::pair<char, qint64>> told;
        std::vector<qint64> rowids;
        if (documents_ && std::any_of(notices.begin(), notices.end(), [](const PgNotification& n) {
                return n.payload.startsWith(QLatin1String("X "));
            }))
            documents_->lookForChanges();
        for (const PgNotification& n : notices) {
            const QString& p = n.payload;
            bool numeric = false;
            const qint64 rowid = p.mid(2).toLongLong(&numeric);
            if (p.size() < 3 || p.at(1) != QLatin1Char(' ') || !numeric)
                continue;
            const char kind = p.at(0).toLatin1();
            if (kind != 'I' && kind != 'U' && kind != 'D')
                continue;
            told.emplace_back(kind, rowid);
            rowids.push_back(rowid);
        }
        if (told.empty())
            return;
        std::sort(rowids.begin(), rowids.end());
        rowids.erase(std::unique(rowids.begin(), rowids.end()), rowids.end());
        const std::vector<qint64> present = rowsPresent(rowids);
        std::vector<qint64> gone;
        for (const auto& [kind, rowid] : told) {
            const bool there = std::binary_search(present.begin(), present.end(), rowid);
            if (kind == 'I' && there)
                tellOtherSetsInserted(rowid, nullptr);
            else if (kind == 'U' && there)
                tellOtherSetsChanged(rowid, nullptr);
            else if (kind == 'D' && !there)
                gone.push_back(rowid);
        }
        std::sort(gone.begin(), gone.end());
        gone.erase(std::unique(gone.begin(), gone.end()), gone.end());
        if (!gone.empty())
            tellOtherSetsDeleted(gone, nullptr);
    } catch (const StoreError&) {
    }
}

void PgDatabase::ensureLink(const QString& doing)
{
    if (!conn_.isBad())
        return;
    if (!conn_.reset())
        throw StoreError(lostMessage(doing));
    try {
        listen();
    } catch (const StoreError&) {
        throw StoreError(lostMessage(doing));
    }
    // What the other desks did meanwhile was not told: whatever was read is read again.
    changed();
    resumeLater();
}

void PgDatabase::relinkLater()
{
    if (!context_)
        return;
    if (!relinkTimer_) {
        relinkTimer_ = std::make_unique<QTimer>();
        relinkTimer_->setInterval(3000);
        QObject::connect(relinkTimer_.get(), &QTimer::timeout, context_.get(), [this] { relink(); });
    }
    relinkTimer_->start();
}

void PgDatabase::relink()
{
    if (!conn_.isBad()) { // a statement connected again meanwhile
        relinkTimer_->stop();
        return;
    }
    if (!conn_.reset())
        return; // tried again at the next tick
    relinkTimer_->stop();
    try {
        listen();
    } catch (const StoreError&) {
        relinkLater();
        return;
    }
    changed();
    resumeLater();
}

void PgDatabase::resumeLater()
{
    if (!context_)
        return;
    QMetaObject::invokeMethod(
        context_.get(),
        [this] {
            // From the event loop, where nobody could catch a failure: a set that
            // cannot read now reads when next it is shown.
            try {
                if (documents_)
                    documents_->lookForChanges();
                tellSetsStoreResumed();
            } catch (const StoreError&) {
            }
        },
        Qt::QueuedConnection);
}

void PgDatabase::fail(const QString& doing, const PgResult& result)
{
    if (conn_.isBad())
        throw StoreError(lostMessage(doing));
    // The one limit a file does not have: the index of short fields holds a row's
    // short fields together in at most some 2.7 KB.
    if (result.sqlState() == "54000")
        throw StoreError(QStringLiteral("%1: its short fields (the names, address, telephone and the like) hold too "
                                        "much text together for the server. Shorten the longest of them and press "
                                        "Update again.")
                             .arg(doing));
    throw StoreError(QStringLiteral("%1: %2.").arg(doing, result.errorMessage()));
}

PgResult PgDatabase::run(const QByteArray& sql, const std::vector<FieldValue>& params, const QString& doing)
{
    PgResult r = conn_.exec(sql, params);
    collectNotices();
    if (!r.ok())
        fail(doing, r);
    return r;
}

template <class Read> auto PgDatabase::reading(const QString& doing, Read read)
{
    ensureLink(doing);
    try {
        return read();
    } catch (const StoreError&) {
        if (!conn_.isBad())
            throw;
    }
    // A server restarted since the last statement: one more try on a new link.
    ensureLink(doing);
    return read();
}

PgResult PgDatabase::runValues(const QByteArray& sql, const std::vector<PgValue>& params, bool binaryResult,
                               const QString& doing)
{
    PgResult r = conn_.execValues(sql, params, binaryResult);
    collectNotices();
    if (!r.ok())
        fail(doing, r);
    return r;
}

PgResult PgDatabase::readValues(const QByteArray& sql, const std::vector<PgValue>& params, bool binaryResult,
                                const QString& doing)
{
    return reading(doing, [&] { return runValues(sql, params, binaryResult, doing); });
}

PgDatabase::PgDatabase()
    : record_([this](const QByteArray& sql, const std::vector<FieldValue>& params, const QString& doing) {
          return reading(doing, [&] { return run(sql, params, doing); });
      })
{
}

bool PgDatabase::readRow(qint64 rowid, HistoryRecord& out)
{
    const QString doing = QStringLiteral("A History cannot be read from the server");
    return reading(doing, [&] {
        const PgResult r = run(selectFields() + " WHERE id = $1", {QString::number(rowid)}, doing);
        if (r.rows() == 0)
            return false;
        out = recordOf(r, 0, 0);
        return true;
    });
}

void PgDatabase::readRows(const std::vector<qint64>& rowids, std::vector<std::pair<qint64, HistoryRecord>>& found)
{
    const QString doing = QStringLiteral("The Histories cannot be read from the server");
    found.clear();
    if (rowids.empty())
        return;
    reading(doing, [&] {
        const PgResult r = run("SELECT id, " + server::fieldList() + " FROM " + server::tableName()
                                   + " WHERE id = ANY($1::bigint[])",
                               {idArray(rowids)}, doing);
        found.clear();
        found.reserve(std::size_t(r.rows()));
        for (int i = 0; i < r.rows(); ++i)
            found.emplace_back(r.bytes(i, 0).toLongLong(), recordOf(r, i, 1));
        return 0;
    });
}

std::vector<qint64> PgDatabase::rowsPresent(const std::vector<qint64>& rowids)
{
    const QString doing = QStringLiteral("The Histories cannot be read from the server");
    return reading(doing, [&] {
        const PgResult r = run("SELECT id FROM " + server::tableName() + " WHERE id = ANY($1::bigint[]) ORDER BY id",
                               {idArray(rowids)}, doing);
        std::vector<qint64> out;
        out.reserve(std::size_t(r.rows()));
        for (int i = 0; i < r.rows(); ++i)
            out.push_back(r.bytes(i, 0).toLongLong());
        return out;
    });
}

namespace {

// A row id of a binary result, as the server sends a bigint.
qint64 binaryRowid(const PgResult& r, int row) { return qFromBigEndian<qint64>(r.data(row, 0)); }

// A scan's row when only its id is read.
class RowidOnly final : public ScanRow {
public:
    qint64 id = 0;
    qint64 rowid() const override { return id; }
    const unsigned char* text(int) const override { return nullptr; }
    int bytes(int) const override { return 0; }
};

// The failure of a number that does not fit its type (an id cast to four bytes).
constexpr char kOutOfRange[] = "22003";

// Rows whose ids a Like on the server picks, per statement: a search that finds
// its row early reads little, a filter few round trips.
constexpr int kMatchChunk = 5000;

} // namespace

bool PgDatabase::matchedOnServer(const ScanRequest& request) const
{
    return searchKeys_ && request.like && !request.fields.empty() && server::isKeyed(request.fields.front());
}

void PgDatabase::takeRowids(const PgResult& r, const ScanRequest& request, const QString& failure,
                            std::vector<qint64>& out)
{
    const std::size_t first = out.size();
    std::vector<qint64> longValues;
    out.reserve(first + std::size_t(r.rows()));
    for (int i = 0; i < r.rows(); ++i) {
        out.push_back(binaryRowid(r, i));
        if (r.columns() > 1 && r.length(i, 1) == 1 && r.data(i, 1)[0])
            longValues.push_back(out.back());
    }
    if (longValues.empty())
        return;
    // Values too long to be kept folded: read and matched here, the others kept.
    const QByteArray field = PgConnection::quotedIdentifier(fieldCatalogue()[std::size_t(request.fields.front())].name);
    std::sort(longValues.begin(), longValues.end());
    const PgResult values = reading(failure, [&] {
        return run("SELECT id, " + field + " FROM " + server::tableName() + " WHERE id = ANY($1::bigint[])",
                   {idArray(longValues)}, failure);
    });
    std::vector<qint64> unmatched;
    for (int i = 0; i < values.rows(); ++i)
        if (!request.like->matches(reinterpret_cast<const unsigned char*>(values.data(i, 1)), values.length(i, 1)))
            unmatched.push_back(values.bytes(i, 0).toLongLong());
    if (unmatched.empty())
        return;
    std::sort(unmatched.begin(), unmatched.end());
    out.erase(std::remove_if(out.begin() + std::ptrdiff_t(first), out.end(),
                             [&](qint64 id) { return std::binary_search(unmatched.begin(), unmatched.end(), id); }),
              out.end());
}

void PgDatabase::appendRowids(const PgResult& r, const ScanRequest& request, const QString& failure, RowIds& out)
{
    std::vector<qint64> ids;
    takeRowids(r, request, failure, ids);
    out.reserve(out.size() + ids.size());
    for (qint64 id : ids)
        out.push_back(id);
}

void PgDatabase::scanRows(const ScanRequest& request, const QString& failure, const ScanVisitor& visit)
{
    if (matchedOnServer(request)) {
        // The matching rows' ids from the index of folded texts, a chunk at a time in
        // id order, then what the visitor reads of them.
        const server::MatchingRows match =
            server::matchingRows(*request.like, request.fields.front(), {}, true, kMatchChunk);
        std::vector<PgValue> params{QString()};
        params.insert(params.end(), match.parameters.begin(), match.parameters.end());
        QByteArray fields = "SELECT id";
        for (int field : request.fields)
            fields += ", " + PgConnection::quotedIdentifier(fieldCatalogue()[std::size_t(field)].name);
        fields += " FROM " + server::tableName() + " WHERE id = ANY($1::bigint[]) ORDER BY id";
        qint64 from = request.fromRowid.value_or(std::numeric_limits<qint64>::min());
        for (;;) {
            params[0] = QString::number(from);
            const PgResult r = readValues(match.sql, params, true, failure);
            std::vector<qint64> ids;
            takeRowids(r, request, failure, ids);
            if (request.rowidsOnly) {
                RowidOnly row;
                for (qint64 id : ids) {
                    row.id = id;
                    if (!visit(row))
                        return;
                }
            } else if (!ids.empty()) {
                const PgResult values = reading(failure, [&] { return run(fields, {idArray(ids)}, failure); });
                ResultRow row(values);
                for (int i = 0; i < values.rows(); ++i) {
                    row.at(i);
                    if (!visit(row))
                        return;
                }
            }
            if (r.rows() < kMatchChunk)
                return;
            from = binaryRowid(r, r.rows() - 1) + 1;
        }
    }
    // In row id order, a chunk at a time: an index on id gives each chunk at once
    // (the index of short fields alone, for those), and a search that finds its row
    // early reads no further. A Like on a field the server does not keep folded is
    // matched here.
    const LikePattern* like = searchKeys_ ? request.like : nullptr;
    const int chunk = onlyShortFields(request.fields) ? kShortScanChunk : kLongScanChunk;
    QByteArray sql = "SELECT id";
    for (int field : request.fields)
        sql += ", " + PgConnection::quotedIdentifier(fieldCatalogue()[std::size_t(field)].name);
    sql += " FROM " + server::tableName() + " WHERE id >= $1 ORDER BY id LIMIT " + QByteArray::number(chunk);
    qint64 from = request.fromRowid.value_or(std::numeric_limits<qint64>::min());
    for (;;) {
        const PgResult r = reading(failure, [&] { return run(sql, {QString::number(from)}, failure); });
        ResultRow row(r);
        for (int i = 0; i < r.rows(); ++i) {
            row.at(i);
            if (like) {
                const unsigned char* v = row.text(0);
                if (!v || !like->matches(v, row.bytes(0)))
                    continue;
            }
            if (!visit(row))
                return;
        }
        if (r.rows() < chunk)
            return;
        row.at(r.rows() - 1);
        from = row.rowid() + 1;
    }
}

void PgDatabase::scanRowids(const ScanRequest& request, const QString& failure, RowIds& out)
{
    if (request.like && !matchedOnServer(request)) {
        Database::scanRowids(request, failure, out);
        return;
    }
    // One statement, the ids as the server keeps them: no chunks, as nobody stops
    // early, and no text to read back into numbers.
    std::vector<PgValue> params;
    if (request.fromRowid)
        params.emplace_back(QString::number(*request.fromRowid));
    QByteArray sql;
    if (request.like) {
        const server::MatchingRows match =
            server::matchingRows(*request.like, request.fields.front(), {}, bool(request.fromRowid), 0);
        params.insert(params.end(), match.parameters.begin(), match.parameters.end());
        sql = match.sql;
    } else {
        // Every id in one value, the server sending one row, not one per history,
        // four bytes each: half the bytes are half the copies the server makes of
        // them on the way out. Read from the highest down, so that a table whose
        // ids have grown past four bytes refuses at its first row, and is read
        // again eight bytes each.
        const QByteArray from = request.fromRowid ? " WHERE id >= $1" : "";
        const QByteArray narrowSql = "SELECT string_agg(int4send(id::int4), NULL::bytea) FROM (SELECT id FROM "
            + server::tableName() + from + " ORDER BY id DESC) ids";
        const PgResult narrow = reading(failure, [&] {
            PgResult r = conn_.execValues(narrowSql, params, true);
            collectNotices();
            if (!r.ok() && r.sqlState() != kOutOfRange)
                fail(failure, r);
            return r;
        });
        const std::size_t first = out.size();
        if (narrow.ok()) {
            const int bytes = narrow.rows() == 1 && !narrow.isNull(0, 0) ? narrow.length(0, 0) : 0;
            const char* p = narrow.data(0, 0);
            out.reserve(first + std::size_t(bytes / 4));
            for (int at = bytes - 4; at >= 0; at -= 4)
                out.push_back(qFromBigEndian<qint32>(p + at));
        } else {
            const PgResult r = readValues("SELECT string_agg(int8send(id), NULL::bytea) FROM (SELECT id FROM "
                                              + server::tableName() + from + " ORDER BY id) ids",
                                          params, true, failure);
            const int bytes = r.rows() == 1 && !r.isNull(0, 0) ? r.length(0, 0) : 0;
            const char* p = r.data(0, 0);
            out.reserve(first + std::size_t(bytes / 8));
            for (int at = 0; at + 8 <= bytes; at += 8)
                out.push_back(qFromBigEndian<qint64>(p + at));
        }
        // The aggregate takes them in the order the index gives; should a server
        // take them otherwise, they are put in order here.
        if (!std::is_sorted(out.begin() + std::ptrdiff_t(first), out.end()))
            sortRowids(out, first);
        return;
    }
    appendRowids(readValues(sql, params, true, failure), request, failure, out);
}

bool PgDatabase::ordersWhileScanning(const ScanRequest& request, const std::vector<OrderTerm>& order) const
{
    // One field: its key's index gives the order as it is read. Two or three: no index
    // holds them together, and the server read the whole table and sorted it (five
    // times the file on 100,000 histories); the desk orders them from the index of
    // short fields, read by an index-only scan, as it orders a file's.
    if (!searchKeys_ || order.size() != 1 || request.fromRowid || (request.like && !matchedOnServer(request)))
        return false;
    return server::isKeyed(order.front().field);
}

void PgDatabase::scanOrderedRowids(const ScanRequest& request, const std::vector<OrderTerm>& order,
                                   const QString& failure, RowIds& out)
{
    // The order from the kept sort keys, each with its index.
    std::vector<PgValue> params;
    QByteArray sql;
    if (request.like) {
        const server::MatchingRows match = server::matchingRows(*request.like, request.fields.front(), order, false, 0);
        params.assign(match.parameters.begin(), match.parameters.end());
        sql = match.sql;
    } else {
        sql = "SELECT id FROM " + server::tableName() + server::orderByKeys(order);
    }
    appendRowids(readValues(sql, params, true, failure), request, failure, out);
}

bool PgDatabase::readsCheaply(const std::vector<int>&) const
{
    // No small index of its own: every scan reads the table in id order.
    return false;
}

qint64 PgDatabase::takeNextIndice()
{
    const QString doing = QStringLiteral("A new History cannot be started on the server");
    // A number taken and then lost with the link is only a number never used.
    return reading(doing, [&] {
        try {
            return takeIndice(conn_);
        } catch (const StoreError&) {
            if (conn_.isBad())
                throw StoreError(lostMessage(doing));
            throw;
        }
    });
}

void PgDatabase::raiseIndicePast(const FieldValue& indice, const QString& doing)
{
    // A history stored with an Índice of its own (not taken from the sequence) must
    // not have its number given again. A desk's role may only use the sequence: it
    // reads where it stands, and moves it only past a number above that.
    qint64 n = 0;
    if (!wholeNumber(indice, &n))
        return;
    run("SELECT setval('tavolmera_indice', $1::bigint) "
        "WHERE $1::bigint > coalesce(pg_sequence_last_value('tavolmera_indice'), 0)",
        {QString::number(n)}, doing);
}

void PgDatabase::describeToTheRecord(const WriteDescription& description, const QString& doing)
{
    if (description.kind != ChangeKind::BroughtBack && description.kind != ChangeKind::VersionPutBack)
        return;
    // Local to the transaction: gone with its commit or rollback, never seen by the
    // next write.
    run("SELECT set_config($1, $2, true), set_config($3, $4, true)",
        {QString::fromLatin1(server::kKindSetting), QString::number(int(description.kind)),
         QString::fromLatin1(server::kNoteSetting), description.note},
        doing);
}

void PgDatabase::refuseIndiceTaken(const FieldValue& indice, const QString& doing)
{
    // CONSULTA on a server keeps no Índice unique, as a file's key does: the record's
    // lock, which every write's entry takes before its commit, keeps a history
    // brought back at two desks at once from being stored twice. Taken apart from the
    // look, so that the look sees what the writer before committed.
    run("SELECT pg_advisory_xact_lock($1::bigint)", {QString::number(server::kRecordLock)}, doing);
    const PgResult r = run("SELECT 1 FROM " + server::tableName() + " WHERE "
                               + PgConnection::quotedIdentifier(fieldCatalogue()[0].name) + " = $1 LIMIT 1",
                           {indice}, doing);
    if (r.rows() > 0)
        throw StoreError(QStringLiteral("History %1 cannot be brought back: a History numbered %1 is there now.")
                             .arg(indice.text()));
}

Database::RowCheck PgDatabase::lockRow(qint64 rowid, const HistoryRecord* expected, const QString& doing)
{
    const PgResult r = run(selectFields() + " WHERE id = $1 FOR UPDATE", {QString::number(rowid)}, doing);
    if (r.rows() == 0)
        return RowCheck::Gone;
    if (expected && recordOf(r, 0, 0) != *expected) {
        changed(); // what this desk read of it is stale
        return RowCheck::Changed;
    }
    return RowCheck::Same;
}

namespace {

// Runs a write; a failure that lost the link says so plainly (the transaction
// went with the link: nothing was half-written).
template <class Write> auto writing(PgConnection& conn, const QString& doing, Write write)
{
    try {
        return write();
    } catch (const StoreError&) {
        if (conn.isBad())
            throw StoreError(lostMessage(doing));
        throw;
    }
}

} // namespace

bool PgDatabase::writeTransaction(const QString& doing, const std::function<bool()>& write)
{
    ensureLink(doing);
    return writing(conn_, doing, [&] {
        PgTransaction tx(conn_, doing);
        if (!write())
            return false;
        tx.commit();
        return true;
    });
}

void PgDatabase::tellDocumentsErased(const PgResult& erased, int column)
{
    if (!documents_)
        return;
    for (int i = 0; i < erased.rows(); ++i)
        if (qint64 n = 0; wholeNumber(erased.value(i, column), &n))
            documents_->told(n);
}

qint64 PgDatabase::insertRow(const HistoryRecord& values)
{
    const QString doing = QStringLiteral("The new History cannot be stored on the server");
    const WriteDescription description = takeWriteDescription(ChangeKind::Added);
    if (readOnly())
        throw StoreError(QStringLiteral("%1: this desk may only read the Histories.").arg(doing));
    ensureLink(doing);
    const qint64 rowid = writing(conn_, doing, [&] {
        QByteArray sql = "INSERT INTO " + server::tableName() + " (" + server::fieldList() + ") VALUES ($1";
        for (int i = 2; i <= kFieldCount; ++i)
            sql += ",$" + QByteArray::number(i);
        sql += ") RETURNING id";
        PgTransaction tx(conn_, doing);
        if (description.kind == ChangeKind::BroughtBack)
            refuseIndiceTaken(values[0], doing);
        describeToTheRecord(description, doing);
        const PgResult r = run(sql, std::vector<FieldValue>(values.begin(), values.end()), doing);
        raiseIndicePast(values[0], doing);
        tx.commit();
        return r.bytes(0, 0).toLongLong();
    });
    changed();
    return rowid;
}

Database::RowCheck PgDatabase::updateRow(qint64 rowid, const HistoryRecord& values,
                                         const std::array<bool, kFieldCount>& which, const HistoryRecord* expected)
{
    const QString doing = QStringLiteral("The History cannot be stored on the server");
    const WriteDescription description = takeWriteDescription(ChangeKind::Changed);
    if (readOnly())
        throw StoreError(QStringLiteral("%1: this desk may only read the Histories.").arg(doing));
    ensureLink(doing);
    const RowCheck found = writing(conn_, doing, [&] {
        QByteArray sql = "UPDATE " + server::tableName() + " SET ";
        std::vector<FieldValue> params;
        for (int i = 0; i < kFieldCount; ++i) {
            if (!which[std::size_t(i)])
                continue;
            params.push_back(values[std::size_t(i)]);
            if (params.size() > 1)
                sql += ", ";
            sql += PgConnection::quotedIdentifier(fieldCatalogue()[std::size_t(i)].name) + " = $"
                + QByteArray::number(qsizetype(params.size()));
        }
        PgTransaction tx(conn_, doing);
        // Locked until the commit: no other desk writes it between the check and the write.
        if (const RowCheck now = lockRow(rowid, expected, doing); now != RowCheck::Same)
            return now;
        if (params.empty())
            return RowCheck::Same;
        params.push_back(QString::number(rowid));
        sql += " WHERE id = $" + QByteArray::number(qsizetype(params.size()));
        describeToTheRecord(description, doing);
        run(sql, params, doing);
        if (which[0])
            raiseIndicePast(values[0], doing);
        tx.commit();
        return RowCheck::Same;
    });
    if (found == RowCheck::Same)
        changed();
    return found;
}

Database::RowCheck PgDatabase::deleteRow(qint64 rowid, const HistoryRecord* expected)
{
    const QString doing = QStringLiteral("The History cannot be deleted from the server");
    const WriteDescription description = takeWriteDescription(ChangeKind::Erased);
    if (readOnly())
        throw StoreError(QStringLiteral("%1: this desk may only read the Histories.").arg(doing));
    ensureLink(doing);
    PgResult erased;
    const RowCheck found = writing(conn_, doing, [&] {
        PgTransaction tx(conn_, doing);
        if (const RowCheck now = lockRow(rowid, expected, doing); now != RowCheck::Same)
            return now;
        describeToTheRecord(description, doing);
        erased = run("DELETE FROM " + server::tableName() + " WHERE id = $1 RETURNING "
                         + PgConnection::quotedIdentifier(fieldCatalogue()[0].name),
                     {QString::number(rowid)}, doing);
        tx.commit();
        return RowCheck::Same;
    });
    if (found == RowCheck::Same) {
        changed();
        tellDocumentsErased(erased, 0);
    }
    return found;
}

std::vector<qint64> PgDatabase::deleteRows(std::vector<qint64> rowids)
{
    const QString doing = QStringLiteral("The Histories cannot be deleted from the server");
    takeWriteDescription(ChangeKind::Erased); // an erase is only ever recorded as one
    if (readOnly())
        throw StoreError(QStringLiteral("%1: this desk may only read the Histories.").arg(doing));
    std::sort(rowids.begin(), rowids.end());
    rowids.erase(std::unique(rowids.begin(), rowids.end()), rowids.end());
    if (rowids.empty())
        return {};
    ensureLink(doing);
    PgResult erased;
    std::vector<qint64> deleted = writing(conn_, doing, [&] {
        // One statement: all of them or, failing, none.
        erased = run("DELETE FROM " + server::tableName() + " WHERE id = ANY($1::bigint[]) RETURNING id, "
                         + PgConnection::quotedIdentifier(fieldCatalogue()[0].name),
                     {idArray(rowids)}, doing);
        std::vector<qint64> out;
        out.reserve(std::size_t(erased.rows()));
        for (int i = 0; i < erased.rows(); ++i)
            out.push_back(erased.bytes(i, 0).toLongLong());
        return out;
    });
    std::sort(deleted.begin(), deleted.end());
    if (!deleted.empty()) {
        changed();
        tellDocumentsErased(erased, 1);
    }
    return deleted;
}

} // namespace store
