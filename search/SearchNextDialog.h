#pragma once

#include "search/SearchDialog.h"

namespace search {

// Search Next (Form5): one dialog for both windows.
class SearchNextDialog : public SearchDialog {
    Q_OBJECT
public:
    SearchNextDialog();

protected:
    void okClicked() override;
    void cancelClicked() override;
};

} // namespace search
