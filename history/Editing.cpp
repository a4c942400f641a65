#include "history/Procedures.h"

namespace history {
void PrepararNuevaHistoria() {}
void GrabarNuevaHistoria() {}
void ComprobarDatosRequeridos() {}
void ComenzarEdicion() {}
void GrabarCambios() {}
void CancelarEdicion() {}
void DeshacerCambios() {}
void EliminarHistoriaActual() {}
} // namespace history
