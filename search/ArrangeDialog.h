#pragma once

#include "search/FixedDialog.h"

class QComboBox;
class QRadioButton;

namespace search {

// Arrange Histories: Form4H on Data1, Form4L on Data2. No close box.
class ArrangeDialog : public FixedDialog {
    Q_OBJECT
public:
    enum class Variant { Histories, List };
    explicit ArrangeDialog(Variant variant);
    Variant variant() const { return variant_; }

    // Pattern 1 to 3: its field list (Lista1..3) and its Ascending option (Asc1..3).
    QComboBox* patternList(int pattern) const;
    QRadioButton* ascendingOption(int pattern) const;

protected:
    void okClicked() override;
    void cancelClicked() override;

private:
    Variant variant_;
    QComboBox* patternLists_[3] = {};
    QRadioButton* ascendingOptions_[3] = {};
};

} // namespace search
