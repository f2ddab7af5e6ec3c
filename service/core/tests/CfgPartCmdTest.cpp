// Clients get and set configuration parts through the service over TCP.
#include "service/core/tests/CfgCmdWorld.h"
#include "service/core/tests/OwnLog.h"
#include "servicelib/cfg/App.h"
#include "servicelib/cfg/Presets.h"
#include "servicelib/cfg/SmallParts.h"
#include "servicelib/commands/CfgCmds.h"
#include "servicelib/commands/PartCmds.h"
#include "tests/support/svcstub/TestWait.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <csignal>

namespace {

using namespace std::chrono_literals;
using cfgcmdtest::CfgCmdWorld;
using cfgcmdtest::parse;

// Sends get and set commands for configuration parts over TCP and checks the answer, what the
// database then holds and what is queued for the operator. The fixture starts the service with
// three nested nodes, of which a=x and o=y/a=x have an app part and u=z/o=y/a=x has none, so the
// last one shows what inheritance alone gives. Tests add further parts directly in the database
// while the service runs, which queues nothing.
class CfgPartCmdTest : public testing::Test, private OwnLog {
protected:
    void SetUp() override
    {
        // This tree is there for the pushes; the world's scripted vl_cfg reply keeps the service
        // from downloading it at the start.
        world_.sim.op().setTree(boost::json::parse(R"([{"id":["a=x"],"nodes":[{"id":["o=y","a=x"],"nodes":[)"
                                                   R"({"id":["u=z","o=y","a=x"]}]}]}])")
                                    .as_array());
        // Both levels set db_name but only the account sets retention_days, which tells a value of
        // the nearest ancestor from one handed down two levels.
        world_.store("app/a=x", R"({"db_name":"acct","retention_days":5})");
        world_.store("app/o=y/a=x", R"({"db_name":"unit"})");
        ASSERT_TRUE(world_.start());
    }

    // Holds the pushes back so that what a command queued can be counted.
    void suspendPush() { ASSERT_EQ(world_.call<Ipc::ControlSrvChanger>(Ipc::ControlSrvChanger::SuspendType(0)).first, ""); }

    // Checks only that the get was answered. A get that finds no node is answered too, so callers
    // look at ids() and part().
    std::shared_ptr<Ipc::GetAppCfg> getApp(const std::string& id, Ipc::Inherited inherited = Ipc::Inherited::Include,
                                           Ipc::IdMatch match = Ipc::IdMatch::Exact)
    {
        auto [outcome, cmd] = world_.call<Ipc::GetAppCfg>(Cfg::Id(id, false), inherited, match);
        EXPECT_EQ(outcome, "") << id;
        return cmd;
    }

