#pragma once

class QString;

namespace app {

// Registers the shell's forms (SplashWindow, the splash) with app::Forms.
void registerShellForms();

// Program start: shows SplashWindow, whose load handler compacts the database and starts
// the timer that hands over to HistoryForm.
void startProgram();

// Compacts "Datos.dat" of the current folder under the temporary name "D.dat",
// recovering from an earlier interrupted compaction and never losing the file.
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

} // namespace app
