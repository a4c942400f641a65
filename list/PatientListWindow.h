#pragma once

#include <QMainWindow>

namespace app {
class DataControl;
}

namespace list {

class PatientGrid;

// Registers PatientListWindow (the patient list) with app::Forms, the switch between the
// two main windows with the command table, and the list's opening of its data
// source when the history form has opened the database (databaseOpened).
void registerForms();

// The patient list window. Loaded hidden when the history form opens the database;
// shown only by the switch from the history form.
class PatientListWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit PatientListWindow(QWidget* parent = nullptr);
    ~PatientListWindow() override;

    // Data2, the data source the grid shows.
    app::DataControl* dataControl() const { return dataControl_; }
    PatientGrid* grid() const { return grid_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    app::DataControl* dataControl_ = nullptr;
    PatientGrid* grid_ = nullptr;
    bool shownBefore_ = false;

    void buildMenus();
};

// The list window, if loaded.
PatientListWindow* patientListWindow();

} // namespace list
