#pragma once
// The account a job runs as: cupsd names the user; the backend draws and captures the job
// with that user's identity and home folder, once the print server has confirmed that the
// user named is the one who sent the job.

#include <sys/types.h>

#include <filesystem>
#include <map>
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

// The job's account, once the print server's own word confirms it: the user name on the
// command line is the requester's claim unless the queue's policy made cupsd authenticate
// the job, in which case cupsd passes the authenticated name (AUTH_USERNAME) and, for a
// local user it knew by peer credentials, the uid (AUTH_UID). A name taken from the job's
// own auth-info (AUTH_INFO_REQUIRED other than "none") is the client's word, not the
// server's. Root's jobs are refused: nothing of a job is ever drawn with root's rights.
// Throws RequestError saying why the job cannot be printed as that user.
JobAccount confirmedAccount(const std::string& user, const std::map<std::string, std::string>& environment);

} // namespace vlcups
