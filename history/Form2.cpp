#include "history/Form2.h"

namespace history {
void registerForms() {}
} // namespace history
