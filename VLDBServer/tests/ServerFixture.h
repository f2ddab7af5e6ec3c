#pragma once
// A server program test: a temporary program-data folder with a configuration that asks
// for a free port, and the Python scenarios (scenarios.py) run against a server.
#include "shared/foundation/tests/ProcessRunner.h"
#include "tests/support/dbserver/DBServerProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

class ServerFixture : public ::testing::Test {
protected:
    using Server = testdb::DBServerProcess;

    ServerFixture() { config(R"({"ServerPort": 0, "MaxWaitMaintenanceOpSecs": 5})"); }

    // Writes the configuration (it must ask for "ServerPort": 0) and the test's folders.
    // Backups may go into out() besides the backup folder unless the settings say
    // otherwise.
    void config(std::string json)
    {
        if (json.find("\"AllowedBackupFolders\"") == std::string::npos)
            json.insert(json.find('{') + 1, "\"AllowedBackupFolders\": [\"" + out().string() + "\"], ");
        Server::writeConfig(programData(), json);
        std::filesystem::create_directories(backups());
        std::filesystem::create_directories(out());
    }

    std::filesystem::path programData() const { return temp_.path() / "programdata"; }
    std::filesystem::path root() const { return programData() / "Vellomar" / "db"; }
    std::filesystem::path backups() const { return root() / "db.backup"; }
    std::filesystem::path out() const { return temp_.path() / "out"; }

    // Runs scenarios.py NAME PORT ARGS... and expects it to pass.
    void scenario(const Server& server, const std::vector<std::string>& args)
    {
        std::vector<std::string> argv = {testsupport::python(), VL_SCENARIOS, args.front(), server.port()};
        argv.insert(argv.end(), args.begin() + 1, args.end());
        const auto result = testsupport::runProcess(argv, std::chrono::seconds(180));
        EXPECT_EQ(result.exitCode, 0) << args.front() << "\n" << result.out << result.err << "\n" << server.log();
    }

    // Runs prepare (when given), then killing with the server's pid appended (the
    // scenario kills the server), then check on a restarted server.
    void acrossKill(const std::vector<std::string>& prepare, std::vector<std::string> killing,
                    const std::vector<std::string>& check)
    {
        {
            Server server(programData());
            if (!prepare.empty())
                scenario(server, prepare);
            killing.push_back(std::to_string(server.pid()));
            scenario(server, killing);
            server.reap();
        }
        Server restarted(programData());
        scenario(restarted, check);
    }

    testfs::TempDir temp_;
};
