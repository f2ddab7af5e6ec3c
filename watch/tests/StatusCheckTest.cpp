// The status check against the real programs: VLService in its test mode, seeded with
// the account, its units and users, its configuration database on one VLDBServer, and
// the users' mailings on another one that their App parts name (so that either server
// can fail alone). The tray is a recording one in this process, or the VLWatch program
// with its log. A scripted service only for replies the real one never gives.
#include "watch/CVLWatchApp.h"
#include "watch/WatchController.h"
#include "watch/tests/RecordingTray.h"

#include "outside/libVLDB/UseInfo.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/procs/tests/ProcsTestSupport.h"
#include "platform/event/GlobalEvent.h"
#include "preview/shell/GuiDispatchWnd.h"
#include "servicelib/commands/PartCmds.h"
#include "shared/foundation/Log.h"
#include "shared/foundation/Platform.h"
#include "shared/foundation/tests/ChildRun.h"
#include "tests/support/capture/CaptureWorld.h"
#include "tests/support/capture/ServiceProcess.h"
#include "tests/support/dbserver/DBServerProcess.h"
#include "tests/support/gui/GuiWait.h"
#include "tests/support/svcstub/ScriptedSvc.h"
#include "tests/support/svcstub/TestWait.h"
#include "tools/vldemo/Mailings.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

constexpr std::int64_t kHour = 3600;
constexpr std::int64_t kYear = 365 * 24 * kHour;

const std::string kAnn = "u=ann/o=sales/a=acme";   // alarms after 2 and 3 hours
const std::string kZed = "u=zed/o=zero/a=acme";    // alarms of 0 hours
const std::string kOld = "u=old/o=huge/a=acme";    // alarms of a billion hours
const std::string kNewbie = "u=newbie/o=sales/a=acme";
const std::string kBob = "u=bob/o=sales/a=acme";

std::string balloon(const std::string& text) { return "balloon Lettrove VL Watch: " + text; }

const std::string kAnnFinding = "1 Mailing(s) have been rejected by server. 2 Mailing(s) have an incomplete status and "
                                "may not have been posted. Call customer service for help.";

// The node of this process's user, found by prefix when no id is given.
std::string ownNode() { return "u=" + Platform::inst().osUser() + "/o=sales/a=acme"; }

std::string fixture(const std::string& mailDbPort)
{
    const auto app = [&](const std::string& db, bool marked) {
        return std::string(R"({"app":{)") + (marked ? R"("m":1,)" : "") + R"("db_host":"127.0.0.1:)" + mailDbPort +
               R"(","db_name":")" + db + R"("}})";
    };
    return R"({"svc_registered":true,"nodes":{)"
           R"("o=sales/a=acme":{"inet":{"submitted_alarm_hours":2,"lodged_alarm_hours":3}},)"
           R"("o=zero/a=acme":{"inet":{"submitted_alarm_hours":0,"lodged_alarm_hours":0}},)"
           R"("o=huge/a=acme":{"inet":{"submitted_alarm_hours":1000000000,"lodged_alarm_hours":1000000000}},)"
           R"(")" + kAnn + R"(":)" + app("ann", true) + "," +
           R"(")" + kZed + R"(":)" + app("zed", true) + "," +
           R"(")" + kOld + R"(":)" + app("old", true) + "," +
           R"(")" + kNewbie + R"(":)" + app("newbie", false) + "," +
           R"(")" + ownNode() + R"(":)" + app("me", true) + "}}";
}

// One stored mailing, its stamps given as ages.
struct Mailing {
    std::string owner;
    std::string folder;
    long status;
    std::int64_t submitAge = 0;
    std::int64_t receivedAge = 0;
};

class World {
public:
    World()
    {
        testdb::DBServerProcess::writeConfig(cfgData_.path());
        cfgDb_.emplace(cfgData_.path());
        testdb::DBServerProcess::writeConfig(mailData_.path());
        mailDb_.emplace(mailData_.path());
        if (!cfgDb_->listening() || !mailDb_->listening())
            throw std::runtime_error("a database server did not start");
        mailDbPort_ = mailDb_->port();
        startService();
    }
    ~World()
    {
        if (stopped_)
            ::kill(svc_->pid(), SIGCONT);
    }

