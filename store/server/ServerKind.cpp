#include "store/server/ServerKind.h"

#include "store/server/PgDatabase.h"

namespace {

std::shared_ptr<store::Database> openServer(const QString& serverFile, bool readOnly)
{
    return store::PgDatabase::open(serverFile, readOnly);
}

const store::ServerKind serverKind{&openServer, &store::checkServer};

} // namespace

// Found by name (serverKindEntry) in the module, and as a weak symbol by Stores.cpp
// where the server's store is linked in.
extern "C" __attribute__((visibility("default"))) const store::ServerKind* tavolmera_server_kind()
{
    return &serverKind;
}
