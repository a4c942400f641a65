#pragma once

#include "history/Modes.h"
#include "store/core/Record.h"

#include <QMainWindow>
#include <QString>
#include <QStringView>
#include <array>
#include <vector>

class QAction;
class QPushButton;
class QTabWidget;

namespace app {
class DataControl;
}

namespace history {

class DocumentsPage;

// Registers HistoryForm (the history form) with app::Forms, and its answer to
// app::commands().changePending. Its factory builds the form and runs its load
// handler, which opens the database.
void registerForms();

// What the history form's bound controls show, field by field in column order.
using ShownTexts = std::array<QString, store::kFieldCount>;

// A command the modes switch: its button on the top row (none for Save History as
// PDF) and its menu item, offered in one mode only: the button shown and the item
// enabled in that mode, the button hidden and the item greyed in the others.
struct ModeCommand {
    explicit ModeCommand(HistoryFormMode offeredIn) : offeredIn(offeredIn) {}

    HistoryFormMode offeredIn;
    QPushButton* button = nullptr;
    QAction* item = nullptr;
};

// The history form's commands that the modes switch.
struct ModeCommands {
    ModeCommand newHistory{HistoryFormMode::Browsing};
    ModeCommand addHistory{HistoryFormMode::Adding};
    ModeCommand undo{HistoryFormMode::Adding};
    ModeCommand editHistory{HistoryFormMode::Browsing};
    ModeCommand updateHistory{HistoryFormMode::Editing};
    ModeCommand cancelEdit{HistoryFormMode::Editing};
    ModeCommand deleteHistory{HistoryFormMode::Browsing};
    ModeCommand searchNext{HistoryFormMode::Browsing};
    ModeCommand searchAll{HistoryFormMode::Browsing};
    ModeCommand arrange{HistoryFormMode::Browsing};
    ModeCommand print{HistoryFormMode::Browsing};
    ModeCommand savePdf{HistoryFormMode::Browsing};
    ModeCommand changes{HistoryFormMode::Browsing}; // Changes of this History..., an item alone

    // Every one of them.
    std::array<const ModeCommand*, 13> all() const
    {
        return {&newHistory,    &addHistory, &undo,      &editHistory, &updateHistory, &cancelEdit, &deleteHistory,
                &searchNext,    &searchAll,  &arrange,   &print,       &savePdf,       &changes};
    }
};

// The history form: the command buttons, the page control SSTab with the entry
// fields of the three tabs, the data source Data1 and the menus. Every control
// carries its legacy name as objectName.
class HistoryForm : public QMainWindow {
    Q_OBJECT
public:
    explicit HistoryForm(QWidget* parent = nullptr);
    ~HistoryForm() override;

    // Load handler: opens the database.
    void load();

    // Data1, the data source the entry fields are bound to.
    app::DataControl* dataControl() const { return dataControl_; }
    // SSTab, the page control of the three tabs and, after them, the Documents tab.
    QTabWidget* tabs() const { return tabs_; }
    DocumentsPage* documentsPage() const { return documentsPage_; }
    // The Edit menu's items.
    QAction* cutItem() const { return cutItem_; }
    QAction* copyItem() const { return copyItem_; }
    QAction* pasteItem() const { return pasteItem_; }
    // Every item of the form's menus, the move bar's moves included: their keys
    // belong to the menus while the items are enabled.
    const std::vector<QAction*>& menuItems() const { return menuItems_; }

    // The commands the modes switch, and the mode they were last set to
    // (setCommandState).
    const ModeCommands& modeCommands() const { return modeCommands_; }
    HistoryFormMode mode() const { return mode_; }
    // Two of the buttons no mode takes away: Exit, and "Date:" before Fecha.
    QPushButton* exitButton() const { return exitButton_; }
    QPushButton* dateButton() const { return dateButton_; }

    // The control bound to a field, by the field's name in the store ("Exp solic");
    // nullptr for a name that is no field.
    QWidget* fieldControl(QStringView fieldName) const;
    template <class T> T* fieldControl(QStringView fieldName) const
    {
        return qobject_cast<T*>(fieldControl(fieldName));
    }

    // A history is being added or edited: the form is in Adding or Editing mode,
    // Data1 disabled until it is stored or given up.
    bool changePending() const;
    // changePending(), or an edit that Data1's row set still holds although the form
    // is browsing (an Undo whose cancel failed): either way Data1 must not move or
    // be read again, or what was typed would be lost.
    bool editPending() const;

    // The text each bound control shows, as Add would store it.
    ShownTexts shownTexts() const;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    friend void setCommandState(HistoryForm& form, HistoryFormMode mode);

    app::DataControl* dataControl_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    DocumentsPage* documentsPage_ = nullptr;
    QAction* cutItem_ = nullptr;
    QAction* copyItem_ = nullptr;
    QAction* pasteItem_ = nullptr;
    std::vector<QAction*> menuItems_;
    ModeCommands modeCommands_;
    HistoryFormMode mode_ = HistoryFormMode::Browsing;
    QPushButton* listButton_ = nullptr;
    QPushButton* exitButton_ = nullptr;
    QPushButton* dateButton_ = nullptr;
    std::array<QWidget*, store::kFieldCount> fields_ = {};

    void buildButtons(QWidget* client);
    void buildTabs(QWidget* client);
    void buildFields(QWidget* const (&pages)[3]);
    void buildMenus();
    void bindFields();
    void buildTabOrder();
    void placeOnPages();
};

// The history form, once app::Forms has loaded it; nullptr before.
HistoryForm* historyForm();

} // namespace history
