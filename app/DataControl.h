#pragma once

#include "store/core/DataSource.h"

#include <QString>
#include <QWidget>

class QAction;
class QLabel;
class QToolButton;

namespace app {

// The bound data source with its move bar: first, previous, next and last buttons
// (objectNames "MoveFirst", "MovePrevious", "MoveNext", "MoveLast") with the caption
// (a QLabel named "Caption") between them. While disabled the bar does not react.
// At either end the bar keeps the first or last row current rather than leaving
// the set without a current row.
class DataControl : public QWidget {
    Q_OBJECT
public:
    explicit DataControl(QWidget* parent = nullptr);
    ~DataControl() override;

    store::DataSource& source();

    QString caption() const;
    void setCaption(const QString& caption);

    // Binds a QLineEdit, QPlainTextEdit or QComboBox (its edit text) to a field: the
    // control shows the field's text and gives its own back by the rules of
    // FieldText (app/FieldText.h).
    void bind(QWidget* control, const QString& fieldName);

    // The buttons' work, also reachable from code (the procedures move the row set
    // directly; these are what a click does). They do nothing while disabled or
    // without an open row set.
    void moveFirst();
    void movePrevious();
    void moveNext();
    void moveLast();

    // The same four moves as actions, for a window's menu: each does what its button
    // does and is greyed while the bar is disabled. A shortcut given to one is shown
    // in its button's tooltip. They belong to no widget until a window adds them.
    enum class Move { First, Previous, Next, Last };
    QAction* moveAction(Move move) const;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    store::DataSource source_;
    QLabel* caption_;
    QToolButton* first_;
    QToolButton* previous_;
    QToolButton* next_;
    QToolButton* last_;
    QAction* moveActions_[4] = {};
    bool opened_ = false; // the source has had a row set: bound controls show its rows

    void layoutBar();
    void fitCaption();
    void makeMoveActions();
    bool canMove() const;
};

} // namespace app
