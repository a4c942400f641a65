#pragma once

// New, add, edit, update, undo, cancel and delete on the history form. Each works
// on the loaded history form (historyForm()).

namespace history {

void startNewHistory();
void addNewHistory();
void tellRequiredData();
void startEditing();
void storeChanges();
void cancelEditing();
void undoNewHistory();
void deleteShownHistory();

} // namespace history
