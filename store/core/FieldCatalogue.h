#pragma once

#include <QString>
#include <QStringView>
#include <array>
#include <vector>

namespace store {

// How a field's values are ordered when a row set is arranged by it: whole
// numbers in numeric order, dates in calendar order, anything else as text.
enum class FieldType { Text, Number, Date };

// What the store knows of each of the 23 fields of CONSULTA. Where and how the
// user sees them is the user interface's business (app/FieldTable.h).
struct FieldInfo {
    int pos;        // column position in CONSULTA, 0..22
    QString name;   // field name: "Índice", "Exp solic", ...
    FieldType type;
};

// The 23 fields in column order.
const std::vector<FieldInfo>& fieldCatalogue();

// The short fields: every field but Índice and the clinical notes, in the order in
// which both kinds of store keep them beside the row's id in one small index, so
// that the row ids, sort keys and Like matches of a whole store are read from it
// rather than from the table with its notes.
const std::array<int, 13>& shortFields();

// Column position of a field by its exact name; -1 when there is no such field.
int fieldPosition(QStringView name);

// The SQL name of a field inside a statement: "[Exp solic]" for the one name
// with a space, the bare name otherwise.
QString bracketedIfNeeded(const QString& fieldName);

} // namespace store
