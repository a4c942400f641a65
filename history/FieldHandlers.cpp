// The handlers of the history form's entry fields: the key rules of the letters,
// digits and date fields, the date check when Fecha is left, the "Date:" button,
// and the focus and mouse events that keep the Edit menu up to date.

#include "app/FieldTable.h"
#include "app/Services.h"
#include "history/Clipboard.h"
#include "history/EntryRules.h"
#include "history/FieldHandlers.h"
#include "history/HistoryForm.h"
#include "history/Modes.h"

#include <QAbstractScrollArea>
#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSet>
#include <QTimer>
#include <exception>
#include <string>

namespace history {

namespace {

const QString kNotADate = QStringLiteral("¡The data is not a valid date!");
const QString kDateOnly = QStringLiteral("¡Date only admitted as mm/dd/yy!");
const QString kDateErrorTitle = QStringLiteral("Date error");

// Leaving Fecha for Exit, Undo or Cancel runs the command without stopping the user
// on a date that is not one: the way out of a history being typed must stay open.
bool isWayOut(const HistoryForm& form, const QWidget* target)
{
    if (!target)
        return false;
    const ModeCommands& commands = form.modeCommands();
    return target == form.exitButton() || target == commands.undo.button || target == commands.cancelEdit.button;
}

// Focus changes that are not the user leaving a field: a message box or another
// window taking the focus, a popup or the menu bar opening.
bool isPassingFocusChange(Qt::FocusReason reason)
{
    return reason == Qt::ActiveWindowFocusReason || reason == Qt::PopupFocusReason
           || reason == Qt::MenuBarFocusReason;
}

QLineEdit* loadedDateBox()
{
    HistoryForm* form = historyForm();
    return form ? form->fieldControl<QLineEdit>(u"Fecha") : nullptr;
}

// Reads Fecha: a date is written back as mm/dd/yyyy; anything else but the empty
// text is told (when tell is set) and the focus goes back into Fecha.
void checkDate(QLineEdit* dateBox, bool tell)
{
    try {
        const QString text = dateBox->text();
        if (const std::optional<QDate> date = recogniseDate(text)) {
            dateBox->setText(dateText(*date));
            return;
        }
        if (text.isEmpty() || !tell)
            return;
        app::MsgBox(kNotADate, app::kStyleCritical, kDateErrorTitle);
        dateBox->setFocus(Qt::OtherFocusReason);
    } catch (const std::exception&) {
        if (!tell)
            return;
        app::MsgBox(kDateOnly, app::kStyleCritical, kDateErrorTitle);
        dateBox->setFocus(Qt::OtherFocusReason);
    }
}

// The characters a key press types, as a field's key rule sees them (control
// characters included: Ctrl+C types 3); empty for a key that types nothing
// (arrows, Delete, function keys, Alt combinations that reach the menus).
std::u32string typedCharacters(const QKeyEvent* event)
{
    const int key = event->key();
    const Qt::KeyboardModifiers modifiers = event->modifiers();
    if (key == Qt::Key_Backspace)
        return U"\b";
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        return U"\r";
    if (key == Qt::Key_Delete)
        return {};
    const bool control = modifiers & Qt::ControlModifier;
    const bool alt = modifiers & Qt::AltModifier;
    if (control && !alt) {
        if (key >= Qt::Key_A && key <= Qt::Key_Z)
            return std::u32string(1, char32_t(key - Qt::Key_A + 1));
        return {};
    }
    if (alt && !control)
        return {};
    const QList<uint> codes = event->text().toUcs4();
    std::u32string typed;
    for (uint code : codes)
        typed += char32_t(code);
    return typed;
}

// The first refusal of the rule for these characters typed one after the other
// into a text of the given length; Accepted when every one passes.
KeyVerdict judgeAll(const KeyRule& rule, const std::u32string& typed, qsizetype length)
{
    for (char32_t ch : typed) {
        const KeyVerdict verdict = judgeKey(rule, ch, length);
        if (verdict != KeyVerdict::Accepted)
            return verdict;
        if (ch != U'\b' && ch != U'\r' && ch != U'\t')
            ++length;
    }
    return KeyVerdict::Accepted;
}

QString fieldText(const QWidget* field)
{
    if (auto* edit = qobject_cast<const QLineEdit*>(field))
        return edit->text();
    if (auto* combo = qobject_cast<const QComboBox*>(field))
        return combo->currentText();
    return QString();
}

class FieldHandlers : public QObject {
public:
    explicit FieldHandlers(HistoryForm& form)
        : QObject(&form), form_(&form), dateBox_(form.fieldControl<QLineEdit>(u"Fecha"))
    {
    }

    // editMenu: the field keeps the Edit menu up to date.
    void watch(QWidget* field, bool editMenu)
    {
        field->installEventFilter(this);
        // A multi-line box takes the mouse on its viewport.
        if (auto* area = qobject_cast<QAbstractScrollArea*>(field))
            area->viewport()->installEventFilter(this);
        if (editMenu)
            editMenuFields_.insert(field);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget)
            return false;
        switch (event->type()) {
        case QEvent::ShortcutOverride:
            return shortcutOverride(static_cast<QKeyEvent*>(event));
        case QEvent::KeyPress:
            return keyPress(widget, static_cast<QKeyEvent*>(event));
        case QEvent::InputMethod:
            inputMethod(widget, static_cast<QInputMethodEvent*>(event));
            return false;
        case QEvent::FocusIn:
            if (isEditMenuField(widget) && !isPassingFocusChange(static_cast<QFocusEvent*>(event)->reason()))
                updatePasteItem();
            return false;
        case QEvent::FocusOut:
            if (widget == dateBox_)
                leavingDateBox(dateBox_, static_cast<QFocusEvent*>(event)->reason());
            return false;
        case QEvent::MouseButtonRelease:
            // Read once the field has taken the release: a click inside a selection
            // clears it only then.
            if (isEditMenuField(fieldOf(widget)))
                QTimer::singleShot(0, this, [] { updateCutCopyItems(); });
            return false;
        default:
            return false;
        }
    }

private:
    HistoryForm* form_;
    QLineEdit* dateBox_;
    QSet<const QWidget*> editMenuFields_;
    bool dateCheckPending_ = false;

