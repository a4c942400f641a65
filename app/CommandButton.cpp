#include "app/CommandButton.h"

#include "app/Twips.h"

#include <QAction>
#include <QMenu>

#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>
#include <QStylePainter>

namespace app {

CommandButton::CommandButton(const QString& caption, QWidget* parent)
    : QPushButton(caption, parent)
{
}

void CommandButton::setBackColour(const QColor& colour)
{
    // The Button role for the style's own use; the face itself is filled with the
    // colour exactly, since styles shade the Button role into a gradient.
    backColour_ = colour;
    QPalette pal = palette();
    pal.setColor(QPalette::Button, colour);
    setPalette(pal);
    update();
}

void CommandButton::paintEvent(QPaintEvent*)
{
    QStylePainter painter(this);
    QStyleOptionButton option;
    initStyleOption(&option);
    const QString caption = option.text;
    option.text.clear();
    option.icon = QIcon();
    painter.drawControl(QStyle::CE_PushButton, option);
    if (backColour_.isValid()) {
        // Inside the frame the style drew, a flat face in the button's own colour.
        const QColor face = isDown() ? backColour_.darker(115) : backColour_;
        painter.fillRect(rect().adjusted(2, 2, -2, -2), face);
        if (hasFocus()) {
            QStyleOptionFocusRect focus;
            focus.initFrom(this);
            focus.rect = rect().adjusted(3, 3, -3, -3);
            focus.backgroundColor = face;
            painter.drawPrimitive(QStyle::PE_FrameFocusRect, focus);
        }
    }

    QRect textRect = style()->subElementRect(QStyle::SE_PushButtonContents, &option, this);
    if (isDown() || isChecked()) {
        textRect.translate(style()->pixelMetric(QStyle::PM_ButtonShiftHorizontal, &option, this),
                           style()->pixelMetric(QStyle::PM_ButtonShiftVertical, &option, this));
    }
    // The contents rectangle keeps a margin meant for one line; a two-line caption
    // in a low button needs the full height.
    textRect.setTop(rect().top() + 1);
    textRect.setBottom(rect().bottom() - 1);
    const int flags = Qt::AlignCenter | Qt::TextWordWrap | Qt::TextShowMnemonic;
    style()->drawItemText(&painter, textRect, flags, option.palette, isEnabled(), caption,
                          QPalette::ButtonText);
}

CommandButton* topRowButton(QWidget* client, const QString& name, const QString& caption, int left, int width,
                            int height, double points)
{
    auto* button = new CommandButton(caption, client);
    button->setObjectName(name);
    button->setGeometry(rectTwips(left, 0, width, height));
    button->setFont(uiFont(QStringLiteral("MS Sans Serif"), points, true));
    return button;
}

QAction* menuItem(QMenu* menu, const QString& name, const QString& caption, const QKeySequence& shortcut)
{
    QAction* action = menu->addAction(caption);
    action->setObjectName(name);
    action->setShortcut(shortcut);
    return action;
}

} // namespace app
