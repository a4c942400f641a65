#pragma once

#include <functional>

class QWidget;

namespace app {

// Exit: refused while a history is being added or edited (commands().changePending);
// otherwise asks, unloads every form in order and ends the program.
void exitProgram();

// Makes the window manager's close request on a main window (Alt+F4, the task
// bar, the end of the desktop session) go through exitProgram.
void routeCloseToExit(QWidget* mainWindow);

// The desktop session is ending: with interaction allowed, the same steps as Exit.
// Returns false when the user refused (the shutdown is then cancelled).
bool exitForSessionEnd(bool interactionAllowed);

// Ends the program with exitCode once control is back in the event loop (also when
// called before the loop has started). Tests replace the ending with their own
// handler (an empty handler restores the real one); installing a handler also
// clears programEnding().
void endProgram(int exitCode);
void setEndProgramHandler(std::function<void(int)> handler);
// True once endProgram was called: nothing new is started.
bool programEnding();
// The exit code endProgram was given (0 until it is called). main() returns it when
// the start ended before the event loop ran.
int endingCode();

} // namespace app
