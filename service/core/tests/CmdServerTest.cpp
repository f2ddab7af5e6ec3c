// The command server in the running service: unknown tags, failing visits, commands
// held while the service restarts, and the server kept or replaced by a restart.
#include "service/core/Listener.h"
#include "service/core/tests/SvcHarness.h"
#include "servicelib/commands/CfgCmds.h"
#include "servicelib/commands/RegistrationCmds.h"
#include "shared/ipc/PingPong.h"
#include "shared/ipc/tests/RawSocket.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <optional>

namespace {

using svctest::count;
using svctest::inOrder;

std::string svcRegisteredFrame() { return ipctest::requestFrame(Ipc::SvcRegistered::TAG, "{}"); }

// The bare tag byte is the whole ping, with no body behind it. One byte coming back counts as the
// answer; its value is not compared.
bool pingAnswered(ipctest::RawConn& conn)
{
    conn.sendAll(std::string(1, static_cast<char>(Ipc::wire::PING_TAG)));
    std::string answer;
    return conn.readExact(1, answer);
}

class CmdServerTest : public svctest::SvcTest {
protected:
    // The service configuration as the service reports it.
    json::Object svcCfg(Ipc::SvcProxy& proxy)
    {
        auto call = std::make_shared<vldemo::SvcCall>();
        // The command takes the call that will run it, so the call is made first. The deep copy
        // then keeps the result independent of the command, which is local here.
        auto cmd = std::make_shared<Ipc::GetSvcCfg>(call, false);
        EXPECT_EQ(call->run(proxy, cmd), "");
        return cmd->resp().deepCopy().asObject();
    }
};

// Asks the listener for commands directly, with no connection involved. Within 1 to 36 only 2 and
// 28 yield no command.
TEST_F(CmdServerTest, EveryServedTagMakesItsOwnCommandAndOnlyThePingHasNoProcessor)
{
    auto run = startSvc();
    Ipc::Listener& listener = run->svc().listener();
    for (unsigned tag = 1; tag <= 36; ++tag) {
        SCOPED_TRACE(tag);
        const auto cmd = listener.createCmd(static_cast<std::uint8_t>(tag));
        if (tag == 2 || tag == 28) {
            EXPECT_EQ(cmd, nullptr);
            continue;
        }
        ASSERT_NE(cmd, nullptr);
        EXPECT_TRUE(cmd->isTagged(static_cast<std::uint8_t>(tag)));
        EXPECT_EQ(cmd->hasProcessor(), tag != Ipc::wire::PING_TAG);
    }
}

TEST_F(CmdServerTest, AnUnknownTagIsLoggedAsANumberAndClosesOnlyThatConnection)
{
    auto run = startSvc();
    // Connected before the loop, so that it has to survive all five refused tags before it is
    // used.
    ipctest::RawConn bystander("127.0.0.1", port_);
    // 0 and 37 lie just outside the served range, 2 and 28 are the gaps inside it, and 255 is the
    // largest tag a byte can hold.
    for (const unsigned tag : {0u, 2u, 28u, 37u, 255u}) {
        SCOPED_TRACE(tag);
        ipctest::RawConn conn("127.0.0.1", port_);
        conn.sendAll(ipctest::requestFrame(static_cast<std::uint8_t>(tag), "{}"));
        EXPECT_TRUE(conn.readEof());
        // The newline makes the match exact: without it "tag: 2" would also be found in the lines
        // for 28 and 255.
        EXPECT_TRUE(waitLogged("Ipc attempt to generate command with unknown tag: " + std::to_string(tag) + "\n"));
    }
    bystander.sendAll(svcRegisteredFrame());
    std::string body;
    ASSERT_TRUE(bystander.readResponse(body));
    EXPECT_EQ(body, "{}");
    EXPECT_FALSE(log_.contains("Ipc request processing failed")) << "no visit ran";
}

TEST_F(CmdServerTest, AVisitThatThrowsClosesOnlyItsClientsConnection)
{
    auto run = startSvc();
    ipctest::RawConn failing("127.0.0.1", port_);
    ipctest::RawConn other("127.0.0.1", port_);
    // Settings without the two counts cannot be applied.
    failing.sendAll(ipctest::requestFrame(Ipc::SetSvcCfg::TAG, R"({"cfg":{"IpcPort":1},"#@from_od":false})"));
    EXPECT_TRUE(failing.readEof());
    EXPECT_TRUE(waitLogged("Ipc request processing failed. "));
    EXPECT_TRUE(waitLogged("Terminating client connection due to processing error"));

    other.sendAll(svcRegisteredFrame());
    std::string body;
    ASSERT_TRUE(other.readResponse(body));
    EXPECT_EQ(body, "{}");
    // Each start of the configuration logs this line, so a restart would make it two.
    EXPECT_EQ(count(log_.text(), "Local Svc Config:"), 1u) << "a failed change restarts nothing";
}

TEST_F(CmdServerTest, ACommandSentDuringARestartIsAnsweredAfterItOnTheKeptConnection)
{
    auto run = startSvc(R"(,"ExtraLog":true)");
    ipctest::RawConn conn("127.0.0.1", port_);
    // The answer proves that the server has accepted this connection before the restart begins.
    ASSERT_TRUE(pingAnswered(conn));

    std::optional<Ipc::Listener::PendingHold> inProgress;
    // While the hold exists the restart cannot complete. The optional lets the test release it at
    // a chosen moment.
    inProgress.emplace(run->svc().listener());
    run->svc().requestStop(true);
    // A command sent before this point might still be served in the normal way instead of being
    // held.
    ASSERT_TRUE(waitLogged("Config stopped"));
    // The transport answers pings while the service restarts.
    EXPECT_TRUE(pingAnswered(conn));
    conn.sendAll(svcRegisteredFrame());
    ASSERT_TRUE(waitLogged("Command Svc Registered received while service is restarting"));
    EXPECT_FALSE(log_.contains("Executing them now"));
    inProgress.reset();

    std::string body;
    ASSERT_TRUE(conn.readResponse(body));
    EXPECT_EQ(body, "{}");
    const std::string text = log_.text();
    // The held command has to run after the configuration was loaded again, not between the stop
    // and the new start.
    EXPECT_TRUE(inOrder(text, {"Command Svc Registered received while service is restarting", "Local Svc Config:",
                               "1 command(s) received while service was restarting. Executing them now."}))
        << text;
    EXPECT_EQ(count(text, "Local Svc Config:"), 2u);
    EXPECT_EQ(count(text, "Listening for service commands on port"), 1u) << "the same server serves on";
    EXPECT_TRUE(pingAnswered(conn)) << "the connection outlives the restart";
}

TEST_F(CmdServerTest, ANewPortThroughTheSettingsDropsHeldCommandsAndListensThere)
{
    auto run = startSvc(R"(,"ExtraLog":true)");
    auto proxy = svctest::svcProxy(port_);
    // Starting from the complete current settings leaves the port as the only change and keeps the
    // counts without which the settings would be refused.
    json::Object settings = svcCfg(*proxy);
    const std::uint16_t newPort = testnet::freeTcpPort();
    settings["IpcPort"] = newPort;
    ipctest::RawConn waiting("127.0.0.1", port_);
    ASSERT_TRUE(pingAnswered(waiting));

    std::optional<Ipc::Listener::PendingHold> inProgress;
    // Keeps the restart open long enough for a command to arrive in the middle of it.
    inProgress.emplace(run->svc().listener());
    auto call = std::make_shared<vldemo::SvcCall>();
    // Answered although the restart it asks for cannot end yet.
    EXPECT_EQ(call->run(*proxy, std::make_shared<Ipc::SetSvcCfg>(call, std::move(settings), false)), "");
    EXPECT_TRUE(waitLogged("Svc restarting..."));
    waiting.sendAll(svcRegisteredFrame());
    // Releasing the hold earlier could close the connection before the command was held, and then
    // nothing would show that held commands are dropped.
    ASSERT_TRUE(waitLogged("received while service is restarting"));
    inProgress.reset();

    EXPECT_TRUE(waiting.readEof()) << "the old server's connections close";
    EXPECT_TRUE(run->waitServing(newPort));
    EXPECT_TRUE(waitLogged("Ipc Svc Registered request transmission failure! Terminating client connection. "
                           "Svc restarting"));
    EXPECT_FALSE(log_.contains("Executing them now")) << "the dropped command is not run";
    // The constructor connects, so a refused connection surfaces as an exception.
    EXPECT_THROW(ipctest::RawConn("127.0.0.1", port_), std::exception) << "nothing listens on the old port";

    // A new connection is needed here, because a change of port replaces the server, whereas a
    // plain restart keeps it along with its clients.
    ipctest::RawConn fresh("127.0.0.1", newPort);
    fresh.sendAll(svcRegisteredFrame());
    std::string body;
    ASSERT_TRUE(fresh.readResponse(body));
    EXPECT_EQ(body, "{}");
}

} // namespace
