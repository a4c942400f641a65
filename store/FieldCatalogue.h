#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <vector>

namespace store {

// What the program knows of each of the 23 fields of CONSULTA: where it is shown,
// how each place names it, and how much a user may type into it.
struct FieldInfo {
    int pos;              // column position in CONSULTA, 0..22
    QString name;         // field name: "Índice", "Exp solic", ...
    QString control;      // control on HistoryForm ("ExpSolic" for "Exp solic")
    int tab;              // tab of SSTab: 0 Evolution, 1 Clinical data, 2 Personal data
    QString formLabel;    // caption of its label on HistoryForm; empty for Fecha
    QString listEntry;    // entry in the field lists of the search and arrange dialogs
    int listPos;          // 0-based position of that entry in the lists (without "(None)")
    QString gridColumn;   // "Column1".."Column23"
    QString gridHeading;  // heading of the grid column
    int gridWidthTwips;
    QString printLabel;   // label on the printed history
    int limit;            // the control's own length limit; 0 means none
};

// The 23 fields in column order.
const std::vector<FieldInfo>& fieldCatalogue();

// Column position of a field by its exact name; -1 when there is no such field.
int fieldPosition(QStringView name);

// The field a list entry stands for, by the entry's exact text (letter case
// included); nullptr when the text is no entry.
const FieldInfo* fieldByListEntry(QStringView entry);

// The 23 list entries in list order: "Index", "Age", "Status", "Date", ...
QStringList listEntries();

// The ORDER BY term of a list entry: "CONSULTA.Apellido1 ASC",
// "CONSULTA.[Exp solic] DESC"; empty when the text is no entry.
QString orderTerm(QStringView listEntry, bool ascending);

// The SQL name of a field inside a statement: "[Exp solic]" for the one name
// with a space, the bare name otherwise.
QString bracketedIfNeeded(const QString& fieldName);

} // namespace store
