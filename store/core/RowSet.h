#pragma once

#include "store/core/Record.h"

#include <QString>
#include <QStringView>
#include <QtGlobal>
#include <memory>
#include <vector>

namespace store {

class Database;
class RowSetObserver;
struct Query;

// Names one row of a row set; valid as long as the row set is open.
using Bookmark = qint64;

// The edit state of a row set (a data source's EditMode): 0 none, 1 a stored row
// is being changed (Edit), 2 a new row is being added (AddNew).
enum class EditState { None = 0, Editing = 1, Adding = 2 };

// The rows of one statement over CONSULTA, in the statement's order.
// Holds only the rows' keys in memory; the current row is read when needed.
//
// Every row set open on a file follows what the others on the same file do: a row
// deleted through one leaves the others at once (a set whose current row goes moves
// to the row that followed it, or to the new last row), a row added through one
// joins the end of the others whose statement it meets, and a change is read again.
// A set with a pending AddNew or Edit keeps its pending row and does not move.
//
// Positions are 0-based. Without a current row (before the first, after the last,
// after Delete, or in an empty set) AbsolutePosition is -1.
// A move past either end leaves no current row. A move whose new row cannot be read
// raises and leaves the set where it was.
class RowSet {
public:
    RowSet(std::shared_ptr<Database> db, const Query& query); // runs the query; StoreError on failure
    ~RowSet();
    RowSet(const RowSet&) = delete;
    RowSet& operator=(const RowSet&) = delete;

    bool beforeFirst() const;   // before the first row (true when empty)
    bool afterLast() const;   // after the last row (true when empty)
    void moveFirst();
    void moveLast();
    void moveNext();
    void movePrevious();

    int position() const;
    void setPosition(int position); // StoreError when out of 0..RecordCount-1
    Bookmark bookmark() const;              // StoreError without a current row
    void setBookmark(Bookmark bookmark);    // StoreError when the bookmark names no row of the set
    int count() const;                // exact at all times

    // AddNew starts a new row and gives it its Índice at once (the next number never
    // given before, recorded in the file). Edit starts changing the current row.
    // Update stores the pending row and returns only once it is on disk; after AddNew
    // the stored row joins the end of the set and becomes current. CancelUpdate drops
    // the pending changes; after AddNew the row current before AddNew is current again.
    //
    // A write names its row: edit(row, shown) starts changing the row a bookmark
    // names, provided it still holds the values shown (the form's, not whatever row
    // the cursor stands on); Update then stores the changes only while the row still
    // holds what it held when the Edit began. A row no longer stored raises a
    // StoreError of kind RowGone, one changed by another program kind RowChanged;
    // the pending values then stay. edit() is Edit of the current row as it is now.
    void addNew();
    void edit();
    void edit(Bookmark row, const HistoryRecord& shown);
    void update();
    void cancelUpdate();
    // Removes the current row from the table at once. The position stays: the next
    // MoveNext reaches the row that followed, MovePrevious the one before.
    void remove();
    // Removes the row a bookmark names, provided it still holds the values shown
    // (else StoreError of kind RowChanged, nothing removed). False when it was no
    // longer stored; it leaves the set all the same. The position stays as after Delete.
    bool remove(Bookmark row, const HistoryRecord& shown);
    // Removes every row named by the bookmarks from the table, in one transaction;
    // bookmarks of rows no longer in the set are passed over. Gives the number of
    // rows removed. When the current row is among them the position stays as after
    // Delete; nothing else moves.
    int removeRows(const std::vector<Bookmark>& bookmarks);
    EditState editState() const;
    // True while an Edit is pending on a row that has since been deleted (through
    // another row set): Update refuses, the pending values stay until CancelUpdate.
    bool editedRowDeleted() const;

    // The current row's field (or, while editing, its pending value).
    // StoreError for an unknown field or without a current row.
    FieldValue field(QStringView name) const;
    FieldValue field(int position) const;
    FieldValue field(const char* name) const { return field(QStringView(QString::fromUtf8(name))); }
    HistoryRecord currentRecord() const;
    // Sets a pending value; StoreError unless AddNew or Edit is in progress.
    void setField(QStringView name, const QString& value);
    void setField(int position, const QString& value);
    void setField(const char* name, const QString& value) { setField(QStringView(QString::fromUtf8(name)), value); }

    // Reads by position that never move the current row (nor drop a pending row),
    // through a small cache of blocks of neighbouring rows, each block read by one
    // query. StoreError when the position is out of 0..RecordCount-1 or for an
    // unknown field. A row removed from the file outside the store reads as no values.
    FieldValue valueAt(int position, int field) const;
    HistoryRecord recordAt(int position) const;
    Bookmark bookmarkAt(int position) const;
    // The position of the row a bookmark names; -1 when it is not in the set.
    int positionOf(Bookmark bookmark) const;

    // Moves to the next row after the current one that meets the criterion
    // ("[Apellido1] Like 'Gar*'"); when none does, NoMatch becomes true and the row stays.
    void findNext(const QString& criterion);
    bool noMatch() const;

    bool isUpdatable() const;

    // The one told of every change of the set's rows and of its current row (the
    // data source that shows the set); not owned, nullptr for none.
    void setObserver(RowSetObserver* observer);

    // The statement this row set was opened with.
    const QString& statement() const;
    // Who, besides this program's own row sets, writes the histories: "another
    // program" for a file, "another desk" for a server.
    QString changedElsewhereBy() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace store
