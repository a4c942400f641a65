#pragma once

#include <QMainWindow>

namespace app {
class DataControl;
}

namespace list {

class PatientGrid;

// Registers PatientListWindow (the patient list) with app::Forms, and the switch between the
// two main windows with the command table.
void registerForms();

// The patient list window. Loaded hidden when the history form opens the database;
// shown only by the switch from the history form.
class PatientListWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit PatientListWindow(QWidget* parent = nullptr);
    ~PatientListWindow() override;

    app::DataControl* data2() const { return data2_; }
    PatientGrid* grid() const { return rejilla_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    app::DataControl* data2_ = nullptr;
    PatientGrid* rejilla_ = nullptr;
    bool shownBefore_ = false;

    void buildMenus();
    void buildTabOrder();
};

// The list's procedures.
// Hides the history form and shows the list on the history that was current.
void showList();
// Hides the list and shows the history form on the list's current row.
void showHistory();
// After asking, deletes every history whose row is selected in the grid.
void eraseSelectedHistories();

// The list form, if loaded; its Data2 and grid.
PatientListWindow* patientListWindow();
app::DataControl* data2();

} // namespace list
