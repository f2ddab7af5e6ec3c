// The commands the service answers by asking the operator's server or a mail server:
// price estimate, administration-tool id list, registration code and the mail test. The
// service runs in this process with its command port, against the database server, the
// operator simulator (two sites, SMTP sink) and, once, an independent SMTP server.
#include "service/core/tests/CfgCmdWorld.h"
#include "servicelib/commands/CfgCmds.h"
#include "servicelib/commands/MailingCmds.h"
#include "servicelib/commands/RegistrationCmds.h"
#include "servicelib/commands/ServiceCmds.h"
#include "shared/foundation/tests/ChildRun.h"
#include "tests/support/svcstub/TestWait.h"

#include <gtest/gtest.h>

#include <boost/json.hpp>

#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace {

using namespace std::chrono_literals;
namespace bj = boost::json;
using cfgcmdtest::CfgCmdWorld;

json::Object jsonObject(const std::string& text) { return cfgcmdtest::parse(text).asObject(); }

// Counts matches that do not overlap, as the search resumes behind each match: "aa" is found twice
// in "aaaa". The part must not be empty, or the search would never advance.
std::size_t count(const std::string& text, const std::string& part)
{
    std::size_t n = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size()))
        ++n;
    return n;
}

// The helpers below each make one call through the command port, expect an empty outcome, meaning
// that the call itself went through, and hand back what the service answered. A refusal or failure
// reported by the service is therefore an ordinary result which the test compares.
class OperatorCmdsTest : public testing::Test, private OwnLog {
protected:
    explicit OperatorCmdsTest(cfgcmdtest::Enrolled enrolled = {}, const std::string& extra = "")
        : world_(enrolled, extra)
    {
    }

    // Starting here rather than in the constructor lets a failed start end the test before its
    // body runs, since a fatal assertion needs a function that returns void.
    void SetUp() override { ASSERT_TRUE(world_.start()); }

    // Keeps the journal's order, so tests that make two calls can tell them apart by index. An
    // empty result means that no request with this method was recorded.
    std::vector<vlopsim::JournalEntry> calls(const std::string& method)
    {
        std::vector<vlopsim::JournalEntry> out;
        for (auto& entry : world_.sim.journal())
            if (entry.rpcMethod == method)
                out.push_back(std::move(entry));
        return out;
    }
    void allSitesDown()
    {
        world_.sim.setSiteDown(0, true);
        world_.sim.setSiteDown(1, true);
    }

    json::Object priceEstimate(const std::string& request)
    {
        auto [outcome, cmd] = world_.call<Ipc::PriceEst>(jsonObject(request));
        EXPECT_EQ(outcome, "");
        return cmd->resp();
    }
    json::Object idsList(const std::string& request)
    {
        auto [outcome, cmd] = world_.call<Ipc::OpsDeskIdsList>(jsonObject(request));
        EXPECT_EQ(outcome, "");
        return cmd->resp();
    }
    // Returns the command rather than one value, because the tests read the code, the ok flag and
    // the error text from the same answer.
    std::shared_ptr<Ipc::GenRegCode> regCode(const std::string& node = "a=acme", const std::string& email = "")
    {
        auto [outcome, cmd] = world_.call<Ipc::GenRegCode>(Cfg::Id(node), email);
        EXPECT_EQ(outcome, "");
        return cmd;
    }
    std::string smtpTest(const Inet::EmailCfg& emailCfg)
    {
        auto [outcome, cmd] = world_.call<Ipc::SmtpTest>(emailCfg);
        EXPECT_EQ(outcome, "");
        return cmd->respMsg();
    }
    // The sender and recipient are fixed, and the mail tests look for exactly these addresses in
    // what arrives; only the port differs between servers.
    static Inet::EmailCfg mailTo(std::uint16_t port)
    {
        return Inet::EmailCfg("127.0.0.1:" + std::to_string(port), "desk@example.test", "svc@example.test", false,
                              false, false, "", "");
    }

    CfgCmdWorld world_;
    vltest::LogTail log_;
};

// The default fixture has a node whose id goes into the price request; this one shows the same
// request when there is none.
class OperatorCmdsUnenrolledTest : public OperatorCmdsTest {
protected:
    OperatorCmdsUnenrolledTest() : OperatorCmdsTest(cfgcmdtest::Enrolled{false}) {}
};

