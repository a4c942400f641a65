/*
 * File service working on the real disk: renaming refuses to replace an existing file, renames and
 * removals sync the folder afterwards, and compaction runs on a second thread while the caller
 * waits.
 */
#pragma once

#include "app/Services.h"

#include <QString>
#include <QStringList>

namespace app {

class QtFiles : public Files {
public:
    QString programFolder() override;
    bool setCurrentFolder(const QString& folder) override;
    bool exists(const QString& path) override;
    bool rename(const QString& from, const QString& to) override;
    bool remove(const QString& path) override;
    QStringList fileNames(const QString& folder) override;
    void compactDatabase(const QString& source, const QString& destination) override;
    store::Problem checkDatabase(const QString& path) override;
    store::Problem checkStore(const QString& path, bool* linkUnverified) override;
};

} // namespace app
