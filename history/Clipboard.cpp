#include "history/Procedures.h"

namespace history {
void CortarTexto() {}
void CopiarTexto() {}
void PegarTexto() {}
void ActualizarMenuPegar() {}
void ActualizarMenuCortarCopiar() {}
} // namespace history