    std::uint16_t svcPort() const { return svc_->port(); }
    const std::string& mailDbPort() const { return mailDbPort_; }

    // The ids, in order.
    std::vector<std::string> store(const std::string& db, const std::vector<Mailing>& mailings)
    {
        auto proxy = vldemo::dbProxy("127.0.0.1:" + mailDbPort_, db, Ipc::DB::Connect::CREATE);
        const std::int64_t now = Ipc::UseInfo::nowSeconds();
        std::vector<std::string> ids;
        for (const Mailing& m : mailings) {
            std::unique_ptr<CVLJob> job = vldemo::uploadMailing(m.owner, 1);
            job->SetFolder(m.folder);
            job->SetStatus(static_cast<std::int32_t>(m.status), "");
            job->submitTime = now - m.submitAge;
            job->receivedTime = now - m.receivedAge;
            vldemo::storeMailing(*proxy, *job, {vldemo::demoPage(ids.size(), 64)});
            ids.push_back(job->id);
        }
        return ids;
    }
    // Stores the mailings again under the given ids.
    void restore(const std::string& db, const std::vector<std::string>& ids, const std::vector<Mailing>& mailings)
    {
        auto proxy = vldemo::dbProxy("127.0.0.1:" + mailDbPort_, db, Ipc::DB::Connect::CREATE);
        for (std::size_t i = 0; i < ids.size(); ++i) {
            std::unique_ptr<CVLJob> job = vldemo::uploadMailing(mailings[i].owner, 1);
            job->id = ids[i];
            job->SetFolder(mailings[i].folder);
            job->SetStatus(static_cast<std::int32_t>(mailings[i].status), "");
            vldemo::storeMailing(*proxy, *job, {vldemo::demoPage(i, 64)});
        }
    }

    void killMailDb()
    {
        ::kill(mailDb_->pid(), SIGKILL);
        mailDb_->reap();
        mailDb_.reset();
    }
    void restartMailDb()
    {
        testdb::DBServerProcess::writeConfig(mailData_.path(), R"({"ServerPort": )" + mailDbPort_ + "}");
        mailDb_.emplace(mailData_.path());
        if (mailDb_->port() != mailDbPort_)
            throw std::runtime_error("the database server came back on another port");
    }
    void killService()
    {
        ::kill(svc_->pid(), SIGKILL);
        svc_.reset();
    }
    void startService()
    {
        svc_.emplace(capturetest::ServicePrograms{VL_SERVICE_PATH, VL_VLDEMO_PATH}, cfgDb_->port(),
                     fixture(mailDbPort_));
    }
    // The service takes connections (the kernel does) and never answers.
    bool freezeService()
    {
        stopped_ = testchild::stopProcess(svc_->pid());
        return stopped_;
    }

private:
    testfs::TempDir cfgData_;
    testfs::TempDir mailData_;
    std::optional<testdb::DBServerProcess> cfgDb_;
    std::optional<testdb::DBServerProcess> mailDb_;
    std::string mailDbPort_;
    std::optional<capturetest::ServiceProcess> svc_;
    bool stopped_ = false;
};

// The tray monitor of one configuration id in this process, with a recording tray.
class Watch {
public:
    explicit Watch(const std::string& cfgId) : app(CVLWatchApp::create(cfgId))
    {
        auto owned = std::make_unique<RecordingTray>();
        tray = owned.get();
        controller = std::make_unique<WatchController>(WatchController::CHECK_PERIOD, CVLWatchApp::checkCallable(app),
                                                       std::move(owned), GuiCommand{});
    }

    // Runs one check to its end.
    bool check()
    {
        const unsigned before = app->checksEnded();
        app->checkStatus(*controller);
        return vltest::waitUntil([&] { return app->checksEnded() > before; });
    }

    std::shared_ptr<CVLWatchApp> app;
    RecordingTray* tray = nullptr;
    std::unique_ptr<WatchController> controller;
};

