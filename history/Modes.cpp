#include "history/Modes.h"

#include "app/DataControl.h"
#include "app/FieldTable.h"
#include "history/HistoryForm.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>

namespace history {

namespace {

struct Command {
    const char* button; // nullptr: the command has a menu item only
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
    {nullptr, "ArchivoGuardarPDF", true, false, false},
};

} // namespace

void setCommandState(HistoryFormMode mode)
{
    if (HistoryForm* form = historyForm())
        setCommandState(*form, mode);
}

void setCommandState(HistoryForm& form, HistoryFormMode mode)
{
    // The form's own buttons and items, by the names they carry.
    for (const Command& command : kCommands) {
        const bool shown = mode == HistoryFormMode::Browsing ? command.browsing
                           : mode == HistoryFormMode::Adding ? command.adding
                                                             : command.editing;
        if (auto* button = command.button ? form.findChild<QPushButton*>(QString::fromUtf8(command.button)) : nullptr)
            button->setVisible(shown);
        if (auto* action = form.findChild<QAction*>(QString::fromUtf8(command.item)))
            action->setEnabled(shown);
    }
    form.dataControl()->setEnabled(mode == HistoryFormMode::Browsing);
}

HistoryFormMode currentMode()
{
    HistoryForm* form = historyForm();
    return form ? modeOf(*form) : HistoryFormMode::Browsing;
}

HistoryFormMode modeOf(const HistoryForm& form)
{
    // Data1's own flag, whatever the form around it.
    if (!form.dataControl()->testAttribute(Qt::WA_ForceDisabled))
        return HistoryFormMode::Browsing;
    auto* actualizar = form.findChild<QAction*>(QStringLiteral("HistoriasActualizar"));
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

void setFieldsLocked(HistoryForm& form, bool locked)
{
    for (const app::FieldView& field : app::fieldTable())
        if (field.typed)
            setLocked(form.fieldControl(field.name()), locked);
    form.pasteItem()->setEnabled(!locked);
}

void lockFields()
{
    if (HistoryForm* form = historyForm())
        setFieldsLocked(*form, true);
}

void unlockFields()
{
    if (HistoryForm* form = historyForm())
        setFieldsLocked(*form, false);
}

} // namespace history
