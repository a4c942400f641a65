/*
 * Connects the Search Next buttons to the procedures in Search.cpp; searchNext itself hides the
 * dialog, or keeps it shown when nothing is found.
 */
#include "search/SearchNextDialog.h"

#include "search/Search.h"

#include <QComboBox>

namespace search {

SearchNextDialog::SearchNextDialog() : SearchDialog(QStringLiteral("Form5"), QStringLiteral("Search Next"), 1560, 372)
{
    buildButtons(2760, 1680, 3600);
    // Load handler.
    fieldList()->setCurrentIndex(0);
}

void SearchNextDialog::okClicked()
{
    searchNext();
}

void SearchNextDialog::cancelClicked()
{
    // The result is ignored: Cancelar hides the dialog whether or not Data1 could be counted.
    countAndReturn();
    hide();
}

} // namespace search
