#pragma once

#include "list/CsvExport.h"

#include <QDialog>
#include <optional>

class QPushButton;
class QRadioButton;

namespace list {

// "ExportarCSV", asked before File > Export list as CSV... offers a file: which
// fields the file holds. Contact fields first; the last choice made with OK is
// offered again. Enter takes the choice (OK is the default button), Esc cancels.
// It belongs to the list's window and is hidden, never unloaded, between exports,
// so it keeps the choice as the other dialogs keep theirs.
class CsvFieldsDialog : public QDialog {
    Q_OBJECT
public:
    explicit CsvFieldsDialog(QWidget* owner);

    // Shows the dialog modally over its owner; the fields chosen, nothing when the
    // user cancelled.
    std::optional<CsvFields> ask();

    CsvFields lastChoice() const { return chosen_; }
    QRadioButton* contactOption() const { return contact_; }
    QRadioButton* allOption() const { return all_; }
    QPushButton* okButton() const { return ok_; }
    QPushButton* cancelButton() const { return cancel_; }

private:
    CsvFields chosen_ = CsvFields::Contact;
    QRadioButton* contact_;
    QRadioButton* all_;
    QPushButton* ok_;
    QPushButton* cancel_;
};

} // namespace list
