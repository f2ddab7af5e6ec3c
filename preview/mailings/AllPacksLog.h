#pragma once

#include "shared/foundation/Log.h"

#include <utility>

namespace allpacks {

// One log line of the all-mailings window; trace lines only when tracing is on.
template <class... Parts>
void logLine(LogPriority priority, Parts&&... parts)
{
    if (priority == LogPriority::Trace && !g_LogVerbose)
        return;
    Log::Lock lock(priority);
    std::ostream& line = lock.logStreamLine();
    (line << ... << std::forward<Parts>(parts));
    line << std::endl;
}

} // namespace allpacks
