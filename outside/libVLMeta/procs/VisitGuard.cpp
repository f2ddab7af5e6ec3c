/*
 * Passes a failed visit on to the command's processor, and falls back to the log when that call
 * throws as well.
 */
#include "outside/libVLMeta/procs/VisitGuard.h"

#include "shared/foundation/Log.h"

namespace vlmeta {

void reportVisitFailure(Ipc::CmdProcessorI& processor, Ipc::CmdI& cmd, const std::string& text) noexcept
{
    try {
        // The command must be owned by a shared_ptr, since the processor receives it as one.
        processor.errorInTransit(cmd.shared_from_this(), text);
    } catch (const std::exception& e) {
        Log::Lock lock(LogPriority::Error);
        lock.logStreamLine() << "Failure of " << cmd.name() << " (" << text << ") could not be reported: " << e.what()
                             << std::endl;
    } catch (...) {
        Log::Lock lock(LogPriority::Error);
        lock.logStreamLine() << "Failure of " << cmd.name() << " (" << text << ") could not be reported" << std::endl;
    }
}

} // namespace vlmeta
