#pragma once

#include <QString>
#include <exception>

namespace app {
class Printer;
}

namespace print {

// Both printouts are set in this family (or the metric-compatible one the system
// puts in its place).
inline const QString kPrintFont = QStringLiteral("Times New Roman");

// A page is full once the print position has reached this far down; the next page
// goes on from kNewPageTop. 15,600 twips leave the last line on a Letter sheet
// (15,840 twips) as well as on A4.
inline constexpr double kPageEnd = 15600;
inline constexpr double kNewPageTop = 1000;

// Tells the user that there is no printer and how to add one.
void tellNoPrinter();

// Abandons the job in progress (KillDoc); a printer that fails even at that has
// nothing more to abandon.
void abandonJob(app::Printer& printer);

} // namespace print
