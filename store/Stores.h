#pragma once

#include "store/core/Problem.h"

#include <QString>

// The one place that knows which kinds of store there are: a SQLite file
// ("Datos.dat") and the practice's PostgreSQL server, named by a server file
// ("Datos.server") that holds its connection address. A third kind is added here
// and in a folder of its own beside sqlite/ and server/; the rest of the program
// asks what a store can do, never which kind it is.
namespace store {

// True for a path that names a server file rather than a database file.
bool isServerFile(const QString& path);

// What a store can do, known from its path alone (nothing is opened).
struct StoreAbilities {
    // Compacted at every start, and checked and recovered as a file: a server keeps
    // its own storage.
    bool compacts = true;
    // Backed up by the program into the folder Backups beside it: a server is backed
    // up where it runs.
    bool keepsBackups = true;
};
StoreAbilities abilitiesOf(const QString& path);

// Why the program cannot work on the store at path, with what to check; none when
// it can. A file is judged when it is opened; a server is reached and its schema
// read here. linkUnverified, when given, says whether the link to another machine
// goes without a checked certificate.
Problem checkStore(const QString& path, bool* linkUnverified = nullptr);

} // namespace store
