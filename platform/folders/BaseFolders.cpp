/*
 * Picks each base folder from environment variables, taking the first absolute value in a fixed
 * order and otherwise a default path or one under the user's home. The environment is read again
 * on every call and nothing is kept between calls.
 */
#include "platform/folders/BaseFolders.h"

#include <pwd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <vector>

namespace platform {

namespace {

bool isAbsolute(const char* text) { return text != nullptr && text[0] == '/'; }

const char* absoluteVariable(const char* name)
{
    const char* value = std::getenv(name);
    return isAbsolute(value) ? value : nullptr;
}

std::string accountHome()
{
    const long hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(hint > 0 ? static_cast<std::size_t>(hint) : 4096);
    passwd entry{};
    passwd* found = nullptr;
    // ERANGE means the buffer was too small for the entry, so it doubles and retries until it
    // reaches 1 MiB.
    while (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == ERANGE
           && buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (found != nullptr && isAbsolute(found->pw_dir))
        return found->pw_dir;
    return {};
}

} // namespace

std::string programDataFolder()
{
    if (const char* value = absoluteVariable("VL_PROGRAMDATA"))
        return value;
    return "/var/lib";
}

std::string localAppDataFolder()
{
    for (const char* name : {"VL_LOCALAPPDATA", "XDG_DATA_HOME"})
        if (const char* value = absoluteVariable(name))
            return value;
    const char* homeVariable = absoluteVariable("HOME");
    std::string home = homeVariable ? std::string(homeVariable) : accountHome();
    if (home.empty())
        return {};
    // Homes "/h" and "/h/" both give "/h/.local/share".
    if (home.back() != '/')
        home += '/';
    return home + ".local/share";
}

} // namespace platform
