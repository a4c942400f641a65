// New, Add, Edit, Update, Undo, Cancel and Delete on the history form.

#include "app/DataControl.h"
#include "app/Services.h"
#include "history/Form2.h"
#include "history/Modes.h"
#include "history/Procedures.h"
#include "store/DataSource.h"
#include "store/FieldCatalogue.h"
#include "store/RowSet.h"

#include <QComboBox>
#include <QLineEdit>
#include <QTabWidget>
#include <exception>

namespace history {

namespace {

constexpr int kPersonalDataTab = 2;

store::DataSource& source1()
{
    return data1()->source();
}

QString textOf(const QString& controlName)
{
    if (auto* edit = control<QLineEdit>(controlName))
        return edit->text();
    return QString();
}

bool requiredDataMissing()
{
    return textOf(QStringLiteral("Índice")).isEmpty() || textOf(QStringLiteral("Nombre")).isEmpty()
           || textOf(QStringLiteral("Apellido1")).isEmpty();
}

void bringPersonalDataToFront()
{
    if (auto* tabs = control<QTabWidget>(QStringLiteral("SSTab")))
        tabs->setCurrentIndex(kPersonalDataTab);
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

void PrepararNuevaHistoria()
{
    if (!confirmed(QStringLiteral("Do you want to add a new Clinical History?"), QStringLiteral("New History?")))
        return;
    if (!BaseModificable()) {
        app::MsgBox(QStringLiteral("The database can't be modified"));
        return;
    }
    // The bound boxes then show the new row: empty but for the Índice the store gave it.
    // Started before the fields are unlocked, so that a store that refuses it leaves
    // the form browsing with its fields locked.
    source1().Recordset().AddNew();
    DesbloquearCampos();
    bringPersonalDataToFront();
    if (auto* ec = control<QComboBox>(QStringLiteral("EC"))) {
        ec->setCurrentIndex(0);
        ec->setEditText(ec->itemText(0));
    }
    if (auto* edad = control<QWidget>(QStringLiteral("Edad")))
        edad->setFocus(Qt::OtherFocusReason);
    data1()->setCaption(QString());
    setCommandState(HistoryFormMode::Adding);
}

void GrabarNuevaHistoria()
{
    if (source1().EditMode() == store::EditState::Adding) {
        BloquearCampos();
        if (requiredDataMissing()) {
            ComprobarDatosRequeridos();
            DesbloquearCampos();
            return;
        }
        if (!confirmed(kAddQuestion, kAddTitle)) {
            DesbloquearCampos();
            return;
        }
        store::RowSet& rows = source1().Recordset();
        QWidget* form = form2();
        try {
            for (const store::FieldInfo& field : store::fieldCatalogue())
                rows.setField(field.name, app::DataControl::boundText(form->findChild<QWidget*>(field.control)));
            rows.Update();
        } catch (...) {
            // Not stored (a full disk, a file taken away): the new history stays
            // on the form, open to typing, for another Add or for Undo.
            DesbloquearCampos();
            throw;
        }
    }
    setCommandState(HistoryFormMode::Browsing);
    bringPersonalDataToFront();
}

void ComprobarDatosRequeridos()
{
    app::MsgBox(QStringLiteral("The fields Index, Last Name 1st and Name are required:\r\n"
                               "you must type a valid entry for each one"),
                app::kStyleCritical, QStringLiteral("Required data!"));
}

void ComenzarEdicion()
{
    store::DataSource& source = source1();
    if (source.Recordset().RecordCount() <= 0) {
        app::MsgBox(QStringLiteral("There is no History to modify"));
        return;
    }
    if (!confirmed(QStringLiteral("Do you really wnat to edit (modify any\r\ndata) this History?"),
                   QStringLiteral("Edit History?")))
        return;
    // As with New History: a refused Edit leaves the form browsing, its fields locked.
    source.Recordset().Edit();
    DesbloquearCampos();
    setCommandState(HistoryFormMode::Editing);
}

void GrabarCambios()
{
    if (requiredDataMissing()) {
        ComprobarDatosRequeridos();
        return;
    }
    store::RowSet& rows = source1().Recordset();
    // The history may have been erased from the list while it was being edited.
    if (rows.EditedRowDeleted()) {
        tellHistoryErased();
        return;
    }
    if (!confirmed(kAddQuestion, kAddTitle))
        return;
    // The row set may have been opened again while the history was being edited;
    // what the boxes show is then stored into the row they show, and only into it.
    if (rows.EditMode() == store::EditState::None && rows.AbsolutePosition() >= 0) {
        if (rows.Fields(0).text() != textOf(QStringLiteral("Índice"))) {
            tellHistoryErased();
            return;
        }
        rows.Edit();
    }
    if (rows.EditMode() != store::EditState::None)
        rows.Update();
    BloquearCampos();
    setCommandState(HistoryFormMode::Browsing);
    bringPersonalDataToFront();
}

void CancelarEdicion()
{
    store::DataSource& source = source1();
    if (source.EditMode() != store::EditState::None)
        source.Recordset().CancelUpdate();
    source.UpdateControls();
    BloquearCampos();
    setCommandState(HistoryFormMode::Browsing);
    bringPersonalDataToFront();
}

void DeshacerCambios()
{
    store::DataSource& source = source1();
    ignoringFailure([&] { source.Recordset().CancelUpdate(); });
    ignoringFailure([&] { source.UpdateControls(); });
    ignoringFailure([&] {
        store::RowSet& rows = source.Recordset();
        rows.MovePrevious();
        // Never a blank form that looks like a history: before the first row, the
        // first history is shown (the empty form only when there is none).
        if (rows.AbsolutePosition() < 0 && rows.RecordCount() > 0)
            rows.MoveFirst();
    });
    ignoringFailure([] { BloquearCampos(); });
    ignoringFailure([] { setCommandState(HistoryFormMode::Browsing); });
    ignoringFailure([] { bringPersonalDataToFront(); });
}

void EliminarHistoriaActual()
{
    store::DataSource& source = source1();
    if (source.Recordset().RecordCount() <= 0) {
        app::MsgBox(QStringLiteral("There is no History to delete"));
        return;
    }
    store::RowSet& rows = source.Recordset();
    const QString question = QStringLiteral("Are you sure you want to delete this History:\r\n")
                             + rows.Fields(0).text() + QStringLiteral(" - ") + rows.Fields(1).text()
                             + QStringLiteral(" ") + rows.Fields(2).text() + QStringLiteral(", ")
                             + rows.Fields(3).text() + QStringLiteral("?");
    if (!confirmed(question, QStringLiteral("Delete History?")))
        return;
    const int position = rows.AbsolutePosition();
    rows.Delete();
    if (position == rows.RecordCount())
        rows.MovePrevious();
    else
        rows.MoveNext();
    bringPersonalDataToFront();
}

} // namespace history
