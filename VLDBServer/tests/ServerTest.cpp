// The server program in console mode on a free loopback port, driven by an independent
// framing client (tests/scenarios.py): bad input, the storage commands, the report,
// backup and restore archives read back with Python's zipfile, cleanup, monitors and a
// restore interrupted by kill -9.
#include "shared/foundation/tests/ChildRun.h"
#include "shared/foundation/tests/ProcessRunner.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <optional>
#include <regex>
#include <thread>

namespace {

namespace fs = std::filesystem;
using testchild::ChildRun;

class Server {
public:
    explicit Server(const fs::path& programData) : programData_(programData)
    {
        const fs::path log = logFile();
        const std::size_t already = fs::exists(log) ? testchild::readFile(log).size() : 0;
        child_.emplace(std::vector<std::string>{VL_DBSERVER, "-test"},
                       std::map<std::string, std::optional<std::string>>{{"VL_PROGRAMDATA", programData.string()},
                                                                         {"NOTIFY_SOCKET", std::nullopt}},
                       programData);
        const std::regex listening("Listening for database commands on port ([0-9]+)");
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (std::chrono::steady_clock::now() < deadline) {
            const std::string text = fs::exists(log) ? testchild::readFile(log) : std::string();
            std::smatch match;
            const std::string fresh = text.size() > already ? text.substr(already) : std::string();
            if (std::regex_search(fresh, match, listening)) {
                port_ = match[1].str();
                return;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ADD_FAILURE() << "the server did not start listening\n" << child_->err();
    }
    ~Server()
    {
        if (child_ && !ended_) {
            child_->kill(SIGTERM);
            child_->wait();
        }
    }
    fs::path logFile() const { return programData_ / "Vellomar" / "log" / "svc" / "VLDBServer.log"; }
    std::string log() const { return testchild::readFile(logFile()); }
    const std::string& port() const { return port_; }
    pid_t pid() const { return child_->pid(); }
    // The server ended by other means (kill -9).
    int reap()
    {
        ended_ = true;
        return child_->wait();
    }

private:
    fs::path programData_;
    std::optional<ChildRun> child_;
    std::string port_ = "0";
    bool ended_ = false;
};

class ServerTest : public ::testing::Test {
protected:
    ServerTest()
    {
        fs::create_directories(root());
        fs::create_directories(backups());
        fs::create_directories(out());
        std::ofstream(root() / "config.json") << R"({"ServerPort": 0, "MaxWaitMaintenanceOpSecs": 5})";
    }

    fs::path programData() const { return temp_.path() / "programdata"; }
    fs::path root() const { return programData() / "Vellomar" / "db"; }
    fs::path backups() const { return root() / "db.backup"; }
    fs::path out() const { return temp_.path() / "out"; }

    void scenario(const Server& server, const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {testsupport::python(), VL_SCENARIOS, args.front(), server.port()};
        argv.insert(argv.end(), args.begin() + 1, args.end());
        const auto result = testsupport::runProcess(argv, std::chrono::seconds(120));
        EXPECT_EQ(result.exitCode, 0) << args.front() << "\n" << result.out << result.err << "\n" << server.log();
    }

    testchild::TempDir temp_;
};

TEST_F(ServerTest, BadInputClosesTheConnectionAndChangesNothing)
{
    Server server(programData());
    scenario(server, {"bad_input", root().string()});
    const std::string log = server.log();
    for (const char* line : {"Ipc attempt to generate command with unknown tag: \\x00",
                             "Ipc attempt to generate command with unknown tag: \\x02",
                             "Ipc attempt to generate command with unknown tag: \\x17",
                             "Ipc attempt to generate command with unknown tag: \\xFF",
                             "Dispatching command Get Pack failed. No database associated with current connection. "
                             "Connect command failed?"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST_F(ServerTest, StorageCommandsAndReport)
{
    {
        Server server(programData());
        scenario(server, {"storage", root().string()});
    }
    Server server(programData());
    scenario(server, {"report", root().string()});
}

TEST_F(ServerTest, BackupAndRestoreArchives)
{
    Server server(programData());
    scenario(server, {"backup_restore", root().string(), backups().string(), out().string()});
    scenario(server, {"cleanup", root().string()});
}

TEST_F(ServerTest, MonitorsHearChangesAndRestores)
{
    Server server(programData());
    scenario(server, {"monitor", root().string(), backups().string()});
}

TEST_F(ServerTest, RestoreInterruptedByKillRecoversAtRestart)
{
    {
        Server server(programData());
        scenario(server, {"crash_prepare"});
        scenario(server, {"crash_restore", std::to_string(server.pid())});
        server.reap();
    }
    Server restarted(programData());
    scenario(restarted, {"crash_check", root().string()});
}

} // namespace
