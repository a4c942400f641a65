#pragma once

#include "store/DataSource.h"

#include <QString>
#include <QWidget>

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

    QString Caption() const;
    void setCaption(const QString& caption);

    // Binds a QLineEdit, QPlainTextEdit or QComboBox (its edit text) to a field.
    // Multi-line boxes show CR LF as line breaks and give line breaks back as CR LF.
    // A stored value longer than the control's own limit is shown whole.
    void bind(QWidget* control, const QString& fieldName);

private:
    store::DataSource source_;
    QLabel* caption_;
};

} // namespace app
