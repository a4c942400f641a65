#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>
#include <vector>

namespace app {

// The kind of control that shows a field on the history form.
enum class FieldControl { TextBox, MultiLine, ComboBox };

// What the user sees of one of the 23 fields of CONSULTA, and where: its control
// and label on the history form, its entry in the field lists of the search and
// arrange dialogs, its grid column and its label on the printed history. Each place
// writes the field its own way ("Last Name, 1st:", "Last Name 1", "Last Name, 1st",
// "Last Name 1st:"); every list of fields the windows show is read from here.
struct FieldView {
    int pos;              // column position in CONSULTA (store::fieldCatalogue())
    QString control;      // objectName of its control on the history form ("ExpSolic" for "Exp solic")
    FieldControl kind;
    bool typed;           // false for Índice: the store gives it, the user never types it
    int tab;              // page of SSTab: 0 Evolution, 1 Clínical data, 2 Personal data
    QString formLabel;    // caption of its label on the history form; empty for Fecha, whose button "Date:" stands there
    QString listEntry;    // entry in the field lists of the search and arrange dialogs
    int listPos;          // 0-based position of that entry in the lists (without "(None)")
    QString gridHeading;  // heading of its column in the patient grid
    int gridWidthTwips;
    QString printLabel;   // label on the printed history
    int limit;            // the control's own length limit; 0 means none

    // The field's name in the store: "Apellido1", "Exp solic".
    const QString& name() const;
};

// The 23 fields in column order.
const std::vector<FieldView>& fieldTable();

// A field by its name in the store ("Exp solic"); the name must be one of the 23.
const FieldView& fieldView(QStringView fieldName);

// The field a list entry stands for, by the entry's exact text (letter case
// included); nullptr when the text is no entry.
const FieldView* fieldByListEntry(QStringView entry);

// The 23 list entries in list order: "Index", "Age", "Status", "Date", ...
QStringList listEntries();

} // namespace app
