/*
 * Finds files that sit at fixed places around the running program, with the caller's build path as
 * the answer when nothing is there.
 */
#include "platform/process/Neighbour.h"

#include <system_error>

namespace platform {

std::filesystem::path programFolder()
{
    std::error_code error;
    const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
    return error ? std::filesystem::path() : self.parent_path();
}

std::filesystem::path neighbourOf(const std::filesystem::path& folder, const std::filesystem::path& relative,
                                  const std::filesystem::path& buildPath)
{
    if (folder.empty() || relative.empty() || relative.is_absolute())
        return buildPath;
    // The ".." parts are folded as text before the lookup: "/usr/lib/vellomar" with
    // "../../bin/VLPreview" becomes "/usr/bin/VLPreview".
    const auto candidate = (folder / relative).lexically_normal();
    std::error_code error;
    return std::filesystem::exists(candidate, error) ? candidate : buildPath;
}

std::filesystem::path neighbour(const std::filesystem::path& relative, const std::filesystem::path& buildPath)
{
    return neighbourOf(programFolder(), relative, buildPath);
}

} // namespace platform
