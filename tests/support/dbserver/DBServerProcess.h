#pragma once
// The database server program, started by a test in console mode on a port the system
// chooses, and found again through the port it logs. Every wait is bounded.

#include "shared/foundation/tests/ChildRun.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace testdb {

class DBServerProcess {
public:
    // Writes <programData>/Vellomar/db/config.json with the given settings; they must
    // ask for "ServerPort": 0 so that the server takes a free port.
    static void writeConfig(const std::filesystem::path& programData,
                            const std::string& json = R"({"ServerPort": 0})");

    // Starts the server with VL_PROGRAMDATA set to programData and waits (at most 30
    // seconds) until it logs the port it listens on; on timeout the test fails and
    // port() stays "0".
    // launcher, when given, is a command that runs the server in its own process (it
    // ends with the server's path and arguments appended), e.g. prlimit with limits.
    explicit DBServerProcess(const std::filesystem::path& programData, const std::vector<std::string>& launcher = {});
    // Ends the server with SIGTERM and waits for it, unless reap() already did.
    ~DBServerProcess();
    DBServerProcess(const DBServerProcess&) = delete;
    DBServerProcess& operator=(const DBServerProcess&) = delete;

    std::filesystem::path logFile() const;
    std::string log() const;
    const std::string& port() const { return port_; }
    bool listening() const { return port_ != "0"; }
    pid_t pid() const { return child_->pid(); }
    // Waits for a server that was ended by other means (kill -9); its exit status.
    int reap();

private:
    std::filesystem::path programData_;
    std::optional<testchild::ChildRun> child_;
    std::string port_ = "0";
    bool ended_ = false;
};

// A server with the default settings in a temporary folder of its own.
class ScratchDBServer {
public:
    ScratchDBServer();
    DBServerProcess& process() { return *server_; }
    const std::string& port() const { return server_->port(); }
    std::string log() const { return server_->log(); }

private:
    testfs::TempDir temp_;
    std::optional<DBServerProcess> server_;
};

} // namespace testdb
