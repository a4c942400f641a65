/*
 * Puts the system clipboard, reached through Qt, behind the program's Clipboard interface.
 */
#pragma once

#include "app/Services.h"

#include <QString>

namespace app {

class QtClipboard : public Clipboard {
public:
    QString getText() override;
    void setText(const QString& text) override;
    QImage getImage() override;
    QStringList getFiles() override;
};

} // namespace app
