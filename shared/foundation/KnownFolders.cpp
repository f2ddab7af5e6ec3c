/*
 * Forwards both folder lookups to the platform layer; an empty per-user folder becomes an
 * exception, since names joined onto it would form relative paths.
 */
#include "shared/foundation/KnownFolders.h"

#include "platform/folders/BaseFolders.h"

#include <stdexcept>

namespace knownFolders {

boost::filesystem::path programData() { return platform::programDataFolder(); }

boost::filesystem::path localAppData()
{
    const std::string folder = platform::localAppDataFolder();
    if (folder.empty())
        throw std::runtime_error("No home folder found for the per-user data folder");
    return folder;
}

} // namespace knownFolders
