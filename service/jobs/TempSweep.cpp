/*
 * Deletes leftover upload files from one folder, picking them by name, and returns how many were
 * deleted. File system errors arrive as error codes: a listing error ends the pass, while a failed
 * delete is logged and the pass goes on.
 */
#include "service/jobs/TempSweep.h"

#include "shared/ipc/IpcLog.h"

#include <boost/filesystem/operations.hpp>

#include <string>

namespace VLSvc {

using Ipc::detail::logLine;

namespace {

bool leftByAnUpload(const std::string& name)
{
    const auto endsWith = [&](const char* tail) {
        const std::string t(tail);
        // Something must stand before the tail: "a.vlm" matches, a file named just ".vlm" does
        // not.
        return name.size() > t.size() && name.compare(name.size() - t.size(), t.size(), t) == 0;
    };
    return endsWith(".vlm") || (name.rfind("logs_", 0) == 0 && endsWith(".zip"));
}

} // namespace

std::size_t removeStaleUploadFiles(const boost::filesystem::path& folder)
{
    namespace fs = boost::filesystem;
    boost::system::error_code ec;
    if (!fs::is_directory(folder, ec))
        return 0;
    std::size_t removed = 0;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path path = it->path();
        boost::system::error_code typeError;
        // symlink_status looks at the link itself, so a symbolic link to a regular file is left in
        // place.
        if (!fs::is_regular_file(fs::symlink_status(path, typeError)) || !leftByAnUpload(path.filename().string()))
            continue;
        boost::system::error_code removeError;
        // A file that has vanished meanwhile gives false without an error, so it is neither
        // counted nor logged.
        if (fs::remove(path, removeError))
            ++removed;
        else if (removeError)
            logLine(LogPriority::Warning, "Failed to remove temporary file \"", path.string(), "\" of an earlier run. ",
                    removeError.message());
    }
    if (removed)
        logLine(LogPriority::Info, "Removed ", removed, " temporary upload file(s) left by an earlier run in \"",
                folder.string(), "\"");
    return removed;
}

} // namespace VLSvc