class WatchCheck : public procstest::ProxiesTestBase {
protected:
    void SetUp() override
    {
        capturetest::useTemporaryFolders();
        ProxiesTestBase::SetUp();
        GuiDispatchWnd::setPolicy(GuiDispatchWnd::Policy::LogOnly);
    }
    void TearDown() override
    {
        vltest::drainEvents();
        ProxiesTestBase::TearDown();
    }
    // Short transport deadlines, so that a service that never answers fails quickly.
    static void useService(std::uint16_t port)
    {
        procstest::writeClientFile(R"({"vlsvc_host": "127.0.0.1:)" + std::to_string(port) +
                                   R"(", "timeouts": {"connect": 2, "default": 3}})");
    }
};

TEST_F(WatchCheck, CountsTheStoredMailingsOfTheNodeInUse)
{
    World world;
    useService(world.svcPort());
    world.store("ann", {
                           {kAnn, "upload", 11},                        // rejected
                           {kAnn, "submit", 11, 100 * kYear, 100 * kYear}, // nothing
                           {kAnn, "upload", -3, 5 * kHour},             // aged submitted
                           {kAnn, "upload", -1, 1 * kHour},             // too young
                           {kAnn, "submit", -4, 100 * kHour},           // never aged
                           {kAnn, "submit", 2, 0, 5 * kHour},           // aged lodged
                           {kAnn, "upload", 12, 0, 4 * kHour},          // aged lodged
                           {kAnn, "submit", 7, 100 * kHour, 100 * kHour}, // never aged
                           {kAnn, "submit", 100, 100 * kHour, 100 * kHour}, // not asked for
                           {kAnn, "upload", 120, 100 * kHour, 100 * kHour}, // not asked for
                           {kAnn, "final", 2, 100 * kHour, 100 * kHour},  // another folder
                           {kAnn, "draft", 11},                          // another folder
                           {kBob, "upload", 11},                         // another owner
                           {kBob, "submit", 2, 0, 100 * kHour},
                       });
    world.store("zed", {{kZed, "upload", -2}, {kZed, "submit", 3}, {kZed, "submit", 7}, {kZed, "upload", -4}});
    world.store("old", {{kOld, "upload", -2, 40 * kYear}, {kOld, "submit", 3, 0, 40 * kYear}});
    world.store("me", {{ownNode(), "upload", 11}, {ownNode(), "submit", 3, 0, 10 * kHour}});

    struct Case {
        std::string cfgId;
        std::string found;    // "" for no finding
        std::string evaluated; // the trace of the mailings asked for
    };
    for (const Case& c : {
             Case{kAnn, "Found 1 rejected uploads, 1 aged submitted and 2 aged lodged", "Evaluating 10 mailings for " + kAnn},
             Case{"", "Found 1 rejected uploads, 0 aged submitted and 1 aged lodged", "Evaluating 2 mailings for " + ownNode()},
             Case{kZed, "Found 0 rejected uploads, 1 aged submitted and 1 aged lodged", "Evaluating 4 mailings for " + kZed},
             Case{kOld, "", "Evaluating 2 mailings for " + kOld},
         }) {
        SCOPED_TRACE(c.cfgId);
        vltest::LogTail log;
        g_LogVerbose = true;
        Watch watch(c.cfgId);
        watch.controller->showBalloon(QStringLiteral("earlier"));
        watch.tray->calls.clear();
        ASSERT_TRUE(watch.check());
        g_LogVerbose = false;
        EXPECT_TRUE(log.contains(c.evaluated)) << log.text();
        EXPECT_EQ(watch.controller->exitCode(), 0);
        if (c.found.empty()) {
            EXPECT_FALSE(log.contains("Found ")) << log.text();
            EXPECT_EQ(watch.tray->calls, Calls{"remove"});
        } else {
            EXPECT_TRUE(log.contains(c.found)) << log.text();
            ASSERT_EQ(watch.tray->calls.size(), 2u);
            EXPECT_EQ(watch.tray->calls[1].rfind("balloon ", 0), 0u) << watch.tray->calls[1];
        }
    }

    // A node whose marker it only inherits belongs to a new user: nothing is asked for.
    vltest::LogTail log;
    Watch watch(kNewbie);
    ASSERT_TRUE(watch.check());
    EXPECT_TRUE(log.contains("App cfg for " + kNewbie + " indicates it is for new user. Status check skipped"))
        << log.text();
    EXPECT_TRUE(watch.tray->calls.empty());
    EXPECT_EQ(watch.controller->exitCode(), 0);
}

