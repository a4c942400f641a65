#pragma once

#include <QAbstractTableModel>
#include <QTableView>

class QLabel;

namespace store {
class DataSource;
}

namespace list {

// The histories of a data source as a table: one row per history, one column per
// field, in CONSULTA's column order. Reads each row by its position through the row
// set's block cache when a cell is painted, so showing the rows never moves the
// data source nor reads more than the rows on screen; follows the data source's
// signals, and only them, for every change of the rows.
class PatientsModel : public QAbstractTableModel {
    Q_OBJECT
public:
    explicit PatientsModel(store::DataSource& source, QObject* parent = nullptr);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

    // True while the rows are being taken out, added or reread: the view's own
    // shifting of its current row then is no choice of the user's.
    bool changingRows() const { return changing_ > 0; }

private:
    store::DataSource& source_;
    int rows_ = 0;
    int changing_ = 0;

    int countNow() const;
};

// The grid PatientGrid: the patient list, bound to Data2. Whole rows are selected with
// the record selectors at the left only, one or many; a click in a cell makes its
// row current and ends a selection. No cell can be edited and no row added; the
// columns keep their widths and the rows their height.
// The grid's current row is the data source's current row, both ways.
class PatientGrid : public QTableView {
    Q_OBJECT
public:
    explicit PatientGrid(store::DataSource& source, QWidget* parent = nullptr);

    PatientsModel* patients() const { return model_; }
    QLabel* heading() const { return heading_; }

    // The selected rows, in the order the selection was made.
    QList<int> selectedRowsInOrder() const;

    // Shows the data source's current row as the grid's current row (none: -1),
    // leaving the selection as it is.
    void showCurrentRow(int position);

signals:
    // The Delete key, pressed with rows selected.
    void deleteKeyPressed();
    // Enter or Return on the current row, or a double-click on a row's cell: the user
    // wants that history.
    void rowChosen();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    QItemSelectionModel::SelectionFlags selectionCommand(const QModelIndex& index,
                                                         const QEvent* event = nullptr) const override;
    void updateGeometries() override;

private:
    store::DataSource& source_;
    PatientsModel* model_;
    QLabel* heading_ = nullptr;
    bool following_ = false; // the grid is being set from the data source

    void currentRowChanged(const QModelIndex& current, const QModelIndex& previous);
};

} // namespace list
