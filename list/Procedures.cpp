// The switch between the history form and the list, and the erasing of the
// histories selected in the grid.

#include "app/DataControl.h"
#include "app/Forms.h"
#include "app/Services.h"
#include "history/Form2.h"
#include "history/Modes.h"
#include "history/Procedures.h"
#include "list/Form3.h"
#include "list/Rejilla.h"
#include "store/DataSource.h"
#include "store/RowSet.h"

#include <algorithm>
#include <vector>

namespace list {

namespace {

void showWindow(QWidget* window)
{
    window->show();
    window->raise();
    window->activateWindow();
}

// A history is being added or edited on the history form: its pending row and
// what was typed must outlive a look at the list.
bool changePending()
{
    if (history::currentMode() != history::HistoryFormMode::Browsing)
        return true;
    app::DataControl* data = history::data1();
    return data && data->source().EditMode() != store::EditState::None;
}

} // namespace

void MostrarListado()
{
    history::Form2* form2 = history::Form2::instance();
    Form3* list = app::Forms::get<Form3>(QStringLiteral("Form3"));
    if (!form2 || !list)
        return;
    store::DataSource& source1 = form2->data1()->source();
    store::DataSource& source2 = list->data2()->source();

    const int position = source1.isOpen() ? source1.Recordset().AbsolutePosition() : -1;
    form2->hide();
    showWindow(list);

    if (!source1.isOpen() || source1.Recordset().RecordCount() == 0) {
        source2.Refresh();
        return;
    }
    source2.setRecordSource(source1.RecordSource());
    source2.Refresh();
    // While a new history is being typed Data1 has no current row: the list then
    // starts on its first row.
    store::RowSet& rows2 = source2.Recordset();
    if (position >= 0 && position < rows2.RecordCount())
        rows2.setAbsolutePosition(position);
}

void VolverAHistoria()
{
    history::Form2* form2 = history::Form2::instance();
    Form3* list = form3();
    if (!form2 || !list)
        return;
    store::DataSource& source1 = form2->data1()->source();
    store::DataSource& source2 = list->data2()->source();

    const int position = source2.isOpen() ? source2.Recordset().AbsolutePosition() : -1;
    list->hide();
    showWindow(form2);

    if (changePending()) {
        // Back to the history being added or edited, as it was left: Data1 is not
        // reread. Rows erased from the list meanwhile may have moved the edited
        // history (or taken it: no position then); its caption says where it stands.
        if (source1.isOpen() && source1.EditMode() == store::EditState::Editing)
            history::MostrarPosicion();
        return;
    }

    if (!source2.isOpen() || source2.Recordset().RecordCount() == 0) {
        source1.Refresh();
        return;
    }
    source1.setRecordSource(source2.RecordSource());
    source1.Refresh();
    store::RowSet& rows1 = source1.Recordset();
    if (!rows1.Bof() && !rows1.Eof()) {
        rows1.MoveLast();
        rows1.MoveFirst();
    }
    // The list between rows (none current) hands over its first row.
    if (position >= 0 && position < rows1.RecordCount())
        rows1.setAbsolutePosition(position);
}

void BorrarHistoriasMarcadas()
{
    Form3* list = form3();
    if (!list)
        return;
    store::DataSource& source2 = list->data2()->source();
    if (!source2.isOpen() || source2.Recordset().RecordCount() == 0) {
        app::MsgBox(QStringLiteral("There is no History to delete"));
        return;
    }
    if (app::MsgBox(QStringLiteral("Are you sure you want to erase\r\nall the selected Clinical Histories?"),
                    app::kStyleOkCancelQuestion, QStringLiteral("Erase Histories?"))
        != app::kAnswerOk)
        return;

    const QList<int> selected = list->rejilla()->selectedRowsInOrder();
    if (selected.isEmpty())
        return;
    store::RowSet& rows = source2.Recordset();
    std::vector<store::Bookmark> bookmarks;
    bookmarks.reserve(std::size_t(selected.size()));
    for (int row : selected)
        bookmarks.push_back(rows.bookmarkAt(row));
    const int last = *std::max_element(selected.begin(), selected.end());
    const int erased = rows.DeleteRows(bookmarks);

    // The erased rows are gone from the grid; the row that followed the last of
    // them (or, past the end, the new last row) becomes current, with its caption.
    const int count = rows.RecordCount();
    if (count == 0) {
        rows.MoveFirst();
        return;
    }
    rows.setAbsolutePosition(std::clamp(last - erased + 1, 0, count - 1));
}

} // namespace list
