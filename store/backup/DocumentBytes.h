#pragma once

#include "store/core/JobControl.h"
#include "store/core/Problem.h"

#include <QString>

// A copy taken away from the program's folder (Save a copy..., an encrypted copy)
// carries the bytes of its documents inside it, in a table of its own, since the
// documents' folder beside Datos.dat stays behind; a restore puts them back in the
// documents' folder beside the database it restores, and the table goes. Backups
// kept in the folder Backups/ beside the database carry none: its documents' folder
// only ever gains files, so every backup finds its documents there.
namespace store {

class SqliteConnection;

// The table the bytes travel in: (Hash, Part, Bytes), 1 MB a part.
inline constexpr char kDocumentBytesTable[] = "TavolmeraDocumentBytes";

// Whether a copy written as target, of the database at databasePath, goes away
// from it: anywhere but its own folder and the Backups folder beside it.
bool copyTravels(const QString& databasePath, const QString& target);

// Into the copy (open for writing, in its work file): the bytes of every document it
// lists, and of every document its record says was removed, from the documents'
// folder beside databasePath, each checked. A document whose bytes are missing or
// damaged there fails the copy, naming it: a copy is never made without what it lists.
Problem packDocumentBytes(SqliteConnection& copy, const QString& databasePath, const JobControl& job);

// The same for the copy in the work file at path of a copy to be named target: only
// when it travels, the work file needing no journal (it is thrown away whole).
Problem packDocumentBytesInto(const QString& path, const QString& databasePath, const QString& target,
                              const JobControl& job);

// From the database file at path (a restore's work file, before it takes the place
// of databasePath): every document's bytes it carries, into the documents' folder
// beside databasePath (each checked against its hash), and then the table dropped.
// None when it carries none.
Problem unpackDocumentBytes(const QString& path, const QString& databasePath, const JobControl& job);

} // namespace store
