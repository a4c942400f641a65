/*
 * Keeps one scanner for the whole program, made on first use unless one was installed.
 */
#include "app/Scanner.h"

#include "app/SaneScanner.h"

namespace app {

namespace {

std::unique_ptr<Scanner>& installed()
{
    static std::unique_ptr<Scanner> scanner;
    return scanner;
}

} // namespace

Scanner& scanner()
{
    if (!installed())
        installed() = std::make_unique<SaneScanner>();
    return *installed();
}

void installScanner(std::unique_ptr<Scanner> scanner)
{
    // Destroys the scanner held before, ending references to it; after null, scanner() makes a
    // SaneScanner again.
    installed() = std::move(scanner);
}

} // namespace app
