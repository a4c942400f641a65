#include "history/Procedures.h"

namespace history {
void installFieldHandlers(QWidget*) {}
} // namespace history
