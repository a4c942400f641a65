#pragma once

#include <QString>
#include <QtGlobal>

// tavolmera-load: desks at work on one server at once, each a process of its own
// with its own store on the server, as each desk of a practice is a program on a
// computer of its own; then what they did judged against what the server holds.
namespace load {

struct Options {
    QString server;     // a server file (Datos.server) or the server's address
    int desks = 10;
    int seconds = 60;
    quint32 seed = 1;
    int pauseMs = 200;  // the longest pause between two operations of a desk
    int hot = 3;        // histories every desk updates now and then, to meet the others there
};

// Runs the desks, prints the times of each kind of operation, the Updates and the
// conflicts refused, and the checks; gives the exit code (1 when a check fails or a
// desk could not work, 2 for wrong arguments). program is this executable, which
// each desk runs as `program --desk ...`.
int runLoad(const Options& options, const QString& program);

// One desk: what `--desk` runs. The operations' times and the Updates go to logFile
// line by line; "written" on standard output when its time is up, then it waits for
// the line "check" with what the desks stored, catches up with the server's notices
// and checks that what it shows agrees with the server.
struct DeskOptions {
    QString serverFile;
    QString checkServerFile; // the same server, read by a store of its own
    QString logFile;
    int desk = 0;
    QString run; // the run's own mark, so that no two runs' desks type the same
    int seconds = 60;
    quint32 seed = 1;
    int pauseMs = 200;
    int hot = 3;
};
int runDesk(const DeskOptions& options);

} // namespace load
