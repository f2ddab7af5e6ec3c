#include "Folders.h"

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

} // namespace

std::optional<std::filesystem::path> commonAppDataFolder()
{
    if (std::getenv("VL_PROGRAMDATA"))
        return absoluteFromEnv("VL_PROGRAMDATA");
    return std::filesystem::path("/var/lib");
}

std::optional<std::filesystem::path> localAppDataFolder()
{
    if (std::getenv("VL_LOCALAPPDATA"))
        return absoluteFromEnv("VL_LOCALAPPDATA");
    if (std::getenv("XDG_DATA_HOME"))
        return absoluteFromEnv("XDG_DATA_HOME");
    if (auto home = absoluteFromEnv("HOME"))
        return *home / ".local" / "share";
    return std::nullopt;
}

std::filesystem::path temporaryFolder()
{
    return absoluteFromEnv("TMPDIR").value_or(std::filesystem::path("/tmp"));
}

std::filesystem::path printerFilesFolder(std::string_view sub)
{
    auto common = commonAppDataFolder();
    if (!common)
        return temporaryFolder() / "";
    std::filesystem::path folder = *common / "Vellomar";
    if (!sub.empty())
        folder /= sub;
    std::error_code error;
    std::filesystem::create_directories(folder, error);
    if (error || !std::filesystem::is_directory(folder, error))
        return temporaryFolder() / "";
    // Every user's printing processes append to the log: the umask of whoever made the
    // folder first must not lock the others out.
    if (sub == SHARED_LOG_SUBFOLDER) {
        struct stat st {};
        if (::stat(folder.c_str(), &st) == 0 && (st.st_mode & 07777) != SHARED_FOLDER_MODE
            && st.st_uid == ::geteuid())
            ::chmod(folder.c_str(), SHARED_FOLDER_MODE);
    }
    return folder / "";
}

} // namespace prn
