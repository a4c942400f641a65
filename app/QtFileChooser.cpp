#include "app/QtFileChooser.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

namespace app {

namespace {

// Qt's dialog opens in the current folder (the program's, with its database) when
// the folder it is given is not there, as Documents is not on a fresh machine: the
// home folder is offered instead, and nothing is made.
QString existingFolderOr(const QString& folder)
{
    return !folder.isEmpty() && QFileInfo(folder).isDir() ? QFileInfo(folder).absoluteFilePath() : QDir::homePath();
}

} // namespace

QString QtFileChooser::saveFileName(const QString& title, const QString& suggestedPath, const QString& filter)
{
    const QFileInfo suggested(suggestedPath);
    const QString start = QDir(existingFolderOr(suggested.absolutePath())).filePath(suggested.fileName());
    return QFileDialog::getSaveFileName(QApplication::activeWindow(), title, start, filter);
}

QString QtFileChooser::openFileName(const QString& title, const QString& folder, const QString& filter)
{
    return QFileDialog::getOpenFileName(QApplication::activeWindow(), title, existingFolderOr(folder), filter);
}

QStringList QtFileChooser::openFileNames(const QString& title, const QString& folder, const QString& filter)
{
    return QFileDialog::getOpenFileNames(QApplication::activeWindow(), title, existingFolderOr(folder), filter);
}

} // namespace app