    // The field a watched object stands for (a multi-line box for its viewport).
    static QWidget* fieldOf(QWidget* widget)
    {
        auto* area = qobject_cast<QAbstractScrollArea*>(widget->parentWidget());
        return area && area->viewport() == widget ? area : widget;
    }

    bool isEditMenuField(const QWidget* widget) const
    {
        return widget && editMenuFields_.contains(widget);
    }

    // Ctrl+X, Ctrl+C, Ctrl+V, Ctrl+P and Ctrl+E belong to the menus while their items
    // are enabled, although a text box would take the editing ones for itself.
    bool shortcutOverride(QKeyEvent* event)
    {
        const QKeySequence pressed(QKeyCombination(event->modifiers() & ~Qt::KeypadModifier,
                                                   Qt::Key(event->key())));
        for (QAction* action : form_->menuItems()) {
            if (!action->isEnabled())
                continue;
            for (const QKeySequence& shortcut : action->shortcuts()) {
                if (shortcut.matches(pressed) == QKeySequence::ExactMatch) {
                    event->ignore();
                    return true;
                }
            }
        }
        return false;
    }

    bool keyPress(QWidget* field, QKeyEvent* event)
    {
        // Tab and Shift+Tab always move on: a full field must never trap the keyboard.
        if (event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab)
            return false;
        if (const KeyRule* rule = keyRuleOf(field->objectName())) {
            const std::u32string typed = typedCharacters(event);
            if (!typed.empty()) {
                const KeyVerdict verdict = judgeAll(*rule, typed, characterCount(fieldText(field)));
                if (verdict == KeyVerdict::Accepted)
                    return false;
                refuse(field, refusalMessage(*rule, verdict));
                return true;
            }
        }
        return clipboardKey(field, event);
    }

    // A character composed by an input method is typed as well.
    static void inputMethod(QWidget* field, QInputMethodEvent* event)
    {
        const KeyRule* rule = keyRuleOf(field->objectName());
        if (!rule || event->commitString().isEmpty())
            return;
        std::u32string typed;
        for (uint code : event->commitString().toUcs4())
            typed += char32_t(code);
        const KeyVerdict verdict = judgeAll(*rule, typed, characterCount(fieldText(field)));
        if (verdict == KeyVerdict::Accepted)
            return;
        event->setCommitString(QString());
        refuse(field, refusalMessage(*rule, verdict));
    }

    static void refuse(QWidget* field, const QString& message)
    {
        QPointer<QWidget> guard(field);
        app::MsgBox(message);
        if (guard)
            guard->setFocus(Qt::OtherFocusReason);
    }

    // The text boxes' own clipboard keys (those the menus did not take) go through
    // the program's clipboard, and never change a locked field.
    static bool clipboardKey(QWidget* field, QKeyEvent* event)
    {
        const bool copy = event->matches(QKeySequence::Copy);
        const bool cut = event->matches(QKeySequence::Cut);
        const bool paste = event->matches(QKeySequence::Paste);
        if (!copy && !cut && !paste)
            return false;
        QWidget* target = field;
        const bool locked = isLocked(target);
        if (copy || cut) {
            const QString selection = app::selectedText(target);
            if (!selection.isEmpty()) {
                app::services().clipboard().setText(selection);
                if (cut && !locked)
                    app::replaceSelection(target, QString());
            }
        } else if (!locked) {
            app::replaceSelection(target, app::services().clipboard().getText());
        }
        return true;
    }

    void leavingDateBox(QLineEdit* dateBox, Qt::FocusReason reason)
    {
        if (isPassingFocusChange(reason))
            return;
        if (isWayOut(*form_, QApplication::focusWidget())) {
            checkDate(dateBox, false);
            return;
        }
        // Checked once the focus change is over, so that its message box does not
        // break into the click that moved the focus.
        if (dateCheckPending_)
            return;
        dateCheckPending_ = true;
        QPointer<QLineEdit> guard(dateBox);
        QTimer::singleShot(0, this, [this, guard] {
            dateCheckPending_ = false;
            if (guard && !guard->hasFocus())
                checkDate(guard, true);
        });
    }
};

} // namespace

void checkDate()
{
    if (QLineEdit* dateBox = loadedDateBox())
        checkDate(dateBox, true);
}

void putTodaysDate()
{
    QLineEdit* dateBox = loadedDateBox();
    if (!dateBox || isLocked(dateBox))
        return;
    dateBox->setText(dateText(QDate::currentDate()));
    dateBox->setFocus(Qt::OtherFocusReason);
}

void installFieldHandlers(HistoryForm& form)
{
    auto* handlers = new FieldHandlers(form);
    // The text boxes the user types into keep the Edit menu up to date; Índice and
    // the combo box EC have only their keys watched.
    for (const app::FieldView& field : app::fieldTable())
        handlers->watch(form.fieldControl(field.name()), field.typed && field.kind != app::FieldControl::ComboBox);
    QObject::connect(form.dateButton(), &QAbstractButton::clicked, handlers, [] { putTodaysDate(); });
}

} // namespace history
