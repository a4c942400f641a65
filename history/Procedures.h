#pragma once

// The history form's shared procedures. The commands take no arguments: each works
// on the loaded history form (historyForm()). What the form runs on itself while
// it is being built and loaded takes the form.

namespace history {

class HistoryForm;

// Opening (the form's load handler) and the position caption.
void openDatabase(HistoryForm& form);
void showPosition();
void showPosition(HistoryForm& form);
bool databaseIsWritable();

// New, add, edit, update, undo, cancel, delete.
void startNewHistory();
void addNewHistory();
void tellRequiredData();
void startEditing();
void storeChanges();
void cancelEditing();
void undoNewHistory();
void deleteShownHistory();

// Edit menu.
void cutText();
void copyText();
void pasteText();
void updatePasteItem();
void updateCutCopyItems();

// Installs, on a newly built HistoryForm, the handlers of its entry fields: key rules,
// the date check, the "Date:" button and the Edit menu's focus and mouse wiring.
void installFieldHandlers(HistoryForm& form);

} // namespace history
