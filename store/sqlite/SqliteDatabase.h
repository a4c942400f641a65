#pragma once

#include "store/core/Problem.h"

#include "store/core/Database.h"
#include "store/core/Record.h"
#include "store/sqlite/FileDocuments.h"
#include "store/sqlite/SharedFile.h"
#include "store/sqlite/SqliteConnection.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace store {

// The store of a database file: one open connection to a file holding CONSULTA
// with its 23 fields, shared by every row set open on the same file. The store
// keeps beside CONSULTA a table of its own, TavolmeraStore, with the highest Índice
// it has ever given.
class SqliteDatabase final : public Database, private ChangeRecord {
public:
    // The shared connection for a file, opened without ever creating it. A file or
    // folder that cannot be written is opened read-only, as is any file when
    // readOnly is asked. StoreError, naming the file, when it cannot be used.
    static std::shared_ptr<SqliteDatabase> open(const QString& path, bool readOnly);

    ~SqliteDatabase() override;

    sqlite3* handle() const { return conn_.handle(); }

    // The SQL name of a field as this file spells it, quoted ("\"Exp solic\"").
    const QByteArray& column(int position) const { return columns_[std::size_t(position)]; }
    // The name by which the true row id is reached (rowid, unless a column took it).
    const QByteArray& rowidName() const { return rowid_; }
    // "\"Índice\",\"Apellido1\",..." in column order.
    const QByteArray& allColumns() const { return allColumns_; }
    // True when a whole-file read of the field costs a read of the store's index of
    // short fields rather than of the table (the file had the index when opened).
    bool inKeyIndex(int position) const { return inKeyIndex_[std::size_t(position)]; }

    // A statement the connection keeps (reset when released) or, when cached is
    // false, one of its own. StoreError when SQLite refuses it.
    SqlStatement prepare(const QByteArray& sql, bool cached = true);
    // Runs SQL that gives no rows; StoreError saying what was being done.
    void exec(const char* sql, const QString& doing);

    bool fileReplaced() const override;
    QString changedElsewhereBy() const override;

    // Raises the StoreError for a failed SQLite call made while doing something.
    [[noreturn]] void fail(const QString& doing) const;
    [[noreturn]] void fail(const QString& doing, int code) const;

    bool readRow(qint64 rowid, HistoryRecord& out) override;
    void readRows(const std::vector<qint64>& rowids, std::vector<std::pair<qint64, HistoryRecord>>& found) override;
    // Any order is SQLite's own choice of what to read: the index of short fields
    // when it holds every field asked, else the table in row id order.
    void scanRows(const ScanRequest& request, const QString& failure, const ScanVisitor& visit) override;
    void scanRowids(const ScanRequest& request, const QString& failure, RowIds& out) override;
    // True when the file's index of short fields holds every field asked.
    bool readsCheaply(const std::vector<int>& fields) const override;
    bool matchesWhileScanning() const override { return likeInSql_; }

    qint64 takeNextIndice() override;
    qint64 insertRow(const HistoryRecord& values) override;
    qint64 insertBroughtBack(const HistoryRecord& values, const std::vector<ChangeEntry>& newestFirst) override;
    RowCheck updateRow(qint64 rowid, const HistoryRecord& values, const std::array<bool, kFieldCount>& which,
                       const HistoryRecord* expected = nullptr) override;
    RowCheck deleteRow(qint64 rowid, const HistoryRecord* expected = nullptr) override;
    std::vector<qint64> deleteRows(std::vector<qint64> rowids) override;

    // The record kept in the file's TavolmeraChanges; nullptr for a file opened
    // read-only that has none.
    ChangeRecord* changeRecord() override;
    // The documents listed in the file, their bytes in the folder beside it.
    DocumentStore* documents() override { return documents_.get(); }

private:
    // ChangeRecord, over the file's own table.
    std::vector<ChangeEntry> entriesOf(qint64 indice) override;
    std::vector<ChangeEntry> erasedHistories() override;
    void walk(const std::function<bool(const ChangeEntry&)>& visit) override;
    qint64 sealedPlace() override;
    qint64 lastPlace() override;
    qint64 highestIndiceGiven() override;
    // Inside a write transaction, before the write: tells the file's triggers who
    // writes and what (the kind only when it is not the operation's own).
    void beginRecordedWrite(ChangeKind plainKind);
    // After it, in the same transaction: the writer's row goes and every entry not
    // yet in the chain is sealed into it.
    void endRecordedWrite();
    void sealRecord();
    // Makes the record where it is missing and seals what other programs wrote; a
    // failure is left for the next write to meet.
    void prepareRecord();
    ChangeEntry entryAt(SqlStatement& s) const;
    // Hands the entries a statement gives until visit gives false; StoreError on failure.
    void readEntries(SqlStatement& s, const std::function<bool(const ChangeEntry&)>& visit);
    std::vector<ChangeEntry> entriesBy(SqlStatement& s);

