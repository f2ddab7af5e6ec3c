// The desktop program's logs sent to the service: what the command server accepts, and
// the upload of the archive with the service's own logs.
#include "service/core/ClockTimer.h"
#include "service/core/DBProxies.h"
#include "service/core/tests/CfgCmdWorld.h"
#include "service/core/tests/OwnProgramData.h"
#include "servicelib/commands/RegistrationCmds.h"
#include "servicelib/commands/SendLogs.h"
#include "shared/foundation/Platform.h"
#include "service/jobs/tests/LogZipSupport.h"
#include "shared/ipc/tests/RawSocket.h"
#include "shared/ipc/tests/TestCommands.h"
#include "tests/support/svcstub/TestWait.h"

#include <gtest/gtest.h>

#include <boost/filesystem/fstream.hpp>
#include <boost/json.hpp>

#include <algorithm>
#include <future>
#include <iterator>

namespace {

using namespace std::chrono_literals;
namespace fs = boost::filesystem;
using cfgcmdtest::CfgCmdWorld;
using Progress = Ipc::SendLogs::Progress;

class SendLogsLimitTest : public testing::Test, private OwnLog {
protected:
    SendLogsLimitTest() : world_({}, R"(, "MaxClientLogsBytes": 4096)") {}
    void SetUp() override { ASSERT_TRUE(world_.start()); }

    CfgCmdWorld world_;
    vltest::LogTail log_;
};

// An announced size above the service's limit is refused before a byte of the archive is
// read: the announcing client waits for nothing, and the service neither allocates nor
// keeps the connection.
TEST_F(SendLogsLimitTest, AnArchiveAboveTheLimitClosesItsConnectionBeforeItsBytesAreRead)
{
    ipctest::RawConn keeper("127.0.0.1", world_.port);
    const auto started = std::chrono::steady_clock::now();
    ipctest::RawConn client("127.0.0.1", world_.port);
    client.sendAll(ipctest::requestFrame(Ipc::SendLogs::TAG, R"({"sz": 4097})"));
    EXPECT_TRUE(client.readEof());
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    // The whole sentence is waited for: a bare "4097" can also be part of a port the log names.
    EXPECT_TRUE(vltest::eventually(
        [&] { return log_.contains("Client logs of 4097 bytes refused: the limit is 4096 bytes"); }))
        << log_.text();

    // The other client is still served.
    keeper.sendAll(ipctest::requestFrame(36, "{}"));
    std::string body;
    EXPECT_TRUE(keeper.readResponse(body));
}

// The desktop program's end of a log upload: every progress message in arrival order.
class Desktop : public Ipc::CmdProcessorVLSvcI, public ipctest::Waitable {
public:
    void dispatch(std::shared_ptr<Ipc::CmdI> cmd) override { cmd->accept(*this); }
    void visit(Ipc::SendLogs& cmd) override
    {
        const Progress p = cmd.curProgress();
        {
            std::lock_guard lock(mutex_);
            taken_.push_back(p);
        }
        changed();
    }
    bool errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string& text) override
    {
        {
            std::lock_guard lock(mutex_);
            errors_.push_back(text);
        }
        changed();
        return false;
    }
    // Waits for the end marker (true) or a failure (false).
    bool waitForEnd()
    {
        return waitUntil([this] { return !errors_.empty() || (!taken_.empty() && taken_.back().first < 0); }) &&
               errors().empty();
    }
    bool waitForPercent(int atLeast)
    {
        return waitUntil([&] {
            return std::any_of(taken_.begin(), taken_.end(), [&](const Progress& p) { return p.first >= atLeast; });
        });
    }
    std::vector<Progress> taken()
    {
        std::lock_guard lock(mutex_);
        return taken_;
    }
    std::vector<std::string> errors()
    {
        std::lock_guard lock(mutex_);
        return errors_;
    }

private:
    std::vector<Progress> taken_;
    std::vector<std::string> errors_;
};

// The service's log folder of these tests: two files besides the test's own log, which
// goes there too. Set before anything logs or runs a thread.
struct ServiceLogFolder : OwnProgramData {
    ServiceLogFolder()
    {
        fs::create_directories(logFolder);
        for (const char* name : {"VLService.oldlog", "VLDBServer.log"}) {
            fs::ofstream out(logFolder / name);
            out << name << " line\n";
        }
        Platform::inst().changeLogDir(logFolder);
    }
    const fs::path logFolder = programData / "svclog";
};

class SendLogsTest : public testing::Test, protected ServiceLogFolder, private OwnLog {
protected:
    explicit SendLogsTest(cfgcmdtest::Enrolled enrolled = {}) : world_(enrolled) {}
    void SetUp() override { ASSERT_TRUE(world_.start()); }

