#pragma once

#include <functional>

namespace app {

// The commands a main window offers that belong to subsystems built above it
// (the list, search and arrangement, printing, help). The window wires its buttons
// and menu items to these entries; each subsystem fills in its own when it
// registers its forms, so the history form need not link the dialogs it opens.
// An entry left empty makes its command do nothing.
struct Commands {
    // The switch between the two main windows.
    std::function<void()> showList;   // HistoryForm "List"
    std::function<void()> showHistory;  // PatientListWindow "History"

    // Search Next: one dialog, SearchNextDialog, from either window.
    std::function<void()> searchNext;
    // Search All and Arrange: the H dialogs from the history form, the L ones from the list.
    std::function<void()> searchAllHistories;  // Form6H
    std::function<void()> searchAllList;    // Form6L
    std::function<void()> arrangeHistories;      // Form4H
    std::function<void()> arrangeList;        // Form4L

    // Printing: the history form's print command and the list's.
    std::function<void()> printHistory;
    std::function<void()> printList;

    // The Help menu of both windows.
    std::function<void()> help;     // starts the help viewer
    std::function<void()> about;  // shows AboutBox modally
};

Commands& commands();

// Runs an entry of commands() under app::guarded, when it is set.
void runCommand(std::function<void()> Commands::*entry);

} // namespace app
