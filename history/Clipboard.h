#pragma once

// The history form's Edit menu: Cut, Copy and Paste, and the states of its items.
// Each works on the loaded history form (historyForm()).

namespace history {

void cutText();
void copyText();
void pasteText();
void updatePasteItem();
void updateCutCopyItems();

} // namespace history
