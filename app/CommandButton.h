#pragma once

#include <QColor>
#include <QKeySequence>
#include <QPushButton>

class QAction;
class QMenu;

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

// A button of a main window's top row: named, at left, 0 in twips, captioned in
// MS Sans Serif bold of the given size, as both main windows lay theirs out.
CommandButton* topRowButton(QWidget* client, const QString& name, const QString& caption, int left, int width,
                            int height = 492, double points = 7.8);

// A menu item with its name and shortcut.
QAction* menuItem(QMenu* menu, const QString& name, const QString& caption, const QKeySequence& shortcut = {});

} // namespace app
