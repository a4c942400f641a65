#include "app/FieldText.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTextCursor>
#include <QTextDocument>
#include <QVariant>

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

void prepareForField(QWidget* control)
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
}

void showStoredText(QWidget* control, const QString& text)
{
    if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) {
        QString shown = text;
        shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
        const int own = control->property(kOwnLimit).toInt();
        control->setProperty(kShownLimit, own > 0 ? std::max(own, storedLength(text)) : 0);
        QString chunked = chunkedForDisplay(shown);
        control->setProperty(kChunked, !chunked.isNull());
        plain->setPlainText(chunked.isNull() ? shown : chunked);
    } else if (QLineEdit* edit = lineEditOf(control)) {
        showInLineEdit(edit, control, text);
    }
    control->setProperty(kStoredText, text);
    control->setProperty(kShownText, fingerprint(displayedText(control)));
}

QString boundText(QWidget* control)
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

QString shownText(QWidget* control)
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

void setTextLimit(QWidget* control, int limit)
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

int textLimit(QWidget* control)
{
    return control ? control->property(kOwnLimit).toInt() : 0;
}

} // namespace app
