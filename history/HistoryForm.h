#pragma once

#include <QMainWindow>
#include <QString>

class QTabWidget;

namespace app {
class DataControl;
}

namespace history {

// Registers HistoryForm (the history form) with app::Forms. Its factory builds the form
// and runs its load handler, which opens the database (openDatabase).
void registerForms();

// The history form: the command buttons, the page control SSTab with the entry
// fields of the three tabs, the data source Data1 and the menus. Every control
// carries its name as objectName; the procedures reach them through historyForm().
class HistoryForm : public QMainWindow {
    Q_OBJECT
public:
    explicit HistoryForm(QWidget* parent = nullptr);
    ~HistoryForm() override;

    // The history form once built, also while its load handler runs (before
    // app::Forms has it); nullptr when there is none.
    static HistoryForm* instance();

    // Load handler: opens the database.
    void load();

    app::DataControl* data1() const { return data1_; }
    QTabWidget* sstab() const { return sstab_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    app::DataControl* data1_ = nullptr;
    QTabWidget* sstab_ = nullptr;

    void buildButtons(QWidget* client);
    void buildTabs(QWidget* client);
    void buildPersonalData(QWidget* page);
    void buildClinicalData(QWidget* page);
    void buildEvolution(QWidget* page);
    void buildMenus();
    void bindFields();
    void buildTabOrder();
    void placeOnPages();
};

// The history form (HistoryForm::instance()).
QWidget* historyForm();

// A control of the history form by name; nullptr when the form or the control is missing.
template <class T> T* control(const QString& name)
{
    QWidget* form = historyForm();
    return form ? form->findChild<T*>(name) : nullptr;
}

// Data1 of the history form.
app::DataControl* data1();

} // namespace history
