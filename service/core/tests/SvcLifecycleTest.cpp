// The service's passes: start, run, tear-down, restart and stop, with the database
// server running (or not) and the service in this process.
#include "service/core/Listener.h"
#include "service/core/Svc.h"
#include "service/core/tests/SvcHarness.h"
#include "tests/support/dbserver/DBServerProcess.h"
#include "tests/support/svcstub/TestWait.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace {

using namespace std::chrono_literals;
using svctest::inOrder;

using SvcLifecycleTest = svctest::SvcTest;

TEST_F(SvcLifecycleTest, OneStopTearsTheComponentsDownInReverseOrder)
{
    auto run = startSvc();
    run->svc().stopSvc();
    ASSERT_TRUE(run->waitEnded());
    const std::string text = log_.text();
    EXPECT_TRUE(inOrder(text, {"Local Svc Config:", "Config:", "Svc stopping...", "Svc tear down...",
                               "DBCleanup stopped", "DelaySubmit stopped", "SrvCfgChanger stopped", "AutoProcessor stopped", "Config stopped",
                               "StatusUpdater stopped", "Uploader stopped", "CfgUpdater stopped", "Listener stopped",
                               "Svc tear down finished", "Svc stopped"}))
        << text;
    EXPECT_EQ(svctest::count(text, " stopped\n"), 10u) << text;  // nine components and "Svc stopped"
}

TEST_F(SvcLifecycleTest, AStopDuringTheRecordWaitEndsTheWaitAndTheService)
{
    // Nothing listens where the configuration database should be.
    const std::string deadPort = std::to_string(testnet::freeTcpPort());
    svctest::RunningSvc run(std::make_unique<VLSvc::Svc>(svctest::testOptions(configFile(deadPort, ""))));
    ASSERT_TRUE(vltest::eventually([&] { return log_.contains("Trying again..."); }));
    run.svc().stopSvc();
    ASSERT_TRUE(run.waitEnded());
    const std::string text = log_.text();
    EXPECT_TRUE(inOrder(text, {"New request to stop the service while it is being reset", "Svc tear down finished",
                               "Svc stopped"}))
        << text;
    EXPECT_EQ(text.find("Svc tear down..."), std::string::npos) << text;
}

// A death test runs its test again in a new process that dies before any destructor: a
// fixture that starts a database server would leave one behind at every run, so this one
// starts none, and a temporary folder made there would stay. The settings go into a
// folder named after the test instead, the same in both processes, which this process
// removes once the other has died.
class SvcWithoutDatabaseTest : public testing::Test, private OwnLog {
protected:
    SvcWithoutDatabaseTest()
    {
        const char* programData = std::getenv("VL_PROGRAMDATA");
        const auto* info = testing::UnitTest::GetInstance()->current_test_info();
        folder_ = (programData ? std::filesystem::path(programData) : std::filesystem::temp_directory_path()) /
                  (std::string(info->test_suite_name()) + "-" + info->name());
        std::filesystem::create_directories(folder_);
    }
    ~SvcWithoutDatabaseTest() override
    {
        std::error_code ignored;
        std::filesystem::remove_all(folder_, ignored);
    }

    std::filesystem::path folder_;
    vltest::LogTail log_;
};

TEST_F(SvcWithoutDatabaseTest, ADatabaseAwayPastTheStartLimitEndsTheProcess)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // Nothing listens where the configuration database should be.
    const boost::filesystem::path file((folder_ / "VLService.json").string());
    svctest::writeSvcConfig(file, std::to_string(testnet::freeTcpPort()), testnet::freeTcpPort(), "");
    auto options = svctest::testOptions(file);
    options.startLimit = std::chrono::milliseconds(300);
    EXPECT_EXIT(
        {
            VLSvc::Svc svc(options);
            if (svc.initSvc())
                svc.svcMain();
        },
        testing::KilledBySignal(SIGABRT), "");
    const std::string text = log_.text();
    EXPECT_TRUE(inOrder(text, {"Couldn't get service configuration from DB. Trying again...",
                               "Critical service opertion timed out. Forcefully aborting the service process!"}))
        << text;
}

