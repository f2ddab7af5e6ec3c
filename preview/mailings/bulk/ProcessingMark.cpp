/*
 * Builds a single-entry mark from the host, user and process id read at the call.
 */
#include "preview/mailings/bulk/ProcessingMark.h"

#include "shared/foundation/Platform.h"

namespace bulk {

Ipc::UseInfos processingMark(Ipc::UseInfo::State state)
{
    Platform& platform = Platform::inst();
    return Ipc::UseInfos{Ipc::UseInfo(state, platform.fullHostName(), platform.osUser(), platform.pid())};
}

} // namespace bulk
