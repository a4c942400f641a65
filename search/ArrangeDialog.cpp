/*
 * Lets the user pick up to three sort fields, each with its own direction, for either the
 * histories or the patient list. The constructor builds three like rows from a small table and
 * keeps pointers to each row's field list and Ascending button, which other code reads through the
 * two accessors. The variant picks the object name and position at construction and later decides
 * which arranging function OK runs.
 */
#include "search/ArrangeDialog.h"

#include "app/FieldTable.h"
#include "search/Search.h"

#include <QComboBox>
#include <QGroupBox>
#include <QRadioButton>

namespace search {

ArrangeDialog::ArrangeDialog(Variant variant)
    : FixedDialog(variant == Variant::Histories ? QStringLiteral("Form4H") : QStringLiteral("Form4L"),
                  QStringLiteral("Arrange Histories"), variant == Variant::Histories ? 1236 : 588,
                  variant == Variant::Histories ? 1332 : 1200, 7272, 4404, false),
      variant_(variant)
{
    label(this, QStringLiteral("Label1"), QStringLiteral("Please choose the histories arrangement patterns:"), 1320,
          120, 4572, 372, sansSerif(9.6), Qt::AlignHCenter);
    label(this, QStringLiteral("Label2"),
          QStringLiteral("They will be arranged according to the first one; those which would be the same in that "
                         "one will be arranged according to the second, and the same with the third one."),
          120, 600, 6972, 492, font(), Qt::AlignHCenter);

    struct Row {
        const char* caption;
        int top;         // of the label and the list
        int labelWidth;
        int descHeight;
    };
    const Row rows[3] = {
        {"First pattern:", 1320, 1332, 252},
        {"Second pattern:", 2160, 1452, 312},
        {"Third pattern:", 3000, 1452, 252},
    };
    const QStringList entries = app::listEntries();
    for (int i = 0; i < 3; ++i) {
        const QString n = QString::number(i + 1);
        const Row& row = rows[i];
        label(this, QStringLiteral("Label") + QString::number(i + 3), QString::fromLatin1(row.caption), 120, row.top,
              row.labelWidth, 372, boldFont(), Qt::AlignLeft);
        QComboBox* list = dropDownList(this, QStringLiteral("Lista") + n, 1680, row.top, 2172, 288);
        // The item data is the entry's place counted from 1, which leaves 0 free to mean no field:
        // the first entry carries 1.
        list->addItem(QStringLiteral("(None)"), 0);
        for (int e = 0; e < entries.size(); ++e)
            list->addItem(entries.at(e), e + 1);
        // Starts with nothing chosen, a state apart from "(None)", which is index 0.
        list->setCurrentIndex(-1);
        patternLists_[i] = list;

        // The frame stands 120 twips above its list.
        auto* frame = placed(new QGroupBox(this), QStringLiteral("Frame") + n, 4080, row.top - 120, 2892, 492);
        frame->setFlat(false);
        // Only Ascending is kept: the two buttons share a frame as parent, so Qt lets one be
        // checked at a time, and an unchecked Ascending means Descending.
        ascendingOptions_[i] =
            option(frame, QStringLiteral("Asc") + n, QStringLiteral("Ascending:"), 120, 120, 1212, 252);
        option(frame, QStringLiteral("Desc") + n, QStringLiteral("Descending:"), 1440, 120, 1332, row.descHeight);
        ascendingOptions_[i]->setChecked(true);
    }
    buildButtons(3720, 2160, 3960);
}

// Patterns count from 1: 3 gives patternLists_[2], while 0 or 4 gives null.
QComboBox* ArrangeDialog::patternList(int pattern) const
{
    return pattern >= 1 && pattern <= 3 ? patternLists_[pattern - 1] : nullptr;
}

QRadioButton* ArrangeDialog::ascendingOption(int pattern) const
{
    return pattern >= 1 && pattern <= 3 ? ascendingOptions_[pattern - 1] : nullptr;
}

void ArrangeDialog::okClicked()
{
    // The dialog is not hidden here; only cancelClicked() does that itself.
    if (variant_ == Variant::Histories)
        arrangeHistories();
    else
        arrangeList();
}

void ArrangeDialog::cancelClicked()
{
    if (variant_ == Variant::Histories)
        countAndReturn();
    hide();
}

} // namespace search
