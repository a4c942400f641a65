#include "app/DataControl.h"

#include "app/Guard.h"

#include "app/Twips.h"
#include "store/core/RowSet.h"

#include <QAction>
#include <QComboBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <QTextDocument>
#include <QToolButton>

#include <algorithm>

namespace app {

namespace {

// Dynamic properties kept on a bound control.
constexpr const char* kOwnLimit = "tavolmeraOwnLimit";       // the control's own limit, 0 none
constexpr const char* kShownLimit = "tavolmeraShownLimit";   // the limit in force for the value shown
constexpr const char* kStoredText = "tavolmeraStoredText";   // the field's text as the store gave it
constexpr const char* kShownText = "tavolmeraShownText";     // fingerprint of the control's text right after showing it
constexpr const char* kTrimming = "tavolmeraTrimming";       // set while the limiter cuts an insertion

constexpr int kLineEditNoLimit = 32767; // QLineEdit's own default

// Very long texts. A single-line box lays out its whole text at once, and a
// multi-line box each paragraph whole: a paragraph of a megabyte takes seconds and
// hundreds of megabytes to show. A multi-line box therefore shows a long paragraph
// as display lines of kChunk characters, each ended by kJoiner and a break that the
// store never sees; a single-line box shows the first kLineWindow characters, and
// what lies beyond them is kept and given back after whatever the user typed.
constexpr int kChunk = 4096;
constexpr int kLineWindow = 4096;
const QChar kJoiner(0x2060); // WORD JOINER: invisible, never typed
constexpr const char* kChunked = "tavolmeraChunked";     // the box shows joined display lines
constexpr const char* kHiddenRest = "tavolmeraHiddenRest"; // a single-line box's text beyond its window
const QString kEllipsis = QStringLiteral("\u2026");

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
    qreal tipX = left ? 3.0 : size - 3.0;
    qreal baseX = left ? size - 3.0 : 3.0;
    if (bar) {
        // The bar stands at the end the button goes to.
        const qreal barX = left ? 2.0 : size - 4.0;
        p.drawRect(QRectF(barX, top, 2.0, bottom - top));
        tipX = left ? 5.0 : size - 5.0;
        baseX = left ? size - 2.0 : 2.0;
    }
    QPainterPath triangle;
    triangle.moveTo(tipX, mid);
    triangle.lineTo(baseX, top);
    triangle.lineTo(baseX, bottom);
    triangle.closeSubpath();
    p.drawPath(triangle);
    p.end();
    return QIcon(pixmap);
}

QString rawPlainText(const QPlainTextEdit* edit)
{
    return edit->document()->toRawText();
}

// At a display-only break (kJoiner and the break after it) in a chunked box: steps
// i onto its last character and says so; the store never sees it.
bool skipDisplayBreak(const QString& text, qsizetype& i)
{
    if (text[i] != kJoiner)
        return false;
    if (i + 1 < text.size() && text[i + 1] == QChar::ParagraphSeparator)
        ++i;
    return true;
}

// Line breaks as the store keeps them. QTextDocument gives paragraph separators
// for the breaks between blocks and line separators for soft breaks (Shift+Enter).
// A display-only break (kJoiner and the break after it) gives nothing.
QString plainTextForStore(const QPlainTextEdit* edit)
{
    const QString text = rawPlainText(edit);
    const bool chunked = edit->property(kChunked).toBool();
    QString out;
    out.reserve(text.size() + text.size() / 16);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (chunked && skipDisplayBreak(text, i))
            continue;
        if (ch == QChar::ParagraphSeparator || ch == QChar::LineSeparator)
            out += QLatin1String("\r\n");
        else
            out += ch;
    }
    return out;
}

// The length of the box's text as the store will hold it (CR LF counts two).
int storedLength(const QPlainTextEdit* edit)
{
    const QString text = rawPlainText(edit);
    const bool chunked = edit->property(kChunked).toBool();
    int length = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar ch = text[i];
        if (chunked && skipDisplayBreak(text, i))
            continue;
        length += (ch == QChar::ParagraphSeparator || ch == QChar::LineSeparator) ? 2 : 1;
    }
    return length;
}

