/*
 * Puts Qt's file dialogs behind the FileChooser interface; a cancelled dialog gives an empty name
 * or list, as Qt's own functions do.
 */
#pragma once

#include "app/Services.h"

#include <QString>

namespace app {

class QtFileChooser : public FileChooser {
public:
    QString saveFileName(const QString& title, const QString& suggestedPath, const QString& filter) override;
    QString openFileName(const QString& title, const QString& folder, const QString& filter) override;
    QStringList openFileNames(const QString& title, const QString& folder, const QString& filter) override;
};

} // namespace app
