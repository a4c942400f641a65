// Cut, Copy and Paste of the history form's Edit menu, and the states of its items.

#include "app/Services.h"
#include "history/Clipboard.h"
#include "history/HistoryForm.h"
#include "history/Modes.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QTextEdit>

namespace history {

namespace {

// An item of the loaded history form's Edit menu.
void enableItem(QAction* (HistoryForm::*item)() const, bool enabled)
{
    if (HistoryForm* form = historyForm())
        (form->*item)()->setEnabled(enabled);
}

// A control with a text selection of its own. With the focus on anything else (a
// command button, the tab strip) the commands leave the clipboard and the fields alone.
bool hasTextSelection(const QWidget* widget)
{
    if (qobject_cast<const QLineEdit*>(widget) || qobject_cast<const QPlainTextEdit*>(widget)
        || qobject_cast<const QTextEdit*>(widget))
        return true;
    auto* combo = qobject_cast<const QComboBox*>(widget);
    return combo && combo->isEditable();
}

QWidget* focusedTextControl()
{
    QWidget* active = app::activeControl();
    return hasTextSelection(active) ? active : nullptr;
}

} // namespace

void copyText()
{
    QWidget* active = focusedTextControl();
    if (!active)
        return;
    app::services().clipboard().setText(app::selectedText(active));
    enableItem(&HistoryForm::pasteItem, true);
}

void cutText()
{
    QWidget* active = focusedTextControl();
    if (!active)
        return;
    app::services().clipboard().setText(app::selectedText(active));
    // A locked field keeps its text: what it shows is what is stored.
    if (!isLocked(active))
        app::replaceSelection(active, QString());
    enableItem(&HistoryForm::pasteItem, true);
}

void pasteText()
{
    QWidget* active = focusedTextControl();
    if (!active || isLocked(active))
        return;
    app::replaceSelection(active, app::services().clipboard().getText());
}

void updatePasteItem()
{
    const bool clipboardHoldsText = !app::services().clipboard().getText().isEmpty();
    HistoryForm* form = historyForm();
    QWidget* addressBox = form ? form->fieldControl(u"Dirección") : nullptr;
    enableItem(&HistoryForm::pasteItem, clipboardHoldsText && addressBox && !isLocked(addressBox));
}

void updateCutCopyItems()
{
    QWidget* active = focusedTextControl();
    const bool selection = active && !app::selectedText(active).isEmpty();
    enableItem(&HistoryForm::cutItem, selection);
    enableItem(&HistoryForm::copyItem, selection);
}

} // namespace history
