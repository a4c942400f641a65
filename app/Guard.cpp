/*
 * Turns a failure, given as text or as an exception, into one critical message box.
 */
#include "app/Guard.h"

#include "app/Services.h"
#include "store/core/StoreError.h"

namespace app {

void reportFailure(const QString& message)
{
    MsgBox(message, kStyleCritical);
}

QString failureMessage(const std::exception& error)
{
    // The casts test the run-time type, so a plain std::exception reference still yields the
    // derived class's own message.
    if (const auto* printerError = dynamic_cast<const PrinterError*>(&error))
        return printerError->message();
    if (const auto* storeError = dynamic_cast<const store::StoreError*>(&error))
        return storeError->message();
    return QString::fromLocal8Bit(error.what());
}

void reportFailure(const std::exception& error)
{
    reportFailure(failureMessage(error));
}

} // namespace app
