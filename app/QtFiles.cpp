#include "app/QtFiles.h"

#include "app/Progress.h"

#include "store/Stores.h"
#include "store/files/DurableFile.h"
#include "store/sqlite/Compaction.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <unistd.h>

namespace app {

QString QtFiles::programFolder()
{
    return QCoreApplication::applicationDirPath();
}

bool QtFiles::setCurrentFolder(const QString& folder)
{
    return QDir::setCurrent(folder);
}

bool QtFiles::exists(const QString& path)
{
    return QFileInfo::exists(path);
}

bool QtFiles::rename(const QString& from, const QString& to)
{
    // Never over an existing file, by whatever means the file system offers.
    if (store::whole::renameWithoutReplacing(from, to) != 0)
        return false;
    store::whole::syncFolder(store::whole::folderOf(to));
    return true;
}

bool QtFiles::remove(const QString& path)
{
    if (::unlink(QFile::encodeName(path).constData()) != 0)
        return false;
    // Made durable by syncing the folder that held the name.
    store::whole::syncFolder(store::whole::folderOf(path));
    return true;
}

QStringList QtFiles::fileNames(const QString& folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::System, QDir::Name);
}

void QtFiles::compactDatabase(const QString& source, const QString& destination)
{
    // A large file takes longer than the splash's three seconds: the splash stays
    // painted and says what is taking the time.
    runInBackground([&] { store::CompactDatabase(source, destination); });
}

store::Problem QtFiles::checkDatabase(const QString& path)
{
    return store::checkDatabase(path);
}

store::Problem QtFiles::checkStore(const QString& path, bool* linkUnverified)
{
    return store::checkStore(path, linkUnverified);
}

} // namespace app
