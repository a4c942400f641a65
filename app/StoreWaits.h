#pragma once

namespace app {

// Makes a wait of the store for another program's lock plain to see and harmless:
// the wait cursor from its start until the program is back in its event loop, and
// the clicks and keys given meanwhile dropped, so that they do not each run again
// into the same lock once the wait is over. Called once, when the program starts.
void watchStoreWaits();

} // namespace app