    // Declared before the world, so it exists before the service starts and outlives it.
    vltest::LogTail log_;
    CfgCmdWorld world_;
};

TEST_F(CfgPartCmdTest, APartComesWithWhatTheNodeInheritsMarkedAndWithoutItOnRequest)
{
    const auto inherited = getApp("u=z/o=y/a=x");
    ASSERT_EQ(inherited->ids().size(), 1u);
    EXPECT_EQ(inherited->ids()[0].str(), "u=z/o=y/a=x");
    // An inherited value is wrapped with an inh mark. For db_name the nearer o=y/a=x wins with
    // "unit" over the account's "acct"; retention_days comes from a=x.
    EXPECT_EQ(inherited->part()["db_name"].dump(), R"({"inh":true,"v":"unit"})");
    EXPECT_EQ(inherited->part()["retention_days"].dump(), R"({"inh":true,"v":5})");

    const auto own = getApp("u=z/o=y/a=x", Ipc::Inherited::Exclude);
    // The id comes back although the node has no app part stored: without inheritance its part is
    // simply empty.
    ASSERT_EQ(own->ids().size(), 1u);
    EXPECT_TRUE(own->part().empty()) << own->part();
}

TEST_F(CfgPartCmdTest, APartialIdFindsNodesOnlyAtATokenBoundary)
{
    world_.store("app/u=ann/o=x/a=y", R"({"descr":"Ann"})");
    world_.store("app/u=anna/o=x/a=y", R"({"descr":"Anna"})");
    world_.store("app/u=bob/o=x/a=y", R"({"descr":"Bob x"})");
    world_.store("app/u=bob/o=z/a=y", R"({"descr":"Bob z"})");
    struct Case {
        const char* requested;
        std::vector<std::string> ids;
        const char* descr;  // the part's own description, when one node is found
    };
    // The text u=ann also begins u=anna, so a plain prefix comparison would return two ids for it;
    // a match has to end where a token ends. When two nodes match, both ids are returned but the
    // part stays empty.
    const Case cases[] = {
        {"u=carl", {}, nullptr},
        {"u=ann", {"u=ann/o=x/a=y"}, "Ann"},
        {"u=anna", {"u=anna/o=x/a=y"}, "Anna"},
        {"u=bob", {"u=bob/o=x/a=y", "u=bob/o=z/a=y"}, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.requested);
        const auto got = getApp(c.requested, Ipc::Inherited::Exclude, Ipc::IdMatch::Prefix);
        std::vector<std::string> ids;
        for (const Cfg::Id& id : got->ids())
            ids.push_back(id.str());
        // The expected lists are in ascending order, and the order of the reply is not under test.
        std::sort(ids.begin(), ids.end());
        EXPECT_EQ(ids, c.ids);
        if (c.descr)
            EXPECT_EQ(got->part()["descr"].asStringSafe(), c.descr);
        else
            EXPECT_TRUE(got->part().empty());
    }
}

TEST_F(CfgPartCmdTest, SetsAreStoredAndQueuedAndForeignKeysCloseTheConnection)
{
    suspendPush();
    // The requests differ in what is wrong: a key outside the parts, another part's key sent
    // through the app command, a key without an id, malformed ids, and data that is no object.
    const char* const refused[] = {
        R"({"id":"#vlsvc_cfg","data":{"node_id":1}})",
        R"({"id":"reg/u=x/a=y","data":{}})",
        R"({"id":"app","data":{}})",
        R"({"id":"app//","data":{}})",
        R"({"id":"app/../x","data":{}})",
        R"({"id":"app/a=y","data":"not an object"})",
    };
    for (const char* request : refused) {
        SCOPED_TRACE(request);
        EXPECT_NE(world_.callRaw<Ipc::SetAppCfg>(request), "");
    }
    // The key has the form of an accepted one; only its length of 306 characters sets it apart.
    const std::string longKey = R"({"id":"app/a=)" + std::string(300, 'x') + R"(","data":{}})";
    EXPECT_NE(world_.callRaw<Ipc::SetAppCfg>(longKey), "");
    // A failed call alone does not show that nothing was written, so the database is read past the
    // service.
    EXPECT_EQ(world_.stored("reg/u=x/a=y"), "");
    EXPECT_EQ(world_.stored("app/a=y"), "");
    // The record would have lost its key_data if {"node_id":1} had replaced it.
    EXPECT_NE(world_.stored(VLSvc::Config::SVC_RECORD_KEY).find("key_data"), std::string::npos);
    EXPECT_EQ(world_.queued(), 0u);

    EXPECT_EQ(world_.callRaw<Ipc::SetInetCfg>(R"({"id":"inet/u=z/o=y/a=x","data":{"srv_url":"x"}})"), "");
    EXPECT_EQ(world_.stored("inet/u=z/o=y/a=x"), R"({"srv_url":"x"})");
    // No data: the stored part goes, and the removal is queued too.
    EXPECT_EQ(world_.callRaw<Ipc::SetAppCfg>(R"({"id":"app/o=y/a=x"})"), "");
    EXPECT_EQ(world_.stored("app/o=y/a=x"), "");
    // Only the two accepted sets count; none of the refused requests left an entry.
    EXPECT_EQ(world_.queued(), 2u);

    // When this command is answered the queue has been sent, so the operator's changes are read
    // below without waiting.
    auto [outcome, control] = world_.call<Ipc::ControlSrvChanger>(Ipc::ControlSrvChanger::SuspendType(3));
    EXPECT_EQ(outcome, "");
    EXPECT_TRUE(control->ok());
    EXPECT_EQ(world_.queued(), 0u);
    std::vector<std::string> sent;
    for (const auto& change : world_.sim.op().configChanges())
        sent.push_back(boost::json::serialize(change.node));
    // The changes arrive in the order of the commands, and the removal travels as an empty app
    // object.
    EXPECT_EQ(sent, (std::vector<std::string>{R"({"id":["u=z","o=y","a=x"],"inet":{"srv_url":"x"}})",
                                               R"({"id":["o=y","a=x"],"app":{}})"}));
}

TEST_F(CfgPartCmdTest, PresetsMergeIntoTheStoredOnesAndGoToTheOperatorAsSent)
{
    suspendPush();
    world_.store("presets/a=x", R"({"extract_presets":[{"match":"a","order":1},{"match":"c","order":3},)"
                                R"({"match":"g","order":7}],"pack_presets":[{"name":"P","title":"old"}]})");
    // Reads the database anew on each call, so it shows the result of the latest set.
    const auto orders = [this] {
        std::vector<int> out;
        const Cfg::Presets stored(parse(world_.stored("presets/a=x")), false);
        for (const auto& p : stored.extractPresets())
            out.push_back(p.value.order());
        return out;
    };
    EXPECT_EQ(world_.callRaw<Ipc::SetPresetsCfg>(
                  R"({"id":"presets/a=x","data":{"extract_presets":[{"match":"e","order":5}]}})"),
              "");
    // The request carried only the preset of order 5. It is placed between 3 and 7, and the three
    // stored ones stay.
    EXPECT_EQ(orders(), (std::vector<int>{1, 3, 5, 7}));

    const std::string before = world_.stored("presets/a=x");
    // No stored preset has the match x, so there is nothing to erase, and the erasing entry itself
    // must not be stored either.
    EXPECT_EQ(world_.callRaw<Ipc::SetPresetsCfg>(
                  R"({"id":"presets/a=x","data":{"extract_presets":[{"match":"x","order":4,"erase_me":true}]}})"),
              "");
    EXPECT_EQ(world_.stored("presets/a=x"), before);
    // The second set changed nothing in the database but is queued all the same.
    EXPECT_EQ(world_.queued(), 2u);

    EXPECT_EQ(world_.callRaw<Ipc::SetPresetsCfg>(
                  R"({"id":"presets/a=x","data":{"pack_presets":[{"name":"P","title":"new"},{"name":"R"}]}})"),
              "");
    const Cfg::Presets packs(parse(world_.stored("presets/a=x")), false);
    // P is found by its name and gets the new title in its old place; R is unknown and is
    // appended.
    ASSERT_EQ(packs.packPresets().size(), 2u);
    EXPECT_EQ(packs.packPresets().elems[0].value.title(), "new");
    EXPECT_EQ(packs.packPresets().elems[1].value.name(), "R");

    // Presets of the wrong JSON types: the connection closes, the stored ones stay.
    const std::string good = world_.stored("presets/a=x");
    // An object stands where the list of presets belongs.
    EXPECT_NE(world_.callRaw<Ipc::SetPresetsCfg>(R"({"id":"presets/a=x","data":{"pack_presets":{"name":"P"}}})"), "");
    EXPECT_EQ(world_.stored("presets/a=x"), good);
    EXPECT_TRUE(vltest::eventually([this] { return world_.svc().listener().pending() == 0; }));
}

TEST_F(CfgPartCmdTest, ADatabaseFailureClosesTheClientsConnectionAfterTwoLogLines)
{
    ::kill(world_.db.process().pid(), SIGKILL);
    world_.db.process().reap();
    auto [getOutcome, get] = world_.call<Ipc::GetAppCfg>(Cfg::Id("u=z/o=y/a=x", false), Ipc::Inherited::Include);
    EXPECT_NE(getOutcome, "");
    EXPECT_NE(world_.callRaw<Ipc::SetInetCfg>(R"({"id":"inet/a=x","data":{}})"), "");
    // The log is read only after both procedures have ended, because the client may notice the
    // closed connection earlier.
    EXPECT_TRUE(vltest::eventually([this] { return world_.svc().listener().pending() == 0; }));
    const std::string text = log_.text();
    // The connection error is the same for both commands; the line after it tells the get from the
    // set.
    EXPECT_TRUE(svctest::inOrder(text, {"Error connecting to database. ", "Failed to get configuration part from db. "}))
        << text;
    EXPECT_TRUE(svctest::inOrder(text, {"Error connecting to database. ", "Failed config db request Set Cfg Part for "
                                                                           "\"Set inet\". "}))
        << text;
}

// The id is complete and stored, so it is the missing enrolment that leaves the partial get empty.
// That is still an answer, not a failed call.
TEST(CfgPartCmdUnenrolledTest, APartialGetFindsNothingWhileAPlainGetWorks)
{
    CfgCmdWorld world(cfgcmdtest::Enrolled{false});
    world.store("app/a=x", R"({"descr":"X"})");
    ASSERT_TRUE(world.start());
    auto [partialOutcome, partial] =
        world.call<Ipc::GetAppCfg>(Cfg::Id("a=x", false), Ipc::Inherited::Exclude, Ipc::IdMatch::Prefix);
    EXPECT_EQ(partialOutcome, "");
    EXPECT_TRUE(partial->ids().empty());
    auto [plainOutcome, plain] = world.call<Ipc::GetAppCfg>(Cfg::Id("a=x", false), Ipc::Inherited::Exclude);
    EXPECT_EQ(plainOutcome, "");
    EXPECT_EQ(plain->part()["descr"].asStringSafe(), "X");
}

} // namespace
