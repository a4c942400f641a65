/*
 * Passes plain text to and from the desktop's clipboard through the running QGuiApplication.
 */
#include "app/QtClipboard.h"

#include <QClipboard>
#include <QGuiApplication>

namespace app {

QString QtClipboard::getText()
{
    return QGuiApplication::clipboard()->text();
}

void QtClipboard::setText(const QString& text)
{
    QGuiApplication::clipboard()->setText(text);
}

} // namespace app
