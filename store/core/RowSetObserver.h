#pragma once

namespace store {

// What a row set tells the one that shows it (a DataSource), by 0-based positions
// (first and last included). Every notice of a row set comes through here, in the
// order it happens; each has a default that does nothing.
class RowSetObserver {
public:
    // Rows about to leave the set and gone, told range by range from the bottom up.
    virtual void rowsAboutToBeRemoved(int /*first*/, int /*last*/) {}
    virtual void rowsRemoved(int /*first*/, int /*last*/) {}
    // Rows about to join the set and come (at its end).
    virtual void rowsAboutToBeInserted(int /*first*/, int /*last*/) {}
    virtual void rowsInserted(int /*first*/, int /*last*/) {}
    // Rows whose stored values changed.
    virtual void rowsChanged(int /*first*/, int /*last*/) {}

    // After every change of the current row: every move, Update after AddNew,
    // CancelUpdate after AddNew, and a change of the count by another row set.
    virtual void repositioned() {}
    // What the current row shows changed without a move: after AddNew, Update of an
    // edited row, CancelUpdate, Delete, and a change of it by another row set.
    virtual void recordChanged() {}
    // At Update, before the pending row is stored: the last chance to set its fields.
    virtual void beforeUpdate() {}

protected:
    ~RowSetObserver() = default;
};

} // namespace store