    // Sends the bytes as the user's logs and waits for the end of the stream.
    std::vector<Progress> sendLogs(const std::string& bytes, const Cfg::Id& user = Cfg::Id("u=joe/a=acme"))
    {
        auto desktop = std::make_shared<Desktop>();
        send(desktop, bytes, user);
        EXPECT_TRUE(desktop->waitForEnd()) << testing::PrintToString(desktop->errors());
        return desktop->taken();
    }
    void send(const std::shared_ptr<Desktop>& desktop, const std::string& bytes, const Cfg::Id& user)
    {
        Ipc::SendLogs::LogBuffer buffer;
        buffer.resize(bytes.size());
        std::copy(bytes.begin(), bytes.end(), reinterpret_cast<char*>(buffer.data()));
        proxy_ = svctest::svcProxy(world_.port);
        proxy_->sendCmd(std::make_shared<Ipc::SendLogs>(desktop, std::move(buffer), user));
    }

    std::string clientZip() { return logziptest::desktopZip(programData); }
    fs::path tmp() const { return tmpFolder(); }

    CfgCmdWorld world_;
    vltest::LogTail log_;
    std::unique_ptr<Ipc::SvcProxy> proxy_;
};

class SendLogsUnenrolledTest : public SendLogsTest {
protected:
    SendLogsUnenrolledTest() : SendLogsTest(cfgcmdtest::Enrolled{false}) {}
};

TEST_F(SendLogsTest, TheClientArchiveGoesUpWithTheServiceLogsAndEveryStepIsReported)
{
    const std::string client = clientZip();
    const std::vector<Progress> taken = sendLogs(client);
    const std::string host = Platform::inst().fullHostName();

    ASSERT_GE(taken.size(), 6u) << testing::PrintToString(taken);
    EXPECT_EQ(taken.front(), Progress(0, "Preparing logs (" + std::to_string(client.size()) + " bytes)"));
    for (int file = 1; file <= 3; ++file) {
        EXPECT_EQ(taken[file].first, 10 + file);
        EXPECT_TRUE(taken[file].second.starts_with("Preparing logs (")) << taken[file].second;
    }
    EXPECT_EQ(taken.back(), Progress(-1, ""));
    // The upload's percentages rise, each with its byte counts, up to the final line.
    const auto sessions = world_.sim.op().sessions();
    ASSERT_EQ(sessions.size(), 1u);
    EXPECT_EQ(taken[taken.size() - 2], Progress(100, "Success. Uploaded from " + host + ". Upload ID " + sessions[0].id));
    int last = 0;
    for (std::size_t i = 4; i + 2 < taken.size(); ++i) {
        EXPECT_GT(taken[i].first, last);
        EXPECT_NE(taken[i].second.find(" uploaded, " + std::to_string(taken[i].first) + "%"), std::string::npos)
            << taken[i].second;
        last = taken[i].first;
    }
    EXPECT_EQ(last, 100);

    // The archive as the server keeps it: whole, the client's entry and the service's
    // three files under the host's name.
    ASSERT_TRUE(sessions[0].confirmed);
    ASSERT_EQ(sessions[0].files.size(), 1u);
    EXPECT_TRUE(sessions[0].files.begin()->first.starts_with("logs_")) << sessions[0].files.begin()->first;
    const fs::path stored = programData / "stored.zip";
    {
        fs::ofstream out(stored, std::ios::binary);
        out << sessions[0].files.begin()->second;
    }
    const std::vector<std::string> names = logziptest::checkedEntries(stored, programData);
    std::vector<std::string> expected{"VLDesk.log", host + "VLDBServer.log", host + "VLService.oldlog",
                                      host + Log::getLogFilePath().filename().string()};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(names, expected);

    // On behalf of the user.
    bool userToken = false;
    for (const auto& entry : world_.sim.journal())
        if (entry.rpcMethod == "get_session")
            userToken = entry.tokenText.find(R"("cfg_id":["u=joe","a=acme"])") != std::string::npos;
    EXPECT_TRUE(userToken);
    EXPECT_TRUE(log_.contains("SendLogs requested with " + std::to_string(client.size()) + "bytes client logs"));
    EXPECT_TRUE(tmpHoldsNoFile());
}