// Servers that accept and then say nothing: the calls end at the service's deadline.
class OperatorCmdsDeadlineTest : public OperatorCmdsTest {
protected:
    // Two seconds for each time-out keeps the stalled calls short, well inside the 10 and 12
    // second limits that the test checks.
    OperatorCmdsDeadlineTest()
        : OperatorCmdsTest({}, R"(, "InetConnectTimeoutSecs": 2, "InetRequestTimeoutSecs": 2)")
    {
    }
};

TEST_F(OperatorCmdsTest, PriceEstimateSendsTheRequestWithTheNodeAndAnswersTheWholeReply)
{
    // The extra member beside "result" shows that the service passes on the whole reply and not
    // just the result.
    const bj::object reply{{"result", bj::object{{"price", 123}, {"letters", 2}}}, {"note", "kept"}};
    world_.sim.scriptReply("vl_get_price", reply);
    const json::Object resp = priceEstimate(R"({"pages": 3, "opts": {"colour": true}})");
    bj::object whole = reply;
    whole["jsonrpc"] = "2.0";  // the simulator's envelope, passed on too
    whole["id"] = 1;
    // Both sides are compared as parsed values, so the order of members and the spacing of the
    // dump do not matter.
    EXPECT_EQ(bj::parse(resp.dump()), bj::value(whole));

    auto sent = calls("vl_get_price");
    ASSERT_EQ(sent.size(), 1u);
    // The price request must not go to the internal path, unlike the id list and the registration
    // code.
    EXPECT_EQ(sent[0].target.rfind("/internal/rpc"), std::string::npos) << sent[0].target;
    // The caller's members arrive unchanged, nested ones included, and the service adds only
    // node_id.
    EXPECT_EQ(sent[0].params,
              (bj::value{{"pages", 3}, {"opts", bj::object{{"colour", true}}}, {"node_id", world_.node.nodeId}}));
    EXPECT_EQ(sent[0].token, "");
}

TEST_F(OperatorCmdsUnenrolledTest, PriceEstimateOfAServiceWithoutANodeSendsNoNodeId)
{
    // The answer is ignored on purpose: only the request that reached the simulator matters here.
    priceEstimate(R"({"pages": 1})");
    auto sent = calls("vl_get_price");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].params, (bj::value{{"pages", 1}}));
}

TEST_F(OperatorCmdsTest, OneSiteDownIsAnsweredByTheOtherAndTheIdListGoesToTheInternalPath)
{
    // Each site is down once, so the result cannot depend on which one the service tries first.
    // With site 0 down the single journal entry must come from site 1, and the other way round,
    // which is what 1 - down expresses.
    for (int down = 0; down < 2; ++down) {
        SCOPED_TRACE(down);
        world_.sim.clearJournal();
        world_.sim.setSiteDown(down, true);
        world_.sim.scriptReply("vl_cfgid_find", bj::object{{"error", bj::object{{"code", -3}, {"message", "no"}}},
                                                           {"id", 1}});
        // The server's error member comes back as it stands.
        EXPECT_EQ(bj::parse(idsList(R"({"name": "ac"})").dump()),
                  (bj::value{{"error", bj::object{{"code", -3}, {"message", "no"}}}, {"id", 1}, {"jsonrpc", "2.0"}}));
        auto sent = calls("vl_cfgid_find");
        ASSERT_EQ(sent.size(), 1u);
        EXPECT_EQ(sent[0].site, 1 - down);
        EXPECT_NE(sent[0].target.rfind("/internal/rpc"), std::string::npos) << sent[0].target;
        EXPECT_EQ(sent[0].params, (bj::value{{"name", "ac"}}));
        // Without this the second round would have both sites down and no one to answer.
        world_.sim.setSiteDown(down, false);
    }
}

