/*
 * Keeps one fixed table of how the columns of CONSULTA appear to the user, and answers lookups
 * into it. A row's place in the table is its column position, so the rows, their pos and the
 * store's catalogue must stay in step. A lookup by store name gets a position from the catalogue
 * and indexes the table; a lookup by list entry scans the rows. The references and pointers given
 * out lead into the table itself, which lasts as long as the program.
 */
#include "app/FieldTable.h"

#include "store/core/FieldCatalogue.h"

#include <algorithm>
#include <stdexcept>

namespace app {

namespace {

QString s(const char* utf8) { return QString::fromUtf8(utf8); }

} // namespace

const QString& FieldView::name() const
{
    // Read from the catalogue because control can differ from the stored name: row 17 has
    // "ExpSolic" for "Exp solic". at() throws if the catalogue has no such position.
    return store::fieldCatalogue().at(std::size_t(pos)).name;
}

// Built once, at the first call. Rows must stay in order of pos, since fieldView uses the position
// as an index; to move a field in the dialogs' lists, change listPos and leave the row where it
// is.
const std::vector<FieldView>& fieldTable()
{
    constexpr auto Box = FieldControl::TextBox;
    constexpr auto Memo = FieldControl::MultiLine;
    constexpr auto Combo = FieldControl::ComboBox;
    // pos, control, kind, typed, tab, form label, list entry and position, grid heading
    // and width, print label, limit.
    static const std::vector<FieldView> fields = {
        {0, s("Índice"), Box, false, 2, s("Index:"), s("Index"), 0, s("Index"), 636, s("Index:"), 0},
        {1, s("Apellido1"), Box, true, 2, s("Last Name, 1st:"), s("Last Name 1"), 4, s("Last Name, 1st"), 1728,
         s("Last Name 1st:"), 50},
        {2, s("Apellido2"), Box, true, 2, s("Last Name, 2nd:"), s("Last Name 2"), 5, s("Last Name, 2nd"), 1728,
         s("Last name 2nd:"), 50},
        {3, s("Nombre"), Box, true, 2, s("Name:"), s("Name"), 6, s("Name"), 1728, s("Name:"), 50},
        {4, s("Edad"), Box, true, 2, s("Age:"), s("Age"), 1, s("Age"), 636, s("Age:"), 3},
        {5, s("EC"), Combo, true, 2, s("Status:"), s("Status"), 2, s("Status"), 636, s("Status:"), 0},
        {6, s("Fecha"), Box, true, 2, QString(), s("Date"), 3, s("Date"), 720, s("Date:"), 0},
        {7, s("Dirección"), Box, true, 2, s("Address:"), s("Address"), 8, s("Address"), 1728, s("Address:"), 255},
        {8, s("CP"), Box, true, 2, s("ZIP:"), s("ZIP"), 9, s("ZIP"), 468, s("ZIP:"), 0},
        {9, s("Teléfono"), Box, true, 2, s("Telephone number:"), s("Telephone"), 12, s("Telephone"), 1728,
         s("Telephone:"), 255},
        {10, s("Población"), Box, true, 2, s("City:"), s("City"), 10, s("City"), 1728, s("City:"), 255},
        {11, s("Profesión"), Box, true, 2, s("Profession:"), s("Profession"), 7, s("Profession"), 1728,
         s("Profession:"), 50},
        {12, s("Compañía"), Box, true, 2, s("Insurance Company:"), s("Company"), 11, s("Company"), 1728,
         s("Company:"), 50},
        {13, s("Antecedentes"), Memo, true, 1, s("Past history:"), s("Past history"), 14, s("Past history"), 1728,
         s("Past history:"), 0},
        {14, s("Tóxicos"), Memo, true, 1, s("Habits:"), s("Habits"), 15, s("Habits"), 1728, s("Habits:"), 0},
        {15, s("Anamnesis"), Memo, true, 1, s("Present history:"), s("Present history"), 16, s("Present history"),
         1728, s("Present history:"), 0},
        {16, s("Exploración"), Memo, true, 1, s("Examination:"), s("Examination"), 17, s("Examination"), 1728,
         s("Examination:"), 0},
        {17, s("ExpSolic"), Memo, true, 1, s("Other Studies:"), s("Other Studies"), 18, s("Other studies"), 1728,
         s("Other Studies:"), 255},
        {18, s("Diagnóstico"), Memo, true, 1, s("Diagnostic:"), s("Diagnostic"), 19, s("Diagnostic"), 1728,
         s("Diagnostic:"), 255},
        {19, s("Tratamiento"), Memo, true, 1, s("Treatment:"), s("Treatment"), 20, s("Treatment"), 1728,
         s("Treatment:"), 0},
        {20, s("Evolución"), Memo, true, 0, s("Evolution:"), s("Evolution"), 21, s("Evolution"), 1728,
         s("Evolution:"), 0},
        {21, s("Honorarios"), Box, true, 2, s("Fee:"), s("Fee"), 13, s("Fee"), 1728, s("Fee:"), 50},
        {22, s("Observaciones"), Memo, true, 0, s("Notes:"), s("Notes"), 22, s("Notes"), 1728, s("Notes:"), 0},
    };
    return fields;
}

const FieldView& fieldView(QStringView fieldName)
{
    const int pos = store::fieldPosition(fieldName);
    // This must come before the indexing below: a negative position cast to size_t becomes a huge
    // index, which operator[] does not check.
    if (pos < 0)
        throw std::invalid_argument("no such field in CONSULTA");
    return fieldTable()[std::size_t(pos)];
}

// Only listEntry is compared, not the field's other labels: "Other Studies" finds row 17, while
// its grid heading "Other studies" gives nullptr.
const FieldView* fieldByListEntry(QStringView entry)
{
    for (const FieldView& f : fieldTable())
        if (f.listEntry == entry)
            return &f;
    return nullptr;
}

QStringList listEntries()
{
    std::vector<const FieldView*> byList;
    for (const FieldView& f : fieldTable())
        byList.push_back(&f);
    // Pointers are sorted, so the table keeps its column order. The listPos values run from 0 to
    // 22 without repeats, so an entry's index in the result equals its listPos: Age, column 4 with
    // listPos 1, comes second, and Fee, column 21 with listPos 13, comes between Telephone and
    // Past history.
    std::sort(byList.begin(), byList.end(), [](auto a, auto b) { return a->listPos < b->listPos; });
    QStringList entries;
    for (const FieldView* f : byList)
        entries << f->listEntry;
    return entries;
}

} // namespace app
