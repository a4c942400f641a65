#pragma once

#include "store/core/Record.h"
#include "store/core/RowSet.h"

#include <QObject>
#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace store {

class Database;

// A bound data source: a database file, a statement (RecordSource) and the row set
// it opened, plus the controls bound to its fields. The widget with the move bar
// (app::DataControl) wraps one of these and owns Caption and Enabled.
class DataSource : public QObject {
    Q_OBJECT
public:
    explicit DataSource(QObject* parent = nullptr);
    ~DataSource() override;

    // The file, resolved against the current folder at Refresh.
    QString databaseName() const;
    void setDatabaseName(const QString& name);

    // "CONSULTA" or a SELECT statement over it (kept as the text given).
    QString recordSource() const;
    void setRecordSource(const QString& source);

    bool isReadOnly() const;
    void setReadOnly(bool readOnly);

    // Opens (or reopens) the database if needed and the row set of RecordSource, with
    // its first row current; then reloads the bound controls and emits repositioned.
    // StoreError when the file or the statement is refused; the previous row set is then closed.
    void refresh();

    bool isOpen() const;
    RowSet& rowSet(); // StoreError when no row set is open
    EditState editState() const;

    // A control bound to a field: show() is given the current row's value (no value
    // and no current row show as the empty text); read() gives the control's text.
    // At Update the fields whose control text differs from what was last shown are
    // written from their controls; unchanged fields keep their stored value exactly.
    void bind(const QString& fieldName, std::function<void(const FieldValue&)> show,
              std::function<QString()> read);

    // Shows the current row's stored values in the bound controls again. The row is
    // read whole before any control changes, so a row that cannot be read leaves
    // every control as it was.
    void updateControls();

    // The stored history the bound controls show, as it was when they were given it:
    // its bookmark and values. None while they show a new row or no row.
    struct ShownRow {
        bool valid = false;
        Bookmark row = 0;
        HistoryRecord values;
    };
    const ShownRow& shownRow() const;
    // Writes that name the history the controls show, never the row a cursor stands
    // on: Edit of it (RowSet::Edit with the shown values) and its removal (gives
    // false when it was no longer stored). A history another program changed since
    // it was shown raises StoreError of kind RowChanged and is shown again as stored.
    void editShown();
    bool deleteShown();

signals:
    // After every Refresh and every change of the current row.
    void repositioned();

    // What views of the rows are told, by 0-based positions (first and last
    // included). Every notice a view gets comes through these signals, so a
    // QSignalBlocker on the data source silences them all (a walk over every row).
    void rowsAboutToBeRemoved(int first, int last);
    void rowsRemoved(int first, int last);
    void rowsAboutToBeInserted(int first, int last);
    void rowsInserted(int first, int last);
    void rowsChanged(int first, int last);
    // Around Refresh: the old set is about to go; the new one (or none) is there.
    void aboutToReset();
    void reset();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace store
