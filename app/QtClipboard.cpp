/*
 * Moves text, pictures and file names between the program and the system clipboard, asking
 * QGuiApplication for the clipboard afresh at each call.
 */
#include "app/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QUrl>

namespace app {

QString QtClipboard::getText()
{
    return QGuiApplication::clipboard()->text();
}

void QtClipboard::setText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

QImage QtClipboard::getImage()
{
    return QGuiApplication::clipboard()->image();
}

QStringList QtClipboard::getFiles()
{
    QStringList files;
    // Web addresses among the URLs are passed over, so a clipboard without local files gives an
    // empty list.
    if (const QMimeData* data = QGuiApplication::clipboard()->mimeData())
        for (const QUrl& url : data->urls())
            if (url.isLocalFile())
                files << url.toLocalFile();
    return files;
}

} // namespace app
