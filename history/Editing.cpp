// New, Add, Edit, Update, Undo, Cancel and Delete on the history form.

#include "app/DataControl.h"
#include "app/Services.h"
#include "history/ChangeRecordWindows.h"
#include "history/Editing.h"
#include "history/HistoryForm.h"
#include "history/Modes.h"
#include "history/Opening.h"
#include "store/core/DataSource.h"
#include "store/core/Database.h"
#include "store/core/FieldCatalogue.h"
#include "store/core/RowSet.h"
#include "store/core/StoreError.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <exception>

namespace history {

namespace {

constexpr int kPersonalDataTab = 2;

// The commands run on the loaded form only.
HistoryForm& form()
{
    return *historyForm();
}

// What the question of Delete adds for a history with documents: they go with it.
QString documentsGoingWith(const store::DataSource::ShownRow& shown)
{
    qint64 indice = 0;
    const std::shared_ptr<store::Database> db = formStore();
    if (!db || !db->documents() || !store::wholeNumber(shown.values[0], &indice))
        return {};
    const qint64 n = db->documents()->countOf(indice);
    if (n <= 0)
        return {};
    return n == 1 ? QStringLiteral("\r\nIts document goes with it.")
                  : QStringLiteral("\r\nIts %1 documents go with it.").arg(n);
}

store::DataSource& historySource()
{
    return form().dataControl()->source();
}

QString textOf(QStringView fieldName)
{
    if (auto* edit = form().fieldControl<QLineEdit>(fieldName))
        return edit->text();
    return QString();
}

bool requiredDataMissing()
{
    return textOf(u"Índice").isEmpty() || textOf(u"Nombre").isEmpty() || textOf(u"Apellido1").isEmpty();
}

void bringPersonalDataToFront()
{
    form().tabs()->setCurrentIndex(kPersonalDataTab);
}

bool confirmed(const QString& prompt, const QString& title)
{
    return app::MsgBox(prompt, app::kStyleOkCancelQuestion, title) == app::kAnswerOk;
}

const QString kAddQuestion = QStringLiteral("Are you sure you want to add this History to the database?");
const QString kAddTitle = QStringLiteral("Add History?");

// The history being edited is no longer stored: nothing is written (least of all
// over another history), and what was typed stays on the form.
void tellHistoryErased()
{
    app::MsgBox(QStringLiteral("This History has been erased, so the changes cannot be stored.\r\n"
                               "What you typed is still on the form: copy what you need, then press Cancel."),
                app::kStyleCritical, QStringLiteral("Update History"));
}

// Who else writes the histories, as the store names them: another program for a
// file, another desk for a server.
QString writerElsewhere()
{
    store::DataSource& source = historySource();
    return source.isOpen() ? source.rowSet().changedElsewhereBy() : QStringLiteral("another program");
}

// Another program changed the history since it was shown or since Edit began: nothing
// is written over its changes. A refused Update keeps what was typed on the form.
void tellHistoryChanged(const QString& title, const QString& what)
{
    QString who = writerElsewhere();
    if (!who.isEmpty())
        who[0] = who[0].toUpper();
    app::MsgBox(QStringLiteral("%1 has changed this History since %2.").arg(who, what), app::kStyleCritical, title);
}

// Runs one step of Undo; a step that fails is passed over, so that the way out of a
// new history always ends in Browsing.
template <class Step> void ignoringFailure(Step step)
{
    try {
        step();
    } catch (const std::exception&) {
    }
}

} // namespace

void startNewHistory()
{
    if (!confirmed(QStringLiteral("Do you want to add a new Clinical History?"), QStringLiteral("New History?")))
        return;
    if (!databaseIsWritable()) {
        app::MsgBox(QStringLiteral("The database can't be modified"));
        return;
    }
    // The bound boxes then show the new row: empty but for the Índice the store gave it.
    // Started before the fields are unlocked, so that a store that refuses it leaves
    // the form browsing with its fields locked.
    historySource().rowSet().addNew();
    unlockFields();
    bringPersonalDataToFront();
    if (auto* statusBox = form().fieldControl<QComboBox>(u"EC")) {
        statusBox->setCurrentIndex(0);
        statusBox->setEditText(statusBox->itemText(0));
    }
    if (QWidget* ageBox = form().fieldControl(u"Edad"))
        ageBox->setFocus(Qt::OtherFocusReason);
    form().dataControl()->setCaption(QString());
    setCommandState(HistoryFormMode::Adding);
}

void addNewHistory()
{
    if (historySource().editState() == store::EditState::Adding) {
        lockFields();
        if (requiredDataMissing()) {
            tellRequiredData();
            unlockFields();
            return;
        }
        if (!confirmed(kAddQuestion, kAddTitle)) {
            unlockFields();
            return;
        }
        store::RowSet& rows = historySource().rowSet();
        try {
            const ShownTexts texts = form().shownTexts();
            for (const store::FieldInfo& field : store::fieldCatalogue())
                rows.setField(field.name, texts[std::size_t(field.pos)]);
            rows.update();
        } catch (...) {
            // Not stored (a full disk, a file taken away): the new history stays
            // on the form, open to typing, for another Add or for Undo.
            unlockFields();
            throw;
        }
    }
    setCommandState(HistoryFormMode::Browsing);
    bringPersonalDataToFront();
}

void tellRequiredData()
{
    app::MsgBox(QStringLiteral("The fields Index, Last Name 1st and Name are required:\r\n"
                               "you must type a valid entry for each one"),
                app::kStyleCritical, QStringLiteral("Required data!"));
}

void startEditing()
{
    store::DataSource& source = historySource();
    if (source.rowSet().count() <= 0) {
        app::MsgBox(QStringLiteral("There is no History to modify"));
        return;
    }
    if (!confirmed(QStringLiteral("Do you really wnat to edit (modify any\r\ndata) this History?"),
                   QStringLiteral("Edit History?")))
        return;
    // As with New History: a refused Edit leaves the form browsing, its fields locked.
    // The edit names the history the form shows, not wherever the cursor stands.
    try {
        source.editShown();
    } catch (const store::StoreError& error) {
        if (error.kind() != store::StoreError::Kind::RowChanged)
            throw;
        tellHistoryChanged(QStringLiteral("Edit History"),
                           QStringLiteral("it was shown. It is shown again as it is stored now: look it over, "
                                          "then choose Edit History again"));
        return;
    }
    unlockFields();
    setCommandState(HistoryFormMode::Editing);
}

void storeChanges()
{
    if (requiredDataMissing()) {
        tellRequiredData();
        return;
    }
    store::RowSet& rows = historySource().rowSet();
    // The history may have been erased from the list while it was being edited.
    if (rows.editedRowDeleted()) {
        tellHistoryErased();
        return;
    }
    if (!confirmed(kAddQuestion, kAddTitle))
        return;
    // The row set may have been opened again while the history was being edited;
    // what the boxes show is then stored into the row they show, and only into it.
    if (rows.editState() == store::EditState::None && rows.position() >= 0) {
        if (rows.field(0).text() != textOf(u"Índice")) {
            tellHistoryErased();
            return;
        }
        rows.edit();
    }
    if (rows.editState() != store::EditState::None) {
        try {
            rows.update();
        } catch (const store::StoreError& error) {
            if (error.kind() == store::StoreError::Kind::RowGone) {
                tellHistoryErased();
                return;
            }
            if (error.kind() != store::StoreError::Kind::RowChanged)
                throw;
            tellHistoryChanged(QStringLiteral("Update History"),
                               QStringLiteral("Edit History began, so the changes cannot be stored.\r\n"
                                              "What you typed is still on the form: copy what you need, then press "
                                              "Cancel to see the History as it is stored now"));
            return;
        }
    }
    lockFields();
    setCommandState(HistoryFormMode::Browsing);
    bringPersonalDataToFront();
}

void cancelEditing()
{
    store::DataSource& source = historySource();
    if (source.editState() != store::EditState::None)
        source.rowSet().cancelUpdate();
    source.updateControls();
    lockFields();
    setCommandState(HistoryFormMode::Browsing);
    bringPersonalDataToFront();
}

void undoNewHistory()
{
    store::DataSource& source = historySource();
    ignoringFailure([&] { source.rowSet().cancelUpdate(); });
    ignoringFailure([&] { source.updateControls(); });
    ignoringFailure([&] {
        store::RowSet& rows = source.rowSet();
        rows.movePrevious();
        // Never a blank form that looks like a history: before the first row, the
        // first history is shown (the empty form only when there is none).
        if (rows.position() < 0 && rows.count() > 0)
            rows.moveFirst();
    });
    ignoringFailure([] { lockFields(); });
    ignoringFailure([] { setCommandState(HistoryFormMode::Browsing); });
    ignoringFailure([] { bringPersonalDataToFront(); });
}

void deleteShownHistory()
{
    store::DataSource& source = historySource();
    if (source.rowSet().count() <= 0) {
        app::MsgBox(QStringLiteral("There is no History to delete"));
        return;
    }
    store::RowSet& rows = source.rowSet();
    // The question and the deletion both name the history the form shows.
    const store::DataSource::ShownRow& shown = source.shownRow();
    if (!shown.valid) {
        app::MsgBox(QStringLiteral("There is no History to delete"));
        return;
    }
    auto field = [&shown](int position) { return shown.values[std::size_t(position)].text(); };
    const QString question = QStringLiteral("Are you sure you want to delete this History:\r\n") + field(0)
                             + QStringLiteral(" - ") + field(1) + QStringLiteral(" ") + field(2)
                             + QStringLiteral(", ") + field(3) + QStringLiteral("?") + documentsGoingWith(shown);
    if (!confirmed(question, QStringLiteral("Delete History?")))
        return;
    const int position = rows.position();
    bool wasStored = true;
    try {
        wasStored = source.deleteShown();
    } catch (const store::StoreError& error) {
        if (error.kind() != store::StoreError::Kind::RowChanged)
            throw;
        tellHistoryChanged(QStringLiteral("Delete History"),
                           QStringLiteral("it was shown, so it has not been deleted. It is shown again as it is "
                                          "stored now"));
        return;
    }
    if (!wasStored)
        app::MsgBox(QStringLiteral("This History had already been erased by %1.").arg(writerElsewhere()),
                    app::kStyleCritical,
                    QStringLiteral("Delete History"));
    if (position == rows.count())
        rows.movePrevious();
    else
        rows.moveNext();
    bringPersonalDataToFront();
}

} // namespace history
