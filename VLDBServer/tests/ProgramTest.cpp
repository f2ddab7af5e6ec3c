// The built server program run in the console under a settings file of the test's own:
// its start-up text, a clean stop on SIGTERM, and a wrongly typed setting that is
// logged, and shown on the terminal, while the server still starts.
#include "shared/foundation/tests/ChildRun.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <thread>

namespace {

namespace fs = std::filesystem;
using testchild::ChildRun;

// Waits until the file holds the text; false at the deadline.
bool waitForText(const fs::path& file, const std::string& text, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < deadline) {
        if (testchild::readFile(file).find(text) != std::string::npos)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
}

struct Case {
    const char* label;
    std::string config;
    std::vector<std::string> logged; // lines the log must hold after the stop
    std::string err;                 // standard error's error line ("": none)
};

TEST(Program, StartsWithItsSettingsAndStopsCleanlyOnSigterm)
{
    const std::vector<Case> cases = {
        {"valid settings",
         R"({"ServerPort": 0, "MaxActiveDBs": 5000, "ExtraLog": true})",
         {"Starting VellomarDB", "TCP listening port: 0", "Listening for database commands on port ", "maximum active dbs: 1024", "extra logging: enabled",
          "Exit signal received. Stopping gracefully...", "Svc stopping...", "Svc stopped", "VellomarDB stopped."},
         ""},
        // The wrongly typed key and every later one keep their defaults.
        {"wrong type",
         R"({"ServerPort": 0, "MaxActiveDBs": "many", "MaxActiveClients": 7})",
         {"Configuration initialization error: ", "TCP listening port: 0", "maximum active dbs: 1024",
          "maximum total active clients: 4096", "extra logging: disabled", "VellomarDB stopped."},
         "ERR:Configuration initialization error: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        testfs::TempDir temp;
        const fs::path programData = temp.path() / "programdata";
        fs::create_directories(programData / "Vellomar" / "db");
        std::ofstream(programData / "Vellomar" / "db" / "config.json") << c.config;
        const fs::path log = programData / "Vellomar" / "log" / "svc" / "VLDBServer.log";

        ChildRun server({VL_DBSERVER, "-test"}, {{"VL_PROGRAMDATA", programData.string()}, {"NOTIFY_SOCKET", std::nullopt}},
                        temp.path());
        ASSERT_TRUE(waitForText(log, "db engine event logging: ", std::chrono::seconds(30)))
            << testchild::readFile(log) << server.err();
        server.kill(SIGTERM);
        EXPECT_EQ(server.wait(), 0) << server.err();

        const std::string text = testchild::readFile(log);
        for (const std::string& line : c.logged)
            EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
        EXPECT_NE(server.out().find("Running VellomarDB in test mode"), std::string::npos) << server.out();
        if (c.err.empty())
            EXPECT_EQ(server.err().find("ERR:"), std::string::npos) << server.err();
        else
            EXPECT_NE(server.err().find(c.err), std::string::npos) << server.err();
    }
}

} // namespace
