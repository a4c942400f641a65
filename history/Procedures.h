#pragma once

// The history form's shared procedures. None takes arguments: each works on the
// loaded forms and their controls by name (app::Forms, findChild).

class QWidget;

namespace history {

// Opening and the position caption.
void openDatabase();
void showPosition();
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
void installFieldHandlers(QWidget* form2);

} // namespace history
