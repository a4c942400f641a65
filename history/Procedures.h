#pragma once

// The history form's shared procedures. None takes arguments: each works on the
// loaded forms and their controls by name (app::Forms, findChild).

class QWidget;

namespace history {

// Opening and the position caption.
void AbrirBaseDatos();
void MostrarPosicion();
bool BaseModificable();

// New, add, edit, update, undo, cancel, delete.
void PrepararNuevaHistoria();
void GrabarNuevaHistoria();
void ComprobarDatosRequeridos();
void ComenzarEdicion();
void GrabarCambios();
void CancelarEdicion();
void DeshacerCambios();
void EliminarHistoriaActual();

// Edit menu.
void CortarTexto();
void CopiarTexto();
void PegarTexto();
void ActualizarMenuPegar();
void ActualizarMenuCortarCopiar();

// Installs, on a newly built Form2, the handlers of its entry fields: key rules,
// the date check, the "Date:" button and the Edit menu's focus and mouse wiring.
void installFieldHandlers(QWidget* form2);

} // namespace history
