#pragma once

#include "shared/foundation/Log.h"

#include <string>

namespace VLSvc {

// One log line of the service.
inline void svcLog(LogPriority priority, const std::string& text)
{
    Log::Lock lock(priority);
    lock.logStreamLine() << text << std::endl;
}

// One trace line, written only while verbose logging is on.
inline void svcTrace(const std::string& text)
{
    if (g_LogVerbose)
        svcLog(LogPriority::Trace, text);
}

} // namespace VLSvc
