/*
 * Holds the single table that describes the columns of CONSULTA and answers lookups over it by
 * field name and by list entry. The table is built on the first call of fieldCatalogue and the
 * other lookups read it through that call, so a pointer to one of its rows stays good for the rest
 * of the run. Two orders live side by side: rows are stored in column order, while listPos carries
 * the order in which the dialogs show the entries. An ordering term is made by going from an
 * entry's text to its row, and from there to the field's SQL name.
 */
#include "store/FieldCatalogue.h"

#include <algorithm>

namespace store {

// Returns the same vector by reference on each call. The static is local to the function, so it is
// built on first use and C++ guarantees that this happens once, even when threads race for it.
const std::vector<FieldInfo>& fieldCatalogue()
{
    // The values are matched to FieldInfo by order alone, so a member added to the struct in the
    // middle needs a value at the same place in each row. A row's pos must also equal its index
    // here, because RowSet looks names up with fieldCatalogue()[position]. The listPos values run
    // from 0 to 22 without gaps or repeats.
    static const std::vector<FieldInfo> fields = {
        {0, QStringLiteral("Índice"), QStringLiteral("Índice"), 2, QStringLiteral("Index:"), QStringLiteral("Index"), 0,
         QStringLiteral("Column1"), QStringLiteral("Index"), 636, QStringLiteral("Index:"), 0},
        {1, QStringLiteral("Apellido1"), QStringLiteral("Apellido1"), 2, QStringLiteral("Last Name, 1st:"),
         QStringLiteral("Last Name 1"), 4, QStringLiteral("Column2"), QStringLiteral("Last Name, 1st"), 1728,
         QStringLiteral("Last Name 1st:"), 50},
        {2, QStringLiteral("Apellido2"), QStringLiteral("Apellido2"), 2, QStringLiteral("Last Name, 2nd:"),
         QStringLiteral("Last Name 2"), 5, QStringLiteral("Column3"), QStringLiteral("Last Name, 2nd"), 1728,
         QStringLiteral("Last name 2nd:"), 50},
        {3, QStringLiteral("Nombre"), QStringLiteral("Nombre"), 2, QStringLiteral("Name:"), QStringLiteral("Name"), 6,
         QStringLiteral("Column4"), QStringLiteral("Name"), 1728, QStringLiteral("Name:"), 50},
        {4, QStringLiteral("Edad"), QStringLiteral("Edad"), 2, QStringLiteral("Age:"), QStringLiteral("Age"), 1,
         QStringLiteral("Column5"), QStringLiteral("Age"), 636, QStringLiteral("Age:"), 3},
        {5, QStringLiteral("EC"), QStringLiteral("EC"), 2, QStringLiteral("Status:"), QStringLiteral("Status"), 2,
         QStringLiteral("Column6"), QStringLiteral("Status"), 636, QStringLiteral("Status:"), 0},
        {6, QStringLiteral("Fecha"), QStringLiteral("Fecha"), 2, QString(), QStringLiteral("Date"), 3,
         QStringLiteral("Column7"), QStringLiteral("Date"), 720, QStringLiteral("Date:"), 0},
        {7, QStringLiteral("Dirección"), QStringLiteral("Dirección"), 2, QStringLiteral("Address:"),
         QStringLiteral("Address"), 8, QStringLiteral("Column8"), QStringLiteral("Address"), 1728,
         QStringLiteral("Address:"), 255},
        {8, QStringLiteral("CP"), QStringLiteral("CP"), 2, QStringLiteral("ZIP:"), QStringLiteral("ZIP"), 9,
         QStringLiteral("Column9"), QStringLiteral("ZIP"), 468, QStringLiteral("ZIP:"), 0},
        {9, QStringLiteral("Teléfono"), QStringLiteral("Teléfono"), 2, QStringLiteral("Telephone number:"),
         QStringLiteral("Telephone"), 12, QStringLiteral("Column10"), QStringLiteral("Telephone"), 1728,
         QStringLiteral("Telephone:"), 255},
        {10, QStringLiteral("Población"), QStringLiteral("Población"), 2, QStringLiteral("City:"),
         QStringLiteral("City"), 10, QStringLiteral("Column11"), QStringLiteral("City"), 1728, QStringLiteral("City:"),
         255},
        {11, QStringLiteral("Profesión"), QStringLiteral("Profesión"), 2, QStringLiteral("Profession:"),
         QStringLiteral("Profession"), 7, QStringLiteral("Column12"), QStringLiteral("Profession"), 1728,
         QStringLiteral("Profession:"), 50},
        {12, QStringLiteral("Compañía"), QStringLiteral("Compañía"), 2, QStringLiteral("Insurance Company:"),
         QStringLiteral("Company"), 11, QStringLiteral("Column13"), QStringLiteral("Company"), 1728,
         QStringLiteral("Company:"), 50},
        {13, QStringLiteral("Antecedentes"), QStringLiteral("Antecedentes"), 1, QStringLiteral("Past history:"),
         QStringLiteral("Past history"), 14, QStringLiteral("Column14"), QStringLiteral("Past history"), 1728,
         QStringLiteral("Past history:"), 0},
        {14, QStringLiteral("Tóxicos"), QStringLiteral("Tóxicos"), 1, QStringLiteral("Habits:"),
         QStringLiteral("Habits"), 15, QStringLiteral("Column15"), QStringLiteral("Habits"), 1728,
         QStringLiteral("Habits:"), 0},
        {15, QStringLiteral("Anamnesis"), QStringLiteral("Anamnesis"), 1, QStringLiteral("Present history:"),
         QStringLiteral("Present history"), 16, QStringLiteral("Column16"), QStringLiteral("Present history"), 1728,
         QStringLiteral("Present history:"), 0},
        {16, QStringLiteral("Exploración"), QStringLiteral("Exploración"), 1, QStringLiteral("Examination:"),
         QStringLiteral("Examination"), 17, QStringLiteral("Column17"), QStringLiteral("Examination"), 1728,
         QStringLiteral("Examination:"), 0},
        {17, QStringLiteral("Exp solic"), QStringLiteral("ExpSolic"), 1, QStringLiteral("Other Studies:"),
         QStringLiteral("Other Studies"), 18, QStringLiteral("Column18"), QStringLiteral("Other studies"), 1728,
         QStringLiteral("Other Studies:"), 255},
        {18, QStringLiteral("Diagnóstico"), QStringLiteral("Diagnóstico"), 1, QStringLiteral("Diagnostic:"),
         QStringLiteral("Diagnostic"), 19, QStringLiteral("Column19"), QStringLiteral("Diagnostic"), 1728,
         QStringLiteral("Diagnostic:"), 255},
        {19, QStringLiteral("Tratamiento"), QStringLiteral("Tratamiento"), 1, QStringLiteral("Treatment:"),
         QStringLiteral("Treatment"), 20, QStringLiteral("Column20"), QStringLiteral("Treatment"), 1728,
         QStringLiteral("Treatment:"), 0},
        {20, QStringLiteral("Evolución"), QStringLiteral("Evolución"), 0, QStringLiteral("Evolution:"),
         QStringLiteral("Evolution"), 21, QStringLiteral("Column21"), QStringLiteral("Evolution"), 1728,
         QStringLiteral("Evolution:"), 0},
        {21, QStringLiteral("Honorarios"), QStringLiteral("Honorarios"), 2, QStringLiteral("Fee:"),
         QStringLiteral("Fee"), 13, QStringLiteral("Column22"), QStringLiteral("Fee"), 1728, QStringLiteral("Fee:"),
         50},
        {22, QStringLiteral("Observaciones"), QStringLiteral("Observaciones"), 0, QStringLiteral("Notes:"),
         QStringLiteral("Notes"), 22, QStringLiteral("Column23"), QStringLiteral("Notes"), 1728,
         QStringLiteral("Notes:"), 0},
    };
    return fields;
}

// Compares letter case and accents exactly: "EC" gives 5, "ec" gives -1. RowSet falls back to a
// comparison without case when it gets -1.
int fieldPosition(QStringView name)
{
    for (const FieldInfo& f : fieldCatalogue())
        if (f.name == name)
            return f.pos;
    return -1;
}

// Matches listEntry, which differs from the other captions of the same field: "Other Studies"
// finds field 17, while its grid heading "Other studies" finds nothing.
const FieldInfo* fieldByListEntry(QStringView entry)
{
    for (const FieldInfo& f : fieldCatalogue())
        if (f.listEntry == entry)
            return &f;
    return nullptr;
}

QStringList listEntries()
{
    // Pointers are sorted instead of the rows, so the shared table is neither copied nor put out
    // of column order.
    std::vector<const FieldInfo*> byList;
    for (const FieldInfo& f : fieldCatalogue())
        byList.push_back(&f);
    // No two rows share a listPos, so the result does not depend on how the sort treats ties. Fee,
    // column 21 with listPos 13, lands between Telephone (12) and Past history (14).
    std::sort(byList.begin(), byList.end(), [](auto a, auto b) { return a->listPos < b->listPos; });
    QStringList entries;
    for (const FieldInfo* f : byList)
        entries << f->listEntry;
    return entries;
}

QString bracketedIfNeeded(const QString& fieldName)
{
    // A space is the one thing that calls for brackets; the accented names go into the statement
    // bare, since SQLite takes such letters in a plain identifier.
    return fieldName.contains(QLatin1Char(' ')) ? QLatin1Char('[') + fieldName + QLatin1Char(']') : fieldName;
}

QString orderTerm(QStringView listEntry, bool ascending)
{
    const FieldInfo* f = fieldByListEntry(listEntry);
    // Text that is no entry, such as "(None)", gives an empty string, so the caller must test for
    // that before joining terms into a clause.
    if (!f)
        return {};
    // The field name is used here, not the control name, which lacks the space. "Date" with
    // ascending false finds field 6 and gives "CONSULTA.Fecha DESC".
    return QStringLiteral("CONSULTA.") + bracketedIfNeeded(f->name)
        + (ascending ? QStringLiteral(" ASC") : QStringLiteral(" DESC"));
}

} // namespace store
