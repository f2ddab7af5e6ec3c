#pragma once

#include "platform/failurereason/FailureReason.h"
#include "shared/foundation/Log.h"

#include <string_view>

namespace capture {

// One line of the capture library's log; an error also goes to the loading program when it
// asked for the reasons of failed captures.
inline void logLine(LogPriority priority, std::string_view text)
{
    {
        Log::Lock lock(priority);
        lock.logStreamLine() << text << std::endl;
    }
    if (priority == LogPriority::Error || priority == LogPriority::Critical)
        platform::reportFailureReason(text);
}

} // namespace capture
