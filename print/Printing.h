#pragma once

#include "store/core/ChangeRecord.h"

#include <QString>
#include <QtGlobal>
#include <optional>
#include <vector>

namespace app {
class Printer;
class Progress;
}

namespace history {
class HistoryForm;
}

namespace print {

// Fills the print entries of app::commands(): the history form's print command and
// the patient list's.
void registerForms();

// ---------------------------------------------------------------- the history

// The history form's print command (File > Print, "Print History"): one job with
// the current history laid out on the page, sent by EndDoc. A printer step the
// driver does not support (438, 483) is skipped; any other failure abandons the
// job (KillDoc) and is told.
void printHistory();

// Lays out the current history as the history form shows it (its shownTexts());
// the caller has chosen "Times New Roman" and ends the job. Page 1 is the one laid-out
// page; when a box was full at its stop limit, a line at its foot names the boxes
// that go on, and the rest of each goes on from the next page under its own label
// with " (continued)".
void printShownHistory(const history::HistoryForm& form);
// The same on the printer given; progress, when given, is advanced box by box and
// its Cancel raises app::Cancelled. A history with documents ends with their list
// on a page of its own, and, withPictures, each picture on a page of its own.
void printShownHistory(app::Printer& printer, const history::HistoryForm& form, app::Progress* progress,
                       bool withPictures = false);
// The boxes of long text on a printed history: the steps of its progress.
inline constexpr int kHistoryBoxes = 9;

// Prints a long text into its box at X 2650 from the box's top, lines of at most
// 8675 twips. With a stop limit the box ends with one more line once the position
// reaches it, and text is left holding what was not printed; without one (the notes)
// the text continues on new pages until it is all printed, and text is left empty.
void printLongText(QString& text, double boxTop, std::optional<double> stopLimit);
void printLongText(app::Printer& printer, QString& text, double boxTop, std::optional<double> stopLimit);

// The next piece of text, removed from it: a word with the one space after it, the
// text before a line break, a lone carriage return standing for a line break, or
// the last word. The empty text when text is empty.
QString takePiece(QString& text);

// ---------------------------------------------------------------- the patient list

// The list's print command (File > Print list, "Print list"). A printer or store
// failure abandons the job and is told; the list stays as it was left.
void printList();

// Prints every row of the list's data source Data2, in its order, as a table under
// a heading; leaves the last row current and ends the job.
void printPatientList();
// The same on the printer given; progress, when given, is advanced row by row and its
// Cancel raises app::Cancelled, the list left on the row reached.
void printPatientList(app::Printer& printer, app::Progress* progress);
// The same pages with the rows read by their place in the list: the list's current
// row, its grid and its caption stay as the user left them. A copy of the list
// (its PDF) is no printout, which walks the list row by row.
void drawPatientList(app::Printer& printer, app::Progress* progress);
// The rows of the list, for the progress of a walk over them; 0 when there is no list.
int listRowCount();

// ---------------------------------------------------------------- as PDF files

// File > Save History as PDF... and File > Save list as PDF...: the pages the
// printouts make, by the same code, written into a PDF file the user picks, titled
// after what it holds. No printer is needed.
void saveHistoryAsPdf();
void saveListAsPdf();
// The Changes window's Save as PDF...: every entry of the record of the history of
// this Índice, oldest first, each field's value before and after in full.
void saveChangesAsPdf(qint64 indice);
// Draws those pages: the title, what the chain check found, then each entry.
void drawChangeRecord(app::Printer& printer, const QString& title, const std::vector<store::ChangeEntry>& newestFirst,
                      const QString& chainFinding);

// "History 13 - Romero Herrero, Inés": the title of a history's PDF and, with
// ".pdf", the name its file is offered under.
QString historyTitle(const QString& index, const QString& firstSurname, const QString& secondSurname,
                     const QString& name);

} // namespace print
