#pragma once

namespace history {
// Registers Form2 (the history form) with app::Forms.
void registerForms();
} // namespace history
