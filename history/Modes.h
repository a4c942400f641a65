#pragma once

class QWidget;

namespace history {

class HistoryForm;

// The history form's mode. The form keeps it; the controls show it: Data1 is
// disabled exactly in Adding and Editing, and the command buttons and menu items
// show which of the two.
enum class HistoryFormMode { Browsing, Adding, Editing };

// Sets the form's mode, and with it all eleven commands (button visible, menu item
// enabled), Save History as PDF and Data1's Enabled to the values of the mode,
// whatever they were. Touches neither the locks nor the tab.
void setCommandState(HistoryFormMode mode);
void setCommandState(HistoryForm& form, HistoryFormMode mode);

// The mode the form was last set to; Browsing without a form.
HistoryFormMode currentMode();
HistoryFormMode modeOf(const HistoryForm& form);

// Lock and unlock the 22 typed entry fields (Índice stays locked) and switch EdiciónPegar.
void lockFields();
void unlockFields();
void setFieldsLocked(HistoryForm& form, bool locked);

// A text box's lock (read-only: it shows its text, takes the focus and lets the user
// select, but refuses typing); for the combo box EC the lock is its disabled state.
bool isLocked(const QWidget* field);
void setLocked(QWidget* field, bool locked);

} // namespace history
