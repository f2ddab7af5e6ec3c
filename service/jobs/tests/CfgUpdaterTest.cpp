/*
 * Drives the configuration updater from request to result against a real database server and a
 * simulated operator with two sites. A request carries a type, a root and a callback. The tests
 * judge the outcome by the callback texts, the operator's journal of vl_cfg calls, the stored keys
 * and the log. The state of the change pusher is faked by two atomics that the updater reads
 * through a lambda, and timers are brought forward by advancing the service clock.
 */
#include "service/core/Clock.h"
#include "service/core/tests/OwnLog.h"
#include "service/jobs/CfgUpdater.h"
#include "service/jobs/tests/CfgSyncWorld.h"
#include "service/jobs/tests/PushWorld.h"
#include "shared/inet/ThreadInet.h"
#include "shared/foundation/tests/ChildRun.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <atomic>
#include <csignal>
#include <fstream>
#include <future>
#include <iterator>

namespace {

using namespace std::chrono_literals;
namespace bj = boost::json;
using VLSvc::CfgUpdater;

// Collects the results handed to update callbacks.
struct Results {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> texts;

    // The returned function holds a pointer to this object, which therefore has to outlive the
    // update that will call it.
    CfgUpdater::Callback callback()
    {
        return [this](const std::string& text) {
            std::lock_guard lock(mutex);
            texts.push_back(text);
            cv.notify_all();
        };
    }
    // Returns whatever has arrived when the limit passes, possibly fewer than n texts, so callers
    // compare the whole list or check for an empty one.
    std::vector<std::string> wait(std::size_t n, std::chrono::milliseconds limit = 15s)
    {
        std::unique_lock lock(mutex);
        cv.wait_for(lock, limit, [&] { return texts.size() >= n; });
        return texts;
    }
};

// The configuration database, the operator simulator with two sites and the account tree
// acme (a user joe below), a service enrolled with it, and the updater.
class CfgUpdaterTest : public testing::Test, private OwnLog, private pushtest::FreshLog {
protected:
    CfgUpdaterTest() : cfg_(db_.configFile(dir_)), proxies_(cfg_)
    {
        // Timers follow a moved service clock only when it was moved before they were armed.
        svc::testing::advance(0s);
        cfg_.inetCfg.srvUrl = sim_.baseUrl(0);
        cfg_.inetCfg.srvUrl2 = sim_.baseUrl(1);
        // Both proxy settings are off so that requests go straight to the simulator on this
        // machine.
        cfg_.inetCfg.useProxy = false;
        cfg_.inetCfg.useDefaultProxy = false;
        cfg_.inetRequestTimeoutSecs = 10;
        // The simulator issues the node's ids and key, so requests made with them can be matched
        // to a node it knows.
        const vlopsim::NodeIdentity node = sim_.op().enrol();
        cfg_.nodeRego = {node.nodeId, node.keyId, node.key.publicPem};
        sim_.op().setTree([] {
            bj::array tree{bj::object{{"id", bj::array{"a=acme"}},
                                      {"app", bj::object{{"descr", "Acme"}}},
                                      {"nodes", bj::array{bj::object{{"id", bj::array{"u=joe", "a=acme"}},
                                                                     {"reg", bj::object{{"email", "j@x"}}}}}}}};
            // The second root is the target for resets. It has no "app" section, so storing it
            // yields just a default app part.
            tree.push_back(bj::object{{"id", bj::array{"a=other"}}});
            return tree;
        }());
    }
    // The updater uses the proxies and the members around it, so it has to be fully stopped before
    // the proxies are.
    ~CfgUpdaterTest() override
    {
        updater_.requestStop();
        updater_.waitStopped();
        proxies_.stop();
    }

    // Makes a request and blocks for its result. An empty string means success, so a missing
    // answer is returned as a text of its own.
    std::string update(int type, const Cfg::Id& root = Cfg::Id(), bool fromOpsDesk = false)
    {
        Results results;
        updater_.requestUpdate(results.callback(), type, root, fromOpsDesk);
        const auto texts = results.wait(1);
        return texts.empty() ? "<no result>" : texts.front();
    }