TEST_F(WatchCheck, ShowsAFindingOnceAndRemovesTheIconWhenItIsGone)
{
    World world;
    useService(world.svcPort());
    const std::vector<Mailing> mailings = {
        {kAnn, "upload", 11}, {kAnn, "submit", 4, 0, 10 * kHour}, {kAnn, "submit", 2, 0, 50 * kHour}};
    const std::vector<std::string> ids = world.store("ann", mailings);
    Watch watch(kAnn);
    vltest::LogTail log;
    ASSERT_TRUE(watch.check());
    EXPECT_TRUE(log.contains("Found 1 rejected uploads, 0 aged submitted and 2 aged lodged")) << log.text();
    const Calls shown{"icon " + kAnnFinding.substr(0, 124) + "...", balloon(kAnnFinding)};
    EXPECT_EQ(watch.tray->calls, shown);

    ASSERT_TRUE(watch.check());
    EXPECT_EQ(watch.tray->calls, shown);

    std::vector<Mailing> lodged = mailings;
    for (Mailing& m : lodged)
        m.status = 7;
    world.restore("ann", ids, lodged);
    ASSERT_TRUE(watch.check());
    Calls removed = shown;
    removed.push_back("remove");
    EXPECT_EQ(watch.tray->calls, removed);
    EXPECT_EQ(watch.controller->exitCode(), 0);
}

TEST_F(WatchCheck, AFailedCheckLeavesTheTrayAndTheNextOneSucceeds)
{
    World world;
    useService(world.svcPort());
    world.store("ann", {{kAnn, "upload", 11}});
    Watch watch(kAnn);
    ASSERT_TRUE(watch.check());
    const Calls shown = watch.tray->calls;
    ASSERT_EQ(shown.size(), 2u);
    const std::string found = "Found 1 rejected uploads, 0 aged submitted and 0 aged lodged";

    struct Step {
        const char* what;
        std::function<void()> fail;
        std::function<void()> mend;
        std::string logged;
        int exitCode;
    };
    const std::vector<Step> steps = {
        {"database server killed", [&] { world.killMailDb(); }, [&] { world.restartMailDb(); },
         "Failed to get pack infos from DB for " + kAnn + ". ", CVLWatchApp::EXIT_NO_PACK_INFOS},
        {"service killed", [&] { world.killService(); },
         [&] {
             world.startService();
             useService(world.svcPort());
         },
         "Failed to get cfg for " + kAnn + ". ", CVLWatchApp::EXIT_NO_CFG},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.fail();
        vltest::LogTail failed;
        ASSERT_TRUE(watch.check());
        EXPECT_TRUE(failed.contains(step.logged)) << failed.text();
        EXPECT_FALSE(failed.contains(found)) << failed.text();
        EXPECT_EQ(watch.controller->exitCode(), step.exitCode);
        EXPECT_EQ(watch.tray->calls, shown);

        step.mend();
        vltest::LogTail mended;
        ASSERT_TRUE(watch.check());
        EXPECT_TRUE(mended.contains(found)) << mended.text();
        EXPECT_EQ(watch.tray->calls, shown);
        watch.controller->setExitCode(0);
    }

    // A service that never answers: the check ends at the transport's deadline.
    ASSERT_TRUE(world.freezeService());
    vltest::LogTail frozen;
    ASSERT_TRUE(watch.check());
    EXPECT_TRUE(frozen.contains("Failed to get cfg for " + kAnn + ". ")) << frozen.text();
    EXPECT_EQ(watch.controller->exitCode(), CVLWatchApp::EXIT_NO_CFG);
    EXPECT_EQ(watch.tray->calls, shown);
}