// text (line breaks as \n) with every paragraph longer than kChunk cut into display
// lines, at a space near the end of each where there is one. Empty when no
// paragraph is that long, or when the text itself holds kJoiner.
QString chunkedForDisplay(const QString& text)
{
    if (text.contains(kJoiner))
        return QString();
    QString out;
    qsizetype start = 0;
    bool any = false;
    while (start <= text.size()) {
        qsizetype end = text.indexOf(QLatin1Char('\n'), start);
        if (end < 0)
            end = text.size();
        qsizetype at = start;
        while (end - at > kChunk) {
            qsizetype cut = at + kChunk;
            for (qsizetype back = cut; back > cut - 200; --back)
                if (text[back - 1] == QLatin1Char(' ')) {
                    cut = back;
                    break;
                }
            if (!any)
                out.reserve(text.size() + text.size() / kChunk * 2 + 16);
            out += QStringView(text).mid(at, cut - at);
            out += kJoiner;
            out += QLatin1Char('\n');
            at = cut;
            any = true;
        }
        out += QStringView(text).mid(at, end - at);
        if (end < text.size())
            out += QLatin1Char('\n');
        start = end + 1;
    }
    return any ? out : QString();
}

int storedLength(const QString& text)
{
    return int(text.size());
}

int limitInForce(const QWidget* control)
{
    const QVariant shown = control->property(kShownLimit);
    if (shown.isValid())
        return shown.toInt();
    return control->property(kOwnLimit).toInt();
}

// Cuts what an insertion brought beyond the box's limit, keeping its beginning,
// much as a single-line box drops the characters that do not fit.
void trimInsertion(QPlainTextEdit* edit, int position, int added)
{
    if (added <= 0 || edit->property(kTrimming).toBool())
        return;
    const int limit = limitInForce(edit);
    if (limit <= 0)
        return;
    int excess = storedLength(edit) - limit;
    if (excess <= 0)
        return;
    QTextDocument* doc = edit->document();
    int end = position + added;
    int start = end;
    while (excess > 0 && start > position) {
        const QChar ch = doc->characterAt(start - 1);
        excess -= (ch == QChar::ParagraphSeparator || ch == QChar::LineSeparator) ? 2 : 1;
        --start;
    }
    edit->setProperty(kTrimming, true);
    QTextCursor cursor(doc);
    // One step with the insertion for Undo, so that undoing never brings back
    // what was cut.
    cursor.joinPreviousEditBlock();
    cursor.setPosition(start);
    cursor.setPosition(end, QTextCursor::KeepAnchor);
    cursor.removeSelectedText();
    cursor.endEditBlock();
    edit->setProperty(kTrimming, false);
}

void installLimiter(QPlainTextEdit* edit)
{
    if (edit->property("tavolmeraLimiter").toBool())
        return;
    edit->setProperty("tavolmeraLimiter", true);
    QPointer<QPlainTextEdit> guard(edit);
    QObject::connect(edit->document(), &QTextDocument::contentsChange, edit,
                     [guard](int position, int, int added) {
                         if (guard)
                             trimInsertion(guard, position, added);
                     });
}

QLineEdit* lineEditOf(QWidget* control)
{
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        return edit;
    if (auto* combo = qobject_cast<QComboBox*>(control))
        return combo->lineEdit();
    return nullptr;
}

// Shows text in a single-line box, lifting its limit for this value if needed.
void showInLineEdit(QLineEdit* edit, QWidget* control, const QString& text)
{
    const int own = control->property(kOwnLimit).toInt();
    const int base = own > 0 ? own : kLineEditNoLimit;
    const int needed = std::max(base, int(text.size()));
    QString window = text;
    QVariant rest;
    if (text.size() > kLineWindow) {
        window = text.left(kLineWindow) + kEllipsis;
        rest = text.mid(kLineWindow);
    }
    control->setProperty(kHiddenRest, rest);
    control->setToolTip(rest.isValid() ? QStringLiteral("%1 characters; the first %2 are shown here.")
                                             .arg(text.size())
                                             .arg(kLineWindow)
                                       : QString());
    // Raise before setting the text (setText cuts at the limit), lower after.
    edit->setMaxLength(std::max(edit->maxLength(), needed));
    if (auto* combo = qobject_cast<QComboBox*>(control))
        combo->setEditText(window);
    else
        edit->setText(window);
    edit->setMaxLength(needed);
    // Show a long text from its beginning, as it reads.
    edit->setCursorPosition(0);
}

QString displayedText(QWidget* control);

// Length and hash of a text: whether a box still shows what it was given is told
// without keeping a second copy of a long text.
QString fingerprint(const QString& text)
{
    return QString::number(text.size()) + QLatin1Char(':') + QString::number(qHash(text, size_t(0x7a5d1e9b)));
}

QString displayedText(QWidget* control)
{
    if (auto* plain = qobject_cast<QPlainTextEdit*>(control))
        return rawPlainText(plain);
    if (auto* combo = qobject_cast<QComboBox*>(control))
        return combo->currentText();
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        return edit->text();
    return QString();
}

} // namespace