    // The roots asked for, in journal order and as JSON text, for example ["a=acme"]. Calls to
    // other methods are left out, so the size is the number of configuration downloads tried.
    std::vector<std::string> cfgCalls() const
    {
        std::vector<std::string> roots;
        for (const vlopsim::JournalEntry& entry : sim_.journal())
            if (entry.rpcMethod == "vl_cfg")
                roots.push_back(bj::serialize(entry.params.as_object().at("root_id")));
        return roots;
    }

    // The operator's tree has no inet section for acme, so the inet part seeded here disappears as
    // soon as an update really stores that tree. Tests use it to tell a replaced store from an
    // untouched one.
    void seedAcme()
    {
        db_.seed("#vlsvc_cfg", R"({"node_id":1})");
        db_.seed("app/a=acme", R"({"m":0})");
        db_.seed("inet/a=acme", R"({"p":1})");
    }

    // The keys after a successful update of acme, sorted the way keys() returns them. joe has only
    // a "reg" section in the operator's tree; his app part is the default one.
    static const std::vector<std::string>& acmeKeys()
    {
        static const std::vector<std::string> keys{"#vlsvc_cfg", "app/a=acme", "app/u=joe/a=acme", "reg/u=joe/a=acme"};
        return keys;
    }

    cfgsync::CfgDB db_;
    testfs::TempDir dir_;
    vlopsim::OpSim sim_{pushtest::simOptions()};
    VLSvc::Config cfg_;
    VLSvc::DBProxies proxies_;
    // Tests change these while the updater may be reading them, hence the atomics.
    std::atomic<std::size_t> queued_{0};
    std::atomic<std::uint32_t> delay_{0};
    // Declared last, so that everything it refers to is built before it and destroyed after it.
    CfgUpdater updater_{cfg_, proxies_, [this] { return VLSvc::SrvCfgChanger::QueueState{queued_, delay_}; },
                        VLSvc::CfgUpdaterLimits{.forceDisconnectPoll = 3}};
};

TEST_F(CfgUpdaterTest, PlainUpdatesShareOneDownloadOfTheStoredRootAndScheduleTheNext)
{
    seedAcme();
    // The hold is placed on both sites, so the download is caught whichever one is asked.
    sim_.pushFault({.kind = vlopsim::Fault::Kind::Hold, .delay = 10s, .target = "vl_cfg"}, 0);
    sim_.pushFault({.kind = vlopsim::Fault::Kind::Hold, .delay = 10s, .target = "vl_cfg"}, 1);
    Results plain;
    updater_.requestUpdate(plain.callback(), CfgUpdater::PLAIN, Cfg::Id(), false);
    // From here the first update is known to be in the middle of its download, so the next two
    // requests surely meet a running one.
    ASSERT_TRUE(pushtest::waitUntil([this] { return sim_.heldCount() == 1; }));
    updater_.requestUpdate(plain.callback(), CfgUpdater::PLAIN, Cfg::Id(), false);
    // A reset while it runs is refused and changes nothing of the running update.
    Results refused;
    updater_.requestUpdate(refused.callback(), 1, Cfg::Id("a=other"), true);
    EXPECT_EQ(refused.wait(1), std::vector<std::string>{CfgUpdater::INCOMPATIBLE_TEXT});
    sim_.releaseHeld();

    // Both plain requests get their own callback although only one download was made.
    EXPECT_EQ(plain.wait(2), (std::vector<std::string>{"", ""}));
    EXPECT_EQ(cfgCalls(), std::vector<std::string>{R"(["a=acme"])"});
    const auto journal = sim_.journal();
    for (const auto& entry : journal)
        if (entry.rpcMethod == "vl_cfg") {
            EXPECT_EQ(entry.tokenError, "");
            // The key id is sent as decimal text, not as a JSON number.
            EXPECT_EQ(entry.params.as_object().at("key_id"), bj::value(std::to_string(cfg_.nodeRego.keyId)));
        }
    EXPECT_EQ(db_.keys(), acmeKeys());
    const std::string log = pushtest::logText();
    EXPECT_NE(log.find("Failing configuration update with type 1 from OpsDesk  requested while executing another "
                       "configuration update request."),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Next user configuration update after 12h 0m 1s"), std::string::npos) << log;

    // The schedule runs on the service clock.
    svc::testing::advance(12h + 2s);
    // The clock moved one second past the announced 12h 0m 1s, so the timer is due and makes the
    // second call without any request.
    EXPECT_TRUE(pushtest::waitUntil([this] { return cfgCalls().size() == 2; }));
    // A second announcement shows that an update started by the timer schedules its successor in
    // turn.
    EXPECT_TRUE(pushtest::waitUntil([] { return pushtest::count(pushtest::logText(), "Next user configuration update after") == 2; }));
}

TEST_F(CfgUpdaterTest, ResetsAndDeletion)
{
    // A type-2 reset to the stored root ends without a server call.
    seedAcme();
    EXPECT_EQ(update(CfgUpdater::RESET_UNLESS_STORED, Cfg::Id("a=acme")), "");
    EXPECT_TRUE(cfgCalls().empty());
    EXPECT_NE(pushtest::logText().find("CfgUpdater skipping reset cfg since the requested a=acme is already root"),
              std::string::npos);

    // A reset to another root downloads that root and replaces the stored tree.
    EXPECT_EQ(update(1, Cfg::Id("a=other")), "");
    // The root comes from the request here, not from the store, which still held a=acme.
    EXPECT_EQ(cfgCalls(), std::vector<std::string>{R"(["a=other"])"});
    EXPECT_EQ(db_.keys(), (std::vector<std::string>{"#vlsvc_cfg", "app/a=other"}));

    // Deletion erases every part but the service record; then there is nothing left.
    EXPECT_EQ(update(1, Cfg::Id()), "");
    EXPECT_EQ(db_.keys(), std::vector<std::string>{"#vlsvc_cfg"});
    // Deleting from an already empty store succeeds, while a plain update needs a stored root and
    // fails without one.
    EXPECT_EQ(update(1, Cfg::Id()), "");
    EXPECT_EQ(update(CfgUpdater::PLAIN), "No configuration found");

    // A reset on an empty store downloads the requested root.
    EXPECT_EQ(update(CfgUpdater::RESET_UNLESS_STORED, Cfg::Id("a=acme")), "");
    EXPECT_EQ(db_.keys(), acmeKeys());
    // Only the resets to a=other and a=acme reached the server. The skipped reset, both deletions
    // and the plain update without a root made no call.
    EXPECT_EQ(cfgCalls().size(), 2u);
    // Resets and deletions schedule nothing.
    EXPECT_EQ(pushtest::count(pushtest::logText(), "Next user configuration update after"), 1u);
}

TEST_F(CfgUpdaterTest, PlainUpdateWaitsWhileThePusherHoldsChanges)
{
    seedAcme();
    queued_ = 2;
    delay_ = 0;
    Results results;
    updater_.requestUpdate(results.callback(), CfgUpdater::PLAIN, Cfg::Id(), false);
    // That nothing happens can only be seen by giving a wrongly started download time to appear.
    std::this_thread::sleep_for(500ms);
    EXPECT_TRUE(cfgCalls().empty());
    EXPECT_TRUE(results.texts.empty());
    // Nothing notifies the updater of this change; it finds out by reading the queue state again.
    queued_ = 0;
    EXPECT_EQ(results.wait(1), std::vector<std::string>{""});
    EXPECT_EQ(cfgCalls().size(), 1u);

    // After failed sends it waits the pusher's back-off.
    queued_ = 1;
    delay_ = 3;
    // A request may come without a callback; its effect is then seen only in the journal and the
    // log.
    updater_.requestUpdate(nullptr, CfgUpdater::PLAIN, Cfg::Id(), false);
    // The log is read without polling, so the updater must have decided to wait before
    // requestUpdate() returns.
    EXPECT_NE(pushtest::logText().find("CfgUpdater waiting 3s for CfgChanger to finish up"), std::string::npos);
    queued_ = 0;
    // Four seconds carry the clock past the 3 s back-off.
    svc::testing::advance(4s);
    EXPECT_TRUE(pushtest::waitUntil([this] { return cfgCalls().size() == 2; }));
}

// Each bad reply or failure: its text, and the stored tree left as it was.
TEST_F(CfgUpdaterTest, FailuresEndWithTheirTextAndLeaveTheStoreAlone)
{
    seedAcme();
    // These keys include the inet part that a stored update would erase, so an equal list
    // afterwards shows that the tree was not replaced.
    const std::vector<std::string> before = db_.keys();
    struct Case {
        const char* name;
        std::function<void(vlopsim::OpSim&)> setUp;
        std::string text;  // the start of the result
    };
    // The first two replies carry no nodes and count as success, but must not empty the store. The
    // other four are failures, each recognised by the start of its text.
    const std::vector<Case> cases = {
        {"nodes missing", [](auto& sim) { sim.scriptReply("vl_cfg", bj::object{{"result", bj::object{}}}); }, ""},
        {"nodes empty",
         [](auto& sim) { sim.scriptReply("vl_cfg", bj::object{{"result", bj::object{{"nodes", bj::array{}}}}}); }, ""},
        {"nodes not an array",
         [](auto& sim) { sim.scriptReply("vl_cfg", bj::object{{"result", bj::object{{"nodes", 5}}}}); },
         "Internet request exception. \"nodes\" is not an array"},
        {"result not an object", [](auto& sim) { sim.scriptReply("vl_cfg", bj::object{{"result", 3}}); },
         "Internet request exception. \"result\" is not an object"},
        {"server error on both sites",
         [](auto& sim) {
             sim.scriptReply("vl_cfg", bj::object{{"error", bj::object{{"code", -5}, {"message", "no such tree"}}}});
         },
         "Server returned error. "},
        {"transfer failure on both sites",
         [](auto& sim) {
             sim.setSiteDown(0, true);
             sim.setSiteDown(1, true);
         },
         "Internet request exception. "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.setUp(sim_);
        const std::string text = update(CfgUpdater::PLAIN);
        // An empty expected text needs an exact comparison, because as a prefix it would match any
        // result.
        if (c.text.empty())
            EXPECT_EQ(text, "");
        else
            EXPECT_EQ(text.substr(0, c.text.size()), c.text) << text;
        if (std::string(c.name) == "server error on both sites") {
            EXPECT_NE(text.find("no such tree"), std::string::npos) << text;
        }
        EXPECT_EQ(db_.keys(), before);
        // All cases share one simulator, so the scripted reply and the downed sites are undone
        // before the next case.
        sim_.clearReply("vl_cfg");
        sim_.setSiteDown(0, false);
        sim_.setSiteDown(1, false);
    }
    const std::string log = pushtest::logText();
    // One line for each of the four failing cases; the two replies without nodes log none.
    EXPECT_EQ(pushtest::count(log, "Failed to run configuration update. Update skipped!"), 4u);

    // A node key that cannot be read fails before anything is sent.
    const std::size_t calls = cfgCalls().size();
    // The updater was built before this change, so the failure shows that it takes the key from
    // the configuration when an update runs.
    cfg_.nodeRego.key = "not a key";
    EXPECT_TRUE(update(CfgUpdater::PLAIN).starts_with("Internet request failed. "));
    EXPECT_EQ(cfgCalls().size(), calls);
}

TEST_F(CfgUpdaterTest, StopCutsAHungDatabaseConnection)
{
    seedAcme();
    ASSERT_EQ(update(CfgUpdater::PLAIN), "");
    // A suspended process keeps its sockets open but answers nothing, so the updater's database
    // read neither completes nor fails by itself.
    ASSERT_TRUE(testchild::stopProcess(db_.server->pid()));
    Results results;
    updater_.requestUpdate(results.callback(), CfgUpdater::PLAIN, Cfg::Id(), false);
    updater_.requestStop();
    // waitStopped() runs on another thread so that the test can put a limit on it.
    auto waited = std::async(std::launch::async, [this] { updater_.waitStopped(); });
    // The outcome is only noted here, because the server has to be resumed first. A failing ASSERT
    // leaves the test at once, and the destructor of the future then blocks until waitStopped()
    // returns.
    const bool stopped = waited.wait_for(10s) == std::future_status::ready;
    ::kill(db_.server->pid(), SIGCONT);
    ASSERT_TRUE(stopped);
    // The request that was cut off still gets its result, with the text of a failed database read.
    EXPECT_EQ(results.wait(1), std::vector<std::string>{"Failed to get configuration from DB"});
    // A stopped updater answers at once.
    EXPECT_EQ(update(CfgUpdater::PLAIN), "Service stopping");
}

} // namespace
