/*
 * Decides whether a job may run under the user name it carries, and fetches that user's ids and
 * home. The variables from cupsd are checked first, and the account database is asked only once
 * the name matches; the uid checks follow, since they need its answer. Each refusal is a
 * RequestError.
 */
#include "printer/cups/backend/JobAccount.h"

#include "printer/cups/backend/BackendRequest.h"

#include <pwd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <vector>

namespace vlcups {

namespace {

// Null tells an unset variable from an empty one; the pointer lives only as long as the caller's
// map entry.
const std::string* valueOf(const std::map<std::string, std::string>& environment, const char* name)
{
    const auto it = environment.find(name);
    return it == environment.end() ? nullptr : &it->second;
}

} // namespace

JobAccount lookUpAccount(const std::string& user)
{
    std::vector<char> buffer(16384);
    passwd entry{};
    passwd* found = nullptr;
    int error = 0;
    // ERANGE means the entry's strings do not fit: the buffer doubles from 16 KiB up to 1 MiB, and
    // ERANGE at that size is reported as an error below.
    while ((error = getpwnam_r(user.c_str(), &entry, buffer.data(), buffer.size(), &found)) == ERANGE &&
           buffer.size() < (1u << 20))
        buffer.resize(buffer.size() * 2);
    if (error != 0)
        throw RequestError("cannot look up the job's user \"" + user + "\": " + std::strerror(error));
    if (!found)
        throw RequestError("the job's user \"" + user + "\" does not exist on this machine");
    // The entry's strings lie in `buffer`, so the account takes copies before it goes.
    return {found->pw_name, found->pw_uid, found->pw_gid, found->pw_dir ? found->pw_dir : ""};
}

JobAccount confirmedAccount(const std::string& user, const std::map<std::string, std::string>& environment)
{
    const std::string* required = valueOf(environment, "AUTH_INFO_REQUIRED");
    // An unset variable passes like "none"; an empty one is refused.
    if (required && *required != "none")
        throw RequestError("the queue asks the job for its own credentials (auth-info-required " + *required +
                           "), so the print server cannot vouch for the user \"" + user +
                           "\": add the queue again with vl_cups_queue add");
    const std::string* authenticated = valueOf(environment, "AUTH_USERNAME");
    if (!authenticated || authenticated->empty())
        throw RequestError("the print server did not authenticate the job's user \"" + user +
                           "\": the queue's policy must require authentication (add it with vl_cups_queue add)");
    if (*authenticated != user)
        throw RequestError("the job names the user \"" + user + "\", but the print server authenticated \"" +
                           *authenticated + "\"");
    JobAccount account = lookUpAccount(user);
    // The uid is compared only when cupsd gives one, but then the whole text must be the number:
    // "1000x" or an empty value is refused.
    if (const std::string* uidText = valueOf(environment, "AUTH_UID")) {
        unsigned long uid = 0;
        const auto [end, failed] = std::from_chars(uidText->data(), uidText->data() + uidText->size(), uid);
        if (failed != std::errc() || end != uidText->data() + uidText->size() || uid != account.uid)
            throw RequestError("the job's user \"" + user + "\" has uid " + std::to_string(account.uid) +
                               ", but the print server authenticated uid " + *uidText);
    }
    // The test is on the uid, so another account name that shares uid 0 is refused too.
    if (account.uid == 0)
        throw RequestError("the job's user \"" + user +
                           "\" has uid 0: no job is printed as root; print as the user whose mailing it is");
    return account;
}

} // namespace vlcups
