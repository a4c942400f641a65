#include "app/Commands.h"

#include "app/Guard.h"

namespace app {

Commands& commands()
{
    static Commands c;
    return c;
}

void runCommand(std::function<void()> Commands::*entry)
{
    // Copied first: a command may replace entries (a test re-registering forms).
    const std::function<void()> command = commands().*entry;
    if (command)
        guarded(command);
}

} // namespace app
