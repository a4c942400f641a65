#pragma once

#include "store/Stores.h"

class QObject;
class QString;

namespace store {
class BackupKeeper;
}

namespace app {

// Registers the shell's forms (SplashWindow, the splash) with app::Forms.
void registerShellForms();

// Program start: shows SplashWindow, whose load handler compacts the database and starts
// the timer that hands over to HistoryForm.
void startProgram();

// With "Datos.server" in the current folder, checks once that the server named there
// can be worked on, and compacts nothing. Otherwise compacts "Datos.dat" of the current folder under the temporary name "D.dat",
// recovering from an earlier interrupted compaction and never losing the file. The
// original the compaction read is kept in the folder Backups beside the database,
// named by services().clock() ("Datos-2026-12-14-0812.dat").
// Ends the program (after telling why) when another Tavolmera runs on the same
// folder or when there is no database to open.
void compactDatabase();

// For a failure the program cannot go on from (the database cannot be opened):
// shows message with style 16, unloads every form and ends the program with exit
// code 1. Safe to call from a form's constructor or load handler.
void fatalError(const QString& message);

// The lock that keeps a second Tavolmera off the same folder is held from the
// compaction to the end of the process; tests release it between runs.
void releaseInstanceLock();

// What the program's data source opens, in the current folder: "Datos.server" (the
// practice's histories on a server, named by the connection address the file holds)
// when that file is there, else "Datos.dat".
QString storeLocation();
// What the store at storeLocation() can do (store/Stores.h).
store::StoreAbilities storeAbilities();

// The database the program works on (the file a link "Datos.dat" points to) and
// the folder of its backups, beside "Datos.dat"; absolute paths.
QString databasePath();
QString backupsFolder();

// Compresses the new backups and prunes the old ones on a thread of its own, once;
// the work stops and is waited for when owner goes (the history form, so that it
// never outlives the windows). A disk nearly full is told once, with the pruning
// to one backup a day.
void keepBackupsInBackground(QObject* owner);
// Stops that work and waits for it (before a restore replaces the database).
void stopKeepingBackups();
// That keeper while it lives (the Backups dialog tells which backup it is compressing).
store::BackupKeeper* backupKeeper();

} // namespace app
