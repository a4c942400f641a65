// The switch between the history form and the list, and the erasing of the
// histories selected in the grid.

#include "app/DataControl.h"
#include "app/Forms.h"
#include "app/Services.h"
#include "history/HistoryForm.h"
#include "history/Procedures.h"
#include "list/PatientListWindow.h"
#include "list/PatientGrid.h"
#include "store/core/DataSource.h"
#include "store/core/Position.h"
#include "store/core/RowSet.h"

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

} // namespace

void showList()
{
    history::HistoryForm* form2 = history::historyForm();
    PatientListWindow* list = app::Forms::get<PatientListWindow>(app::FormId::PatientList);
    if (!form2 || !list)
        return;
    store::DataSource& source1 = form2->dataControl()->source();
    store::DataSource& source2 = list->dataControl()->source();

    const int position = source1.isOpen() ? source1.rowSet().position() : -1;
    form2->hide();
    showWindow(list);

    if (!source1.isOpen() || source1.rowSet().count() == 0) {
        source2.refresh();
        return;
    }
    source2.setRecordSource(source1.recordSource());
    source2.refresh();
    // While a new history is being typed Data1 has no current row: the list then
    // starts on its first row.
    store::RowSet& rows2 = source2.rowSet();
    if (position >= 0 && position < rows2.count())
        rows2.setPosition(position);
}

void showHistory()
{
    history::HistoryForm* form2 = history::historyForm();
    PatientListWindow* list = patientListWindow();
    if (!form2 || !list)
        return;
    store::DataSource& source1 = form2->dataControl()->source();
    store::DataSource& source2 = list->dataControl()->source();

    const int position = source2.isOpen() ? source2.rowSet().position() : -1;
    list->hide();
    showWindow(form2);

    // A history being added or edited: its pending row and what was typed must
    // outlive a look at the list.
    if (form2->editPending()) {
        // Back to the history being added or edited, as it was left: Data1 is not
        // reread. Rows erased from the list meanwhile may have moved the edited
        // history (or taken it: no position then); its caption says where it stands.
        if (source1.isOpen() && source1.editState() == store::EditState::Editing)
            history::showPosition();
        return;
    }

    if (!source2.isOpen() || source2.rowSet().count() == 0) {
        source1.refresh();
        return;
    }
    source1.setRecordSource(source2.recordSource());
    source1.refresh();
    store::RowSet& rows1 = source1.rowSet();
    store::countAndReturn(rows1);
    // The list between rows (none current) hands over its first row.
    if (position >= 0 && position < rows1.count())
        rows1.setPosition(position);
}

void eraseSelectedHistories()
{
    PatientListWindow* list = patientListWindow();
    if (!list)
        return;
    store::DataSource& source2 = list->dataControl()->source();
    if (!source2.isOpen() || source2.rowSet().count() == 0) {
        app::MsgBox(QStringLiteral("There is no History to delete"));
        return;
    }
    if (app::MsgBox(QStringLiteral("Are you sure you want to erase\r\nall the selected Clinical Histories?"),
                    app::kStyleOkCancelQuestion, QStringLiteral("Erase Histories?"))
        != app::kAnswerOk)
        return;

    const QList<int> selected = list->grid()->selectedRowsInOrder();
    if (selected.isEmpty())
        return;
    store::RowSet& rows = source2.rowSet();
    std::vector<store::Bookmark> bookmarks;
    bookmarks.reserve(std::size_t(selected.size()));
    for (int row : selected)
        bookmarks.push_back(rows.bookmarkAt(row));
    const int last = *std::max_element(selected.begin(), selected.end());
    const int erased = rows.removeRows(bookmarks);

    // The erased rows are gone from the grid; the row that followed the last of
    // them (or, past the end, the new last row) becomes current, with its caption.
    const int count = rows.count();
    if (count == 0) {
        rows.moveFirst();
        return;
    }
    rows.setPosition(std::clamp(last - erased + 1, 0, count - 1));
}

} // namespace list
