#include "shared/foundation/KnownFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <stdexcept>
#include <vector>

namespace knownFolders {
namespace {

bool isAbsolute(const char* text) { return text != nullptr && text[0] == '/'; }

const char* absoluteEnv(const char* name)
{
    const char* value = std::getenv(name);
    return isAbsolute(value) ? value : nullptr;
}

boost::filesystem::path accountHome()
{
    long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 4096);
    passwd entry{};
    passwd* found = nullptr;
    while (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (found != nullptr && isAbsolute(found->pw_dir))
        return found->pw_dir;
    return {};
}

} // namespace

boost::filesystem::path programData()
{
    if (const char* value = absoluteEnv("VL_PROGRAMDATA"))
        return value;
    return "/var/lib";
}

boost::filesystem::path localAppData()
{
    if (const char* value = absoluteEnv("VL_LOCALAPPDATA"))
        return value;
    if (const char* value = absoluteEnv("XDG_DATA_HOME"))
        return value;
    boost::filesystem::path home;
    if (const char* value = absoluteEnv("HOME"))
        home = value;
    else
        home = accountHome();
    if (home.empty())
        throw std::runtime_error("No home folder found for the per-user data folder");
    return home / ".local" / "share";
}

} // namespace knownFolders
