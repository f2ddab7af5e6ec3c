#include "printer/cups/backend/JobAccount.h"

#include "printer/cups/backend/BackendRequest.h"

#include <pwd.h>

#include <cerrno>
#include <cstring>
#include <vector>

namespace vlcups {

JobAccount lookUpAccount(const std::string& user)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    int error = 0;
    while ((error = getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (error != 0)
        throw RequestError("cannot look up the job's user \"" + user + "\": " + std::strerror(error));
    if (!found)
        throw RequestError("the job's user \"" + user + "\" does not exist on this machine");
    return {found->pw_name, found->pw_uid, found->pw_gid, found->pw_dir ? found->pw_dir : ""};
}

} // namespace vlcups
