#include "search/Search.h"

#include "app/Commands.h"
#include "app/DataControl.h"
#include "app/Forms.h"
#include "app/Services.h"
#include "history/HistoryForm.h"
#include "list/PatientListWindow.h"
#include "search/ArrangeDialog.h"
#include "search/SearchAllDialog.h"
#include "search/SearchNextDialog.h"
#include "search/SearchQueries.h"
#include "store/core/DataSource.h"
#include "store/core/Position.h"
#include "store/core/RowSet.h"
#include "store/core/QueryParser.h"
#include "store/core/StoreError.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

namespace search {

namespace {

using app::FormId;

const QString kNotFound = QStringLiteral("The History requested was not found");
const QString kNoMatches = QStringLiteral("No Histories that match with the specified pattern were found");
const QString kNoFirstPattern =
    QStringLiteral("To arrange the Histories, you have to select at least\r\nthe first pattern");

// Data1's data source; nullptr when there is no history form.
store::DataSource* historySource()
{
    history::HistoryForm* form = history::historyForm();
    return form ? &form->dataControl()->source() : nullptr;
}

// Data2's data source (reaching it loads the list, as opening the database does).
store::DataSource* listSource()
{
    auto* list = app::Forms::get<list::PatientListWindow>(FormId::PatientList);
    return list ? &list->dataControl()->source() : nullptr;
}

store::DataSource* ifOpen(store::DataSource* source)
{
    return source && source->isOpen() ? source : nullptr;
}

// A history is being added or edited on the history form: Data1 must not move,
// or what is being typed would be lost.
bool historyEditPending()
{
    history::HistoryForm* form = history::historyForm();
    return form && form->editPending();
}

// Whether the store understands a statement. A typed text that is no pattern is
// caught before (patternProblem); this is the last guard.
bool understood(const QString& statement)
{
    if (statement.isEmpty())
        return false;
    try {
        store::parseStatement(statement);
        return true;
    } catch (const store::StoreError&) {
        return false;
    }
}

// Reopens a data source on a statement it understands. Should the file fail meanwhile,
// the source is given every history back before the failure is told, so that it is
// not left without a set.
void reopen(store::DataSource& source, const QString& statement)
{
    source.setRecordSource(statement);
    try {
        source.refresh();
    } catch (...) {
        if (statement != kAllHistories) {
            try {
                source.setRecordSource(kAllHistories);
                source.refresh();
            } catch (const store::StoreError&) {
                // The first failure is the one to tell.
            }
        }
        throw;
    }
}

// A typed text that is no pattern is told as such and searched for nowhere: it
// would match nothing, and "not found" would send the user looking for a history
// that may well be there.
bool readablePattern(const QString& typed)
{
    const QString problem = patternProblem(typed);
    if (problem.isEmpty())
        return true;
    app::MsgBox(problem);
    return false;
}

// The failure path of Search All: the message, and every history back.
void noMatches(store::DataSource& source)
{
    app::MsgBox(kNoMatches);
    reopen(source, kAllHistories);
}

// Search All on one data source. Returns false when the dialog is to stay: the
// failure path ran, or the typed text is no pattern (the set is then left as it
// was). filtered tells whether the statement was changed.
bool filter(SearchDialog* dialog, store::DataSource& source, bool* filtered)
{
    *filtered = false;
    const QString entry = dialog->fieldList()->currentText();
    const QString typed = dialog->patternBox()->text();
    if (entry.isEmpty() || typed.isEmpty())
        return true;
    if (!readablePattern(typed))
        return false;
    const QString statement = filterStatement(entry, typed);
    if (!understood(statement)) {
        noMatches(source);
        return false;
    }
    reopen(source, statement);
    *filtered = true;
    return true;
}

void arrange(ArrangeDialog* dialog, store::DataSource* source)
{
    SortPattern patterns[3];
    for (int i = 0; i < 3; ++i) {
        patterns[i].entry = dialog->patternList(i + 1)->currentText();
        patterns[i].ascending = dialog->ascendingOption(i + 1)->isChecked();
    }
    if (!patterns[0].isSet()) {
        app::MsgBox(kNoFirstPattern);
        return;
    }
    if (!source)
        return;
    reopen(*source, orderStatement(patterns[0], patterns[1], patterns[2]));
    dialog->hide();
}

// The main window on screen: the list while it is shown, else the history form.
QWidget* shownMainWindow()
{
    QWidget* list = app::Forms::loaded(FormId::PatientList);
    if (list && list->isVisible())
        return list;
    return app::Forms::loaded(FormId::History);
}

// Search Next and Search All: the dialog shown modally, then Campo back on its first
// entry. A dialog closed with its close box is discarded here, once its showing is
// over; selecting the entry loads it afresh, so its Entrada starts empty.
void openSearchDialog(FormId id, QWidget* opener)
{
    auto* dialog = app::Forms::get<SearchDialog>(id);
    if (!dialog)
        return;
    dialog->showModal(opener);
    if (dialog->discarded())
        delete dialog;
    if (auto* again = app::Forms::get<SearchDialog>(id))
        again->fieldList()->setCurrentIndex(0);
}

void openArrangeDialog(FormId id, QWidget* opener)
{
    if (auto* dialog = app::Forms::get<ArrangeDialog>(id))
        dialog->showModal(opener);
}

} // namespace

bool countAndReturn()
{
    store::DataSource* source = ifOpen(historySource());
    if (!source)
        return false;
    if (historyEditPending())
        return true;
    store::RowSet& rows = source->rowSet();
    if (rows.position() < 0)
        return false;
    const store::Bookmark current = rows.bookmark();
    store::countAndReturn(rows);
    rows.setBookmark(current);
    return true;
}

void searchNext()
{
    auto* dialog = app::Forms::get<SearchNextDialog>(FormId::SearchNext);
    if (!dialog)
        return;
    store::DataSource* historySearched = ifOpen(historySource());
    store::DataSource* listSearched = ifOpen(listSource());
    // While a history is being added or edited only the list searches, and the
    // outcome is the list's.
    if (historySearched && historyEditPending())
        historySearched = nullptr;

    const QString entry = dialog->fieldList()->currentText();
    const QString typed = dialog->patternBox()->text();
    if (!entry.isEmpty() && !typed.isEmpty()) {
        if (!readablePattern(typed))
            return;
        const QString criterion = searchCriterion(entry, typed);
        bool valid = !criterion.isEmpty();
        if (valid) {
            try {
                store::parseCriterion(criterion);
            } catch (const store::StoreError&) {
                valid = false;
            }
        }
        if (!valid) {
            // A pattern the engine cannot read matches no history.
            app::MsgBox(kNotFound);
            return;
        }
        if (historySearched)
            historySearched->rowSet().findNext(criterion);
        if (listSearched)
            listSearched->rowSet().findNext(criterion);
    }

    store::DataSource* judged = historySearched ? historySearched : listSearched;
    if (!judged || judged->rowSet().noMatch()) {
        app::MsgBox(kNotFound);
        return;
    }
    countAndReturn();
    dialog->hide();
}

void filterHistories()
{
    auto* dialog = app::Forms::get<SearchAllDialog>(FormId::SearchAllHistories);
    store::DataSource* source = historySource();
    if (!dialog || !source)
        return;
    bool filtered = false;
    if (!filter(dialog, *source, &filtered))
        return;
    // A filter that keeps no history leaves nothing to count: the failure path.
    if (!countAndReturn() && filtered) {
        noMatches(*source);
        return;
    }
    dialog->hide();
}

void filterList()
{
    auto* dialog = app::Forms::get<SearchAllDialog>(FormId::SearchAllList);
    store::DataSource* source = listSource();
    if (!dialog || !source)
        return;
    bool filtered = false;
    if (!filter(dialog, *source, &filtered))
        return;
    dialog->hide();
}

void arrangeHistories()
{
    if (auto* dialog = app::Forms::get<ArrangeDialog>(FormId::ArrangeHistories))
        arrange(dialog, historySource());
}

void arrangeList()
{
    if (auto* dialog = app::Forms::get<ArrangeDialog>(FormId::ArrangeList))
        arrange(dialog, listSource());
}

void registerForms()
{
    using AllVariant = SearchAllDialog::Variant;
    using ArrangeVariant = ArrangeDialog::Variant;
    app::Forms::registerForm(FormId::SearchNext, [] { return new SearchNextDialog; });
    app::Forms::registerForm(FormId::SearchAllHistories, [] { return new SearchAllDialog(AllVariant::Histories); });
    app::Forms::registerForm(FormId::SearchAllList, [] { return new SearchAllDialog(AllVariant::List); });
    app::Forms::registerForm(FormId::ArrangeHistories, [] { return new ArrangeDialog(ArrangeVariant::Histories); });
    app::Forms::registerForm(FormId::ArrangeList, [] { return new ArrangeDialog(ArrangeVariant::List); });

    app::Commands& c = app::commands();
    c.searchNext = [] { openSearchDialog(FormId::SearchNext, shownMainWindow()); };
    c.searchAllHistories = [] {
        openSearchDialog(FormId::SearchAllHistories, app::Forms::loaded(FormId::History));
    };
    c.searchAllList = [] { openSearchDialog(FormId::SearchAllList, app::Forms::loaded(FormId::PatientList)); };
    c.arrangeHistories = [] {
        openArrangeDialog(FormId::ArrangeHistories, app::Forms::loaded(FormId::History));
    };
    c.arrangeList = [] { openArrangeDialog(FormId::ArrangeList, app::Forms::loaded(FormId::PatientList)); };
}

} // namespace search
