// The start-up procedure's base: its first request, its failure rules, the choice
// among offered nodes and the organisational-unit check.
#include "outside/libVLMeta/procs/InitBaseProc.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "outside/libVLMeta/procs/tests/GuiDispatchProc.h"
#include "outside/libVLMeta/procs/tests/ProcsTestSupport.h"

#include "servicelib/cfg/App.h"
#include "servicelib/commands/CmdVLSvcBase.h"
#include "servicelib/commands/PartCmds.h"
#include "tests/support/svcstub/SvcFixtureStub.h"
#include "tests/support/svcstub/TestWait.h"

#include <cstdlib>
#include <mutex>

namespace procstest {
namespace {

// The third user, anne, begins with the same characters as ann, so a plain character prefix match
// on "u=ann" would wrongly return three nodes instead of two.
const char* const kTwoNodesOfAnn = R"({"nodes": {
    "u=ann/o=sales/a=acme": {"app": {"m": 0, "db_name": "*"}},
    "u=ann/o=east/a=acme": {"app": {"m": 0}},
    "u=anne/a=acme": {"app": {"m": 0}}}})";

// Records the App replies and the failures, and what the base said about them.
class RecordingProc : public InitBaseProc {
public:
    // Ids are appended, so a second reply would show up as extra entries. The flag is set last,
    // when ids and part are complete for the waiting test.
    void visit(Ipc::GetAppCfg& cmd) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const Cfg::Id& id : cmd.ids())
            ids.push_back(id.str());
        part = cmd.part();
        done.set();
    }
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override
    {
        // The base is asked first and without the lock held; its answer is kept so that a test can
        // see whether the failure was taken or left to the caller.
        const bool handled = InitBaseProc::errorInTransit(cmd, text);
        {
            std::lock_guard<std::mutex> lock(mutex_);
            error = text;
            // 0 stands for a failure that came without a command, while -1 means that no failure
            // came.
            failedTag = cmd ? cmd->tag() : 0;
            baseHandled = handled;
        }
        // Everything is stored before this, which is why tests read error, failedTag and
        // baseHandled directly once the wait succeeds.
        done.set();
        return handled;
    }
    std::vector<std::string> replyIds()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return ids;
    }

    vltest::Flag done;
    std::vector<std::string> ids;
    json::Object part;
    std::string error;
    int failedTag = -1;
    bool baseHandled = false;

private:
    std::mutex mutex_;
};

// Overrides no visit at all: the App reply reaches the interface's default.
class SilentProc : public InitBaseProc {
public:
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override
    {
        // The text has to be in place before done is set, since the test reads it without a lock.
        error = text;
        done.set();
        return InitBaseProc::errorInTransit(cmd, text);
    }
    vltest::Flag done;
    std::string error;
};

class InitBase : public ProxiesTestBase {
protected:
    // "u=ann" is the id of the user ann before any node is chosen: init without an id.
    void useService(const vltest::SvcFixtureStub& svc, const std::string& cfgId)
    {
        // The client file gives the stub's address, so the procedure can send its App request
        // without discovery.
        writeClientFile(R"({"vlsvc_host": ")" + svc.address() + "\"}");
        Proxies::inst().init(cfgId == "u=ann" ? std::string() : cfgId, "ann");
        // Checks the precondition of the tests: with an empty id, the proxies must have formed
        // "u=ann" from the user name alone.
        ASSERT_EQ(Proxies::inst().cfgId().str(), cfgId);
    }
};

TEST_F(InitBase, FirstRequestIsTheAppPartByPrefixOnlyForABareUserId)
{
    struct Case {
        const char* cfgId;
        bool partial;
        std::vector<std::string> ids;
    };
    const Case cases[] = {
        // By prefix on a token boundary: anne's node is not ann's.
        {"u=ann", true, {"u=ann/o=sales/a=acme", "u=ann/o=east/a=acme"}},
        {"u=ann/o=sales/a=acme", false, {"u=ann/o=sales/a=acme"}},
    };
    for (const Case& c : cases) {
        // A stub for each case starts with an empty request list, so the count of one below covers
        // this case only.
        vltest::SvcFixtureStub svc(kTwoNodesOfAnn);
        useService(svc, c.cfgId);
        auto proc = std::make_shared<RecordingProc>();
        proc->start();
        ASSERT_TRUE(proc->done.wait()) << c.cfgId;
        const auto requests = svc.requests();
        // With the address known, the App request must be the only thing sent.
        ASSERT_EQ(requests.size(), 1u) << c.cfgId;
        EXPECT_EQ(requests[0].tag, Ipc::GetAppCfg::TAG);
        const json::Object request = json::strToObject(requests[0].json);
        EXPECT_EQ(request["id"].asString(), c.cfgId);
        // The bare user id asks by prefix and may bring several nodes; a full node id asks for
        // exactly that node.
        EXPECT_EQ(request["partial_id"].asBoolSafe(), c.partial) << c.cfgId;
        EXPECT_FALSE(request["no_inherited"].asBoolSafe());
        EXPECT_EQ(proc->replyIds(), c.ids) << c.cfgId;
        EXPECT_EQ(proc->error, "");
    }
}

