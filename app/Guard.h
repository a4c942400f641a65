#pragma once

#include <QString>
#include <exception>

namespace store {
class StoreError;
}

namespace app {

// Tells the user of a failure that no handler dealt with (style 16, the program's
// title). The store changes the file only in whole transactions, so what is stored
// stays whole and the program can go on.
void reportFailure(const QString& message);
// A failure's message in plain words: the store's and the printer's as they give
// it, any other as its what().
QString failureMessage(const std::exception& error);
void reportFailure(const std::exception& error);

// Runs a command handler; a failure escaping it is told with reportFailure rather
// than ending the program (an exception must never cross Qt's event dispatch).
template <class Command> void guarded(Command&& command)
{
    try {
        command();
    } catch (const std::exception& error) {
        reportFailure(error);
    }
}

} // namespace app
