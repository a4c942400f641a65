#pragma once

#include "store/core/ChangeRecord.h"
#include "store/core/Documents.h"
#include "store/core/Record.h"
#include "store/core/RowCache.h"
#include "store/core/RowIds.h"

#include <QString>
#include <QtGlobal>
#include <array>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace store {

// A row set open on a store, told of the rows the other sets on the same store
// delete, add or change, so that every set follows the file at once.
class LikePattern;
struct OrderTerm;

class FollowingSet {
public:
    virtual void rowsDeletedElsewhere(const std::vector<qint64>& rowids) = 0; // ascending
    virtual void rowInsertedElsewhere(qint64 rowid) = 0;
    virtual void rowChangedElsewhere(qint64 rowid) = 0;
    // The store was out of reach and could not tell what was done meanwhile: the set
    // reads its rows again (which rows, and what they hold).
    virtual void storeResumed() = 0;

protected:
    ~FollowingSet() = default;
};

// One row handed by a whole-table scan: its row id and the values of the fields
// the scan was asked for, by their place in that request, as UTF-8 bytes (nullptr
// for a field with no value). Good only while the visitor runs.
class ScanRow {
public:
    virtual qint64 rowid() const = 0;
    virtual const unsigned char* text(int i) const = 0;
    virtual int bytes(int i) const = 0;

protected:
    ~ScanRow() = default;
};

// What a whole-table scan reads.
struct ScanRequest {
    std::vector<int> fields;  // field positions, handed in this order
    std::optional<qint64> fromRowid; // only rows from this row id on, when given
    bool anyOrder = false;    // rows may come in any order (else ascending row id)
    // Only rows whose field at place 0 meets this Like, for a store that matches
    // while it reads (Database::matchesWhileScanning); given to no other.
    const LikePattern* like = nullptr;
    // The visitor reads only each row's id: a store may hand no values.
    bool rowidsOnly = false;
};

// The store of CONSULTA's 23 fields that every row set reads and writes through,
// shared by every row set open on the same store. What is the same for every kind
// of store (the path, the generation that outdates cached rows, the row sets that
// follow each other) lives here; reading and writing rows is the kind's own.
class Database : public RowReader {
public:
    // The shared store for a path, of the kind the path names (store/Stores.h).
    // StoreError, naming the path, when it cannot be used.
    static std::shared_ptr<Database> open(const QString& path, bool readOnly);

    virtual ~Database();
    Database(const Database&) = delete;
    Database& operator=(const Database&) = delete;

    const QString& path() const { return path_; }
    bool readOnly() const { return readOnly_; }

    // True when the store at the path is no longer the one opened (a file removed,
    // renamed away or replaced by another file).
    virtual bool fileReplaced() const = 0;

    // Who, in the messages of a write refused because the row changed since it was
    // read, changed it ("another program").
    virtual QString changedElsewhereBy() const = 0;

    // Bumped by every change stored through this store, so that a row read before a
    // change is read again.
    quint64 generation() const final { return generation_; }
    void changed() { ++generation_; }

    // Histories this program has added, stored or erased in a database file since
    // it started, counted when each write is committed: whether a day's work
    // deserves a backup of its own at Exit.
    static quint64 historiesWritten();

    // Reads one row by its row id; false when the row is not (or no longer) there.
    bool readRow(qint64 rowid, HistoryRecord& out) override = 0;
    // Reads the rows of the given row ids that are there, into found (emptied
    // first), in any order.
    void readRows(const std::vector<qint64>& rowids, std::vector<std::pair<qint64, HistoryRecord>>& found) override = 0;

    // Hands visit every row the request picks until visit gives false. StoreError
    // saying failure when the rows cannot be read.
    using ScanVisitor = std::function<bool(const ScanRow&)>;
    virtual void scanRows(const ScanRequest& request, const QString& failure, const ScanVisitor& visit) = 0;
    // The row ids of such a scan appended to out, all of them: the same as a
    // scanRows that keeps each row id, for a kind to do without a call per row.
    virtual void scanRowids(const ScanRequest& request, const QString& failure, RowIds& out);
    // True when a scan of the row ids and these fields, its rows let come in any
    // order, reads far less than the whole table (a small index of its own), so
    // that a caller does better to ask for any order and sort what it keeps.
    virtual bool readsCheaply(const std::vector<int>& fields) const = 0;

