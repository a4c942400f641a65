#pragma once

// The history form's opening (its load handler) and the position caption. What takes
// no form works on the loaded one (historyForm()).

namespace history {

class HistoryForm;

void openDatabase(HistoryForm& form);
void showPosition();
void showPosition(HistoryForm& form);
bool databaseIsWritable();

} // namespace history
