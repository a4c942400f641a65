#pragma once

// The list's commands: the switch between the history form and the list, and the
// erasing of the histories selected in the grid.

namespace list {

// Hides the history form and shows the list on the history that was current.
void showList();
// Hides the list and shows the history form on the list's current row.
void showHistory();
// After asking, deletes every history whose row is selected in the grid.
void eraseSelectedHistories();

} // namespace list
