#include "search/Search.h"

#include "app/Commands.h"
#include "app/DataControl.h"
#include "app/Forms.h"
#include "app/Services.h"
#include "history/HistoryForm.h"
#include "history/Modes.h"
#include "list/PatientListWindow.h"
#include "search/Dialogs.h"
#include "search/SearchQueries.h"
#include "store/DataSource.h"
#include "store/Position.h"
#include "store/RowSet.h"
#include "store/QueryParser.h"
#include "store/StoreError.h"

#include <QComboBox>
#include <QLineEdit>
#include <QRadioButton>

namespace search {

namespace {

const QString kForm2 = QStringLiteral("Form2");
const QString kForm3 = QStringLiteral("Form3");
const QString kForm4H = QStringLiteral("Form4H");
const QString kForm4L = QStringLiteral("Form4L");
const QString kForm5 = QStringLiteral("Form5");
const QString kForm6H = QStringLiteral("Form6H");
const QString kForm6L = QStringLiteral("Form6L");

const QString kNotFound = QStringLiteral("The History requested was not found");
const QString kNoMatches = QStringLiteral("No Histories that match with the specified pattern were found");
const QString kNoFirstPattern =
    QStringLiteral("To arrange the Histories, you have to select at least\r\nthe first pattern");

// Data1's data source; nullptr when the history form has none.
store::DataSource* data1Source()
{
    app::DataControl* data = history::data1();
    return data ? &data->source() : nullptr;
}

// Data2's data source (reaching it loads the list, as opening the database does).
store::DataSource* data2Source()
{
    auto* form3 = app::Forms::get<list::PatientListWindow>(kForm3);
    return form3 && form3->data2() ? &form3->data2()->source() : nullptr;
}

store::DataSource* ifOpen(store::DataSource* source)
{
    return source && source->isOpen() ? source : nullptr;
}

// A history is being added or edited on the history form: Data1 must not move,
// or what is being typed would be lost.
bool data1Pending()
{
    store::DataSource* source = data1Source();
    return history::currentMode() != history::HistoryFormMode::Browsing
        || (source && source->editState() != store::EditState::None);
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
    const QString campo = dialog->campo()->currentText();
    const QString entrada = dialog->entrada()->text();
    if (campo.isEmpty() || entrada.isEmpty())
        return true;
    if (!readablePattern(entrada))
        return false;
    const QString statement = filterStatement(campo, entrada);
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
        patterns[i].entry = dialog->lista(i + 1)->currentText();
        patterns[i].ascending = dialog->asc(i + 1)->isChecked();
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
    QWidget* form3 = app::Forms::loaded(kForm3);
    if (form3 && form3->isVisible())
        return form3;
    return app::Forms::loaded(kForm2);
}

// Search Next and Search All: the dialog shown modally, then Campo back on its first
// entry. A dialog closed with its close box is discarded here, once its showing is
// over; selecting the entry loads it afresh, so its Entrada starts empty.
void openSearchDialog(const QString& name, QWidget* opener)
{
    auto* dialog = app::Forms::get<SearchDialog>(name);
    if (!dialog)
        return;
    dialog->showModal(opener);
    if (dialog->discarded())
        delete dialog;
    if (auto* again = app::Forms::get<SearchDialog>(name))
        again->campo()->setCurrentIndex(0);
}

void openArrangeDialog(const QString& name, QWidget* opener)
{
    if (auto* dialog = app::Forms::get<ArrangeDialog>(name))
        dialog->showModal(opener);
}

} // namespace

bool countAndReturn()
{
    store::DataSource* source = ifOpen(data1Source());
    if (!source)
        return false;
    if (data1Pending())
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
    auto* dialog = app::Forms::get<SearchNextDialog>(kForm5);
    if (!dialog)
        return;
    store::DataSource* source1 = ifOpen(data1Source());
    store::DataSource* source2 = ifOpen(data2Source());
    // While a history is being added or edited only the list searches, and the
    // outcome is the list's.
    if (source1 && data1Pending())
        source1 = nullptr;

    const QString campo = dialog->campo()->currentText();
    const QString entrada = dialog->entrada()->text();
    if (!campo.isEmpty() && !entrada.isEmpty()) {
        if (!readablePattern(entrada))
            return;
        const QString criterion = searchCriterion(campo, entrada);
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
        if (source1)
            source1->rowSet().findNext(criterion);
        if (source2)
            source2->rowSet().findNext(criterion);
    }

    store::DataSource* judged = source1 ? source1 : source2;
    if (!judged || judged->rowSet().noMatch()) {
        app::MsgBox(kNotFound);
        return;
    }
    countAndReturn();
    dialog->hide();
}

void filterHistories()
{
    auto* dialog = app::Forms::get<SearchAllDialog>(kForm6H);
    store::DataSource* source = data1Source();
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
    auto* dialog = app::Forms::get<SearchAllDialog>(kForm6L);
    store::DataSource* source = data2Source();
    if (!dialog || !source)
        return;
    bool filtered = false;
    if (!filter(dialog, *source, &filtered))
        return;
    dialog->hide();
}

void arrangeHistories()
{
    if (auto* dialog = app::Forms::get<ArrangeDialog>(kForm4H))
        arrange(dialog, data1Source());
}

void arrangeList()
{
    if (auto* dialog = app::Forms::get<ArrangeDialog>(kForm4L))
        arrange(dialog, data2Source());
}

void registerForms()
{
    app::Forms::registerForm(kForm5, [] { return new SearchNextDialog; });
    app::Forms::registerForm(kForm6H, [] { return new SearchAllDialog(SearchAllDialog::Variant::Historias); });
    app::Forms::registerForm(kForm6L, [] { return new SearchAllDialog(SearchAllDialog::Variant::Listado); });
    app::Forms::registerForm(kForm4H, [] { return new ArrangeDialog(ArrangeDialog::Variant::Historias); });
    app::Forms::registerForm(kForm4L, [] { return new ArrangeDialog(ArrangeDialog::Variant::Listado); });

    app::Commands& c = app::commands();
    c.searchNext = [] { openSearchDialog(kForm5, shownMainWindow()); };
    c.searchAllHistories = [] { openSearchDialog(kForm6H, app::Forms::loaded(kForm2)); };
    c.searchAllList = [] { openSearchDialog(kForm6L, app::Forms::loaded(kForm3)); };
    c.arrangeHistories = [] { openArrangeDialog(kForm4H, app::Forms::loaded(kForm2)); };
    c.arrangeList = [] { openArrangeDialog(kForm4L, app::Forms::loaded(kForm3)); };
}

} // namespace search
