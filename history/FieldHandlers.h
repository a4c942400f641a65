#pragma once

namespace history {

class HistoryForm;

// Installs, on a newly built HistoryForm, the handlers of its entry fields: key rules,
// the date check, the "Date:" button and the Edit menu's focus and mouse wiring.
void installFieldHandlers(HistoryForm& form);

// The date check and the "Date:" button of the loaded history form. The date check
// reads Fecha: a date is rewritten as mm/dd/yyyy; any other non-empty text brings
// "¡The data is not a valid date!" and the focus back into Fecha.
void checkDate();
// Today's date into Fecha and the focus into it; nothing while Fecha is locked.
void putTodaysDate();

} // namespace history
