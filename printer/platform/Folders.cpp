#include "Folders.h"

#include "platform/folders/BaseFolders.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <system_error>

namespace prn {

namespace {

std::optional<std::filesystem::path> absoluteFromEnv(const char* name)
{
    const char* value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    std::filesystem::path path(value);
    if (!path.is_absolute())
        return std::nullopt;
    return path;
}

constexpr mode_t SHARED_FOLDER_MODE = 01777;
constexpr mode_t TOP_FOLDER_MODE = 0755;

} // namespace

std::filesystem::path commonAppDataFolder() { return platform::programDataFolder(); }

std::optional<std::filesystem::path> localAppDataFolder()
{
    std::string folder = platform::localAppDataFolder();
    if (folder.empty())
        return std::nullopt;
    return std::filesystem::path(std::move(folder));
}

std::filesystem::path temporaryFolder()
{
    return absoluteFromEnv("TMPDIR").value_or(std::filesystem::path("/tmp"));
}

std::optional<std::filesystem::path> vellomarFolder(std::string_view sub)
{
    const std::filesystem::path top = commonAppDataFolder() / "Vellomar";
    std::filesystem::path folder = top;
    if (!sub.empty())
        folder /= sub;
    std::error_code error;
    const bool madeTop = !std::filesystem::exists(top, error);
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder, error))
        return std::nullopt;
    // Every user's printing processes pass through it, whatever the umask of its maker (a
    // print server runs its backends under 077).
    if (madeTop)
        ::chmod(top.c_str(), TOP_FOLDER_MODE);
    // Every user's printing processes append to the logs: the umask of whoever made the
    // folder first must not lock the others out.
    if (sub == SHARED_LOG_SUBFOLDER || sub == SYSTEM_LOG_SUBFOLDER) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0 && (st.st_mode & 07777) != SHARED_FOLDER_MODE
            && st.st_uid == ::geteuid())
            ::chmod(folder.c_str(), SHARED_FOLDER_MODE);
    }
    return folder / "";
}

std::filesystem::path printerFilesFolder(std::string_view sub)
{
    return vellomarFolder(sub).value_or(temporaryFolder() / "");
}

} // namespace prn
