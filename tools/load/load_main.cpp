// tavolmera-load [--desks N] [--seconds S] [--seed X] [--pause MS] [--hot K] SERVER
// Runs N desks (10) for S seconds (60) against the server that SERVER names (a
// Datos.server file, or the address itself), each a process with its own store, as
// the desks of a practice are; prints the p50 and p99 times of each kind of
// operation, the Updates stored and the conflicts refused, and checks that every
// Update stored what it typed or was refused, that the server holds no lost
// update, and that every desk's view agrees with the server. Exits with 1 when a
// check fails, 2 for wrong arguments.

#include "tools/load/LoadRun.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

namespace {

int usage()
{
    std::fprintf(stderr,
                 "usage: tavolmera-load [--desks N] [--seconds S] [--seed X] [--pause MS] [--hot K] SERVER\n"
                 "  N desks (default 10) at work for S seconds (default 60) on the server that\n"
                 "  SERVER names (a Datos.server file or the server's address), each pausing up\n"
                 "  to MS milliseconds (default 200) between operations, and all of them\n"
                 "  updating K histories (default 3) now and then, to meet there. Prints the\n"
                 "  times of each kind of operation and the checks; exits with 1 when a\n"
                 "  check fails. The histories' Teléfono and Observaciones are changed.\n");
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    load::Options o;
    load::DeskOptions desk;
    bool isDesk = false;
    for (qsizetype i = 0; i < args.size(); ++i) {
        const QString& a = args.at(i);
        if (!a.startsWith(QLatin1String("--"))) {
            if (!o.server.isEmpty())
                return usage();
            o.server = a;
            continue;
        }
        if (i + 1 >= args.size())
            return usage();
        const QString value = args.at(++i);
        bool number = false;
        const int n = value.toInt(&number);
        if (a == QLatin1String("--seed")) {
            o.seed = value.toUInt(&number);
            if (!number)
                return usage();
        } else if (a == QLatin1String("--log")) {
            desk.logFile = value;
        } else if (a == QLatin1String("--run")) {
            desk.run = value;
        } else if (a == QLatin1String("--check")) {
            desk.checkServerFile = value;
        } else if (!number || n < 0) {
            return usage();
        } else if (a == QLatin1String("--desks") && n >= 1 && n <= 100) {
            o.desks = n;
        } else if (a == QLatin1String("--seconds") && n >= 1) {
            o.seconds = n;
        } else if (a == QLatin1String("--pause")) {
            o.pauseMs = n;
        } else if (a == QLatin1String("--hot")) {
            o.hot = n;
        } else if (a == QLatin1String("--desk")) {
            isDesk = true;
            desk.desk = n;
        } else {
            return usage();
        }
    }
    if (o.server.isEmpty())
        return usage();
    if (isDesk) {
        if (desk.logFile.isEmpty() || desk.checkServerFile.isEmpty())
            return usage();
        desk.serverFile = o.server;
        desk.seconds = o.seconds;
        desk.seed = o.seed * 1000003u + quint32(desk.desk); // each desk its own choices
        desk.pauseMs = o.pauseMs;
        desk.hot = o.hot;
        return load::runDesk(desk);
    }
    return load::runLoad(o, QCoreApplication::applicationFilePath());
}
