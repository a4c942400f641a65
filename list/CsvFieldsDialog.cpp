/*
 * Asks the user to choose between the contact fields and the whole record, and turns two radio
 * buttons into a CsvFields value. The constructor builds the widgets once; ask() can then run many
 * times on the same object. Each run first sets the buttons from chosen_, then blocks in exec(),
 * and writes chosen_ back only after OK. That member is the memory between runs; the buttons only
 * display it.
 */
#include "list/CsvFieldsDialog.h"

#include <QButtonGroup>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

namespace list {

CsvFieldsDialog::CsvFieldsDialog(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint)
{
    setObjectName(QStringLiteral("ExportarCSV"));
    setWindowTitle(QStringLiteral("Export list as CSV"));
    setModal(true);

    auto* question = new QLabel(QStringLiteral("Which fields shall the file hold?"), this);
    question->setObjectName(QStringLiteral("Label1"));
    contact_ = new QRadioButton(
        QStringLiteral("&Contact fields only: index, last names, name, address, ZIP, telephone and city"), this);
    contact_->setObjectName(QStringLiteral("CamposContacto"));
    all_ = new QRadioButton(QStringLiteral("&All 23 fields, clinical data included (past history, diagnoses, "
                                           "treatments, evolution and notes)"),
                            this);
    all_->setObjectName(QStringLiteral("CamposTodos"));
    // The group is exclusive, so checking one button unchecks the other. ask() relies on this when
    // it reads all_ alone.
    auto* group = new QButtonGroup(this);
    group->addButton(contact_);
    group->addButton(all_);
    // Agrees with the initial value of chosen_, which is Contact.
    contact_->setChecked(true);

    ok_ = new QPushButton(QStringLiteral("OK"), this);
    ok_->setObjectName(QStringLiteral("Aceptar"));
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("Cancelar"));
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);
    connect(cancel_, &QPushButton::clicked, this, &QDialog::reject);

    // Made without a parent: addLayout() below hands it to the dialog's layout, which then owns
    // it.
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(question);
    layout->addWidget(contact_);
    layout->addWidget(all_);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    // Holds the dialog at its size hint, so the user cannot resize it and a longer label widens
    // it.
    layout->setSizeConstraint(QLayout::SetFixedSize);
}

std::optional<CsvFields> CsvFieldsDialog::ask()
{
    // A choice changed and then cancelled is not the one to offer next time.
    QRadioButton* offered = chosen_ == CsvFields::All ? all_ : contact_;
    offered->setChecked(true);
    offered->setFocus();
    raise();
    if (exec() != QDialog::Accepted)
        return std::nullopt;
    // Reached only after OK; Cancel, Esc and the close button have returned nothing above, leaving
    // chosen_ as it was.
    chosen_ = all_->isChecked() ? CsvFields::All : CsvFields::Contact;
    return chosen_;
}

} // namespace list
