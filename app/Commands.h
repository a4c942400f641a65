#pragma once

#include <QString>
#include <QtGlobal>
#include <functional>

namespace app {

// The commands a main window offers that belong to subsystems built above it
// (the list, search and arrangement, printing, help). The window wires its buttons
// and menu items to these entries; each subsystem fills in its own when it
// registers its forms, so the history form need not link the dialogs it opens.
// An entry left empty makes its command do nothing.
//
// The last entries are what one subsystem asks of or tells another at run time
// along the same road: the shell asking the history form, the history form
// telling the list.
struct Commands {
    // The switch between the two main windows.
    std::function<void()> showList;   // HistoryForm "List"
    std::function<void()> showHistory;  // PatientListWindow "History"

    // Search Next: one dialog, SearchNextDialog, from either window.
    std::function<void()> searchNext;
    // Search All and Arrange: the H dialogs from the history form, the L ones from the list.
    std::function<void()> searchAllHistories; // FormId::SearchAllHistories
    std::function<void()> searchAllList;      // FormId::SearchAllList
    std::function<void()> arrangeHistories;   // FormId::ArrangeHistories
    std::function<void()> arrangeList;        // FormId::ArrangeList

    // Printing: the history form's print command and the list's.
    std::function<void()> printHistory;
    std::function<void()> printList;
    // The same pages as a PDF file the user picks, and the list as a CSV file.
    std::function<void()> saveHistoryAsPdf;
    std::function<void()> saveListAsPdf;
    std::function<void()> exportListAsCsv;
    // The record of changes of the history of this Índice, as a PDF file the user picks.
    std::function<void(qint64 indice)> saveChangesAsPdf;

    // File > Backups... of both windows: the backups kept, a copy saved, a restore.
    std::function<void()> backups;

    // The Help menu of both windows.
    std::function<void()> help;     // starts the help viewer
    std::function<void()> about;  // shows AboutBox modally

    // Whether a history is being added or edited on the history form (Exit refuses
    // then); empty or false while there is none.
    std::function<bool()> changePending;
    // The history form has opened the database on its own data source: the list
    // opens its data source on the same file and statement. A StoreError goes back
    // to the opening, which tells it.
    std::function<void(const QString& databaseName, const QString& recordSource)> databaseOpened;
};

Commands& commands();

// Runs an entry of commands() under app::guarded, when it is set.
void runCommand(std::function<void()> Commands::*entry);

} // namespace app