    friend class Transaction;
    friend class FileDocuments;
    SqliteDatabase() = default;
    void countDocumentWrite() { countHistoriesWritten(1); }
    // Removes the rows that are there, in one transaction; their row ids in the given
    // order. With expected, the first row must still hold it, else nothing goes and
    // found says why.
    std::vector<qint64> removeRows(const std::vector<qint64>& rowids, const QString& doing,
                                   const HistoryRecord* expected = nullptr, RowCheck* found = nullptr);
    // Inside a transaction: whether the row is there and holds expected.
    RowCheck checkRow(qint64 rowid, const HistoryRecord* expected);
    void openFile(const QString& path, bool readOnly);
    void checkSchema();
    // Inside a write transaction: the high-water mark of Índice, recorded if the
    // file has none yet.
    qint64 highWater();
    void raiseHighWater(qint64 value);
    qint64 highestNumericIndice();

    SqliteConnection conn_;
    int transactions_ = 0; // Transactions open on conn_: the outermost one alone begins and commits
    FileIdentity opened_; // the file as it was when opened
    bool indiceIsRowid_ = false;
    std::array<QByteArray, kFieldCount> columns_;
    QByteArray rowid_ = QByteArrayLiteral("rowid");
    QByteArray allColumns_;
    std::array<bool, kFieldCount> inKeyIndex_ {};
    // The statement of a scan, its values bound.
    // collect: the row ids go into it inside SQLite, the statement giving one row.
    SqlStatement scanStatement(const ScanRequest& request, RowIds* collect = nullptr);
    // Whether the file keeps its texts in UTF-8, asked once.
    bool utf8File();
    std::size_t lastWholeScan_ = 0; // row ids the last scan of the whole table gave
    std::optional<bool> utf8File_;  // the file keeps its texts in UTF-8 (SQLite's own choice)
    bool likeInSql_ = false; // the connection knows the store's Like as an SQL function
    bool collectInSql_ = false; // and the gathering of row ids into a set
    SqlStatement readRow_; // the statement run on every move, held apart from the kept ones
    std::array<QString, kFieldCount> names_; // the fields as this file spells them
    bool recordReady_ = false; // the record's tables and triggers are as this program writes them
    qint64 recordSchema_ = -1; // the file's schema version when they were last found so
    qint64 schemaVersion();
    QString writer_;           // "login on machine"
    std::unique_ptr<FileDocuments> documents_;
};

// A write transaction: BEGIN IMMEDIATE, rolled back unless committed.
class Transaction {
public:
    Transaction(SqliteDatabase& db, const QString& doing);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void commit();

private:
    SqliteDatabase& db_;
    QString doing_;
    bool open_ = false;
    bool inner_ = false; // within another: its writes are that one's to commit or roll back
};

// Low-level helpers shared with the engine functions.
namespace detail {

// How a file can be opened: whether it exists, whether it is a regular file, and
// whether both it and its folder can really be written.
struct FileAccess {
    bool exists = false;
    bool regular = false;
    bool writable = false;
};
FileAccess fileAccess(const QString& path);

// The absolute path as it is shown in messages.
QString shownPath(const QString& path);

// The 23 fields as this file's CONSULTA spells them (empty for one it lacks).
std::array<QString, kFieldCount> fieldNames(SqliteConnection& db);

// Checks that CONSULTA is there with its 23 fields; none when so, else the reason.
Problem schemaProblem(SqliteConnection& db, const QString& path);

// Opens a connection to an existing file, never creating it. StoreError on failure.
SqliteConnection openConnection(const QString& path, bool readOnly);

// The same, reporting problems as text rather than StoreError (checkDatabase).
Problem tryOpenConnection(const QString& path, bool readOnly, SqliteConnection& out);

// Makes sure the file records the highest Índice given (TavolmeraStore), at least
// the highest numeric Índice in CONSULTA.
void recordHighWater(SqliteConnection& db, const QString& path);

// The number recorded in TavolmeraStore, or -1 when the file has none.
qint64 recordedHighWater(SqliteConnection& db);

} // namespace detail

} // namespace store
