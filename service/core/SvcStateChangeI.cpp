/*
 * Sets the stop flag in one atomic exchange, so among several callers just one gets false.
 */
#include "service/core/SvcStateChangeI.h"

#include "shared/foundation/Log.h"

namespace VLSvc {

bool SvcStateChangeI::requestStop()
{
    if (g_LogVerbose) {
        Log::Lock lock(LogPriority::Trace);
        lock.logStreamLine() << name() << " stopping..." << std::endl;
    }
    return stop_.exchange(true);
}

} // namespace VLSvc
