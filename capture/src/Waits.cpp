/*
 * Adds up the shared timeouts anew on each call; connect 5, ping 5 and file 20 would give 4 * 30 =
 * 120 seconds.
 */
#include "capture/src/Waits.h"

#include "outside/libVLMeta/procs/Proxies.h"
#include "shared/ipc/Timeouts.h"

namespace capture {

std::chrono::seconds waitBound()
{
    const Ipc::Timeouts timeouts = Proxies::inst().sharedTimeouts();
    const unsigned span = timeouts[Ipc::Timeouts::Connect] + timeouts[Ipc::Timeouts::Ping] +
                          timeouts[Ipc::Timeouts::File];
    return std::chrono::seconds(4 * span);
}

} // namespace capture
