// The built VLService program in the console, as its user runs it: against a database
// server, an independent client on its command port, and a stop by SIGTERM.
#include "service/core/tests/SvcHarness.h"
#include "shared/foundation/tests/ChildRun.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

namespace {

namespace fs = std::filesystem;
using testchild::ChildRun;

class ProgramTest : public testing::Test {
protected:
    // Writes the service's file where the program reads it and starts the program.
    std::optional<ChildRun>& startService(const std::string& dbPort)
    {
        // The settings file has to exist before the program starts. VL_PROGRAMDATA below names the
        // parent of this folder, so the program finds the file there and writes its log beneath
        // the same folder.
        fs::create_directories(programData_ / "Vellomar");
        svctest::writeSvcConfig(boost::filesystem::path((programData_ / "Vellomar" / "VLService.json").string()), dbPort,
                                port_);
        // A NOTIFY_SOCKET in the environment of the test run belongs to whatever started that run,
        // so the program is given none. The other two variables keep its data inside the test's
        // temporary folder.
        service_.emplace(std::vector<std::string>{VL_SERVICE, "-test"},
                         std::map<std::string, std::optional<std::string>>{
                             {"VL_PROGRAMDATA", programData_.string()},
                             {"VL_LOCALAPPDATA", (temp_.path() / "localappdata").string()},
                             {"NOTIFY_SOCKET", std::nullopt}},
                         temp_.path());
        return service_;
    }

    std::string log() const { return testchild::readFile(programData_ / "Vellomar" / "log" / "svc" / "VLService.log"); }

    bool waitLogged(const std::string& text) const
    {
        // Reads the whole log again on each try, so a line written before the call is found as
        // well.
        return vltest::eventually([&] { return log().find(text) != std::string::npos; });
    }

    testfs::TempDir temp_;
    // Built from temp_, which therefore has to be declared before it. service_ comes last and is
    // destroyed before the folder the program works in.
    fs::path programData_ = temp_.path() / "programdata";
    std::uint16_t port_ = testnet::freeTcpPort();
    std::optional<ChildRun> service_;
};

TEST_F(ProgramTest, ServesAnIndependentClientAndStopsCleanlyOnSigterm)
{
    testdb::ScratchDBServer db;
    auto& service = startService(db.port());
    // Without this wait the client could connect before the port is open. The database server was
    // started first, so the service can get its configuration and reach this line.
    ASSERT_TRUE(waitLogged("Listening for service commands on port " + std::to_string(port_))) << log() << service->err();

    ChildRun client({"python3", VL_SVC_CLIENT, std::to_string(port_)}, {}, temp_.path());
    EXPECT_EQ(client.wait(), 0) << client.out() << client.err();

    service->kill(SIGTERM);
    EXPECT_EQ(service->wait(), 0) << service->err();
    // Read after the process has ended, so the last lines of the shutdown are in it.
    const std::string text = log();
    EXPECT_TRUE(svctest::inOrder(text, {"Starting Vellomar Service", "Local Svc Config:", "Config:",
                                        "Exit signal received. Stopping gracefully...", "Svc stopping...",
                                        "Svc tear down...", "Config stopped", "Listener stopped",
                                        "Svc tear down finished", "Svc stopped", "Vellomar Service stopped."}))
        << text;
    // The line break after the tag keeps a short tag from matching a longer one: "tag: 2" alone
    // would also be found in the line for 28.
    for (const char* tag : {"0", "2", "28", "37", "255"})
        EXPECT_NE(text.find(std::string("Ipc attempt to generate command with unknown tag: ") + tag + "\n"),
                  std::string::npos)
            << tag;
    EXPECT_NE(text.find("Ipc request processing failed. "), std::string::npos) << text;
    EXPECT_NE(service->out().find("Running Vellomar Service in test mode"), std::string::npos) << service->out();
}

TEST_F(ProgramTest, ASigtermWhileTheDatabaseIsDownEndsTheRecordWait)
{
    // A free port with no server behind it, so connecting to the database fails and the service
    // keeps retrying.
    const std::string dbPort = std::to_string(testnet::freeTcpPort());
    auto& service = startService(dbPort);
    // The retry line shows that the program is already in its wait for the record, so the signal
    // arrives there and not during an earlier step of the start.
    ASSERT_TRUE(waitLogged("Couldn't get service configuration from DB. Trying again...")) << log();
    service->kill(SIGTERM);
    EXPECT_EQ(service->wait(), 0) << service->err();
    // The terminal says which database server the service waits for.
    EXPECT_NE(service->err().find("Failed to get service configuration from DB. "), std::string::npos)
        << service->err();
    EXPECT_NE(service->err().find("(database server 127.0.0.1:" + dbPort + ")"), std::string::npos) << service->err();
    const std::string text = log();
    EXPECT_TRUE(svctest::inOrder(text, {"New request to stop the service while it is being reset",
                                        "Svc tear down finished", "Svc stopped", "Vellomar Service stopped."}))
        << text;
}

TEST_F(ProgramTest, ATakenCommandPortEndsTheProgramWithAnError)
{
    testdb::ScratchDBServer db;
    boost::asio::io_context io;
    // Constructing the acceptor opens, binds and listens at once, and it lives to the end of the
    // test, so the port is taken before the program starts and stays taken. The database is up,
    // which leaves the port as the reason for the failure.
    boost::asio::ip::tcp::acceptor taken(io, {boost::asio::ip::make_address("127.0.0.1"), port_});
    auto& service = startService(db.port());
    // No signal is sent here: the wait returns because the program gives up by itself, with 1
    // where a requested stop gives 0.
    EXPECT_EQ(service->wait(), 1) << service->err();
    EXPECT_NE(service->err().find("Vellomar Service ended after an error: "), std::string::npos) << service->err();
    EXPECT_TRUE(svctest::inOrder(log(), {"Service main failed. ", "Vellomar Service stopped."})) << log();
}

} // namespace
