#pragma once

#include "search/SearchDialog.h"

namespace search {

// Search All: Form6H on the history form's Data1, Form6L on the list's Data2.
class SearchAllDialog : public SearchDialog {
    Q_OBJECT
public:
    enum class Variant { Histories, List };
    explicit SearchAllDialog(Variant variant);
    Variant variant() const { return variant_; }

protected:
    void okClicked() override;
    void cancelClicked() override;

private:
    Variant variant_;
};

} // namespace search
