// Clients remove, create and list configuration nodes through the service over TCP.
#include "service/core/tests/CfgCmdWorld.h"
#include "service/core/tests/OwnLog.h"
#include "servicelib/commands/CfgCmds.h"
#include "tests/support/svcstub/TestWait.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

#include <csignal>
#include <map>

namespace {

using cfgcmdtest::CfgCmdWorld;

// Drives node removal, creation and listing over TCP, then checks the reply, the parts read
// straight from the database, and the change queue or the operator's journal. Parts a test needs
// are stored before the service starts, and pushes are suspended where queued changes are counted.
// The names here are the key prefixes of one node's parts: o=y/a=x is stored as app/o=y/a=x,
// reg/o=y/a=x and so on.
const char* const kParts[] = {"app", "reg", "inet", "presets", "profiles", "po", "deps"};

class CfgNodeCmdTest : public testing::Test, private OwnLog {
protected:
    void start() { ASSERT_TRUE(world_.start()); }
    // Keeps queued changes from leaving for the operator, so that queued() is a stable count. It
    // is itself a command to the service, so start() has to come first.
    void suspendPush() { ASSERT_EQ(world_.call<Ipc::ControlSrvChanger>(Ipc::ControlSrvChanger::SuspendType(0)).first, ""); }

    // The offered nodes as "id descr [disabled] env".
    std::map<std::string, std::string> offered(const std::string& user)
    {
        auto [outcome, cmd] = world_.call<Ipc::CfgIdsForUser>(user);
        EXPECT_EQ(outcome, "");
        std::map<std::string, std::string> out;
        // Keyed by id, so the order of the reply does not matter to the comparisons.
        for (const auto& e : cmd->resp())
            out[e.id.str()] = e.descr + (e.disabled ? " disabled" : " enabled") + (e.ouEnvVar.empty() ? "" : " " + e.ouEnvVar);
        return out;
    }

