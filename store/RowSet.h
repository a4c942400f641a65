#pragma once

#include "store/Record.h"

#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <functional>
#include <memory>

namespace store {

class Database;
struct Query;

// Names one row of a row set; valid as long as the row set is open.
using Bookmark = qint64;

// The edit state of a row set (a data source's EditMode): 0 none, 1 a stored row
// is being changed (Edit), 2 a new row is being added (AddNew).
enum class EditState { None = 0, Editing = 1, Adding = 2 };

// The rows of one statement over CONSULTA, in the statement's order.
// Holds only the rows' keys in memory; the current row is read when needed.
//
// Positions are 0-based. Without a current row (before the first, after the last,
// after Delete, or in an empty set) AbsolutePosition is -1.
// Moves never raise: a move past either end leaves no current row.
class RowSet {
public:
    RowSet(std::shared_ptr<Database> db, const Query& query); // runs the query; StoreError on failure
    ~RowSet();
    RowSet(const RowSet&) = delete;
    RowSet& operator=(const RowSet&) = delete;

    bool Bof() const;   // before the first row (true when empty)
    bool Eof() const;   // after the last row (true when empty)
    void MoveFirst();
    void MoveLast();
    void MoveNext();
    void MovePrevious();

    int AbsolutePosition() const;
    void setAbsolutePosition(int position); // StoreError when out of 0..RecordCount-1
    Bookmark bookmark() const;              // StoreError without a current row
    void setBookmark(Bookmark bookmark);    // StoreError when the bookmark names no row of the set
    int RecordCount() const;                // exact at all times

    // AddNew starts a new row and gives it its Índice at once (the next number never
    // given before, recorded in the file). Edit starts changing the current row.
    // Update stores the pending row and returns only once it is on disk; after AddNew
    // the stored row joins the end of the set and becomes current. CancelUpdate drops
    // the pending changes; after AddNew the row current before AddNew is current again.
    void AddNew();
    void Edit();
    void Update();
    void CancelUpdate();
    // Removes the current row from the table at once. The position stays: the next
    // MoveNext reaches the row that followed, MovePrevious the one before.
    void Delete();
    EditState EditMode() const;

    // The current row's field (or, while editing, its pending value).
    // StoreError for an unknown field or without a current row.
    FieldValue Fields(QStringView name) const;
    FieldValue Fields(int position) const;
    FieldValue Fields(const char* name) const { return Fields(QStringView(QString::fromUtf8(name))); }
    HistoryRecord currentRecord() const;
    // Sets a pending value; StoreError unless AddNew or Edit is in progress.
    void setField(QStringView name, const QString& value);
    void setField(int position, const QString& value);
    void setField(const char* name, const QString& value) { setField(QStringView(QString::fromUtf8(name)), value); }

    // Moves to the next row after the current one that meets the criterion
    // ("[Apellido1] Like 'Gar*'"); when none does, NoMatch becomes true and the row stays.
    void FindNext(const QString& criterion);
    bool NoMatch() const;

    bool Updatable() const;

    // Runs after every change of the current row (every move, Update after AddNew,
    // CancelUpdate after AddNew).
    void setRepositionHandler(std::function<void()> handler);

    // Runs at Update before the pending row is stored: a bound data source writes the
    // changed texts of its controls into the row here.
    void setBeforeUpdateHandler(std::function<void()> handler);
    // Runs when what the current row shows changes without a move: after AddNew,
    // Update of an edited row, CancelUpdate and Delete.
    void setRecordChangedHandler(std::function<void()> handler);

    // The statement this row set was opened with.
    const QString& statement() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace store
