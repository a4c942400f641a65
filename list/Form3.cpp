#include "list/Form3.h"

namespace list {
void registerForms() {}
} // namespace list