TEST_F(InitBase, TheServiceClosingTheConnectionEndsInAFailureTheBaseLeavesToTheCaller)
{
    vltest::SvcFixtureStub svc(kTwoNodesOfAnn);
    useService(svc, "u=ann");
    // The drop is arranged before start(), as the request could otherwise be answered before the
    // stub knows of it.
    svc.dropNext(Ipc::GetAppCfg::TAG);
    auto proc = std::make_shared<RecordingProc>();
    proc->start();
    ASSERT_TRUE(proc->done.wait());
    // rfind with position 0 matches only at the start, so this checks the prefix and leaves the
    // rest of the text open.
    EXPECT_EQ(proc->error.rfind("app request failed. ", 0), 0u) << proc->error;
    EXPECT_FALSE(proc->baseHandled);

    // Once stopped, the base takes every failure.
    svc.dropNext(Ipc::GetAppCfg::TAG);
    auto stopped = std::make_shared<RecordingProc>();
    // Stopping comes before starting here. The request still goes out and its failure still
    // reaches errorInTransit, but the base now reports it as handled.
    stopped->stop();
    stopped->start();
    ASSERT_TRUE(stopped->done.wait());
    EXPECT_NE(stopped->error, "");
    EXPECT_TRUE(stopped->baseHandled);
}

TEST_F(InitBase, AReplyNobodyHandlesFailsTheCommandWithTheUsualText)
{
    vltest::SvcFixtureStub svc(kTwoNodesOfAnn);
    useService(svc, "u=ann/o=east/a=acme");
    auto proc = std::make_shared<SilentProc>();
    proc->start();
    ASSERT_TRUE(proc->done.wait());
    // The service did answer, so the failure comes from the visit that nobody overrode and not
    // from the connection.
    EXPECT_EQ(proc->error, Ipc::CmdVLSvcBase::UNEXPECTED_ERROR);
}

TEST_F(InitBase, RestartDiscoversTheServiceAgain)
{
    vltest::SvcFixtureStub svc(kTwoNodesOfAnn);
    const Ipc::DiscoveryCliOptions options = loopbackDiscovery();
    Proxies::inst().setDiscoveryOptions(options);
    svc.answerDiscovery(options.ipv4);
    Proxies::inst().init("u=ann/o=east/a=acme", "");
    // An address found earlier that no longer answers.
    Proxies::inst().setDiscoveredSvc(Ipc::HostPort("127.0.0.1", "1"));
    auto proc = std::make_shared<RecordingProc>();
    // Had restart() kept the stored address, the request would go to port 1 and fail. A reply
    // therefore shows that the address was looked up again.
    proc->restart();
    ASSERT_TRUE(proc->done.wait());
    EXPECT_EQ(proc->error, "");
    EXPECT_EQ(proc->replyIds(), std::vector<std::string>{"u=ann/o=east/a=acme"});
    // The stale address must also be replaced in the shared proxies, not just bypassed for this
    // request.
    EXPECT_EQ(*Proxies::inst().svcHost(), Ipc::HostPort("127.0.0.1", std::to_string(svc.port())));
}

