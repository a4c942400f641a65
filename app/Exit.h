#pragma once

class QWidget;

namespace app {

// Exit: refused while Data1 of Form2 is disabled (a history being added or
// edited); otherwise asks, unloads every form in order and ends the program.
void SalirDelPrograma();

// Makes the window manager's close request on a main window (Alt+F4, the task
// bar, the end of the desktop session) go through SalirDelPrograma.
void routeCloseToExit(QWidget* mainWindow);

} // namespace app
