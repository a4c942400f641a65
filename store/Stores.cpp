#include "store/Stores.h"

#include "store/core/Database.h"
#include "store/core/StoreError.h"
#include "store/server/ServerKind.h"
#include "store/sqlite/SqliteDatabase.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <dlfcn.h>

// Defined where the server's store is linked in (the tools, the tests); null in the
// program, which loads the module instead.
extern "C" const store::ServerKind* tavolmera_server_kind() __attribute__((weak));

namespace store {

namespace {

struct LoadedServerKind {
    const ServerKind* kind = nullptr;
    Problem problem; // why there is none
};

// Loaded once, on the first server file, and kept for the life of the process: its
// code runs in every server store's connections and threads.
LoadedServerKind loadServerKind()
{
    if (tavolmera_server_kind)
        return {tavolmera_server_kind(), {}};
    // Beside the program itself, wherever it was started from (as the help viewer is).
    const QString program = QFile::symLinkTarget(QStringLiteral("/proc/self/exe"));
    const QString module = QFileInfo(program).absoluteDir().filePath(QLatin1String(serverModuleName));
    // The loader's reason names the module's file.
    const auto fail = [](const char* why) {
        return LoadedServerKind{nullptr,
                                Problem(QStringLiteral("The program's part that reaches a server could not be loaded "
                                                       "(%1). Install the program again.")
                                            .arg(QString::fromLocal8Bit(why)))};
    };
    // Every symbol bound now: a module that does not fit the program fails here, with
    // the reason, rather than in the middle of a job.
    void* handle = ::dlopen(QFile::encodeName(module).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return fail(::dlerror());
    using Entry = const ServerKind* (*)();
    const auto entry = reinterpret_cast<Entry>(::dlsym(handle, serverKindEntry));
    if (!entry)
        return fail(::dlerror());
    return {entry(), {}};
}

const LoadedServerKind& serverKind()
{
    static const LoadedServerKind loaded = loadServerKind();
    return loaded;
}

} // namespace

bool isServerFile(const QString& path) { return path.endsWith(QLatin1String(".server"), Qt::CaseInsensitive); }

StoreAbilities abilitiesOf(const QString& path)
{
    if (isServerFile(path))
        return {.compacts = false, .keepsBackups = false};
    return {};
}

Problem checkStore(const QString& path, bool* linkUnverified)
{
    if (linkUnverified)
        *linkUnverified = false;
    if (!isServerFile(path))
        return Problem();
    const LoadedServerKind& server = serverKind();
    return server.kind ? server.kind->check(path, linkUnverified) : server.problem;
}

std::shared_ptr<Database> Database::open(const QString& path, bool readOnly)
{
    if (isServerFile(path)) {
        const LoadedServerKind& server = serverKind();
        if (!server.kind)
            throw StoreError(server.problem);
        return server.kind->open(path, readOnly);
    }
    return SqliteDatabase::open(path, readOnly);
}

} // namespace store
