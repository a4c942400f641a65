/*
 * Provides a bar of four move buttons around a caption, which steps through the rows of its own
 * data source and ties form controls to that source's fields. A button and its matching action
 * lead to the same move method, which does nothing unless the bar is enabled and the source open.
 * The methods move the row set only; bind() gives the source one function to show a field's value
 * in a control and one to read it back. The constructor needs its order: buttons first, then the
 * actions that take their labels from them, then the layout.
 */
#include "app/DataControl.h"

#include "app/FieldText.h"
#include "app/Guard.h"
#include "app/Twips.h"
#include "store/core/RowSet.h"

#include <QAction>
#include <QEvent>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPointer>
#include <QToolButton>

#include <algorithm>

namespace app {

namespace {

enum class Glyph { First, Previous, Next, Last };

QIcon moveIcon(Glyph glyph, const QColor& colour)
{
    // Drawn rather than taken from a theme so the bar looks the same everywhere.
    const int size = 12;
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(Qt::NoPen);
    p.setBrush(colour);
    const bool left = glyph == Glyph::First || glyph == Glyph::Previous;
    const bool bar = glyph == Glyph::First || glyph == Glyph::Last;
    const qreal top = 2.0;
    const qreal bottom = size - 2.0;
    const qreal mid = size / 2.0;
    // Without a bar the triangle is 6 wide: Previous has its tip at x = 3 and its base at 9, Next
    // the reverse.
    qreal tipX = left ? 3.0 : size - 3.0;
    qreal baseX = left ? size - 3.0 : 3.0;
    if (bar) {
        // The bar stands at the end the button goes to.
        const qreal barX = left ? 2.0 : size - 4.0;
        p.drawRect(QRectF(barX, top, 2.0, bottom - top));
        // The triangle shifts to leave a gap of 1 beside the bar. For First the bar covers 2 to 4,
        // the tip is at 5 and the base at 10; for Last the bar covers 8 to 10, the tip is at 7 and
        // the base at 2.
        tipX = left ? 5.0 : size - 5.0;
        baseX = left ? size - 2.0 : 2.0;
    }
    QPainterPath triangle;
    triangle.moveTo(tipX, mid);
    triangle.lineTo(baseX, top);
    triangle.lineTo(baseX, bottom);
    triangle.closeSubpath();
    p.drawPath(triangle);
    // The painter has to let go of the pixmap before the icon takes it over.
    p.end();
    return QIcon(pixmap);
}

} // namespace

DataControl::DataControl(QWidget* parent)
    : QWidget(parent)
{
    const QColor glyphColour = palette().color(QPalette::ButtonText);
    auto makeButton = [this, &glyphColour](const char* name, Glyph glyph, const QString& label) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(name));
        // A click leaves the keyboard focus in the field where the user was, and Tab passes the
        // buttons by.
        button->setFocusPolicy(Qt::NoFocus);
        button->setAutoRaise(false);
        button->setIcon(moveIcon(glyph, glyphColour));
        button->setIconSize(QSize(12, 12));
        button->setToolTip(label);
        button->setAccessibleName(label);
        return button;
    };
    first_ = makeButton("MoveFirst", Glyph::First, tr("First history"));
    previous_ = makeButton("MovePrevious", Glyph::Previous, tr("Previous history"));
    next_ = makeButton("MoveNext", Glyph::Next, tr("Next history"));
    last_ = makeButton("MoveLast", Glyph::Last, tr("Last history"));

    caption_ = new QLabel(this);
    caption_->setObjectName(QStringLiteral("Caption"));
    caption_->setAlignment(Qt::AlignCenter);
    caption_->setFrameShape(QFrame::Box);
    caption_->setFrameShadow(QFrame::Plain);
    caption_->setLineWidth(1);
    caption_->setAutoFillBackground(true);
    // The caption gets the colours of a text field. A label paints its background in the Window
    // role, and only with the automatic fill switched on above, so Base and Text are copied into
    // the roles it uses.
    QPalette captionPalette = caption_->palette();
    captionPalette.setColor(QPalette::Window, captionPalette.color(QPalette::Base));
    captionPalette.setColor(QPalette::WindowText, captionPalette.color(QPalette::Text));
    caption_->setPalette(captionPalette);
    caption_->setFont(uiFont(QStringLiteral("MS Sans Serif"), 8.25));
    caption_->setTextFormat(Qt::PlainText);

    setFocusPolicy(Qt::NoFocus);

    connect(first_, &QToolButton::clicked, this, [this] { guarded([this] { moveFirst(); }); });
    connect(previous_, &QToolButton::clicked, this, [this] { guarded([this] { movePrevious(); }); });
    connect(next_, &QToolButton::clicked, this, [this] { guarded([this] { moveNext(); }); });
    connect(last_, &QToolButton::clicked, this, [this] { guarded([this] { moveLast(); }); });

    makeMoveActions();
    layoutBar();
}

