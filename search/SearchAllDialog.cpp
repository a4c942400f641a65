/*
 * Routes the buttons of both Search All variants to the procedures in Search.cpp, choosing between
 * Data1 and Data2 by the variant fixed at construction.
 */
#include "search/SearchAllDialog.h"

#include "search/Search.h"

#include <QComboBox>

namespace search {

SearchAllDialog::SearchAllDialog(Variant variant)
    : SearchDialog(variant == Variant::Histories ? QStringLiteral("Form6H") : QStringLiteral("Form6L"),
                   QStringLiteral("Search All"), 1440, 252),
      variant_(variant)
{
    label(this, QStringLiteral("Label3"), QStringLiteral("To get all the Histories back, type an asterisc (*)."), 360,
          1800, 5292, 252, font(), Qt::AlignHCenter);
    buildButtons(2760, 1680, 3600);
    // Load handler.
    fieldList()->setCurrentIndex(0);
}

// Nothing is hidden here: the procedures hide the dialog themselves, and leave it shown when the
// typed text is no pattern.
void SearchAllDialog::okClicked()
{
    if (variant_ == Variant::Histories)
        filterHistories();
    else
        filterList();
}

void SearchAllDialog::cancelClicked()
{
    // The result is ignored, so the dialog hides even when Data1 has no history to count.
    if (variant_ == Variant::Histories)
        countAndReturn();
    hide();
}

} // namespace search
