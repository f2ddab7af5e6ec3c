/*
 * Starts the database server as a child and learns its port by polling the log file until a line
 * announces it. The constructor remembers the log's length before the launch and searches only
 * what follows. The destructor stops the server unless reap() has already collected it.
 */
#include "tests/support/dbserver/DBServerProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <fstream>
#include <map>
#include <regex>
#include <thread>
#include <vector>

namespace testdb {

namespace fs = std::filesystem;

void DBServerProcess::writeConfig(const fs::path& programData, const std::string& json)
{
    const fs::path root = programData / "Vellomar" / "db";
    fs::create_directories(root);
    std::ofstream(root / "config.json", std::ios::binary) << json;
}

DBServerProcess::DBServerProcess(const fs::path& programData, const std::vector<std::string>& launcher)
    : programData_(programData)
{
    // The log file may already hold lines of an earlier run in the same folder: only
    // what is written from now on announces this run's port.
    const fs::path log = logFile();
    // With 800 bytes present before the start and 950 later, only the last 150 are searched, so an
    // old port is not taken for the new one.
    const std::size_t already = fs::exists(log) ? testchild::readFile(log).size() : 0;
    std::vector<std::string> argv = launcher;
    // The launcher's words come first and the server's follow: prlimit, its options, the server's
    // path, -test.
    argv.insert(argv.end(), {VL_DBSERVER_PROGRAM, "-test"});
    child_.emplace(argv,
                   std::map<std::string, std::optional<std::string>>{{"VL_PROGRAMDATA", programData.string()},
                                                                     {"NOTIFY_SOCKET", std::nullopt}},
                   programData);
    const std::regex listening("Listening for database commands on port ([0-9]+)");
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (std::chrono::steady_clock::now() < deadline) {
        const std::string text = fs::exists(log) ? testchild::readFile(log) : std::string();
        const std::string fresh = text.size() > already ? text.substr(already) : std::string();
        std::smatch match;
        if (std::regex_search(fresh, match, listening)) {
            port_ = match[1].str();
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // This records a test failure without throwing, so the object is still built and its
    // destructor ends the child.
    ADD_FAILURE() << "the server did not start listening\n" << child_->err();
}

DBServerProcess::~DBServerProcess()
{
    if (child_ && !ended_) {
        child_->kill(SIGTERM);
        child_->wait();
    }
}

fs::path DBServerProcess::logFile() const
{
    return programData_ / "Vellomar" / "log" / "svc" / "VLDBServer.log";
}

std::string DBServerProcess::log() const
{
    return fs::exists(logFile()) ? testchild::readFile(logFile()) : std::string();
}

int DBServerProcess::reap()
{
    // Set so that the destructor neither signals nor waits for a process already collected.
    ended_ = true;
    return child_->wait();
}

ScratchDBServer::ScratchDBServer()
{
    // The configuration must be there before the server starts. temp_ is declared before server_,
    // so the server is stopped before its folder object is destroyed.
    DBServerProcess::writeConfig(temp_.path());
    server_.emplace(temp_.path());
}

} // namespace testdb
