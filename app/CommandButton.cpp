#include "app/CommandButton.h"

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
    // The style paints the face from the Button role; Window too, for styles that
    // paint around the face.
    QPalette pal = palette();
    pal.setColor(QPalette::Button, colour);
    setPalette(pal);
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

} // namespace app
