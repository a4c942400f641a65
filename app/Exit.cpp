#include "app/Exit.h"

namespace app {
void SalirDelPrograma() {}
void routeCloseToExit(QWidget*) {}
} // namespace app
