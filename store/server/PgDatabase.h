#pragma once

#include "store/core/Problem.h"

#include "store/core/Database.h"
#include "store/server/PgConnection.h"
#include "store/server/ServerDocuments.h"
#include "store/server/ServerRecord.h"
#include "store/core/Record.h"

#include <QString>
#include <QtGlobal>
#include <array>
#include <functional>
#include <memory>
#include <vector>

class QObject;
class QSocketNotifier;
class QTimer;

namespace store {

// The histories kept on a PostgreSQL server, for a practice whose desks share them.
// The path is a file ("Datos.server") holding the server's connection URI on its
// first non-empty line; the store keeps one connection to the server, shared by
// every row set open on that path in this program.
//
// A row's bookmark is the table's id. Every desk's writes are announced by the
// server (ServerSchema's notices); this store listens and tells its row sets of
// what the other desks added, changed or erased, as the file's store tells them of
// what another row set did. A notice is only a hint (any role may send one): the
// rows it names are read back, and the sets follow what the server holds. A write that finds its row changed since the Edit began
// is refused, as with a file, whoever changed it.
//
// Every change, this desk's or anyone's, is on the server's record of changes: a
// trigger writes each entry in the transaction of its change. This store reads the
// record, and tells the trigger, for its own write alone, when an entry is not of
// the plain kind (a history brought back, a version put back).
//
// A link that is lost (the server restarted, the cable out) fails the statement at
// hand with a plain message; the next statement connects again.
class PgDatabase final : public Database, public ChangeRecord {
public:
    // The shared store for a server file. StoreError, in plain English and naming
    // what to check, when the file, the server or its table cannot be used.
    static std::shared_ptr<PgDatabase> open(const QString& serverFile, bool readOnly);

    ~PgDatabase() override;

    bool fileReplaced() const override { return false; }
    QString changedElsewhereBy() const override;

    bool readRow(qint64 rowid, HistoryRecord& out) override;
    void readRows(const std::vector<qint64>& rowids, std::vector<std::pair<qint64, HistoryRecord>>& found) override;
    void scanRows(const ScanRequest& request, const QString& failure, const ScanVisitor& visit) override;
    void scanRowids(const ScanRequest& request, const QString& failure, RowIds& out) override;
    bool readsCheaply(const std::vector<int>& fields) const override;
    bool matchesWhileScanning() const override { return searchKeys_; }
    bool ordersWhileScanning(const ScanRequest& request, const std::vector<OrderTerm>& order) const override;
    void scanOrderedRowids(const ScanRequest& request, const std::vector<OrderTerm>& order, const QString& failure,
                           RowIds& out) override;

    qint64 takeNextIndice() override;
    qint64 insertRow(const HistoryRecord& values) override;
    RowCheck updateRow(qint64 rowid, const HistoryRecord& values, const std::array<bool, kFieldCount>& which,
                       const HistoryRecord* expected = nullptr) override;
    RowCheck deleteRow(qint64 rowid, const HistoryRecord* expected = nullptr) override;
    std::vector<qint64> deleteRows(std::vector<qint64> rowids) override;

    ChangeRecord* changeRecord() override { return this; }
    // The documents, on a server whose schema keeps them; nullptr on one an older
    // version made (tavolmera-newdb --add-documents adds them).
    DocumentStore* documents() override { return documents_.get(); }
    std::vector<ChangeEntry> entriesOf(qint64 indice) override { return record_.entriesOf(indice); }
    std::vector<ChangeEntry> erasedHistories() override { return record_.erasedHistories(); }
    void walk(const std::function<bool(const ChangeEntry&)>& visit) override { record_.walk(visit); }
    qint64 sealedPlace() override { return record_.sealedPlace(); }
    qint64 lastPlace() override { return record_.lastPlace(); }
    qint64 highestIndiceGiven() override { return record_.highestIndiceGiven(); }

