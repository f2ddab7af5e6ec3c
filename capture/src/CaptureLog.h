#pragma once

#include "shared/foundation/Log.h"

#include <string_view>

namespace capture {

// One line of the capture library's log.
inline void logLine(LogPriority priority, std::string_view text)
{
    Log::Lock lock(priority);
    lock.logStreamLine() << text << std::endl;
}

} // namespace capture
