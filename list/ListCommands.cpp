#include "list/ListCommands.h"

#include "app/DataControl.h"
#include "app/Forms.h"
#include "app/Services.h"
#include "history/HistoryForm.h"
#include "history/Opening.h"
#include "list/PatientGrid.h"
#include "list/PatientListWindow.h"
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
    history::HistoryForm* form = history::historyForm();
    PatientListWindow* list = app::Forms::get<PatientListWindow>(app::FormId::PatientList);
    if (!form || !list)
        return;
    store::DataSource& historySource = form->dataControl()->source();
    store::DataSource& listSource = list->dataControl()->source();

    const int position = historySource.isOpen() ? historySource.rowSet().position() : -1;
    form->hide();
    showWindow(list);

    if (!historySource.isOpen() || historySource.rowSet().count() == 0) {
        listSource.refresh();
        return;
    }
    listSource.setRecordSource(historySource.recordSource());
    listSource.refresh();
    // While a new history is being typed Data1 has no current row: the list then
    // starts on its first row.
    store::RowSet& listRows = listSource.rowSet();
    if (position >= 0 && position < listRows.count())
        listRows.setPosition(position);
}

void showHistory()
{
    history::HistoryForm* form = history::historyForm();
    PatientListWindow* list = patientListWindow();
    if (!form || !list)
        return;
    store::DataSource& historySource = form->dataControl()->source();
    store::DataSource& listSource = list->dataControl()->source();

    const int position = listSource.isOpen() ? listSource.rowSet().position() : -1;
    list->hide();
    showWindow(form);

    // A history being added or edited: its pending row and what was typed must
    // outlive a look at the list.
    if (form->editPending()) {
        // Back to the history being added or edited, as it was left: Data1 is not
        // reread. Rows erased from the list meanwhile may have moved the edited
        // history (or taken it: no position then); its caption says where it stands.
        if (historySource.isOpen() && historySource.editState() == store::EditState::Editing)
            history::showPosition();
        return;
    }

    if (!listSource.isOpen() || listSource.rowSet().count() == 0) {
        historySource.refresh();
        return;
    }
    historySource.setRecordSource(listSource.recordSource());
    historySource.refresh();
    store::RowSet& historyRows = historySource.rowSet();
    store::countAndReturn(historyRows);
    // The list between rows (none current) hands over its first row.
    if (position >= 0 && position < historyRows.count())
        historyRows.setPosition(position);
}

void eraseSelectedHistories()
{
    PatientListWindow* list = patientListWindow();
    if (!list)
        return;
    store::DataSource& listSource = list->dataControl()->source();
    if (!listSource.isOpen() || listSource.rowSet().count() == 0) {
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
    store::RowSet& rows = listSource.rowSet();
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
