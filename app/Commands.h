#pragma once

#include <functional>

namespace app {

// The commands a main window offers that belong to subsystems built above it
// (the list, search and arrangement, printing, help). The window wires its buttons
// and menu items to these entries; each subsystem fills in its own when it
// registers its forms, so the history form need not link the dialogs it opens.
// An entry left empty makes its command do nothing.
struct Commands {
    // The switch between the two main windows.
    std::function<void()> mostrarListado;   // Form2 "List"
    std::function<void()> volverAHistoria;  // Form3 "History"

    // Search Next: one dialog, Form5, from either window.
    std::function<void()> buscarSiguiente;
    // Search All and Arrange: the H dialogs from the history form, the L ones from the list.
    std::function<void()> buscarTodasHistorias;  // Form6H
    std::function<void()> buscarTodasListado;    // Form6L
    std::function<void()> ordenarHistorias;      // Form4H
    std::function<void()> ordenarListado;        // Form4L

    // Printing: the history form's print command and the list's.
    std::function<void()> imprimirHistoria;
    std::function<void()> imprimirListado;

    // The Help menu of both windows.
    std::function<void()> ayuda;     // starts the help viewer
    std::function<void()> acercaDe;  // shows Form7 modally
};

Commands& commands();

// Runs an entry of commands() under app::guarded, when it is set.
void runCommand(std::function<void()> Commands::*entry);

} // namespace app