    // The link reaches another machine without a checked certificate and name.
    bool linkUnverified() const { return conn_.linkUnverified(); }

private:
    friend class ServerDocuments;
    PgDatabase();
    void connect(const QString& uri);
    // Follows the other desks' notices: listening on the channel, and the socket
    // watched while an event loop runs.
    static QByteArray listenSql();
    static QString listenFailure();
    void listen();
    void watchSocket();
    void socketReadable();
    // Takes what libpq has read of the notices (a statement reads them too) and has
    // them handled once the statement at hand is over.
    void collectNotices();
    void handleNotices();
    // Notices in one batch past which the row sets read their rows again once,
    // rather than row by row.
    static constexpr std::size_t kNoticeBurst = 1000;
    // A link lost while nobody asked anything (a desk left idle through a restart of
    // the server) is tried again every few seconds, so that the desk follows the
    // others again without waiting for its user.
    void relinkLater();
    void relink();
    // After a new link: what the other desks did meanwhile was never told, so every
    // row set reads its rows again, once the statement at hand is over.
    void resumeLater();

    // Before a statement: a link lost since is connected again (StoreError when it
    // cannot be). After a failed one: the failure in plain words.
    void ensureLink(const QString& doing);
    [[noreturn]] void fail(const QString& doing, const PgResult& result);
    PgResult run(const QByteArray& sql, const std::vector<FieldValue>& params, const QString& doing);
    // A read that failed because the link was lost is tried once more over a new one.
    template <class Read> auto reading(const QString& doing, Read read);

    // For the documents: a statement whose values may be bytes, as run() runs one; a
    // read tried once more over a new link, as any read; and a write in one
    // transaction over a link connected again if it was lost, committed when write
    // gives true, a lost link said plainly.
    PgResult runValues(const QByteArray& sql, const std::vector<PgValue>& params, bool binaryResult,
                       const QString& doing);
    PgResult readValues(const QByteArray& sql, const std::vector<PgValue>& params, bool binaryResult,
                        const QString& doing);
    bool writeTransaction(const QString& doing, const std::function<bool()>& write);
    // After this desk erased histories: the watchers of each told (the server's
    // trigger took their documents, if they had any, with them), by the Índices the
    // erase's statement returned in that column.
    void tellDocumentsErased(const PgResult& erased, int column);

    // Whether a Like is matched on the server: its field is kept folded there.
    bool matchedOnServer(const ScanRequest& request) const;
    // The row ids a statement gives in its column 0, in its order, read as the
    // server keeps them (a binary result); those whose column 1 is true are the
    // values too long to be kept folded, which like is matched on here, and only
    // those that meet it kept.
    void takeRowids(const PgResult& r, const ScanRequest& request, const QString& failure, std::vector<qint64>& out);
    // The same, appended to a set.
    void appendRowids(const PgResult& r, const ScanRequest& request, const QString& failure, RowIds& out);
    // Of the given row ids (ascending, distinct), those the server holds, ascending.
    std::vector<qint64> rowsPresent(const std::vector<qint64>& rowids);

    // Inside a transaction: the row locked until it ends, and whether it holds expected.
    RowCheck lockRow(qint64 rowid, const HistoryRecord* expected, const QString& doing);
    void raiseIndicePast(const FieldValue& indice, const QString& doing);
    // Inside the write's transaction: what its entry is to say, when it is not the
    // plain kind of its statement.
    void describeToTheRecord(const WriteDescription& description, const QString& doing);
    // Inside a bring-back's transaction: refused when a history holds its Índice now.
    void refuseIndiceTaken(const FieldValue& indice, const QString& doing);

    PgConnection conn_;
    QString uri_;
    int ownPid_ = 0;
    std::unique_ptr<QObject> context_; // the queued handling of notices lives on it
    std::unique_ptr<QSocketNotifier> notifier_;
    std::unique_ptr<QTimer> relinkTimer_;
    std::vector<PgNotification> notices_;
    bool handlingQueued_ = false;
    // The server keeps the search keys as this program folds and orders
    // (serverKeepsSearchKeys): searches, filters and orders on the short fields
    // are answered there.
    bool searchKeys_ = false;
    // Each statement of a read of the record tried once more over a new link, as
    // any read.
    PgChangeRecord record_;
    std::unique_ptr<ServerDocuments> documents_;
};

// Why the program cannot work on the server a server file names, in plain English
// and saying what to check (the file unreadable or empty, the address refused, the
// server unreachable, the login refused, the table or its fields missing); none
// when it can. linkUnverified, when given, says whether the link to another machine
// goes without a checked certificate.
Problem checkServer(const QString& serverFile, bool* linkUnverified = nullptr);

} // namespace store