void DataControl::makeMoveActions()
{
    struct Wiring {
        Move move;
        QToolButton* button;
        void (DataControl::*step)();
    };
    const Wiring wiring[] = {
        {Move::First, first_, &DataControl::moveFirst},
        {Move::Previous, previous_, &DataControl::movePrevious},
        {Move::Next, next_, &DataControl::moveNext},
        {Move::Last, last_, &DataControl::moveLast},
    };
    for (const Wiring& w : wiring) {
        auto* action = new QAction(w.button->toolTip(), this);
        // Stored under the value of the move, which is how moveAction() looks it up; the order of
        // the table does not matter.
        moveActions_[int(w.move)] = action;
        // The method pointer is copied into the lambda, as the table and the loop's reference to
        // it are gone by the time the action fires.
        connect(action, &QAction::triggered, this, [this, step = w.step] { guarded([this, step] { (this->*step)(); }); });
        // The button names its key, so the mouse teaches the keyboard.
        const QString label = w.button->toolTip();
        connect(action, &QAction::changed, w.button, [button = w.button, action, label] {
            // Runs whenever the action changes, as when a shortcut is given to it later through
            // moveAction(). The tooltip is always rebuilt from the plain label, so a second change
            // replaces the key in brackets instead of adding another.
            const QString key = action->shortcut().toString(QKeySequence::NativeText);
            button->setToolTip(key.isEmpty() ? label : QStringLiteral("%1 (%2)").arg(label, key));
        });
    }
}

QAction* DataControl::moveAction(Move move) const
{
    return moveActions_[int(move)];
}

void DataControl::changeEvent(QEvent* event)
{
    QWidget::changeEvent(event);
    // The actions are no widgets and do not follow the bar's enabled state by themselves; without
    // this they would still look available while the bar is off.
    if (event->type() == QEvent::EnabledChange)
        for (QAction* action : moveActions_)
            action->setEnabled(isEnabled());
}

DataControl::~DataControl() = default;

store::DataSource& DataControl::source()
{
    return source_;
}

QString DataControl::caption() const
{
    return caption_->text();
}

void DataControl::setCaption(const QString& caption)
{
    caption_->setText(caption);
    // Screen readers read the bar by its caption ("History 3 of 12").
    setAccessibleName(caption);
    setAccessibleDescription(caption);
    // Comes after the new text is set, because it measures what the label holds.
    fitCaption();
}

void DataControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutBar();
}

void DataControl::layoutBar()
{
    const int h = std::max(height(), 1);
    const int w = width();
    // Buttons are square until they would each take more than a sixth of the width, which leaves
    // the caption at least about a third. At 300 x 25 they are 25 wide and the caption gets 200;
    // at 90 x 25 they are 15 wide and it gets 30. The lower bound of 1 keeps a tiny bar from
    // giving empty buttons.
    const int bw = std::max(1, std::min(h, w / 6));
    first_->setGeometry(0, 0, bw, h);
    previous_->setGeometry(bw, 0, bw, h);
    next_->setGeometry(w - 2 * bw, 0, bw, h);
    last_->setGeometry(w - bw, 0, bw, h);
    caption_->setGeometry(2 * bw, 0, std::max(0, w - 4 * bw), h);
    fitCaption();
}

void DataControl::fitCaption()
{
    // Keep the whole caption readable in a narrow bar: step the size down a little
    // rather than cut the count off.
    QFont font = uiFont(QStringLiteral("MS Sans Serif"), 8.25);
    // Every call starts from the full size, not from the current font, so the caption grows back
    // when the bar widens or the text gets shorter.
    const int room = caption_->contentsRect().width() - 2;
    const QString text = caption_->text();
    // Goes down one pixel at a time and stops at 9, even if the text is still too wide, since
    // smaller type could not be read.
    while (font.pixelSize() > 9 && QFontMetrics(font).horizontalAdvance(text) > room)
        font.setPixelSize(font.pixelSize() - 1);
    // Setting an equal font would only cause needless layout and painting during a resize.
    if (caption_->font() != font)
        caption_->setFont(font);
}

bool DataControl::canMove() const
{
    // Each move asks this before it touches rowSet(), so a click or shortcut on a disabled bar or
    // a closed source is ignored without a message.
    return isEnabled() && source_.isOpen();
}

void DataControl::moveFirst()
{
    if (!canMove())
        return;
    source_.rowSet().moveFirst();
}

void DataControl::movePrevious()
{
    if (!canMove())
        return;
    store::RowSet& rows = source_.rowSet();
    rows.movePrevious();
    // Stepping back from the first row lands before it, where there is no current row; moving to
    // the first again makes the button seem to stop at the end.
    if (rows.beforeFirst())
        rows.moveFirst();
}

void DataControl::moveNext()
{
    if (!canMove())
        return;
    store::RowSet& rows = source_.rowSet();
    rows.moveNext();
    // The mirror of movePrevious(): a step past the last row is taken back to the last.
    if (rows.afterLast())
        rows.moveLast();
}

void DataControl::moveLast()
{
    if (!canMove())
        return;
    source_.rowSet().moveLast();
}

void DataControl::bind(QWidget* control, const QString& fieldName)
{
    if (!control)
        return;
    prepareForField(control);

    // The source keeps the two functions below for as long as the binding lasts, which may be
    // longer than the control lives. QPointer turns null when the control is deleted, so showing
    // then does nothing and reading gives an empty text.
    QPointer<QWidget> guard(control);
    auto show = [this, guard](const store::FieldValue& value) {
        QWidget* c = guard.data();
        if (!c)
            return;
        // Until the source first opens, a control keeps what the form put in it
        // (EC reads "Status" until then).
        if (!opened_ && !source_.isOpen())
            return;
        // Stays set from the first value shown with the source open. After that, values reach the
        // control even while the source is closed, so the exception above holds only before the
        // first opening.
        opened_ = true;
        showStoredText(c, value.text());
    };
    auto read = [guard]() -> QString {
        return guard ? boundText(guard.data()) : QString();
    };
    source_.bind(fieldName, show, read);
}

} // namespace app
