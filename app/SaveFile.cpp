/*
 * Picks the folders and names offered when the user saves a file, and words the message when a
 * write fails. Copies of the database have a folder of their own, held in one static string that
 * rememberCopiesFolder sets and copiesFolder reads. Both folder choices are checked on disk at
 * each call, so one that has since gone falls back to the next.
 */
#include "app/SaveFile.h"

#include "app/Services.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace app {

QString defaultSaveFolder()
{
    const QString documents = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (!documents.isEmpty() && QFileInfo(documents).isDir())
        return documents;
    return QDir::homePath();
}

namespace {

QString& lastCopiesFolder()
{
    static QString folder;
    return folder;
}

} // namespace

QString copiesFolder()
{
    const QString& last = lastCopiesFolder();
    if (!last.isEmpty() && QFileInfo(last).isDir())
        return last;
    return defaultSaveFolder();
}

void rememberCopiesFolder(const QString& chosenFile)
{
    // An empty path leaves the remembered folder as it was.
    if (!chosenFile.isEmpty())
        lastCopiesFolder() = QFileInfo(chosenFile).absolutePath();
}

QString fileNameFrom(const QString& text)
{
    // simplified() runs first, so tabs and line breaks become single spaces, not dashes: "a/b", a
    // line break and "c" give "a-b c". Empty text stays empty.
    QString name = text.simplified();
    for (QChar& c : name)
        if (c == QLatin1Char('/') || c == QLatin1Char('\\') || c.category() == QChar::Other_Control)
            c = QLatin1Char('-');
    return name;
}

QString chooseSaveFile(const QString& title, const QString& fileName, const QString& filter)
{
    return services().fileChooser().saveFileName(title, QDir(defaultSaveFolder()).filePath(fileName), filter);
}

QString cannotWriteReason(const QString& path, const QString& systemReason)
{
    const QFileInfo folder(QFileInfo(path).absolutePath());
    const QString where = QDir::toNativeSeparators(folder.absoluteFilePath());
    // The folder is tested before systemReason is used, since a missing or read-only folder is
    // something the user can act on.
    if (!folder.isDir())
        return QStringLiteral("The folder %1 does not exist.").arg(where);
    if (!folder.isWritable())
        return QStringLiteral("The folder %1 cannot be written to: choose another folder.").arg(where);
    // A reason that already names the disk's fault (store::whole::systemError) is not guessed at.
    if (systemReason.startsWith(QLatin1String("the disk is full"))
        || systemReason.startsWith(QLatin1String("a read or write error")))
        return QStringLiteral("The file %1 could not be written: %2. Any file of that name was left as it was.")
            .arg(QDir::toNativeSeparators(path), systemReason);
    return QStringLiteral("The file %1 could not be written (%2): the disk may be full. Any file of that "
                          "name was left as it was.")
        .arg(QDir::toNativeSeparators(path), systemReason);
}

} // namespace app
