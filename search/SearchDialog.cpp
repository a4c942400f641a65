/*
 * Lays out, in twips, the field list and pattern box shared by the search dialogs; the derived
 * constructors add the buttons and select the first field.
 */
#include "search/SearchDialog.h"

#include "app/FieldTable.h"

#include <QComboBox>
#include <QLineEdit>

#include <limits>

namespace search {

SearchDialog::SearchDialog(const QString& name, const QString& caption, int criteriaLabelTop, int criteriaLabelHeight)
    : FixedDialog(name, caption, 1392, 1788, 6120, 3468, true)
{
    const Qt::Alignment centred = Qt::AlignHCenter;
    label(this, QStringLiteral("Label2"), QStringLiteral("Select the field where you want to search:"), 1200, 240,
          3732, 372, boldFont(), centred);
    fieldList_ = dropDownList(this, QStringLiteral("Campo"), 1680, 840, 2772, 288);
    // The entry's text is what the search procedures read back through currentText. Each one must
    // be known to fieldByListEntry, whose result is used without a null check.
    for (const QString& entry : app::listEntries())
        fieldList_->addItem(entry, app::fieldByListEntry(entry)->listPos);
    label(this, QStringLiteral("Label1"), QStringLiteral("Type the search criteria:"), 1680, criteriaLabelTop, 2772,
          criteriaLabelHeight, boldFont(), centred);
    patternBox_ = placed(new QLineEdit(this), QStringLiteral("Entrada"), 1680, 2160, 2772, 372);
    // QLineEdit otherwise cuts text off at 32767 characters.
    patternBox_->setMaxLength(std::numeric_limits<int>::max());
}

} // namespace search
