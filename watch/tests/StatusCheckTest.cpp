// The status check against the real programs (CheckWorld.h). The tray is a recording one
// in this process, or the VLWatch program with its log. A scripted service only for
// replies the real one never gives.
#include "watch/CVLWatchApp.h"
#include "watch/WatchController.h"
#include "watch/tests/CheckWorld.h"
#include "watch/tests/RecordingTray.h"

#include "outside/libVLMeta/procs/tests/ProcsTestSupport.h"
#include "preview/shell/GuiDispatchWnd.h"
#include "servicelib/commands/PartCmds.h"
#include "shared/foundation/Log.h"
#include "shared/foundation/tests/ChildRun.h"
#include "tests/support/capture/CaptureWorld.h"
#include "tests/support/gui/GuiWait.h"
#include "tests/support/svcstub/ScriptedSvc.h"
#include "tests/support/svcstub/TestWait.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace {

using namespace watchtest;
namespace fs = std::filesystem;
using Calls = std::vector<std::string>;

std::string balloon(const std::string& text) { return "balloon Lettrove VL Watch: " + text; }

// The numbers fit the mailings stored by the two tests that use this text: 1 rejected, and 2
// lodged too long ago.
const std::string kAnnFinding = "1 Mailing(s) have been rejected by server. 2 Mailing(s) have an incomplete status and "
                                "may not have been posted. Call customer service for help.";

// The tray monitor of one configuration id in this process, with a recording tray.
class Watch {
public:
    // The callable for the controller is made from the app, so the app has to exist first. The
    // command to open the desktop program stays empty, as no test here opens it.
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
        // The count is read before the check starts, so a check that ends at once is not missed.
        // The result is false if the count has not grown when the wait gives up.
        const unsigned before = app->checksEnded();
        app->checkStatus(*controller);
        return vltest::waitUntil([&] { return app->checksEnded() > before; });
    }

    // Declared before the controller, and so destroyed after it, because the controller holds a
    // callable made from the app.
    std::shared_ptr<CVLWatchApp> app;
    // Points into the tray handed to the controller, so it is good for as long as the controller
    // lives.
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
        // Events still queued are handled here, before the base class takes down what it set up.
        vltest::drainEvents();
        ProxiesTestBase::TearDown();
    }
    // Short transport deadlines, so that a service that never answers fails quickly.
    static void useService(std::uint16_t port)
    {
        // Writes the whole client file, so a later call replaces the port named by an earlier one.
        // A test whose service comes back on another port has to call this again.
        procstest::writeClientFile(R"({"vlsvc_host": "127.0.0.1:)" + std::to_string(port) +
                                   R"(", "timeouts": {"connect": 2, "default": 3}})");
    }
};