TEST_F(OperatorCmdsTest, RegistrationCodeRepliesBecomeACodeOrAnErrorText)
{
    // One reply from the server and what the caller must see of it. The reply itself is expected
    // in the log only when it holds neither an error member nor a usable code.
    struct Case {
        const char* name;
        std::optional<bj::object> reply;  // none: the simulator's own code
        std::int64_t code;                // -1: any code other than 0
        std::string err;
        bool replyLogged;
    };
    // An error text is quoted as it stands, while an error object is quoted as compact JSON
    // without escaping, so {"code":5} becomes Server returned "{"code":5}". Code 0 is treated like
    // a missing code, because 0 is also what the command holds when it failed.
    const std::vector<Case> cases{
        {"issued", std::nullopt, -1, "", false},
        {"scripted", bj::object{{"result", bj::object{{"code", 4711}}}}, 4711, "", false},
        {"error text", bj::object{{"error", "node unknown"}}, 0, "Server returned \"node unknown\"", false},
        {"error object", bj::object{{"error", bj::object{{"code", 5}}}}, 0, "Server returned \"{\"code\":5}\"", false},
        {"code 0", bj::object{{"result", bj::object{{"code", 0}}}}, 0, "invalid server response", true},
        {"no code", bj::object{{"result", bj::object{{"other", 1}}}}, 0, "invalid server response", true},
        {"result not an object", bj::object{{"result", 17}}, 0, "invalid server response", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A tail for each case, so that a logged reply is credited to the case that caused it.
        vltest::LogTail log;
        if (c.reply)
            world_.sim.scriptReply("regcode_root", *c.reply);
        else
            world_.sim.clearReply("regcode_root");
        auto cmd = regCode();
        // The simulator picks this code itself, so the test can only require that it is not 0.
        if (c.code == -1)
            EXPECT_NE(cmd->code(), 0);
        else
            EXPECT_EQ(cmd->code(), c.code);
        EXPECT_EQ(cmd->ok(), c.code != 0);
        EXPECT_EQ(cmd->err(), c.err);
        EXPECT_EQ(log.contains("Invalid RPC response for GenRegCode:\n"), c.replyLogged) << log.text();
    }
    // Every case asked one site once: a reply, whatever it says, is not retried.
    EXPECT_EQ(calls("regcode_root").size(), cases.size());
}

TEST_F(OperatorCmdsTest, RegistrationCodeSendsTheNodeAsAnArrayAndTheEmailOnlyWhenGiven)
{
    regCode("u=joe/a=acme", "joe@example.test");
    regCode("a=acme");
    auto sent = calls("regcode_root");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[0].target.rfind("/internal/rpc"), std::string::npos);
    // The node path is split at the slashes with its order kept, so "u=joe/a=acme" becomes
    // ["u=joe", "a=acme"]. An empty email leaves default_email out altogether instead of sending
    // an empty string, as the second request shows.
    EXPECT_EQ(sent[0].params, (bj::value{{"id", bj::array{"u=joe", "a=acme"}}, {"default_email", "joe@example.test"}}));
    EXPECT_EQ(sent[1].params, (bj::value{{"id", bj::array{"a=acme"}}}));
    EXPECT_TRUE(log_.contains("GenRegCode requested for u=joe/a=acme"));
}

TEST_F(OperatorCmdsTest, WithBothSitesDownEveryOperatorQuestionIsAnsweredWithTheConnectFailure)
{
    allSitesDown();
    const std::string failed = R"({"error":"Failed to connect to server"})";
    std::string compact;
    json::appendCompact(compact, priceEstimate(R"({"pages": 1})"));
    EXPECT_EQ(compact, failed);
    // appendCompact adds to the string, so the previous answer has to be removed first.
    compact.clear();
    json::appendCompact(compact, idsList("{}"));
    EXPECT_EQ(compact, failed);
    auto code = regCode();
    EXPECT_EQ(code->code(), 0);
    EXPECT_EQ(code->err(), "Failed to connect to server");

    // Two lines for each question, one for each site: the service tried both before it gave up,
    // and tried neither twice.
    const std::string log = log_.text();
    EXPECT_EQ(count(log, "Failed price estimate inet request. "), 2u) << log;
    EXPECT_EQ(count(log, "Failed OpsDesk Ids List inet request. "), 2u) << log;
    EXPECT_EQ(count(log, "Exception on GenRegCode inet request. "), 2u) << log;
    // The connection that carried them still serves.
    auto [outcome, registered] = world_.call<Ipc::SvcRegistered>();
    EXPECT_EQ(outcome, "");
}

