#pragma once

namespace app {

// Registers the shell's forms (Form1, the splash) with app::Forms.
void registerShellForms();

// Program start: shows Form1, whose load handler compacts the database and starts
// the timer that hands over to Form2.
void startProgram();

// Compacts "Datos.dat" of the current folder under the temporary name "D.dat",
// recovering from an earlier interrupted compaction and never losing the file.
void CompactarBaseDatos();

} // namespace app
