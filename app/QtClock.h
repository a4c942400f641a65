/*
 * Clock service giving the system's local time, read afresh each call.
 */
#pragma once

#include "app/Services.h"

#include <QDateTime>

namespace app {

class QtClock : public Clock {
public:
    QDateTime now() override { return QDateTime::currentDateTime(); }
};

} // namespace app
