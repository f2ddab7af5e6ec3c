// The configuration download and the enrolments as clients meet them: the service in
// this process with its command port, the database server and the operator simulator.
#include "service/core/tests/CfgCmdWorld.h"
#include "service/core/tests/SvcProgram.h"
#include "servicelib/cfg/App.h"
#include "servicelib/commands/RegistrationCmds.h"
#include "shared/foundation/tests/ChildRun.h"
#include "tests/support/svcstub/TestWait.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <csignal>
#include <cstdlib>
#include <filesystem>

namespace {

using namespace std::chrono_literals;
namespace bj = boost::json;
using cfgcmdtest::CfgCmdWorld;

// Checks the ways a service gets its configuration tree: the download at its start or on an update
// command, and the reply to an enrolment. Tests prepare the database and the operator simulator,
// start the service, send commands, and compare the answers with the stored parts and the calls in
// the simulator's journal. One fixture begins with an enrolled service, the other without. The
// tree built here is the operator's side: account a=acme with an app part and, below it, u=joe
// with a reg part.
bj::array acmeTree()
{
    return bj::array{bj::object{
        {"id", bj::array{"a=acme"}},
        {"app", bj::object{{"descr", "Acme"}}},
        {"nodes", bj::array{bj::object{{"id", bj::array{"u=joe", "a=acme"}}, {"reg", bj::object{{"email", "j@x"}}}}}}}};
}

// The service is not started by the fixture, so a test can first store the parts and script the
// replies that the start has to find.
class CfgSyncSvcTest : public testing::Test, private OwnLog {
protected:
    explicit CfgSyncSvcTest(cfgcmdtest::Enrolled enrolled = {}) : world_(enrolled)
    {
        world_.sim.op().setTree(acmeTree());
        // The world scripts an empty vl_cfg reply, which would hide the tree just set.
        world_.sim.clearReply("vl_cfg");
    }

    void start() { ASSERT_TRUE(world_.start()); }

    // Checks only that the command was answered. A refused enrolment is an answer too, so callers
    // read respOK() and respErrMsg().
    std::shared_ptr<Ipc::Register> enrol(Ipc::Register::RegType type, const std::string& code = "C1",
                                         const std::string& account = "", const std::string& email = "",
                                         const Cfg::Id& user = Cfg::Id())
    {
        auto [outcome, cmd] = world_.call<Ipc::Register>(code, type, account, email, user);
        EXPECT_EQ(outcome, "");
        return cmd;
    }

    // False also when the call itself fails, so it can be polled while the service is down between
    // an enrolment and its return.
    bool registered()
    {
        auto [outcome, cmd] = world_.call<Ipc::SvcRegistered>();
        return outcome.empty() && cmd->resp();
    }

    // Parameters of the journaled calls of one method, in journal order. A call that reached
    // neither site is not among them.
    std::vector<bj::object> calls(const std::string& method)
    {
        std::vector<bj::object> out;
        for (const auto& entry : world_.sim.journal())
            if (entry.rpcMethod == method)
                out.push_back(entry.params.as_object());
        return out;
    }

    std::string logText() { return log_.text(); }