TEST_F(OperatorCmdsTest, MailTestSendsThroughTheGivenServerOrSaysWhyItFailed)
{
    EXPECT_EQ(smtpTest(mailTo(world_.sim.smtpPort())), "Check the mailbox for notification test email");
    const auto mails = world_.sim.mails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].from, "svc@example.test");
    EXPECT_EQ(mails[0].recipients, std::vector<std::string>{"desk@example.test"});
    // The blank line ends the headers, so this finds the text only at the very start of the body.
    EXPECT_NE(mails[0].data.find("\r\n\r\nSMTP configuration test"), std::string::npos) << mails[0].data;

    // Nothing listens on a port that was just found free, so the connection fails. The reason's
    // wording is left open, and the size check below only requires that some reason follows the
    // prefix.
    const std::string refused = smtpTest(mailTo(testnet::freeTcpPort()));
    EXPECT_TRUE(refused.starts_with("Test failed. ")) << refused;
    EXPECT_GT(refused.size(), std::string("Test failed. ").size());
    EXPECT_EQ(smtpTest(Inet::EmailCfg()), "Test failed. SMTP server not configured");
    // Still the one mail from the first call: neither failed test delivered anything.
    EXPECT_EQ(world_.sim.mails().size(), 1u);
}

TEST_F(OperatorCmdsDeadlineTest, StalledServersHoldACommandOnlyUntilTheServiceDeadline)
{
    auto started = std::chrono::steady_clock::now();
    {
        // A listening socket that never accepts: the connection is made, no byte ever comes.
        const testnet::LoopbackListener silent(8);
        const std::string mail = smtpTest(mailTo(silent.port()));
        EXPECT_TRUE(mail.starts_with("Test failed. ")) << mail;
        EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    }

    // Both sites must stall, or the other one would answer. The 30 second hold is longer than the
    // 12 second limit, so a service that waited for the reply would fail the check, while two
    // attempts of about 2 seconds each pass easily.
    for (int site = 0; site < 2; ++site)
        world_.sim.pushFault({.kind = vlopsim::Fault::Kind::Hold, .delay = 30s, .target = "regcode_root"}, site);
    started = std::chrono::steady_clock::now();
    auto code = regCode();
    EXPECT_EQ(code->err(), "Failed to connect to server");
    EXPECT_LT(std::chrono::steady_clock::now() - started, 12s);
    // Lets go of the held requests now rather than leaving them for the rest of their 30 seconds.
    world_.sim.releaseHeld();
}

// An SMTP server that has nothing to do with this project, keeping what it receives in a
// maildir.
TEST_F(OperatorCmdsTest, MailTestReachesAnIndependentSmtpServerWithItsHeaders)
{
    // Declared before the server process, so the folder is removed only after the process has been
    // stopped.
    testfs::TempDir maildir;
    const std::uint16_t port = testnet::freeTcpPort();
    // The system's interpreter, which the Debian package serves.
    testchild::ChildRun smtpd({"/usr/bin/python3", "-m", "aiosmtpd", "-n", "-l", "127.0.0.1:" + std::to_string(port), "-c",
                               "aiosmtpd.handlers.Mailbox", (maildir.path() / "box").string()},
                              {}, maildir.path().string());
    // Ends the server however the test is left, including through a failed assertion, which
    // returns early. As the last of these objects declared it is destroyed first, and it waits up
    // to 10 seconds for the process to exit before the others go.
    struct Stop {
        testchild::ChildRun& child;
        ~Stop()
        {
            child.kill(SIGTERM);
            child.wait(10s);
        }
    } stop{smtpd};
    // The process needs time to start, and a mail sent before its port accepts connections would
    // be refused.
    ASSERT_TRUE(vltest::eventually([&] { return testnet::accepts(port); })) << smtpd.err();

    EXPECT_EQ(smtpTest(mailTo(port)), "Check the mailbox for notification test email");
    const std::filesystem::path box = std::filesystem::path(maildir.path().string()) / "box" / "new";
    // The folder may not exist until the first delivery, so its existence is checked first:
    // is_empty throws for a missing path.
    ASSERT_TRUE(vltest::eventually([&] {
        return std::filesystem::exists(box) && !std::filesystem::is_empty(box);
    })) << smtpd.err();
    std::ifstream in(std::filesystem::directory_iterator(box)->path());
    const std::string message((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The stored file has plain "\n" line ends, unlike the "\r\n" in the simulator's copy.
    // Including the line end in each search makes sure that nothing follows the expected value.
    EXPECT_NE(message.find("Subject: Vellomar Notification\n"), std::string::npos) << message;
    EXPECT_NE(message.find("From: svc@example.test\n"), std::string::npos) << message;
    EXPECT_NE(message.find("To: desk@example.test\n"), std::string::npos) << message;
    EXPECT_NE(message.find("\n\nSMTP configuration test"), std::string::npos) << message;
}

} // namespace
