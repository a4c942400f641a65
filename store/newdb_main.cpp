// tavolmera-newdb FILE [N]: writes a new Tavolmera database at FILE, with an empty
// CONSULTA or with N made-up histories. Never overwrites an existing file.

#include "store/Engine.h"
#include "store/StoreError.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

namespace {

// Returns the exit status for a wrong command line, 2, so that main can pass it on; 1 means the
// database could not be made.
int usage()
{
    std::fprintf(stderr,
                 "usage: tavolmera-newdb FILE [N]\n"
                 "  Writes a new database FILE with an empty table CONSULTA,\n"
                 "  or with N made-up histories (N from 0 to 10000000).\n"
                 "  An existing FILE is never overwritten.\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    // A leading dash is refused, so a mistyped option such as --help shows the usage instead of
    // becoming a file name.
    if (args.isEmpty() || args.size() > 2 || args.at(0).isEmpty() || args.at(0).startsWith(QLatin1Char('-')))
        return usage();
    const QString file = args.at(0);
    // -1 stands for no N given, which differs from an N of 0: that one still goes to
    // createDemoDatabase.
    int n = -1;
    if (args.size() == 2) {
        bool ok = false;
        n = args.at(1).toInt(&ok);
        // toInt clears ok for text such as 12x and for numbers too large for an int.
        if (!ok || n < 0 || n > 10000000)
            return usage();
    }
    try {
        if (n < 0)
            store::createDatabase(file);
        else
            store::createDemoDatabase(file, n);
    } catch (const store::StoreError& e) {
        std::fprintf(stderr, "tavolmera-newdb: %s\n", e.message().toLocal8Bit().constData());
        return 1;
    }
    return 0;
}
