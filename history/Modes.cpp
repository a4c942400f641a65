/*
 * Switches the history form between its modes and, separately, locks or frees its entry fields.
 * Commands, Data1, the stored mode and the Documents page are all set from the one mode passed in,
 * so the previous mode doesn't matter. Neither half calls the other: a caller that changes mode
 * must set the locks itself.
 */
#include "history/Modes.h"

#include "app/DataControl.h"
#include "app/FieldTable.h"
#include "history/DocumentsPage.h"
#include "history/HistoryForm.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace history {

void setCommandState(HistoryFormMode mode)
{
    if (HistoryForm* form = historyForm())
        setCommandState(*form, mode);
}

void setCommandState(HistoryForm& form, HistoryFormMode mode)
{
    for (const ModeCommand* command : form.modeCommands().all()) {
        // For Adding, only addHistory and undo compare equal; the other eleven entries are
        // switched off.
        const bool offered = command->offeredIn == mode;
        if (command->button)
            command->button->setVisible(offered);
        command->item->setEnabled(offered);
    }
    form.dataControl()->setEnabled(mode == HistoryFormMode::Browsing);
    // Stored before the page is told, so modeOf already gives the new mode during setMode.
    form.mode_ = mode;
    if (form.documentsPage())
        form.documentsPage()->setMode(mode);
}

HistoryFormMode currentMode()
{
    HistoryForm* form = historyForm();
    return form ? modeOf(*form) : HistoryFormMode::Browsing;
}

HistoryFormMode modeOf(const HistoryForm& form)
{
    return form.mode();
}

bool isLocked(const QWidget* field)
{
    if (auto* edit = qobject_cast<const QLineEdit*>(field))
        return edit->isReadOnly();
    if (auto* box = qobject_cast<const QPlainTextEdit*>(field))
        return box->isReadOnly();
    // Tests the combo's own disabled flag, because isEnabled() would also be false when just a
    // parent is disabled.
    if (auto* combo = qobject_cast<const QComboBox*>(field))
        return combo->testAttribute(Qt::WA_ForceDisabled);
    return false;
}

void setLocked(QWidget* field, bool locked)
{
    if (auto* edit = qobject_cast<QLineEdit*>(field)) {
        edit->setReadOnly(locked);
    } else if (auto* box = qobject_cast<QPlainTextEdit*>(field)) {
        // Must precede the flags below, since setReadOnly replaces them; unlocking restores the
        // editing flags by itself.
        box->setReadOnly(locked);
        // Locked, it still shows a caret and lets the keyboard select, like a
        // single-line box; only typing is refused.
        if (locked)
            box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    } else if (auto* combo = qobject_cast<QComboBox*>(field)) {
        combo->setEnabled(!locked);
    }
}

void setFieldsLocked(HistoryForm& form, bool locked)
{
    for (const app::FieldView& field : app::fieldTable())
        if (field.typed)
            setLocked(form.fieldControl(field.name()), locked);
    form.pasteItem()->setEnabled(!locked);
}

void lockFields()
{
    if (HistoryForm* form = historyForm())
        setFieldsLocked(*form, true);
}

void unlockFields()
{
    if (HistoryForm* form = historyForm())
        setFieldsLocked(*form, false);
}

} // namespace history
