#pragma once

#include "app/Services.h"

#include <QString>

namespace app {

class QtMessageBox : public MessageBoxService {
public:
    int show(const QString& prompt, int style, const QString& title) override;
};

// The prompt as the message box shows it: CR LF, and a lone CR, break the line.
QString promptLines(const QString& prompt);

} // namespace app