    CfgCmdWorld world_;
    vltest::LogTail log_;
};

// The seeded record has no node, so registered() is false until an enrolment has written one.
class CfgSyncUnenrolledTest : public CfgSyncSvcTest {
protected:
    CfgSyncUnenrolledTest() : CfgSyncSvcTest(cfgcmdtest::Enrolled{false}) {}
};

TEST_F(CfgSyncSvcTest, TheFirstStartDownloadsTheStoredTreeAndUpdateCfgAnswersWithTheResult)
{
    world_.store("app/a=acme", R"({"m":0})");
    // The operator's tree has no inet part for a=acme, so its disappearance shows that a download
    // replaces the stored tree instead of adding to it.
    world_.store("inet/a=acme", R"({"x":1})");
    start();
    ASSERT_TRUE(vltest::eventually([&] { return calls("vl_cfg").size() == 1; }));
    // The operator journals the call before the service has stored the reply, so the database
    // needs a wait of its own.
    ASSERT_TRUE(vltest::eventually([&] { return world_.stored("inet/a=acme").empty(); }));
    // Needs no further wait: by the time the old part is gone, the new one has to be there.
    EXPECT_NE(world_.stored("reg/u=joe/a=acme"), "");

    auto [outcome, cmd] = world_.call<Ipc::UpdateCfg>(Cfg::Id("a=acme"), false, Ipc::UpdateCfg::PLAIN);
    ASSERT_EQ(outcome, "");
    EXPECT_TRUE(cmd->respOK()) << cmd->respErrMsg();
    // One call from the start and one from this command, which is answered only when its download
    // is over.
    EXPECT_EQ(calls("vl_cfg").size(), 2u);
    // A reset to an unknown root: the server's refusal on both sites is the answer.
    auto [outcome2, reset] =
        world_.call<Ipc::UpdateCfg>(Cfg::Id("a=nowhere"), true, static_cast<Ipc::UpdateCfg::Type>(1));
    // The exchange with the service succeeds; the operator's refusal travels inside the response.
    ASSERT_EQ(outcome2, "");
    EXPECT_TRUE(reset->respErrMsg().starts_with("Server returned error. ")) << reset->respErrMsg();
    const std::string log = logText();
    EXPECT_NE(log.find("Configuration tree update requested from a=acme"), std::string::npos);
    EXPECT_NE(log.find("Configuration tree will be reset to a=nowhere. Automatic status updates will be permanently "
                       "disabled!"),
              std::string::npos);
    // A reset that fails leaves the stored tree in place.
    EXPECT_EQ(world_.stored("app/a=acme").empty(), false);
}

TEST_F(CfgSyncUnenrolledTest, AServiceEnrolmentStoresTheTreeBeforeTheServiceComesBack)
{
    // Belongs to an account outside the enrolled tree, so the enrolment has to remove it.
    world_.store("inet/a=old", R"({"x":1})");
    start();
    EXPECT_FALSE(registered());
    auto cmd = enrol(Ipc::Register::SVC);
    // The desktop program's service enrolment answers without "ok" and without a message.
    EXPECT_FALSE(cmd->respOK());
    EXPECT_EQ(cmd->respErrMsg(), "");
    EXPECT_EQ(cmd->email(), "demo@example.com");
    EXPECT_FALSE(cmd->tryAgainWithAccount());
    // Read without waiting, because the tree is stored before the answer leaves.
    EXPECT_NE(world_.stored("app/u=joe/a=acme"), "");
    EXPECT_EQ(world_.stored("inet/a=old"), "");
    // After the answer the service goes down and comes up again, and calls can fail in between.
    ASSERT_TRUE(vltest::eventually([&] { return registered(); }));
    EXPECT_TRUE(svctest::inOrder(logText(), {"Service registration requested with no account",
                                             "Registration request finished successfully", "Listener stopped",
                                             "Svc tear down finished"}))
        << logText();

    auto first = calls("register_svc");
    ASSERT_EQ(first.size(), 1u);
    // For a first enrolment without an account both members are left out of the request, not sent
    // empty.
    EXPECT_FALSE(first[0].contains("prev_node_id"));
    EXPECT_FALSE(first[0].contains("account"));
    EXPECT_EQ(first[0].at("app_version"), bj::value("VLService 6.6.3"));
    EXPECT_TRUE(first[0].at("hw_info").as_object().at("MACs").is_array());
    // Has to be read before the second enrolment, whose prev_node_id is compared with it.
    const std::int64_t nodeId = world_.sim.op().node()->nodeId;

    // Again for the administration tool, with an account: "ok", and the node held so far.
    ASSERT_TRUE(world_.svc().listener().port() != 0);
    ASSERT_TRUE(vltest::eventually([&] { return registered(); }));
    auto again = enrol(Ipc::Register::SVC_OPSDESK, "C2", "acct");
    EXPECT_TRUE(again->respOK()) << again->respErrMsg();
    auto second = calls("register_svc");
    ASSERT_EQ(second.size(), 2u);
    EXPECT_EQ(second[1].at("prev_node_id"), bj::value(nodeId));
    EXPECT_EQ(second[1].at("account"), bj::value("acct"));
}

// Replies of the operator the service refuses, each with its answer text; nothing is
// stored as an enrolment.
TEST_F(CfgSyncUnenrolledTest, RefusedOrInvalidEnrolmentRepliesAreAnsweredAndStoreNothing)
{
    world_.sim.op().setCodeRule("NEED", vlopsim::CodeRule::NeedsAccount);
    start();
    auto needs = enrol(Ipc::Register::SVC, "NEED");
    // The client gets both the flag to ask for an account and the operator's text.
    EXPECT_TRUE(needs->tryAgainWithAccount());
    EXPECT_EQ(needs->respErrMsg(), "This registration code needs an account");
    EXPECT_FALSE(needs->respOK());

    struct Case {
        const char* name;
        bj::object result;
        std::string text;
    };
    // A real key, so that the first case below is wrong only in its node_id and the second only in
    // its key_data.
    const std::string pem = world_.sim.op().enrol().key.publicPem;
    const std::vector<Case> cases = {
        {"node_id abc", {{"node_id", "abc"}, {"key_id", 1}, {"key_data", pem}, {"nodes", acmeTree()}},
         "Service registration failed. Invalid server response."},
        {"empty key_data", {{"node_id", 5}, {"key_id", 1}, {"key_data", ""}, {"nodes", acmeTree()}},
         "Service registration failed. Invalid server response."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        world_.sim.scriptReply("register_svc", bj::object{{"result", c.result}});
        auto cmd = enrol(Ipc::Register::SVC);
        EXPECT_FALSE(cmd->respOK());
        EXPECT_EQ(cmd->respErrMsg(), c.text);
    }
    EXPECT_FALSE(registered());
    // Both invalid replies carried the full tree, yet none of it may reach the database.
    EXPECT_EQ(world_.stored("app/a=acme"), "");

    // Both sites down: the transfer failure is the answer.
    world_.sim.clearReply("register_svc");
    world_.sim.setSiteDown(0, true);
    world_.sim.setSiteDown(1, true);
    auto down = enrol(Ipc::Register::SVC_OPSDESK);
    EXPECT_EQ(down->respErrMsg(), "Service registration failed");
    // The three are the NEED code and the two invalid replies.
    EXPECT_EQ(calls("register_svc").size(), 3u);  // neither site took the call
    EXPECT_FALSE(registered());
}

// Clients read an enrolment answered without a message as a success: a refusal always
// carries one, even when the operator gave none.
TEST_F(CfgSyncUnenrolledTest, AnAccountRequestWithoutAMessageIsStillAnsweredAsAFailure)
{
    start();
    // The error has a code but no message: the code alone sets the flag for another try with an
    // account, and a fixed text takes the place of the message.
    world_.sim.scriptReply("register_svc", bj::object{{"error", bj::object{{"code", -29905}}}});
    auto cmd = enrol(Ipc::Register::SVC, "NEED");
    EXPECT_TRUE(cmd->tryAgainWithAccount());
    EXPECT_FALSE(cmd->respOK());
    EXPECT_EQ(cmd->respErrMsg(), "Service registration failed");
    EXPECT_FALSE(registered());
}

TEST_F(CfgSyncUnenrolledTest, ATextNodeIdIsTakenAndAnEmptyTreeIsReportedAfterTheRecordWasWritten)
{
    start();
    // Only the public key of this node is used; the ids in the reply are scripted as text.
    const vlopsim::NodeIdentity node = world_.sim.op().enrol();
    world_.sim.scriptReply("register_svc",
                           bj::object{{"result", bj::object{{"node_id", "123"}, {"key_id", "4"},
                                                            {"key_data", node.key.publicPem}, {"nodes", bj::array{}}}}});
    // The first site refuses the connection: the second one is used.
    world_.sim.setSiteDown(0, true);
    auto cmd = enrol(Ipc::Register::SVC);
    EXPECT_EQ(cmd->respErrMsg(), "Empty configuration received on service registration");
    // The error answer does not undo the enrolment, since the record is already written when the
    // empty tree is reported.
    ASSERT_TRUE(vltest::eventually([&] { return registered(); }));
    const json::Object record = json::strToObject(world_.stored(VLSvc::Config::SVC_RECORD_KEY));
    // The text "123" of the reply reads back from the record as the number 123, and "4" as 4.
    EXPECT_EQ(record["node_id"].asInt(), 123);
    EXPECT_EQ(record["key_id"].asInt(), 4);
}

TEST_F(CfgSyncUnenrolledTest, AUserEnrolmentNeedsAnEnrolledService)
{
    start();
    auto cmd = enrol(Ipc::Register::USER, "C1", "", "joe@example.test", Cfg::Id("u=joe/a=acme"));
    EXPECT_FALSE(cmd->respOK());
    EXPECT_EQ(cmd->respErrMsg(), "Service not registered.");
    // The refusal comes from the service itself, before the operator is asked.
    EXPECT_TRUE(calls("register_user").empty());
}

TEST_F(CfgSyncSvcTest, AUserEnrolmentWritesTheRegPartAndAnAppPartOnlyWhenMissing)
{
    world_.store("app/u=ann/a=acme", R"({"m":0,"descr":"mine"})");
    start();
    // The same enrolment for two users: u=joe has no app part yet and gets one, while u=ann must
    // keep hers.
    for (const char* user : {"u=joe/a=acme", "u=ann/a=acme"}) {
        SCOPED_TRACE(user);
        auto cmd = enrol(Ipc::Register::USER, "C1", "", "x@example.test", Cfg::Id(user));
        EXPECT_TRUE(cmd->respOK()) << cmd->respErrMsg();
        // Unlike a service enrolment, that of a user returns no email.
        EXPECT_EQ(cmd->email(), "");
        EXPECT_EQ(json::strToObject(world_.stored(std::string("reg/") + user))["email"].asString(), "x@example.test");
    }
    // Built from a default Cfg::App, so the expected part follows when a default changes.
    std::string defaultApp;
    json::appendCompact(defaultApp, Cfg::App().serialize().asObject());
    EXPECT_EQ(json::strToObject(world_.stored("app/u=joe/a=acme")), json::strToObject(defaultApp));
    EXPECT_EQ(json::strToObject(world_.stored("app/u=ann/a=acme"))["descr"].asString(), "mine");
    const auto users = calls("register_user");
    ASSERT_EQ(users.size(), 2u);
    // The first call is that of u=joe, and his id travels as a list of tokens.
    EXPECT_EQ(users[0].at("cfg_id"), (bj::array{"u=joe", "a=acme"}));
    EXPECT_EQ(users[0].at("email"), bj::value("x@example.test"));
    EXPECT_EQ(users[0].at("code"), bj::value("C1"));
}

TEST_F(CfgSyncSvcTest, AUserEnrolmentWhoseDatabaseFailsIsAnsweredWithTheFailure)
{
    start();
    ::kill(world_.db.process().pid(), SIGKILL);
    world_.db.process().reap();
    // The command is still answered although the database is gone, whereas a get or set of a part
    // would have its connection closed.
    auto cmd = enrol(Ipc::Register::USER, "C1", "", "x@example.test", Cfg::Id("u=joe/a=acme"));
    EXPECT_FALSE(cmd->respOK());
    EXPECT_NE(cmd->respErrMsg(), "");
    // The answer leaves before the command server counts the command done.
    EXPECT_TRUE(vltest::eventually([&] { return world_.svc().listener().pending() == 0u; }))
        << world_.svc().listener().pending();
}

// The program itself, in its console test mode, downloads the tree of the stored root at
// its start.
TEST_F(CfgSyncSvcTest, TheServiceProgramDownloadsTheTreeAtItsStart)
{
    // The service in this process is not started here: the program takes its place, with the same
    // database and port.
    world_.store("app/a=acme", R"({"m":0})");
    svctest::SvcProgram service(VL_SERVICE_PROGRAM, world_.db.port(), world_.port);
    EXPECT_TRUE(vltest::eventually([&] { return !world_.stored("reg/u=joe/a=acme").empty(); }))
        << service.child().err();
    // The part waited for above came with this one call, so the start asks the operator once.
    EXPECT_EQ(calls("vl_cfg").size(), 1u);
    EXPECT_EQ(service.stop(), 0) << service.child().err();
}

} // namespace
