#pragma once

#include "store/core/Problem.h"

#include <QString>
#include <QtGlobal>

namespace store {

// Writes a compacted copy of source as the new file destination: byte for byte when
// the source is as the last compaction left it (no free pages, nothing written
// since), through VACUUM INTO otherwise. It reads the source through a handle of its
// own as well: no other connection of this process may be in a transaction on the
// source meanwhile, as closing that handle drops the process's locks on the file (the
// start compacts before anything opens the database). Before it returns
// the copy is complete, has no free pages, holds the store's index of short fields
// (made when the source lacked it), is flushed to disk and checked (the engine's
// quick check passes: the source is expected to have passed checkDatabase; same
// number of histories), carries the source's permission bits made private (store::privateFileMode: nothing
// for others, the group's only when the source shares it with a group alone) and keeps the record
// of the highest Índice ever given. Never overwrites an existing destination.
// Any failure raises StoreError and leaves source untouched (and no destination).
void CompactDatabase(const QString& source, const QString& destination);

// None when the file opens, passes the engine's integrity check and holds CONSULTA
// with its 23 fields; otherwise a plain-English reason naming the file. Never raises.
// When the check finds fault with the store's index of short fields alone, the
// index is dropped (the file can be written) and the file checked again: the next
// compaction makes it anew from the table.
Problem checkDatabase(const QString& path);

// What start-up needs to know of a database file before it compacts it. Opening it
// for writing (when it may be written) rolls back a journal left by a crash and
// folds a write-ahead log into the file, so that the file alone holds every
// history before it is renamed. Waits at most a moment for a lock: a file another
// program holds is reported as Locked at once. No integrity check (checkDatabase).
struct DatabaseState {
    // None: the file can be used. Else its kind (Missing, NotAFile, Locked,
    // Damaged, NotTavolmera, Unreadable) and the reason in a few words, for the
    // caller's sentence about the file.
    Problem problem;
    // The file can be changed: it and its folder can be written and nothing of it
    // lies in a log beside it. When false, readOnlyReason says why, in plain words.
    bool writable = true;
    QString readOnlyReason;
};
DatabaseState inspectDatabase(const QString& path);

// Compacts path where it lies: the compacted copy is written and checked beside it
// (in the same folder) and then takes its place in one step. Used for a database
// reached through a symbolic link, which must stay a link to the same file name.
// StoreError, with the original untouched, on any failure.
void compactInPlace(const QString& path);

// Number of histories in the file; StoreError when it cannot be read.
qint64 countHistories(const QString& path);

// Writes a new database, readable by its owner alone, with an empty CONSULTA (Índice INTEGER PRIMARY KEY, the
// other 22 fields TEXT) and the store's index of short fields. Refuses (StoreError)
// when path exists.
void createDatabase(const QString& path);

// Writes a new database, readable by its owner alone, holding n made-up histories (Spanish names with accents,
// ages, statuses, mm/dd/yyyy dates, clinical texts of several CR LF lines). The
// same seed gives the same file. clinicalBytes is the rough size of each history's
// clinical text. Refuses (StoreError) when path exists.
void createDemoDatabase(const QString& path, int n, quint32 seed = 1, int clinicalBytes = 600);

} // namespace store