TEST_F(InitBase, WithoutAnAddressTheDiscoveryAnswerLeadsToTheAppRequest)
{
    vltest::SvcFixtureStub svc(kTwoNodesOfAnn);
    const Ipc::DiscoveryCliOptions options = loopbackDiscovery();
    Proxies::inst().setDiscoveryOptions(options);
    svc.answerDiscovery(options.ipv4);
    Proxies::inst().init("", "ann");
    // Makes sure the address checked at the end can only have come from the discovery answer.
    ASSERT_FALSE(Proxies::inst().svcHost());

    auto proc = std::make_shared<RecordingProc>();
    proc->start();
    ASSERT_TRUE(proc->done.wait());
    EXPECT_EQ(proc->error, "");
    EXPECT_EQ(proc->replyIds(), (std::vector<std::string>{"u=ann/o=sales/a=acme", "u=ann/o=east/a=acme"}));
    // A lower bound, so asking more than once is accepted, whereas the App request below must be
    // sent exactly once.
    EXPECT_GE(svc.discoveryRequests(), 1);
    ASSERT_TRUE(Proxies::inst().svcHost());
    EXPECT_EQ(*Proxies::inst().svcHost(), Ipc::HostPort("127.0.0.1", std::to_string(svc.port())));
    const auto requests = svc.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].tag, Ipc::GetAppCfg::TAG);
}

// No answer, or an answer without a usable address, fails the hand-over itself, so the
// caller can tell it from a failed App request. The desktop program and the tray monitor
// run the visits on their GUI thread: there too the failure arrives at errorInTransit,
// never as an exception on that thread.
TEST_F(InitBase, AFailedDiscoveryFailsTheHandOverWhicheverThreadRunsTheVisit)
{
    // Without a responder the answer text is not used; the failure then comes from the silence
    // itself.
    struct Case {
        const char* name;
        bool responder;
        const char* answer;
        const char* error;
    };
    const Case cases[] = {
        {"port 0", true, R"({"host": "127.0.0.1", "port": 0})", InitBaseProc::BAD_DISCOVERY_ANSWER},
        {"no host", true, R"({"host": "", "port": 4000})", InitBaseProc::BAD_DISCOVERY_ANSWER},
        {"no answer", false, "{}", InitBaseProc::NO_DISCOVERY_ANSWER},
    };
    for (const Case& c : cases) {
        for (const bool guiThread : {false, true}) {
            SCOPED_TRACE(std::string(c.name) + (guiThread ? ", visits on another thread" : ""));
            vltest::SvcFixtureStub svc(kTwoNodesOfAnn);
            const Ipc::DiscoveryCliOptions options = loopbackDiscovery();
            Proxies::inst().setDiscoveryOptions(options);
            if (c.responder)
                svc.answerDiscovery(options.ipv4, json::strToObject(c.answer));
            Proxies::inst().init("", "ann");
            // Declared after the stub and outside the branch below, so it outlives the test's own
            // pointer to the procedure and is drained and joined while the stub still exists.
            HandOffThread gui;
            std::string error, escaped;
            int failedTag = -1;
            if (guiThread) {
                auto proc = std::make_shared<GuiDispatchProc>(gui);
                proc->start();
                ASSERT_TRUE(proc->done.wait());
                error = proc->error();
                // Only this branch can record an escaped exception; in the other one the string
                // stays empty and the check below holds trivially.
                escaped = proc->escaped();
                failedTag = proc->failedTag();
            } else {
                auto proc = std::make_shared<RecordingProc>();
                proc->start();
                ASSERT_TRUE(proc->done.wait());
                error = proc->error;
                failedTag = proc->failedTag;
            }
            EXPECT_EQ(escaped, "");
            EXPECT_EQ(error, c.error);
            // The failure must carry the command it belongs to: a missing command would give 0,
            // and no recorded failure would leave -1.
            EXPECT_EQ(failedTag, 28);
            // A rejected answer must leave no address behind. With "port 0", for example, the host
            // is usable but must not be kept without its port.
            EXPECT_FALSE(Proxies::inst().svcHost());
            // The App request must not be attempted after a failed discovery.
            EXPECT_TRUE(svc.requests().empty());
        }
    }
}

// Sets an environment variable for the scope of a test.
class EnvVar {
public:
    // Only the pointer to the name is kept, so the name must outlive the object; the tests pass
    // literals. A null value unsets the variable, which keeps a value from the surrounding
    // environment out of the case.
    EnvVar(const char* name, const char* value) : name_(name)
    {
        if (value)
            ::setenv(name, value, 1);
        else
            ::unsetenv(name);
    }
    // The variable is removed and not set back to an earlier value, so use this with names that
    // belong to the tests.
    ~EnvVar() { ::unsetenv(name_); }

private:
    const char* name_;
};

