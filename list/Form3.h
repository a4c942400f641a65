#pragma once

#include <QMainWindow>

namespace app {
class DataControl;
}

namespace list {

// Registers Form3 (the patient list) with app::Forms.
void registerForms();

// The patient list window. Loaded hidden when the history form opens the database;
// shown only by the switch from the history form.
class Form3 : public QMainWindow {
    Q_OBJECT
public:
    explicit Form3(QWidget* parent = nullptr);
    ~Form3() override;

    app::DataControl* data2() const { return data2_; }

private:
    app::DataControl* data2_ = nullptr;
};

} // namespace list
