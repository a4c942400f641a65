#include "app/Guard.h"

#include "app/Services.h"
#include "store/StoreError.h"

namespace app {

void reportFailure(const QString& message)
{
    MsgBox(message, kStyleCritical);
}

void reportFailure(const std::exception& error)
{
    if (const auto* storeError = dynamic_cast<const store::StoreError*>(&error))
        reportFailure(storeError->message());
    else
        reportFailure(QString::fromLocal8Bit(error.what()));
}

} // namespace app
