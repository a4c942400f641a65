#include "app/Startup.h"

namespace app {
void registerShellForms() {}
void startProgram() {}
void CompactarBaseDatos() {}
} // namespace app