// Replies the real service never gives, each ending the check without touching the tray.
TEST_F(WatchCheck, SkipsOrFailsOnRepliesOfNoNodeSeveralNodesOrNone)
{
    using Answer = vltest::ScriptedSvc::Answer;
    const std::string app = R"("app":{"m":1,"db_host":"127.0.0.1:9","db_name":"ann"})";
    struct Case {
        const char* what;
        Answer appAnswer;
        std::optional<Answer> inetAnswer;
        std::string logged;
        int exitCode;
    };
    const std::vector<Case> cases = {
        {"no node", Answer::reply(json::strToObject(R"({"ids":[]})")), {},
         "App cfg for " + kAnn + " not found. Status check skipped", 0},
        {"two nodes", Answer::reply(json::strToObject(R"({"ids":[")" + kAnn + R"(",")" + kBob + R"("]})")), {},
         "Multiple App cfgs found for " + kAnn + "! Status check skipped", 0},
        {"cut mid-reply", Answer::dropped(), {}, "Failed to get cfg for " + kAnn + ". ", CVLWatchApp::EXIT_NO_CFG},
        {"Inet of no node", Answer::reply(json::strToObject(R"({"ids":[")" + kAnn + R"("],)" + app + "}")),
         Answer::reply(json::strToObject(R"({"ids":[]})")), "Failed to get inet cfg for " + kAnn + "! Status check skipped",
         CVLWatchApp::EXIT_NO_INET_CFG},
        {"Inet cut mid-reply", Answer::reply(json::strToObject(R"({"ids":[")" + kAnn + R"("],)" + app + "}")),
         Answer::dropped(), "Failed to get cfg for " + kAnn + ". ", CVLWatchApp::EXIT_NO_CFG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        vltest::ScriptedSvc svc;
        svc.script(Ipc::GetAppCfg::TAG, c.appAnswer);
        if (c.inetAnswer)
            svc.script(Ipc::GetInetCfg::TAG, *c.inetAnswer);
        useService(svc.port());
        Watch watch(kAnn);
        watch.controller->showBalloon(QStringLiteral("earlier"));
        const Calls before = watch.tray->calls;
        vltest::LogTail log;
        ASSERT_TRUE(watch.check());
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
        EXPECT_EQ(watch.controller->exitCode(), c.exitCode);
        EXPECT_EQ(watch.tray->calls, before);
        Proxies::inst().reset(false);
    }
}

// The program itself, checking every quarter second.
TEST_F(WatchCheck, TheProgramLogsItsFindingAndShowsItOnce)
{
    World world;
    world.store("ann", {{kAnn, "upload", 11}, {kAnn, "submit", 4, 0, 10 * kHour}, {kAnn, "submit", 2, 0, 50 * kHour}});
    testfs::TempDir home;
    const fs::path appData = home.path() / "localappdata";
    fs::create_directories(appData / "Vellomar");
    std::ofstream(appData / "Vellomar" / "VLClientConfig.json")
        << R"({"vlsvc_host": "127.0.0.1:)" << world.svcPort() << R"("})";
    fs::create_directories(home.path() / "run" / "events");
    const std::string program = std::string(std::getenv("VL_TEST_BINARY_DIR")) + "/watch/VLWatch";
    testchild::ChildRun watch({program, "-cfg", kAnn, "--interval-ms", "250"},
                              {{"VL_LOCALAPPDATA", appData.string()},
                               {"VL_PROGRAMDATA", (home.path() / "programdata").string()},
                               {"VL_RUNTIME_DIR", (home.path() / "run").string()},
                               {"QT_QPA_PLATFORM", "offscreen"}},
                              home.path());
    const fs::path logFile = appData / "Vellomar" / "log" / "VLWatch.log";
    const std::string found = "Found 1 rejected uploads, 0 aged submitted and 2 aged lodged";
    const auto count = [&](const std::string& text) {
        const std::string log = testchild::readFile(logFile);
        std::size_t n = 0;
        for (std::size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1))
            ++n;
        return n;
    };
    ASSERT_TRUE(vltest::eventually([&] { return count(found) >= 3; })) << testchild::readFile(logFile);
    // Without a notification area the balloon's text is logged, once for the one finding.
    EXPECT_EQ(count("No system tray: " + kAnnFinding), 1u) << testchild::readFile(logFile);

    ::setenv("VL_RUNTIME_DIR", (home.path() / "run").c_str(), 1);
    platform::GlobalEvent("Global\\ShutdownVLWatch").set();
    ::unsetenv("VL_RUNTIME_DIR");
    EXPECT_EQ(watch.wait(std::chrono::seconds(vltest::WAIT_LIMIT)), 0);
    EXPECT_EQ(count("Stopped. Exit code 0"), 1u) << testchild::readFile(logFile);
}

} // namespace
