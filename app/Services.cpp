/*
 * Gives the program one point of access to its platform services and works on the text selection
 * of whichever control has the focus. services() looks up the installed set at each call and falls
 * back to a Qt set built on first need. The selection helpers turn line breaks into CR LF on the
 * way out and back into plain newlines on the way in.
 */
#include "app/Services.h"

#include "app/QtServices.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextCursor>
#include <QTextEdit>

namespace app {

namespace {

std::unique_ptr<Services>& installed()
{
    static std::unique_ptr<Services> services;
    return services;
}

QtServices& platform()
{
    static QtServices services;
    return services;
}

// Multi-line boxes hold their line breaks as CR LF, as the fields store them.
QString withCrLf(QString text)
{
    text.replace(QChar(QChar::ParagraphSeparator), QStringLiteral("\r\n"));
    text.replace(QChar(QChar::LineSeparator), QStringLiteral("\r\n"));
    return text;
}

QString withNewlines(QString text)
{
    // CR LF goes first: were lone CRs replaced before it, "a\r\nb" would end up with two line
    // breaks instead of one.
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    text.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return text;
}

} // namespace

Services& services()
{
    if (installed())
        return *installed();
    return platform();
}

void installServices(std::unique_ptr<Services> services)
{
    // The set installed before is destroyed here, so references taken from it must not be used
    // afterwards; a null pointer brings the Qt services back.
    installed() = std::move(services);
}

int MsgBox(const QString& prompt, int style, const QString& title)
{
    return services().messageBox().show(prompt, style, title);
}

QWidget* activeControl()
{
    QWidget* focus = QApplication::focusWidget();
    // The edit field of an editable combo box stands for the combo box.
    if (auto* edit = qobject_cast<QLineEdit*>(focus)) {
        if (auto* combo = qobject_cast<QComboBox*>(edit->parentWidget()); combo && combo->lineEdit() == edit)
            return combo;
    }
    // Null when nothing has the focus: selectedText() then gives an empty text and
    // replaceSelection() does nothing.
    return focus;
}

QString selectedText(QWidget* control)
{
    if (auto* edit = qobject_cast<QLineEdit*>(control))
        return edit->selectedText();
    if (auto* plain = qobject_cast<QPlainTextEdit*>(control))
        return withCrLf(plain->textCursor().selectedText());
    if (auto* rich = qobject_cast<QTextEdit*>(control))
        return withCrLf(rich->textCursor().selectedText());
    if (auto* combo = qobject_cast<QComboBox*>(control); combo && combo->lineEdit())
        return combo->lineEdit()->selectedText();
    return QString();
}

void replaceSelection(QWidget* control, const QString& text)
{
    if (auto* edit = qobject_cast<QLineEdit*>(control)) {
        edit->insert(text);
    } else if (auto* plain = qobject_cast<QPlainTextEdit*>(control)) {
        // textCursor() returns a copy: inserting through it changes the document, but the visible
        // cursor is set by handing the copy back.
        QTextCursor cursor = plain->textCursor();
        cursor.insertText(withNewlines(text));
        plain->setTextCursor(cursor);
    } else if (auto* rich = qobject_cast<QTextEdit*>(control)) {
        QTextCursor cursor = rich->textCursor();
        cursor.insertText(withNewlines(text));
        rich->setTextCursor(cursor);
    } else if (auto* combo = qobject_cast<QComboBox*>(control); combo && combo->lineEdit()) {
        combo->lineEdit()->insert(text);
    }
}

} // namespace app
