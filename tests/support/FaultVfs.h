#pragma once

// Faults of a real disk, on demand: a full disk, an I/O error, a power cut. Every
// file call SQLite makes goes through an SQLite VFS registered as the default over
// the system's "unix" one (as SQLite's own test VFSes do), and every file call the
// program makes itself through store::whole::fileSystemCalls(); both are counted in
// one sequence, so that a test can run an operation once to learn how many calls it
// makes and then fail each of them in turn.
//
// A power cut: while unsynced bytes are kept apart, each file remembers what its
// sectors held at its last sync; the cut puts them back (all of them, or a random
// part, sector by sector, as SQLite's crash test does) and cuts the file back to its
// synced size, as a disk that lost its cache would leave it.

#include <QString>
#include <QtGlobal>
#include <functional>
#include <vector>

namespace testsupport::faults {

// ENOSPC-like (SQLITE_FULL) or EIO-like (SQLITE_IOERR); an open fails with
// SQLITE_CANTOPEN either way.
enum class Fault { DiskFull, IoError };

enum class Call {
    // SQLite's, through the VFS
    Open, Read, Write, Truncate, Sync, FileSize, Lock, Delete, Access,
    // the program's own, through its seam
    FileWrite, FileSync, FolderSync, FileCreate, FileRename, FileLink, FileRemove,
};
QString nameOf(Call call);
QString nameOf(Fault fault);

// Registers the VFS as the default and puts the counting calls in the program's
// seam; once per process, before any database is opened.
void install();

// From now on the calls a fault of that kind could hit are counted from 1 (a full
// disk hits only calls that write); nothing is failed until arm().
void startCounting();
// Fails the nth call (counted since startCounting) that fault can hit, once; the
// calls before and after it go through. persistent: a disk that stays full, every
// write from the nth on failing until stopCounting (DiskFull only).
void arm(qint64 n, Fault fault, bool persistent = false);
// Counts no more and fails nothing.
void stopCounting();
// The calls counted since startCounting that the fault could hit.
qint64 callsFor(Fault fault);
// The writes counted since startCounting (SQLite's and the program's, the names the
// program gives, moves and removes among them).
qint64 writes();
// The numbers (as an I/O error counts them) of the calls since startCounting that
// flush a file or a folder: a failed one leaves nothing wrong to see until a power cut.
std::vector<qint64> flushCalls();
// Whether the armed fault was injected, and where.
bool injected();
Call injectedCall();
// Whether a call of that kind was failed (a persistent full disk fails many).
bool injectedInto(Call call);

// A disk without hard links (FAT, exFAT): link() fails with EPERM, as Linux says it,
// and is counted as before; false gives them back.
void lackHardLinks(bool lack);

// Power cuts, in a child process that is to end at the cut: bytes written since each
// file's last sync, and names changed since their folder's, are kept apart from then on. After the nth write (counted from
// here), or at cutNow(), the cut is made and atCut is called, which must end the
// process. keepPart: a random part of the unsynced sectors survives (seeded).
void keepUnsynced(qint64 cutAfterWrite, bool keepPart, quint32 seed, std::function<void()> atCut);
void cutNow();

} // namespace testsupport::faults
