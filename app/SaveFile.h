#pragma once

#include <QString>

namespace app {

// Where a file the user saves is offered first: the Documents folder, or the home
// folder when there is none.
QString defaultSaveFolder();

// Where the copies of the database are offered (Save a copy..., Save an encrypted
// copy..., Restore from a copy...): the folder one of them last used in this run,
// while it is there, else defaultSaveFolder(). Kept in memory only: the program
// keeps no settings of its own.
QString copiesFolder();
// The user chose that file for a copy: its folder is the one offered next.
void rememberCopiesFolder(const QString& chosenFile);

// A name made fit for a file: characters no file name may hold become "-".
QString fileNameFrom(const QString& text);

// Asks the user where to save (services().fileChooser(), which asks before replacing
// a file), offering fileName in defaultSaveFolder(); empty when the user cancelled.
QString chooseSaveFile(const QString& title, const QString& fileName, const QString& filter);

// Why a file could not be written, for the user: a folder that does not exist or
// cannot be written to, or a write that failed (a full disk). systemReason is what
// the system said.
QString cannotWriteReason(const QString& path, const QString& systemReason);

} // namespace app