TEST_F(WatchCheck, CountsTheStoredMailingsOfTheNodeInUse)
{
    World world;
    useService(world.svcPort());
    // Of ann's rows, the upload with status 11 is the 1 rejected; the same status under submit
    // counts for nothing, even after 100 years. Her alarms are 2 and 3 hours, so -3 at 5 hours is
    // the 1 aged submitted, -1 at 1 hour is too young, and 2 at 5 hours with 12 at 4 hours are the
    // 2 aged lodged. Bob's rows lie in the same database and would raise the counts if owners were
    // mixed up.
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
    // With alarms of 0 hours a mailing just stored is already aged: -2 counts as submitted and 3
    // as lodged. The statuses 7 and -4 do not age, so the four mailings give one of each kind.
    world.store("zed", {{kZed, "upload", -2}, {kZed, "submit", 3}, {kZed, "submit", 7}, {kZed, "upload", -4}});
    // 40 years are 350400 hours, far below the billion of this node's alarms, so neither mailing
    // may count. A limit that overflowed when turned into smaller units would show up here as a
    // finding.
    world.store("old", {{kOld, "upload", -2, 40 * kYear}, {kOld, "submit", 3, 0, 40 * kYear}});
    world.store("me", {{ownNode(), "upload", 11}, {ownNode(), "submit", 3, 0, 10 * kHour}});

    // The id is empty for the node of this process's user, which the check has to find by itself;
    // its trace then names that node.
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
        // Verbose logging is on just around the check, for the line that tells how many mailings
        // are evaluated.
        g_LogVerbose = true;
        Watch watch(c.cfgId);
        // An icon is put up first, so that a check without a finding has something to remove. The
        // calls this makes are cleared, which leaves those of the check.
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
            // A finding makes two calls, the second being the balloon. Their exact texts are
            // compared in the next test.
            ASSERT_EQ(watch.tray->calls.size(), 2u);
            EXPECT_EQ(watch.tray->calls[1].rfind("balloon ", 0), 0u) << watch.tray->calls[1];
        }
    }

    // A node whose marker it only inherits belongs to a new user: nothing is asked for.
    vltest::LogTail log;
    // No icon was put up before this check, so the skip must leave the list of calls empty, and
    // the exit code stays 0 because a new user is no failure.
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
    // Ages of 10 and 50 hours are both beyond ann's alarms, which makes 1 rejected and 2 aged
    // lodged.
    const std::vector<Mailing> mailings = {
        {kAnn, "upload", 11}, {kAnn, "submit", 4, 0, 10 * kHour}, {kAnn, "submit", 2, 0, 50 * kHour}};
    const std::vector<std::string> ids = world.store("ann", mailings);
    Watch watch(kAnn);
    vltest::LogTail log;
    ASSERT_TRUE(watch.check());
    EXPECT_TRUE(log.contains("Found 1 rejected uploads, 0 aged submitted and 2 aged lodged")) << log.text();
    // The icon's tip is cut to 124 characters and three dots, 127 in all, while the balloon
    // carries the full text.
    const Calls shown{"icon " + kAnnFinding.substr(0, 124) + "...", balloon(kAnnFinding)};
    EXPECT_EQ(watch.tray->calls, shown);

    // The same finding again adds no call, neither a new balloon nor a new tip.
    ASSERT_TRUE(watch.check());
    EXPECT_EQ(watch.tray->calls, shown);

    // With status 7 none of the three counts any longer. They are stored under their old ids, so
    // that they take the place of the first ones instead of joining them.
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

    // A step breaks one server, expects its own log line and exit code, then repairs it. The
    // mailings' database and the service fail separately, because the check reaches them one after
    // the other and reports them differently.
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
             // The mail database returns on the port it had, but the service's port is read anew,
             // so the client file is written again before the next check.
             world.startService();
             useService(world.svcPort());
         },
         "Failed to get cfg for " + kAnn + ". ", CVLWatchApp::EXIT_NO_CFG},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.fail();
        // Failure and recovery get a log tail each, so the finding looked for after the repair
        // cannot be an earlier one.
        vltest::LogTail failed;
        ASSERT_TRUE(watch.check());
        EXPECT_TRUE(failed.contains(step.logged)) << failed.text();
        EXPECT_FALSE(failed.contains(found)) << failed.text();
        EXPECT_EQ(watch.controller->exitCode(), step.exitCode);
        // A failed check tells nothing about the mailings, so the finding on display is neither
        // removed nor shown again.
        EXPECT_EQ(watch.tray->calls, shown);

        step.mend();
        vltest::LogTail mended;
        ASSERT_TRUE(watch.check());
        EXPECT_TRUE(mended.contains(found)) << mended.text();
        // The finding is logged again, but the tray has it already and gets no new call.
        EXPECT_EQ(watch.tray->calls, shown);
        // Back to 0, so that the next step's exit code can come from its own failure alone.
        watch.controller->setExitCode(0);
    }

    // A service that never answers: the check ends at the transport's deadline.
    ASSERT_TRUE(world.freezeService());
    vltest::LogTail frozen;
    // The connection itself succeeds, as the kernel accepts it, so what ends this check is the
    // short deadline for the reply set by useService.
    ASSERT_TRUE(watch.check());
    EXPECT_TRUE(frozen.contains("Failed to get cfg for " + kAnn + ". ")) << frozen.text();
    EXPECT_EQ(watch.controller->exitCode(), CVLWatchApp::EXIT_NO_CFG);
    EXPECT_EQ(watch.tray->calls, shown);
}

