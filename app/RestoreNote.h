#pragma once

#include <QDateTime>
#include <QString>

namespace app {

// What a restore put back, told by the start that follows it: the program that
// restored ends, so it leaves a short note beside "Datos.dat" ("Tavolmera.restored",
// owner-only, written whole) holding file names and times only, and the next start
// tells it and removes it.
struct RestoredFrom {
    bool copy = false;  // Restore from a copy... rather than a backup of the list
    QString file;       // the backup or copy put back, its full path
    QString takenShown; // a backup: when it was taken, as the list shows it
    QString previous;   // where the database it replaced was kept (empty: there was none)
    QDateTime when;     // when the restore was made
};

// Written just before the program starts again. False (and nothing left) when it
// could not be written: the restore stands all the same.
bool noteRestore(const RestoredFrom& restored);

// At the start: when a note is there, removes it and then tells it, once (a note
// that cannot be removed is not told, so that it is never told twice).
void tellRestoreNote();

// The note's file in the program's folder.
QString restoreNotePath();

} // namespace app
