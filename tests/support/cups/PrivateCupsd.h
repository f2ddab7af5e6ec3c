#pragma once
// A print server of the test's own: cupsd in the foreground with every folder (configuration,
// spool, state, cache, logs, its backend folder) inside a temporary folder, listening on a
// private socket and a free loopback port only, sharing and announcing nothing. Clients reach
// it through CUPS_SERVER (environment()). Every wait is bounded.

#include "shared/foundation/tests/ChildRun.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testcups {

// True once `done()` holds, polled every 50 ms for at most `timeout`: what a print server does
// with a job is seen only from outside.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// True when the print server and its command-line clients are installed.
bool cupsInstalled();

struct CupsdOptions {
    // Lines of SetEnv in cups-files.conf: variables every backend and filter receives.
    std::map<std::string, std::string> backendEnvironment;
};

class PrivateCupsd {
public:
    // Starts the server and waits (at most 20 seconds) until it answers; throws when it
    // does not, with the end of its error log in the message.
    explicit PrivateCupsd(const CupsdOptions& options = {});
    // Ends the server with SIGTERM (SIGKILL after a bounded wait).
    ~PrivateCupsd();
    PrivateCupsd(const PrivateCupsd&) = delete;
    PrivateCupsd& operator=(const PrivateCupsd&) = delete;

    // "127.0.0.1:<port>", its loopback address.
    std::string server() const;
    // Its local socket, the value of CUPS_SERVER for its clients: there a client is known by
    // its peer credentials, as on a desktop's own print server.
    std::filesystem::path socket() const { return temp_.path() / "cups.sock"; }
    int port() const { return port_; }
    pid_t pid() const { return cupsd_->pid(); }
    // The server's own program folder (backend/, filter/, …): CUPS_SERVERBIN.
    const std::filesystem::path& serverBin() const { return serverBin_; }
    std::filesystem::path backendDir() const { return serverBin_ / "backend"; }
    const std::filesystem::path& root() const { return temp_.path(); }
    // CUPS_SERVER (the socket) and CUPS_SERVERBIN, for a client or an install program run as a child.
    std::map<std::string, std::optional<std::string>> environment() const;
    std::string errorLog() const;
    // The job's printer-state message as the server reports it (the backend's last "ERROR:"
    // or "INFO:" line); empty when it has none or the server cannot be asked.
    std::string jobStateMessage(int job) const;

    // Puts a backend program into the server's backend folder under the given name; mode
    // 0700 makes cupsd run it as root, 0755 as the server's unprivileged user.
    void installBackend(const std::filesystem::path& program, const std::string& name, std::filesystem::perms mode);

    struct Result {
        int exitCode = -1;
        std::string out;
        std::string err;
    };
    // Runs a client program (lpadmin, lpstat, lp, …) against this server.
    Result run(const std::vector<std::string>& argv,
               std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

private:
    void writeConfiguration(const CupsdOptions& options);
    void makeServerBin();
    bool answers() const;

    testfs::TempDir temp_;
    std::filesystem::path serverBin_;
    int port_ = 0;
    std::optional<testchild::ChildRun> cupsd_;
};

} // namespace testcups
