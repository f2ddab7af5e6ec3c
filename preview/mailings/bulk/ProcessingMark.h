#pragma once

#include "outside/libVLDB/UseInfo.h"

namespace bulk {

// This program's processing mark on a mailing (this computer's full host name, the OS
// user and the process id) in the given state: OPEN_PROCESSING when a mailing is read
// for processing, CLOSE_PROCESSING to release it.
Ipc::UseInfos processingMark(Ipc::UseInfo::State state);

} // namespace bulk