    CfgCmdWorld world_;
};

TEST_F(CfgNodeCmdTest, RemovingANodeWritesItsSevenPartsAwayAndLeavesItsChildren)
{
    for (const char* part : kParts)
        world_.store(std::string(part) + "/o=y/a=x", R"({"k":1})");
    // The child's key ends with the id of the removed node, so a removal that matched by suffix
    // would take it too.
    world_.store("app/u=z/o=y/a=x", R"({"descr":"child"})");
    start();
    suspendPush();
    auto [outcome, cmd] = world_.call<Ipc::RemoveCfgNode>(Cfg::Id("o=y/a=x", false), true);
    EXPECT_EQ(outcome, "");
    for (const char* part : kParts)
        EXPECT_EQ(world_.stored(std::string(part) + "/o=y/a=x"), "") << part;
    EXPECT_EQ(world_.stored("app/u=z/o=y/a=x"), R"({"descr":"child"})");
    // The whole node makes one queued change, not one for each of its seven parts.
    EXPECT_EQ(world_.queued(), 1u);
    // A refused id adds nothing to the queue: the count stays at the 1 of the removal above.
    EXPECT_NE(world_.call<Ipc::RemoveCfgNode>(Cfg::Id("#vlsvc_cfg", false), false).first, "");
    EXPECT_EQ(world_.queued(), 1u);
}

TEST_F(CfgNodeCmdTest, RemovingWithFailingWritesClosesTheConnectionAndStillEndsTheProcedure)
{
    start();
    // Sent while the database is still up, so that only the removal meets the failure.
    suspendPush();
    ::kill(world_.db.process().pid(), SIGKILL);
    world_.db.process().reap();
    vltest::LogTail log;
    EXPECT_NE(world_.call<Ipc::RemoveCfgNode>(Cfg::Id("o=y/a=x", false), false).first, "");
    // The client sees its connection close while the procedure may still be running, so the end is
    // waited for.
    EXPECT_TRUE(vltest::eventually([this] { return world_.svc().listener().pending() == 0; }));
    // One line for each part: a failed write does not keep the remaining ones from being tried.
    EXPECT_TRUE(vltest::eventually([&] { return svctest::count(log.text(), "Error removing cfg node from database. ") == 7; }))
        << log.text();
    EXPECT_EQ(world_.queued(), 1u);  // the removal stays queued for the operator
}

TEST_F(CfgNodeCmdTest, CreatingANodeStoresItsAppPartAndQueuesTheCreation)
{
    start();
    // The operator knows only the parent, so o=new reaches it through the push alone.
    world_.sim.op().setTree(boost::json::parse(R"([{"id":["a=x"]}])").as_array());
    Cfg::App app(cfgcmdtest::parse(R"({"descr":"New unit"})"), false);
    EXPECT_EQ(world_.call<Ipc::CreateCfgNode>(Cfg::Id("o=new/a=x", false), app, true).first, "");
    EXPECT_EQ(world_.stored("app/o=new/a=x"), R"({"descr":"New unit"})");
    // Pushes are not suspended here, and the change goes out independently of the command's
    // answer.
    ASSERT_TRUE(vltest::eventually([this] { return world_.sim.op().configChanges().size() == 1; }));
    const auto change = world_.sim.op().configChanges()[0];
    EXPECT_EQ(boost::json::serialize(change.node), R"({"id":["o=new","a=x"],"create":true,"app":{"descr":"New unit"}})");
    const auto journal = world_.sim.journal();
    // The journal can hold other calls as well, so the change is looked up by its method.
    const auto call = std::find_if(journal.begin(), journal.end(), [](const auto& e) { return e.rpcMethod == "vl_cfg_change"; });
    ASSERT_NE(call, journal.end());
    EXPECT_EQ(call->tokenError, "");
    EXPECT_NE(call->tokenText.find(R"("opsdesk_config":true)"), std::string::npos);
}

TEST_F(CfgNodeCmdTest, TheIdsOfferedToAUserFollowTheDisablingRules)
{
    world_.store("app/", R"({"descr":"root"})");
    world_.store("app/a=x", R"({"descr":"Acct X"})");
    world_.store("app/o=y/a=x", R"({"descr":"Unit Y","ou_env_var":"OUY"})");
    world_.store("app/u=zed/o=y/a=x", R"({"descr":"Zed"})");
    world_.store("app/u=other/o=y/a=x", R"({"descr":"Other"})");
    world_.store("app/o=lone/", R"({"descr":"Lone"})");
    world_.store("app/a=solo", R"({"descr":"Solo"})");
    world_.store("app/a=closed", R"({"descr":"Closed","no_reg":true})");
    world_.store("app/a=open", R"({"descr":"Open","no_reg":false})");
    world_.store("app/o=c/a=open", R"({"descr":"C"})");
    start();
    using Offered = std::map<std::string, std::string>;
    // With an empty user name neither u=zed nor u=other is listed, and the root stored above is
    // not offered either. Both a=x and a=open have a unit below them, yet only a=x, which has no
    // no_reg member, is disabled.
    const Offered parents = {
        {"a=x", "Acct X disabled"},         // a parent of another offered node, no_reg not its own
        {"o=y/a=x", "Unit Y enabled OUY"},  // its users are not offered to nobody
        {"o=lone/", "Lone disabled"},       // above account level
        {"a=solo", "Solo enabled"},
        {"a=closed", "Closed disabled"},
        {"a=open", "Open enabled"},  // its own no_reg decides, children or not
        {"o=c/a=open", "C enabled"},
    };
    EXPECT_EQ(offered(""), parents);
    // For a user every account and unit is disabled, and only that user's nodes are added.
    const Offered forZed = {
        {"a=x", "Acct X disabled"},     {"o=y/a=x", "Unit Y disabled OUY"}, {"o=lone/", "Lone disabled"},
        {"a=solo", "Solo disabled"},    {"a=closed", "Closed disabled"},    {"a=open", "Open disabled"},
        {"o=c/a=open", "C disabled"},   {"u=zed/o=y/a=x", "Zed enabled"},
    };
    // The user name is matched without regard to case, and u=other stays out both times.
    EXPECT_EQ(offered("ZED"), forZed);
    EXPECT_EQ(offered("zed"), forZed);
}

TEST_F(CfgNodeCmdTest, TheTreeNestsEveryNodeUnderItsAncestors)
{
    world_.store("app/a=x", "{}");
    world_.store("app/o=y/a=x", "{}");
    world_.store("app/u=z/o=y/a=x", "{}");
    world_.store("app/", "{}");
    start();
    auto [outcome, cmd] = world_.call<Ipc::CfgIdsTree>();
    EXPECT_EQ(outcome, "");
    // Ids are read from right to left: u=z/o=y/a=x becomes u=z inside o=y inside a=x. The root's
    // own part adds no entry.
    EXPECT_EQ(cmd->resp().dump(), R"({"a=x":{"o=y":{"u=z":{}}}})");
}

// Without an enrolment the list of ids is an empty answer, not a failed call, while the tree still
// comes from the stored parts. The test builds its own world because the fixture's is enrolled.
TEST(CfgNodeCmdUnenrolledTest, NoIdsAreOfferedButTheTreeIsServed)
{
    CfgCmdWorld world(cfgcmdtest::Enrolled{false});
    world.store("app/a=x", R"({"descr":"X"})");
    ASSERT_TRUE(world.start());
    auto [outcome, ids] = world.call<Ipc::CfgIdsForUser>(std::string());
    EXPECT_EQ(outcome, "");
    EXPECT_TRUE(ids->resp().empty());
    auto [treeOutcome, tree] = world.call<Ipc::CfgIdsTree>();
    EXPECT_EQ(treeOutcome, "");
    EXPECT_EQ(tree->resp().dump(), R"({"a=x":{}})");
}

} // namespace
