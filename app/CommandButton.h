#pragma once

#include <QColor>
#include <QPushButton>

namespace app {

// A command button whose caption wraps onto more lines when it is wider than the
// button, centred both ways, as the forms' narrow two-line buttons ("Update
// History", "Order    by...") are laid out. text() stays the caption as given.
class CommandButton : public QPushButton {
    Q_OBJECT
public:
    explicit CommandButton(const QString& caption, QWidget* parent = nullptr);

    // Fills the button face with colour (cyan command buttons and the like).
    void setBackColour(const QColor& colour);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QColor backColour_;
};

} // namespace app
