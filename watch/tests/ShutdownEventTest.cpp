// VLWatch as a process: every running instance, of any user, ends on the shutdown
// event, and a flag file that does not count leaves a new one running.
#include "platform/event/GlobalEvent.h"
#include "platform/process/ChildProcess.h"

#include "tests/support/TempDir.h"
#include "tests/support/svcstub/ScriptedSvc.h"
#include "tests/support/svcstub/TestWait.h"

#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

constexpr const char* kOtherUser = "65534";

std::string readFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

class WatchProcesses : public ::testing::Test {
public:
    WatchProcesses()
    {
        fs::permissions(root.path(), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                         fs::perms::others_read | fs::perms::others_exec);
        fs::create_directories(root.path() / "run" / "events");
    }

    // A VLWatch with its own LocalAppData, as this user or as another one.
    platform::ChildProcess start(const std::string& name, bool otherUser)
    {
        const fs::path appData = root.path() / name;
        fs::create_directories(appData / "Vellomar");
        fs::permissions(appData, fs::perms::all);
        fs::permissions(appData / "Vellomar", fs::perms::all);
        // The service is named, so that no check looks for one on the network; it knows
        // no node for the user, so each check ends without a finding.
        std::ofstream(appData / "Vellomar" / "VLClientConfig.json")
            << R"({"vlsvc_host": "127.0.0.1:)" << svc.port() << R"("})";
        auto& vars = *env.emplace_back(std::make_unique<std::vector<std::string>>(std::vector<std::string>{
            "VL_LOCALAPPDATA=" + appData.string(), "VL_PROGRAMDATA=" + (root.path() / "programdata").string(),
            "VL_RUNTIME_DIR=" + (root.path() / "run").string(), "HOME=" + appData.string(),
            "QT_QPA_PLATFORM=offscreen"}));
        // The rest of this process's environment (PATH, the sanitizers' options) goes along.
        const std::size_t own = vars.size();
        for (char** e = environ; *e; ++e) {
            const std::string var = *e;
            const std::string key = var.substr(0, var.find('=') + 1);
            bool overridden = false;
            for (std::size_t i = 0; i < own; ++i)
                overridden = overridden || vars[i].compare(0, key.size(), key) == 0;
            if (!overridden)
                vars.push_back(var);
        }
        auto& pointers = *envPointers.emplace_back(std::make_unique<std::vector<const char*>>());
        for (const std::string& e : *env.back())
            pointers.push_back(e.c_str());
        pointers.push_back(nullptr);
        std::vector<const char*> argv;
        if (otherUser)
            argv = {"/usr/bin/setpriv", "--reuid", kOtherUser, "--regid", kOtherUser, "--clear-groups"};
        argv.push_back(program.c_str());
        argv.push_back("-cfg");
        argv.push_back("u=ann");
        argv.push_back(nullptr);
        platform::SpawnOptions options;
        options.envp = pointers.data();
        return platform::ChildProcess::spawn(argv.data(), options);
    }

    std::string logOf(const std::string& name) { return readFile(root.path() / name / "Vellomar" / "log" / "VLWatch.log"); }
    bool started(const std::string& name) { return logOf(name).find("Starting with args: -cfg u=ann") != std::string::npos; }

    fs::path eventFile() const { return root.path() / "run" / "events" / "ShutdownVLWatch"; }
    void setEvent()
    {
        ::setenv("VL_RUNTIME_DIR", (root.path() / "run").c_str(), 1);
        platform::GlobalEvent("Global\\ShutdownVLWatch").set();
        ::unsetenv("VL_RUNTIME_DIR");
    }

    testfs::TempDir root;
    vltest::ScriptedSvc svc;
    std::string program = std::string(std::getenv("VL_TEST_BINARY_DIR")) + "/watch/VLWatch";
    std::vector<std::unique_ptr<std::vector<std::string>>> env;
    std::vector<std::unique_ptr<std::vector<const char*>>> envPointers;
};

TEST_F(WatchProcesses, EveryUsersInstanceEndsOnTheEvent)
{
    platform::ChildProcess own = start("own", false);
    platform::ChildProcess other = start("other", true);
    ASSERT_TRUE(vltest::eventually([&] { return started("own") && started("other"); })) << logOf("other");
    setEvent();
    EXPECT_EQ(own.waitFor(std::chrono::seconds(vltest::WAIT_LIMIT)), 0);
    EXPECT_EQ(other.waitFor(std::chrono::seconds(vltest::WAIT_LIMIT)), 0);
    for (const char* name : {"own", "other"})
        EXPECT_NE(logOf(name).find("Stopped. Exit code 0"), std::string::npos) << name << ": " << logOf(name);
}

TEST_F(WatchProcesses, AStaleOrForeignFlagLeavesANewInstanceRunning)
{
    std::ofstream(eventFile()) << "999999999";
    platform::ChildProcess watch = start("own", false);
    ASSERT_TRUE(vltest::eventually([&] { return started("own"); }));
    // Another user's file naming a live process: seen by the watcher, ignored. It is
    // handed over before it takes the name, which a file of root's would not survive.
    const fs::path foreign = root.path() / "run" / "foreign";
    std::ofstream(foreign) << ::getpid();
    ASSERT_EQ(::chown(foreign.c_str(), 65534, 65534), 0);
    fs::rename(foreign, eventFile());
    EXPECT_FALSE(watch.waitFor(std::chrono::milliseconds(500)).has_value()) << logOf("own");
    setEvent();
    EXPECT_EQ(watch.waitFor(std::chrono::seconds(vltest::WAIT_LIMIT)), 0);
    EXPECT_NE(logOf("own").find("Stopped. Exit code 0"), std::string::npos) << logOf("own");
}

TEST_F(WatchProcesses, WithoutTheEventsFolderRunsOnWithAWarning)
{
    fs::remove_all(root.path() / "run");
    platform::ChildProcess watch = start("own", false);
    ASSERT_TRUE(vltest::eventually([&] { return logOf("own").find("for the shutdown event") != std::string::npos; }))
        << logOf("own");
    EXPECT_FALSE(watch.waitFor(std::chrono::milliseconds(200)).has_value());
    watch.kill(SIGTERM);
    watch.waitFor(std::chrono::seconds(vltest::WAIT_LIMIT));
}

} // namespace