// A second request while the first one's tear-down waits for the command server (which
// has a request in progress): the later request decides.
struct SecondRequestCase {
    const char* name;
    bool firstRestart;
    bool secondRestart;
    bool restarts;
};

class SecondRequestTest : public SvcLifecycleTest, public testing::WithParamInterface<SecondRequestCase> {};

TEST_P(SecondRequestTest, DuringTheTearDownTheLaterRequestWins)
{
    const SecondRequestCase& c = GetParam();
    auto run = startSvc();
    VLSvc::Svc& svc = run->svc();
    std::optional<Ipc::Listener::PendingHold> inProgress;
    inProgress.emplace(svc.listener());

    svc.requestStop(c.firstRestart);
    ASSERT_TRUE(vltest::eventually([&] { return log_.contains("Config stopped"); }));
    svc.requestStop(c.secondRestart);
    EXPECT_TRUE(log_.contains(std::string("New request to ") + (c.secondRestart ? "restart" : "stop") +
                              " the service while it is being reset"));
    EXPECT_FALSE(log_.contains("Listener stopped")) << "the tear-down waits for the request in progress";
    inProgress.reset();

    if (c.restarts) {
        ASSERT_TRUE(vltest::eventually([&] { return svctest::count(log_.text(), "Local Svc Config:") == 2; }));
        EXPECT_TRUE(run->waitServing(port_));
        EXPECT_FALSE(log_.contains("Svc stopped"));
        svc.stopSvc();
    }
    ASSERT_TRUE(run->waitEnded());
    const std::string text = log_.text();
    EXPECT_EQ(svctest::count(text, "Local Svc Config:"), c.restarts ? 2u : 1u) << text;
    EXPECT_EQ(svctest::count(text, "Svc stopped"), 1u) << text;
    EXPECT_EQ(svctest::count(text, "Svc stopping...") + svctest::count(text, "Svc restarting..."),
              c.restarts ? 2u : 1u)
        << "the second request only logs" << text;
}

INSTANTIATE_TEST_SUITE_P(Requests, SecondRequestTest,
                         testing::Values(SecondRequestCase{"StopThenRestartRestarts", false, true, true},
                                         SecondRequestCase{"RestartThenStopStops", true, false, false},
                                         SecondRequestCase{"StopThenStopStops", false, false, false}),
                         [](const auto& info) { return std::string(info.param.name); });

// A service whose components cannot be made again.
class FailingRestartSvc : public VLSvc::Svc {
public:
    using Svc::Svc;

protected:
    void makeComponents() override
    {
        if (++builds_ > 1)
            throw std::runtime_error("component refused");
    }

private:
    int builds_ = 0;
};

// A service that is asked to stop while it builds its components again.
class StopDuringRestartSvc : public VLSvc::Svc {
public:
    using Svc::Svc;

protected:
    void makeComponents() override
    {
        if (++builds_ > 1)
            requestStop(false);
    }

private:
    int builds_ = 0;
};

TEST_F(SvcLifecycleTest, AStopDuringTheReinitialisationIsKept)
{
    auto run = startSvc(std::make_unique<StopDuringRestartSvc>(svctest::testOptions(configFile())));
    run->svc().requestStop(true);
    ASSERT_TRUE(run->waitEnded()) << "the service ends without another request";
    const std::string text = log_.text();
    EXPECT_TRUE(inOrder(text, {"Svc restarting...", "Svc tear down finished", "Local Svc Config:",
                               "New request to stop the service while it is being reset", "Svc tear down finished",
                               "Svc stopped"}))
        << text;
    EXPECT_EQ(svctest::count(text, "Local Svc Config:"), 2u) << text;
}

TEST_F(SvcLifecycleTest, AFailedReinitialisationEndsTheServiceAsAStop)
{
    auto run = startSvc(std::make_unique<FailingRestartSvc>(svctest::testOptions(configFile())));
    run->svc().requestStop(true);
    ASSERT_TRUE(run->waitEnded());
    const std::string text = log_.text();
    EXPECT_TRUE(inOrder(text, {"Svc restarting...", "Svc tear down finished",
                               "Service initialization failed. component refused", "Svc stopped"}))
        << text;
}

} // namespace
