// The desktop program's logs sent to the service: what the command server accepts, and
// the upload of the archive with the service's own logs.
#include "service/core/tests/CfgCmdWorld.h"
#include "servicelib/commands/SendLogs.h"
#include "shared/ipc/tests/RawSocket.h"
#include "tests/support/svcstub/TestWait.h"

#include <gtest/gtest.h>

namespace {

using namespace std::chrono_literals;
using cfgcmdtest::CfgCmdWorld;

constexpr std::uint64_t LOGS_LIMIT = 4096;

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
    ASSERT_TRUE(vltest::eventually([&] { return log_.contains("4097"); })) << log_.text();
    EXPECT_NE(log_.text().find("Client logs of 4097 bytes refused: the limit is 4096 bytes"), std::string::npos)
        << log_.text();

    // The other client is still served.
    keeper.sendAll(ipctest::requestFrame(36, "{}"));
    std::string body;
    EXPECT_TRUE(keeper.readResponse(body));
}

} // namespace