TEST(CheckDisabledRegNodes, PicksTheEnabledEntryOfTheUnitTheEnvironmentNames)
{
    using Entry = Ipc::CfgIdsForUser::IdData;
    // The third value marks the entry as disabled and the last names the environment variable that
    // selects the unit.
    const Entry eastOff{Cfg::Id("u=ann/o=east/a=acme", false), "East", true, "VL_TEST_OU"};
    const Entry east{Cfg::Id("u=ann/o=east/a=acme", false), "East", false, "VL_TEST_OU"};
    const Entry sales{Cfg::Id("u=ann/o=sales/a=acme", false), "Sales", false, "VL_TEST_OU"};
    const Entry salesOff{Cfg::Id("u=ann/o=sales/a=acme", false), "Sales", true, "VL_TEST_OU"};
    struct Case {
        const char* name;
        std::vector<Entry> entries;
        const char* env;
        int chosen; // -1: none
        // Counts the enabled entries, whatever their unit: east with a disabled sales gives 1, and
        // east with an enabled sales gives 2 even when the variable names just one of them.
        std::uint64_t count;
    };
    // A named unit wins only if its entry is enabled; otherwise the first enabled entry is taken.
    // With {east, salesOff} and "sales" the result is index 0, and with {eastOff, sales} and no
    // variable it is index 1.
    const Case cases[] = {
        {"all disabled", {eastOff, salesOff}, "sales", -1, 0},
        {"nothing offered", {}, nullptr, -1, 0},
        {"one enabled", {eastOff, sales}, nullptr, 1, 1},
        {"unit named, any case", {east, sales}, "SALES", 1, 2},
        {"no variable set", {east, sales}, nullptr, 0, 2},
        {"unit named but disabled", {east, salesOff}, "sales", 0, 1},
        {"unit nobody has", {east, sales}, "north", 0, 2},
    };
    for (const Case& c : cases) {
        EnvVar env("VL_TEST_OU", c.env);
        // No case expects 99, so a count the function failed to write would be noticed, also where
        // 0 is expected.
        std::uint64_t count = 99;
        std::string error;
        const auto chosen = InitBaseProc::checkDisabledRegNodes(c.entries, count, &error);
        EXPECT_EQ(count, c.count) << c.name;
        // "None" is reported as the end iterator of the list passed in, together with an error
        // text; a successful choice leaves the text empty.
        if (c.chosen < 0) {
            EXPECT_TRUE(chosen == c.entries.end()) << c.name;
            EXPECT_EQ(error, "No configuration node is available for this user") << c.name;
        } else {
            ASSERT_TRUE(chosen != c.entries.end()) << c.name;
            EXPECT_EQ(chosen - c.entries.begin(), c.chosen) << c.name;
            EXPECT_EQ(error, "") << c.name;
        }
    }
}

TEST(ChkSetMoveCfgId, LogsANodeOfAnotherUnitAndMovesNothing)
{
    struct Case {
        const char* env;
        bool logged;
    };
    // The node is in unit "sales". An unset variable or the same unit in any case logs nothing;
    // only "east" differs.
    const Case cases[] = {{nullptr, false}, {"sales", false}, {"Sales", false}, {"east", true}};
    auto proc = std::make_shared<RecordingProc>();
    const Cfg::App app = appFrom(R"({"m": 0, "ou_env_var": "VL_TEST_OU_MOVE"})");
    for (const Case& c : cases) {
        EnvVar env("VL_TEST_OU_MOVE", c.env);
        vltest::LogTail log;
        // The result is false in the logged case too: a differing unit is reported but the id is
        // not moved.
        EXPECT_FALSE(proc->chkSetMoveCfgId(Cfg::Id("u=ann/o=sales/a=acme", false), app));
        EXPECT_EQ(log.contains("is in organisational unit \"sales\" but VL_TEST_OU_MOVE names"), c.logged)
            << (c.env ? c.env : "unset");
    }
    // No variable named by the part: nothing to check.
    EnvVar env("VL_TEST_OU_MOVE", "east");
    // A new tail is needed, because the "east" case above has already logged a line with these
    // words.
    vltest::LogTail log;
    EXPECT_FALSE(proc->chkSetMoveCfgId(Cfg::Id("u=ann/o=sales/a=acme", false), appFrom(R"({"m": 0})")));
    EXPECT_FALSE(log.contains("organisational unit"));
}

} // namespace
} // namespace procstest
