/*
 * Reads the host name and the account name from the system and keeps each, lower-cased, in a
 * function-local static that is set once.
 */
#include "platform/console/ConsoleNames.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace platform::console {

namespace {

std::string lowered(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string readComputerName()
{
    // One byte is held back as terminator, since gethostname may cut a long name without ending
    // it.
    char name[HOST_NAME_MAX + 1] = {};
    if (gethostname(name, sizeof name - 1) != 0 || !*name)
        return "unknown";
    return lowered(name);
}

std::string readUserName()
{
    long size = sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry{};
    passwd* found = nullptr;
    // An unknown user gives 0 with found null, so both are tested. pw_name points into buffer and
    // is copied before that goes.
    if (getpwuid_r(getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_name)
        return "unknown";
    return lowered(found->pw_name);
}

} // namespace

const std::string& computerName()
{
    static const std::string name = readComputerName();
    return name;
}

const std::string& userName()
{
    static const std::string name = readUserName();
    return name;
}

} // namespace platform::console
