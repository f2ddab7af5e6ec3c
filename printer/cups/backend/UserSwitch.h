#pragma once
// Work done as the job's user: cupsd runs the backend as root (its file mode is 0700), and the
// job is drawn and captured with the identity, home folder and database of the user who
// printed it. The work runs in a forked child that gives up root for good before it starts.

#include "printer/cups/backend/JobAccount.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <map>
#include <string>

namespace vlcups {

struct SwitchOptions {
    // The child's whole environment besides HOME, USER, LOGNAME and PATH.
    std::map<std::string, std::string> environment;
    // Set (by a signal handler) when cupsd asks the backend to stop: it is passed on to the
    // child as SIGTERM; a child still running `grace` later is killed.
    const std::atomic<bool>* stop = nullptr;
    std::chrono::milliseconds grace{std::chrono::seconds(20)};
};

// Runs `work` as `account` in a child process and gives its exit code (1 when it could not
// switch or did not end on its own). The child runs in a process group of its own and gets
// SIGTERM when this process ends before it. When the process is not root, only work for its
// own user can run; another user is refused with std::runtime_error, as is uid 0 always.
int runAsUser(const JobAccount& account, const SwitchOptions& options, const std::function<int()>& work);

} // namespace vlcups
