#pragma once

#include "store/core/Problem.h"

#include <QString>
#include <memory>

namespace store {

class Database;

// What the rest of the program reaches of the server's store, and all it reaches:
// the store for a server file, and the check of one. The server's code, with libpq
// and all that libpq brings (OpenSSL, Kerberos, LDAP), is a module of its own,
// tavolmera-server.so beside the program, loaded by Stores.cpp only when a path
// names a server file: a practice on a file never maps those libraries. The tools,
// the tests and the benchmarks link the same code in instead.
struct ServerKind {
    std::shared_ptr<Database> (*open)(const QString& serverFile, bool readOnly);
    Problem (*check)(const QString& serverFile, bool* linkUnverified);
};

// The module's file name, looked for beside the program, and its one entry: a C
// function without arguments that gives the module's ServerKind.
inline constexpr char serverModuleName[] = "tavolmera-server.so";
inline constexpr char serverKindEntry[] = "tavolmera_server_kind";

} // namespace store
