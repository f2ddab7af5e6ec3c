#include "VLDBServer/TempPath.h"

#include "shared/foundation/Log.h"

#include <filesystem>

namespace DBServer {

void TempPath::remove() noexcept
{
    if (path_.empty())
        return;
    try {
        std::error_code ec;
        std::filesystem::remove_all(path_, ec);
        if (!ec)
            return;
    } catch (...) {
        // remove_all may still throw bad_alloc; fall through to the log line.
    }
    try {
        Log::Lock lock(LogPriority::Error);
        lock.logStreamLine() << "Failed to clean up file(s) at " << path_;
    } catch (...) {
    }
}

} // namespace DBServer
