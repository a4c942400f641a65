#pragma once

namespace list {
// Registers Form3 (the patient list) with app::Forms.
void registerForms();
} // namespace list
