#pragma once

#include <QIcon>
#include <QString>

namespace app {

// The help viewer shipped beside the program and the help file it opens, both in
// the program's folder.
inline const QString kHelpViewer = QStringLiteral("tavolmera-help");
inline const QString kHelpFile = QStringLiteral("Tavolmera.hlp");

// Registers the About box (AboutBox) with app::Forms and fills in the Help menu's
// entries of app::commands().
void registerHelpForms();

// Help: starts the help viewer on the help file, detached, and returns at once.
// A viewer that cannot be started is told in a message.
void showHelp();

// About: shows AboutBox modally.
void showAbout();

// The program's icon (the splash picture) at the usual sizes, for every window.
QIcon programIcon();

} // namespace app
