#pragma once

#include "search/FixedDialog.h"

class QComboBox;
class QLineEdit;

namespace search {

// What Search Next and Search All share: the field list Campo and the typed
// pattern Entrada.
class SearchDialog : public FixedDialog {
    Q_OBJECT
public:
    QComboBox* fieldList() const { return fieldList_; }
    QLineEdit* patternBox() const { return patternBox_; }

protected:
    SearchDialog(const QString& name, const QString& caption, int criteriaLabelTop, int criteriaLabelHeight);

private:
    QComboBox* fieldList_ = nullptr;
    QLineEdit* patternBox_ = nullptr;
};

} // namespace search
