#include "history/Modes.h"

#include "app/DataControl.h"
#include "history/HistoryForm.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace history {

namespace {

struct Command {
    const char* button;
    const char* item;
    bool browsing;
    bool adding;
    bool editing;
};

// Which commands each mode offers.
constexpr Command kCommands[] = {
    {"NuevaHistoria", "HistoriasNueva", true, false, false},
    {"AñadirHistoria", "HistoriasAñadir", false, true, false},
    {"BotónDeshacer", "HistoriasDeshacer", false, true, false},
    {"EditarHistoria", "HistoriasEditar", true, false, false},
    {"Actualizar", "HistoriasActualizar", false, false, true},
    {"BotónCancelar", "HistoriasCancelar", false, false, true},
    {"BotónEliminar", "HistoriasEliminar", true, false, false},
    {"BuscarSiguiente", "BuscarBuscarSiguiente", true, false, false},
    {"BuscarTodas", "BuscarBuscarTodas", true, false, false},
    {"Ordenar", "BuscarOrdenar", true, false, false},
    {"cmdImprimirHistoria", "ArchivoImprimir", true, false, false},
};

// The 22 entry fields in the order they are locked and unlocked; EC is the combo box.
constexpr const char* kEntryFields[] = {
    "Apellido1",   "Apellido2", "Nombre",      "Dirección",   "CP",          "Población",
    "Teléfono",    "Edad",      "EC",          "Fecha",       "Profesión",   "Compañía",
    "Antecedentes", "Tóxicos",  "Anamnesis",   "Exploración", "ExpSolic",    "Diagnóstico",
    "Tratamiento", "Evolución", "Honorarios",  "Observaciones",
};

void lockAll(bool locked)
{
    QWidget* form = historyForm();
    if (!form)
        return;
    for (const char* name : kEntryFields)
        setLocked(form->findChild<QWidget*>(QString::fromUtf8(name)), locked);
    if (auto* pegar = form->findChild<QAction*>(QStringLiteral("EdiciónPegar")))
        pegar->setEnabled(!locked);
}

} // namespace

void setCommandState(HistoryFormMode mode)
{
    QWidget* form = historyForm();
    if (!form)
        return;
    for (const Command& command : kCommands) {
        const bool shown = mode == HistoryFormMode::Browsing ? command.browsing
                           : mode == HistoryFormMode::Adding ? command.adding
                                                             : command.editing;
        if (auto* button = form->findChild<QPushButton*>(QString::fromUtf8(command.button)))
            button->setVisible(shown);
        if (auto* action = form->findChild<QAction*>(QString::fromUtf8(command.item)))
            action->setEnabled(shown);
    }
    if (app::DataControl* data = data1())
        data->setEnabled(mode == HistoryFormMode::Browsing);
}

HistoryFormMode currentMode()
{
    app::DataControl* data = data1();
    // Data1's own flag, whatever the form around it.
    if (!data || !data->testAttribute(Qt::WA_ForceDisabled))
        return HistoryFormMode::Browsing;
    auto* actualizar = control<QAction>(QStringLiteral("HistoriasActualizar"));
    if (actualizar && actualizar->isEnabled())
        return HistoryFormMode::Editing;
    return HistoryFormMode::Adding;
}

bool isLocked(const QWidget* field)
{
    if (auto* edit = qobject_cast<const QLineEdit*>(field))
        return edit->isReadOnly();
    if (auto* box = qobject_cast<const QPlainTextEdit*>(field))
        return box->isReadOnly();
    if (auto* combo = qobject_cast<const QComboBox*>(field))
        return combo->testAttribute(Qt::WA_ForceDisabled);
    return false;
}

void setLocked(QWidget* field, bool locked)
{
    if (auto* edit = qobject_cast<QLineEdit*>(field)) {
        edit->setReadOnly(locked);
    } else if (auto* box = qobject_cast<QPlainTextEdit*>(field)) {
        box->setReadOnly(locked);
        // Locked, it still shows a caret and lets the keyboard select, like a
        // single-line box; only typing is refused.
        if (locked)
            box->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    } else if (auto* combo = qobject_cast<QComboBox*>(field)) {
        combo->setEnabled(!locked);
    }
}

void lockFields()
{
    lockAll(true);
}

void unlockFields()
{
    lockAll(false);
}

} // namespace history
