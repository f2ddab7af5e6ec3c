#pragma once
// The account a job runs as: cupsd names the user; the backend draws and captures the job
// with that user's identity and home folder.

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace vlcups {

struct JobAccount {
    std::string name;
    uid_t uid = 0;
    gid_t gid = 0;
    std::filesystem::path home;
};

// Looks the user up in the system's account database. Throws RequestError when there is no
// such user (a job from another machine, or a user removed since).
JobAccount lookUpAccount(const std::string& user);

} // namespace vlcups
