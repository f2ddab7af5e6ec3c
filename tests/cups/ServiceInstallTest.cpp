// The service's install step adds the "Vellomar" queue beside the service (on the print server
// CUPS_SERVER names) and its uninstall removes it; when the queue cannot be added, the install
// fails and leaves no service behind. The service manager is a stand-in systemctl.

#include "tests/support/cups/PrivateCupsd.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the service program's install ("I") and uninstall ("U") as child processes against a
// private cupsd and checks what each leaves behind. SetUp builds one environment that sends units,
// program data, spool folder and autostart entry into a temporary folder, and each child started
// through the fixture gets it. A test may change that environment before it starts a child.
// Results are read from the unit folder, lpstat, the backend folder, the autostart entry and, for
// failures, the exit code and error text.
class ServiceInstall : public ::testing::Test {
protected:
    void SetUp() override
    {
        if (!testcups::cupsInstalled())
            GTEST_SKIP() << "cupsd is not installed";
        fs::create_directories(units());
        const fs::path systemctl = dir.path() / "systemctl";
        // The script succeeds whatever it is asked and writes nothing, so a unit file found later
        // came from the service program itself. The temporary stream closes at the end of this
        // statement, before anything runs the script.
        std::ofstream(systemctl) << "#!/bin/sh\nexit 0\n";
        fs::permissions(systemctl, fs::perms::owner_all);
        server.emplace();
        env = {{"VL_SYSTEMCTL", systemctl.string()},
               {"VL_SYSTEMD_UNIT_DIR", units().string()},
               {"VL_PROGRAMDATA", (dir.path() / "programdata").string()},
               {"VL_LOCALAPPDATA", (dir.path() / "localappdata").string()},
               {"VL_SPOOL_ROOT", (dir.path() / "spool").string()},
               {"XDG_CONFIG_DIRS", (dir.path() / "xdg").string()},
               {"NOTIFY_SOCKET", std::nullopt}};
        // Copied last, so the private server's value wins where both sets hold the same name.
        for (const auto& [name, value] : server->environment())
            env[name] = value;
    }

    testchild::ChildRun service(const std::vector<std::string>& args)
    {
        std::vector<std::string> argv{VL_SERVICE_PATH};
        argv.insert(argv.end(), args.begin(), args.end());
        return testchild::ChildRun(argv, env, dir.path());
    }

    static std::string currentUser() { return ::getpwuid(::geteuid())->pw_name; }
    fs::path units() const { return dir.path() / "units"; }
    fs::path autostartEntry() const { return dir.path() / "xdg" / "autostart" / "vellomar-session-agent.desktop"; }
    // A failing lpstat for any reason counts as "not listed", so a false result alone does not
    // prove the queue was removed.
    bool queueListed() const { return server->run({"/usr/bin/lpstat", "-p", "Vellomar"}).exitCode == 0; }

    testfs::TempDir dir;
    // Empty until SetUp has found cupsd installed; a skipped test never starts a server.
    std::optional<testcups::PrivateCupsd> server;
    std::map<std::string, std::optional<std::string>> env;
};

TEST_F(ServiceInstall, InstallingTheServiceAddsThePrintQueueAndUninstallingRemovesIt)
{
    auto install = service({"I", currentUser()});
    ASSERT_EQ(install.wait(120s), 0) << install.out() << install.err() << server->errorLog();
    EXPECT_FALSE(fs::is_empty(units()));
    EXPECT_TRUE(queueListed());
    EXPECT_TRUE(fs::exists(server->backendDir() / "vellomar"));
    EXPECT_TRUE(fs::exists(autostartEntry()));

    auto uninstall = service({"U"});
    ASSERT_EQ(uninstall.wait(120s), 0) << uninstall.out() << uninstall.err();
    EXPECT_TRUE(fs::is_empty(units()));
    EXPECT_FALSE(queueListed());
    EXPECT_FALSE(fs::exists(server->backendDir() / "vellomar"));
    EXPECT_FALSE(fs::exists(autostartEntry()));
}

TEST_F(ServiceInstall, AQueueThatCannotBeAddedFailsTheInstallAndLeavesNoService)
{
    // The backend folder cannot take the backend: the queue program fails before lpadmin.
    env["CUPS_SERVERBIN"] = (dir.path() / "no-such-folder").string();
    auto install = service({"I", currentUser()});
    EXPECT_EQ(install.wait(120s), 1) << install.out();
    EXPECT_NE(install.err().find("Failed to set up what the service needs: the print queue: vl_cups_queue add failed"),
              std::string::npos)
        << install.err();
    EXPECT_NE(install.err().find("backend folder " + env["CUPS_SERVERBIN"].value() + "/backend is not there"),
              std::string::npos)
        << "the queue program's own line: " << install.err();
    EXPECT_TRUE(fs::is_empty(units())) << "the service stays installed";
    EXPECT_FALSE(queueListed());
}

TEST_F(ServiceInstall, AnUninstallThatCannotRemoveThePrintQueueStillRemovesTheServiceAndSaysWhatStayed)
{
    auto install = service({"I", currentUser()});
    ASSERT_EQ(install.wait(120s), 0) << install.err();
    // A folder in the backend's place cannot be removed as a file.
    const fs::path backend = server->backendDir() / "vellomar";
    // The installed backend file has to go first, because create_directories cannot make a folder
    // where a regular file stands. The inner "kept" folder leaves the new one non-empty, so a
    // plain remove fails on it too.
    fs::remove(backend);
    fs::create_directories(backend / "kept");

    auto uninstall = service({"U"});
    EXPECT_EQ(uninstall.wait(120s), 1) << uninstall.out();
    EXPECT_NE(uninstall.err().find("Failed to remove what the service needed: the print queue: vl_cups_queue remove "
                                   "failed"),
              std::string::npos)
        << uninstall.err();
    EXPECT_TRUE(fs::is_empty(units())) << "the service stays installed";
    // The queue itself is gone although the uninstall reports failure: only the backend's place
    // could not be cleared.
    EXPECT_FALSE(queueListed());
}

} // namespace
