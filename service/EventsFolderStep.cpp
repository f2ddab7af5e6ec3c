/*
 * Sets up the shared events folder: it writes a tmpfiles.d entry that has the folder made again at
 * boot, and creates the folder at once for the running system. Uninstalling removes only the entry
 * and leaves the folder.
 */
#include "service/EventsFolderStep.h"

#include <unistd.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>

namespace VLSvc {

namespace fs = std::filesystem;

void installEventsFolder(const fs::path& tmpfilesConf, const fs::path& eventsDir)
{
    try {
        fs::create_directories(tmpfilesConf.parent_path());
        // Written beside the target so that the rename replaces it in one step, and readers see
        // the old or the new entry whole.
        const fs::path temp = tmpfilesConf.string() + ".new." + std::to_string(::getpid());
        {
            std::ofstream out(temp, std::ios::trunc);
            out << "# The folder of the events Vellomar's programs share.\n"
                << "d " << eventsDir.string() << " 0755 root root -\n";
            // Flushed so that a full disk shows in the check below, before the rename.
            out.flush();
            if (!out)
                throw std::runtime_error("cannot write " + temp.string());
        }
        fs::rename(temp, tmpfilesConf);
        fs::create_directories(eventsDir);
        // Set explicitly, because the umask narrows a new folder's mode and an existing folder
        // keeps its own.
        fs::permissions(eventsDir, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                       fs::perms::others_read | fs::perms::others_exec);
    } catch (const fs::filesystem_error& e) {
        throw std::runtime_error(std::string("the events folder: ") + e.what());
    }
}

void uninstallEventsFolder(const fs::path& tmpfilesConf)
{
    std::error_code error;
    // A file that is already missing is no error here, so uninstalling twice works.
    fs::remove(tmpfilesConf, error);
    if (error)
        throw std::runtime_error("the events folder: cannot remove " + tmpfilesConf.string() + ": " + error.message());
}

} // namespace VLSvc