TEST_F(SendLogsTest, EveryFailureEndsTheStreamWithItsLineAndLeavesNoTemporaryFile)
{
    const std::string client = clientZip();
    struct Case {
        const char* name;
        std::function<void()> arrange;
        std::string bytes;
        std::string finalLine;  // the last line before the end marker (its beginning)
        std::string logged;
    };
    const std::vector<Case> cases{
        {"not a zip archive", [] {}, "no zip at all", "Logs sending failed", "Exception sending logs. "},
        {"Tmp not a folder",
         [&] {
             fs::create_directories(tmp().parent_path());
             fs::remove_all(tmp());
             fs::ofstream(tmp()) << "in the way";
         },
         client, "Temp file access failure", "Failed to write to temp file for sending logs. "},
        {"both sites down",
         [&] {
             fs::remove_all(tmp());
             world_.sim.setSiteDown(0, true);
             world_.sim.setSiteDown(1, true);
         },
         client, "Failure. Upload failed, will try again", "Failed to get session id. "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        const std::vector<Progress> taken = sendLogs(c.bytes);
        ASSERT_GE(taken.size(), 3u) << testing::PrintToString(taken);
        EXPECT_EQ(taken.front().first, 0);
        EXPECT_EQ(taken[taken.size() - 2], Progress(100, c.finalLine));
        EXPECT_EQ(taken.back(), Progress(-1, ""));
        EXPECT_TRUE(log_.contains(c.logged)) << log_.text();
        EXPECT_TRUE(tmpHoldsNoFile() || fs::is_regular_file(tmp()));
    }
    EXPECT_TRUE(world_.sim.op().sessions().empty());
    // The connection is still served.
    auto [outcome, registered] = world_.call<Ipc::SvcRegistered>();
    EXPECT_EQ(outcome, "");
}

// A slow operator holds a log upload for as long as it likes: the timers of the
// service's worker pool go on meanwhile, and the upload still ends when it lets go.
TEST_F(SendLogsTest, AHeldLogUploadLeavesTheWorkerPoolFree)
{
    for (int site : {0, 1})
        world_.sim.pushFault(vlopsim::Fault{.kind = vlopsim::Fault::Kind::Hold, .delay = 30s, .target = "PUT"}, site);
    auto desktop = std::make_shared<Desktop>();
    send(desktop, clientZip(), Cfg::Id("u=joe/a=acme"));
    ASSERT_TRUE(vltest::eventually([&] { return world_.sim.heldCount() == 1; })) << log_.text();

    auto ran = std::make_shared<std::promise<void>>();
    auto timer = svc::ClockTimer::start(world_.svc().proxies().ioContext(), 0s, [ran] { ran->set_value(); });
    EXPECT_EQ(ran->get_future().wait_for(5s), std::future_status::ready) << "a timer waited for the operator";

    world_.sim.releaseHeld();
    ASSERT_TRUE(desktop->waitForEnd()) << testing::PrintToString(desktop->errors());
    const std::vector<Progress> taken = desktop->taken();
    ASSERT_GE(taken.size(), 2u);
    EXPECT_TRUE(taken[taken.size() - 2].second.starts_with("Success. ")) << taken[taken.size() - 2].second;
}

TEST_F(SendLogsUnenrolledTest, AServiceNotEnrolledSaysSoWithoutAnUploadId)
{
    const std::vector<Progress> taken = sendLogs(clientZip());
    ASSERT_GE(taken.size(), 2u);
    EXPECT_EQ(taken[taken.size() - 2], Progress(100, "Failure. Error: service not registered"));
    EXPECT_EQ(taken.back(), Progress(-1, ""));
    EXPECT_TRUE(tmpHoldsNoFile());
}

// A stop while the server holds the archive's bytes: the stream ends and the service
// stops, waiting for the upload instead of tearing the uploader down under it.
TEST_F(SendLogsTest, AStopDuringTheUploadEndsTheStreamAndTheService)
{
    for (int site = 0; site < 2; ++site)
        world_.sim.pushFault({.kind = vlopsim::Fault::Kind::Hold, .delay = 60s, .target = "PUT"}, site);
    auto desktop = std::make_shared<Desktop>();
    send(desktop, clientZip(), Cfg::Id("u=joe/a=acme"));
    ASSERT_TRUE(vltest::eventually([&] { return world_.sim.heldCount() == 1; }));
    const auto started = std::chrono::steady_clock::now();
    world_.svc().requestStop(false);
    ASSERT_TRUE(desktop->waitForEnd()) << testing::PrintToString(desktop->errors());
    const std::vector<Progress> taken = desktop->taken();
    EXPECT_TRUE(taken[taken.size() - 2].second.starts_with("Failure. ")) << testing::PrintToString(taken);
    EXPECT_TRUE(vltest::eventually([&] { return log_.contains("Svc stopped"); })) << log_.text();
    EXPECT_LT(std::chrono::steady_clock::now() - started, 10s);
    world_.sim.releaseHeld();
    EXPECT_TRUE(tmpHoldsNoFile());
}

} // namespace
