#pragma once

namespace app {

// A day's work kept when the program ends: the start keeps the database as it was
// before the day, so changes made since would otherwise wait for the next start.
//
// Called by the start-up on a database file (not on a server): what has been
// written up to now is not the day's.
void beginDayOfWork();
// Forgets the day (a test's program ends without ending the process).
void forgetDayOfWork();

// Called by Exit once the user has said OK, before the forms go: when histories
// were added, stored or erased since the start, and the database is a file that
// can be written, keeps a checked copy of it in the folder Backups under the name
// of now ending "-at-exit.dat", owner-only, under the progress box with Cancel. Any
// failure is told once; the program ends all the same and the database is never
// touched.
void keepBackupAtExit();

} // namespace app