    // True when scanRows hands only the rows that meet a request's Like itself,
    // which spares handing out every row only for most of them to be passed over.
    virtual bool matchesWhileScanning() const { return false; }

    // True when the store can hand the row ids of a scan in this order itself
    // (rows that order alike in row id order), as RowScan would order them from the
    // values: a server that keeps every row's sort keys.
    virtual bool ordersWhileScanning(const ScanRequest& request, const std::vector<OrderTerm>& order) const;
    // Appends the row ids the request picks (its Like met, when it has one) in that
    // order; only for a store that ordersWhileScanning. StoreError saying failure.
    virtual void scanOrderedRowids(const ScanRequest& request, const std::vector<OrderTerm>& order,
                                   const QString& failure, RowIds& out);

    // Gives the next Índice never given before and records it at once.
    virtual qint64 takeNextIndice() = 0;
    // Stores a new row (values by column position; a null value stores no value)
    // and gives its row id.
    virtual qint64 insertRow(const HistoryRecord& values) = 0;
    // Stores a history brought back and lists again the documents its erase took, all
    // or nothing where the store can; gives its row id.
    virtual qint64 insertBroughtBack(const HistoryRecord& values, const std::vector<ChangeEntry>& newestFirst);
    // What a write that names its row found there.
    enum class RowCheck { Same, Gone, Changed };

    // Stores the given fields of a row, in one transaction that first checks the row
    // still holds expected (when given): a row changed elsewhere meanwhile is left
    // as it is. Gives Same when stored.
    virtual RowCheck updateRow(qint64 rowid, const HistoryRecord& values, const std::array<bool, kFieldCount>& which,
                               const HistoryRecord* expected = nullptr) = 0;
    // Removes a row, under the same check. Gives Same when removed.
    virtual RowCheck deleteRow(qint64 rowid, const HistoryRecord* expected = nullptr) = 0;
    // Removes rows in one transaction; the row ids of those that were there, ascending.
    virtual std::vector<qint64> deleteRows(std::vector<qint64> rowids) = 0;

    // The record of every change to this store's histories, written by each write in
    // its own transaction; nullptr for a store that keeps none.
    virtual ChangeRecord* changeRecord() { return nullptr; }
    // The documents kept with the histories; nullptr for a store that keeps none
    // (a file opened read-only without them).
    virtual DocumentStore* documents() { return nullptr; }
    // What the entry of the next write calls it, when it is not the plain kind of
    // its operation (a history brought back, a version put back). Taken by that
    // write, whether it stores or not.
    void describeNextWrite(ChangeKind kind, QString note = {});

    // Stores again an erased history, with its own Índice and the values its erase
    // entry recorded, as a change "brought back"; gives its row id. StoreError when
    // the record has no such erased history or the Índice is taken again. The
    // documents its erase took with it are listed on it again.
    qint64 bringBack(qint64 indice);
    // Stores the history of the row as it was right after the record's entry at
    // place (0: before its first entry), as a change "version of DATE put back"
    // ("version from before DATE put back"), under the write's usual check
    // that the row still holds current. Tells every row set of the change.
    RowCheck putVersionBack(qint64 rowid, const HistoryRecord& current, qint64 place);

    // The row sets open on this store. A change made through one is told to every
    // other (not to the one that made it, which keeps itself up to date).
    void addOpenSet(FollowingSet* set);
    void removeOpenSet(FollowingSet* set);
    void tellOtherSetsDeleted(const std::vector<qint64>& rowids, const FollowingSet* by);
    void tellOtherSetsInserted(qint64 rowid, const FollowingSet* by);
    void tellOtherSetsChanged(qint64 rowid, const FollowingSet* by);
    void tellSetsStoreResumed();

protected:
    Database() = default;
    static void countHistoriesWritten(std::size_t histories);
    // The description describeNextWrite left, now taken; kind when none was left.
    struct WriteDescription {
        ChangeKind kind;
        QString note;
    };
    WriteDescription takeWriteDescription(ChangeKind kind);
    void setOpened(QString path, bool readOnly)
    {
        path_ = std::move(path);
        readOnly_ = readOnly;
    }

private:
    QString path_;
    bool readOnly_ = false;
    quint64 generation_ = 0;
    std::vector<FollowingSet*> openSets_;
    std::optional<WriteDescription> nextWrite_;
};

} // namespace store
