/*
 * Tells the user that no printer exists, drops a print job without raising a second error, and
 * puts the print and PDF functions into the app::commands() table.
 */
#include "print/PrintCommon.h"

#include "app/Commands.h"
#include "app/Services.h"
#include "print/Printing.h"

namespace print {

void tellNoPrinter()
{
    app::MsgBox(QStringLiteral("No printer is installed.\r\n"
                               "To print, add a printer in the system's printer settings (on Linux, the "
                               "desktop's Printers settings, the CUPS page http://localhost:631 or the "
                               "lpadmin command) and make it the default printer, then print again. "
                               "If a printer was added before, check that the printing service (CUPS) "
                               "is running."),
                app::kStyleCritical);
}

void abandonJob(app::Printer& printer)
{
    // Only exceptions derived from std::exception stop here; anything else killDoc() throws still
    // reaches the caller.
    try {
        printer.killDoc();
    } catch (const std::exception&) {
        // The job is gone either way; what the user is told is the failure that ended it.
    }
}

void registerForms()
{
    // Held by reference so that the assignments land in the shared table; a copy would be lost on
    // return.
    app::Commands& commands = app::commands();
    commands.printHistory = printHistory;
    commands.printList = printList;
    commands.saveHistoryAsPdf = saveHistoryAsPdf;
    commands.saveListAsPdf = saveListAsPdf;
    // Unlike the four entries above, this one takes an argument, the indice of the history.
    commands.saveChangesAsPdf = saveChangesAsPdf;
}

} // namespace print