DataControl::DataControl(QWidget* parent)
    : QWidget(parent)
{
    const QColor glyphColour = palette().color(QPalette::ButtonText);
    auto makeButton = [this, &glyphColour](const char* name, Glyph glyph, const QString& label) {
        auto* button = new QToolButton(this);
        button->setObjectName(QString::fromLatin1(name));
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
        moveActions_[int(w.move)] = action;
        connect(action, &QAction::triggered, this, [this, step = w.step] { guarded([this, step] { (this->*step)(); }); });
        // The button names its key, so the mouse teaches the keyboard.
        const QString label = w.button->toolTip();
        connect(action, &QAction::changed, w.button, [button = w.button, action, label] {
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
    const int room = caption_->contentsRect().width() - 2;
    const QString text = caption_->text();
    while (font.pixelSize() > 9 && QFontMetrics(font).horizontalAdvance(text) > room)
        font.setPixelSize(font.pixelSize() - 1);
    if (caption_->font() != font)
        caption_->setFont(font);
}

bool DataControl::canMove() const
{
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
    if (rows.beforeFirst())
        rows.moveFirst();
}

void DataControl::moveNext()
{
    if (!canMove())
        return;
    store::RowSet& rows = source_.rowSet();
    rows.moveNext();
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
    if (control->property(kOwnLimit).isNull()) {
        // Take the limit the control was given before it was bound.
        int own = 0;
        if (QLineEdit* edit = lineEditOf(control))
            own = edit->maxLength() >= kLineEditNoLimit ? 0 : edit->maxLength();
        control->setProperty(kOwnLimit, own);
    }
    if (auto* plain = qobject_cast<QPlainTextEdit*>(control))
        installLimiter(plain);

    QPointer<QWidget> guard(control);
    auto show = [this, guard](const store::FieldValue& value) {
        QWidget* c = guard.data();
        if (!c)
            return;
        // Until the source first opens, a control keeps what the form put in it
        // (EC reads "Status" until then).
        if (!opened_ && !source_.isOpen())
            return;
        opened_ = true;
        const QString& text = value.text();
        if (auto* plain = qobject_cast<QPlainTextEdit*>(c)) {
            QString shown = text;
            shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
            const int own = c->property(kOwnLimit).toInt();
            c->setProperty(kShownLimit, own > 0 ? std::max(own, storedLength(text)) : 0);
            QString chunked = chunkedForDisplay(shown);
            c->setProperty(kChunked, !chunked.isNull());
            plain->setPlainText(chunked.isNull() ? shown : chunked);
        } else if (QLineEdit* edit = lineEditOf(c)) {
            showInLineEdit(edit, c, text);
        }
        c->setProperty(kStoredText, text);
        c->setProperty(kShownText, fingerprint(displayedText(c)));
    };
    auto read = [guard]() -> QString {
        return guard ? boundText(guard.data()) : QString();
    };
    source_.bind(fieldName, show, read);
}

QString DataControl::boundText(QWidget* control)
{
    if (!control)
        return QString();
    const QVariant shown = control->property(kShownText);
    if (shown.isValid() && shown.toString() == fingerprint(displayedText(control)))
        return control->property(kStoredText).toString();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(control))
        return plainTextForStore(plain);
    const QVariant rest = control->property(kHiddenRest);
    if (rest.isValid()) {
        // The user changed the beginning of a text too long to show whole: the rest follows.
        QString begun = displayedText(control);
        if (begun.endsWith(kEllipsis))
            begun.chop(kEllipsis.size());
        return begun + rest.toString();
    }
    return displayedText(control);
}

QString DataControl::shownText(QWidget* control)
{
    if (!control)
        return QString();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(control))
        return plainTextForStore(plain);
    QString begun = displayedText(control);
    const QVariant rest = control->property(kHiddenRest);
    if (rest.isValid() && begun.endsWith(kEllipsis)) {
        begun.chop(kEllipsis.size());
        return begun + rest.toString();
    }
    return begun;
}

void DataControl::setTextLimit(QWidget* control, int limit)
{
    if (!control)
        return;
    limit = std::max(limit, 0);
    control->setProperty(kOwnLimit, limit);
    control->setProperty(kShownLimit, QVariant());
    if (QLineEdit* edit = lineEditOf(control))
        edit->setMaxLength(limit > 0 ? limit : kLineEditNoLimit);
    else if (auto* plain = qobject_cast<QPlainTextEdit*>(control))
        installLimiter(plain);
}

int DataControl::textLimit(QWidget* control)
{
    return control ? control->property(kOwnLimit).toInt() : 0;
}

} // namespace app