// Replies the real service never gives, each ending the check without touching the tray.
TEST_F(WatchCheck, SkipsOrFailsOnRepliesOfNoNodeSeveralNodesOrNone)
{
    using Answer = vltest::ScriptedSvc::Answer;
    // A readable App part, which the cases about the Inet part need for the check to get as far as
    // asking for it.
    const std::string app = R"("app":{"m":1,"db_host":"127.0.0.1:9","db_name":"ann"})";
    struct Case {
        const char* what;
        Answer appAnswer;
        std::optional<Answer> inetAnswer;
        std::string logged;
        int exitCode;
    };
    // No node or several nodes is a skip with exit code 0; a reply that is cut or cannot be read
    // is a failure. An Inet reply of no node has an exit code of its own, while a cut or
    // unreadable one is reported like a failed App request.
    const std::vector<Case> cases = {
        {"no node", Answer::reply(json::strToObject(R"({"ids":[]})")), {},
         "App cfg for " + kAnn + " not found. Status check skipped", 0},
        {"two nodes", Answer::reply(json::strToObject(R"({"ids":[")" + kAnn + R"(",")" + kBob + R"("]})")), {},
         "Multiple App cfgs found for " + kAnn + "! Status check skipped", 0},
        {"cut mid-reply", Answer::dropped(), {}, "Failed to get cfg for " + kAnn + ". ", CVLWatchApp::EXIT_NO_CFG},
        {"Inet of no node", Answer::reply(json::strToObject(R"({"ids":[")" + kAnn + R"("],)" + app + "}")),
         Answer::reply(json::strToObject(R"({"ids":[]})")), "Failed to get inet cfg for " + kAnn + "! Status check skipped",
         CVLWatchApp::EXIT_NO_INET_CFG},
        {"App part unreadable", Answer::reply(json::strToObject(R"({"ids":[")" + kAnn + R"("],"app":{"db_name":5}})")),
         {}, "Failed to get cfg for " + kAnn + ". ", CVLWatchApp::EXIT_NO_CFG},
        {"Inet part unreadable", Answer::reply(json::strToObject(R"({"ids":[")" + kAnn + R"("],)" + app + "}")),
         Answer::reply(json::strToObject(R"({"ids":[")" + kAnn + R"("],"inet":{"lodged_alarm_hours":"x"}})")),
         "Failed to get cfg for " + kAnn + ". ", CVLWatchApp::EXIT_NO_CFG},
        {"Inet cut mid-reply", Answer::reply(json::strToObject(R"({"ids":[")" + kAnn + R"("],)" + app + "}")),
         Answer::dropped(), "Failed to get cfg for " + kAnn + ". ", CVLWatchApp::EXIT_NO_CFG},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new service for each case, so no scripted answer is left over from the one before.
        vltest::ScriptedSvc svc;
        svc.script(Ipc::GetAppCfg::TAG, c.appAnswer);
        if (c.inetAnswer)
            svc.script(Ipc::GetInetCfg::TAG, *c.inetAnswer);
        useService(svc.port());
        Watch watch(kAnn);
        // With a balloon already recorded, both a removal and a second showing would change the
        // list compared below.
        watch.controller->showBalloon(QStringLiteral("earlier"));
        const Calls before = watch.tray->calls;
        vltest::LogTail log;
        ASSERT_TRUE(watch.check());
        EXPECT_TRUE(log.contains(c.logged)) << log.text();
        EXPECT_EQ(watch.controller->exitCode(), c.exitCode);
        EXPECT_EQ(watch.tray->calls, before);
        // The proxies are reset while this case's service still exists, as the next case names
        // another one in the client file.
        Proxies::inst().reset(false);
    }
}

// The program itself, checking every quarter second.
TEST_F(WatchCheck, TheProgramLogsItsFindingAndShowsItOnce)
{
    World world;
    world.store("ann", {{kAnn, "upload", 11}, {kAnn, "submit", 4, 0, 10 * kHour}, {kAnn, "submit", 2, 0, 50 * kHour}});
    // The program reads a client file in folders of its own, so useService is not called here.
    WatchProgram watch(world.svcPort(), {"-cfg", kAnn, "--interval-ms", "250"});
    const std::string found = "Found 1 rejected uploads, 0 aged submitted and 2 aged lodged";
    // Three findings in the log mean at least three checks, without which the single balloon
    // counted below would not prove that repeats are held back.
    ASSERT_TRUE(vltest::eventually([&] { return watch.count(found) >= 3; })) << testchild::readFile(watch.logFile());
    // Without a notification area the balloon's text is logged, once for the one finding.
    EXPECT_EQ(watch.count("No system tray: " + kAnnFinding), 1u) << testchild::readFile(watch.logFile());
    // The closing line is written on the way out, so the program is stopped before that line is
    // counted.
    EXPECT_EQ(watch.stop(), 0);
    EXPECT_EQ(watch.count("Stopped. Exit code 0"), 1u) << testchild::readFile(watch.logFile());
}

} // namespace
