#pragma once

#include "shared/foundation/Log.h"

#include <ostream>

namespace Ipc::detail {

// One log line made of the given pieces.
template <class... Pieces>
void logLine(LogPriority priority, const Pieces&... pieces)
{
    Log::Lock lock(priority);
    std::ostream& os = lock.logStreamLine();
    (os << ... << pieces);
    os << std::endl;
}

// A trace line, written only while verbose logging is on.
template <class... Pieces>
void trace(const Pieces&... pieces)
{
    if (g_LogVerbose)
        logLine(LogPriority::Trace, pieces...);
}

} // namespace Ipc::detail
