#pragma once

// Search Next, Search All and Arrange: the dialogs SearchNextDialog (Form5),
// SearchAllDialog (Form6H, Form6L) and ArrangeDialog (Form4H, Form4L), and the
// procedures behind their buttons. None of the procedures takes arguments: each
// reads its dialog from app::Forms and works on Data1 of the history form and
// Data2 of the list.

namespace search {

// Registers the five dialogs with app::Forms and fills in the command entries that
// open them (app::commands(): searchNext, searchAllHistories, searchAllList,
// arrangeHistories, arrangeList).
void registerForms();

// OK of Search Next: moves Data1 and Data2 to the next history, after the current one,
// whose chosen field begins with the typed text; hides the dialog, or tells that none
// was found and leaves it shown.
void searchNext();

// OK of Search All, Form6H and Form6L: narrows Data1 (with the count-and-return
// step) or Data2 to the histories whose chosen field begins with the typed text.
void filterHistories();
void filterList();

// OK of Arrange, Form4H and Form4L: orders every history of Data1 or Data2 by up to three
// fields.
void arrangeHistories();
void arrangeList();

// The count-and-return step on Data1: remembers the current history, goes to the
// last one and back to the first, and returns to the one remembered, so that the
// position caption ends on that history out of the whole set. Returns false, having
// moved nothing, when Data1 has no current history to remember (an empty set).
// While a history is being added or edited it moves nothing either (a move would
// drop what is being typed) and returns true.
bool countAndReturn();

} // namespace search
