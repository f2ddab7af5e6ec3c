#pragma once
// Where a program finds the programs and files it works with. An installed copy keeps them
// at fixed places relative to each other (bin/, lib/vellomar/, CUPS's backend folder), so a
// program looks beside itself first; a program run from the build tree finds nothing there
// and takes the build tree's path.

#include <filesystem>

namespace platform {

// The folder of the running program (the target of /proc/self/exe); empty when it is unknown.
std::filesystem::path programFolder();

// `relative` below `folder` when that file is there, else `buildPath`.
std::filesystem::path neighbourOf(const std::filesystem::path& folder, const std::filesystem::path& relative,
                                  const std::filesystem::path& buildPath);

// The same, from the running program's folder.
std::filesystem::path neighbour(const std::filesystem::path& relative, const std::filesystem::path& buildPath);

} // namespace platform
