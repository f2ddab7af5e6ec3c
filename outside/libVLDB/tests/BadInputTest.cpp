// What a misbehaving peer sends: requests and replies that do not carry what a
// command needs fail that command's transfer, and announced payload sizes out of
// range are refused before anything is read or allocated.
#include "outside/libVLDB/tests/DBTestSupport.h"
#include "shared/ipc/tests/RawSocket.h"

#include <gtest/gtest.h>

namespace vldbtest {
namespace {

using namespace Ipc::DB;
using ipctest::RawConn;
using ipctest::RawListener;

// Each row uses its own raw connection, because a request that cannot be read is expected to end
// the connection: readEof must see the server close it, and the reason must reach the processor's
// error list.
TEST(BadInput, ServerFailsRequestsThatLackWhatTheCommandNeeds)
{
    struct Row {
        std::uint8_t tag;
        std::string body;
        std::string error;
    };
    // The error column holds only the start of the expected text. 1073741825 is 1024 * 1024 * 1024
    // + 1, one byte more than the size ServerFailsAPayloadCutShort announces, so the rows cover a
    // size below the range and one just above it.
    const std::vector<Row> rows{
        {Connect::TAG, R"({"m":0})", "Connect request failed. Failed to deserialize request - JSON error: Wrong type"},
        {SetData::TAG, R"({"d":"a","n":"b"})", "Set Data request failed. Failed to deserialize request - JSON error: Wrong type"},
        {SetData::TAG, R"({"d":"a","n":"b","sz":-1})", "Set Data request failed. Failed to deserialize request - Invalid payload size -1"},
        {SavePack::TAG, R"({"r":{"id":"x"},"sz":1073741825})",
         "Save Pack request failed. Failed to deserialize request - Invalid payload size 1073741825"},
        {UpdatePackInfo::TAG, R"({"r":{"f":"new"}})", "Update Pack Info request failed. Failed to deserialize request"},
        {GetPackInfos::TAG, R"({"f":"","lo":0,"hi":1,"x":[1]})", "Get Pack Infos request failed. Failed to deserialize request"},
        {SetCfgPart::TAG, R"({"k":"a","v":[1]})", "Set Cfg Part request failed. Failed to deserialize request - Configuration part must be an object"},
        {Cleanup::TAG, R"({})", "Cleanup request failed. Failed to deserialize request"},
    };
    DBServer server;
    // The processor's error list grows over the whole loop, so the number waited for grows with
    // it: the first row waits for 1 error, the eighth for 8.
    std::size_t expectedErrors = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.body);
        RawConn conn("127.0.0.1", server.port());
        conn.sendAll(ipctest::requestFrame(row.tag, row.body));
        EXPECT_TRUE(conn.readEof());
        // This has to be an ASSERT: back() on an empty error list is undefined behaviour.
        ASSERT_TRUE(server.processor->waitForErrors(++expectedErrors));
        // rfind with position 0 can match only at the very start, so a result of 0 means that the
        // text begins with row.error.
        EXPECT_EQ(server.processor->errors().back().rfind(row.error, 0), 0u) << server.processor->errors().back();
    }
}

// The request announces more bytes than it sends and the client goes away: the
// command fails without waiting for the rest.
TEST(BadInput, ServerFailsAPayloadCutShort)
{
    DBServer server;
    RawConn conn("127.0.0.1", server.port());
    // Only 100 of the announced 1073741824 bytes follow the request.
    conn.sendAll(ipctest::requestFrame(SetData::TAG, R"({"d":"a","n":"b","sz":1073741824})") + std::string(100, 'x'));
    conn.close();
    ASSERT_TRUE(server.processor->waitForErrors(1));
    EXPECT_EQ(server.processor->errors()[0].rfind("Set Data request failed.", 0), 0u);
}

// Here the test plays the server by hand: it accepts the proxy's connection, reads one request,
// answers with a broken reply and expects the client to report the error and close the connection.
TEST(BadInput, ClientFailsRepliesThatLackWhatTheCommandNeeds)
{
    struct Row {
        std::function<std::shared_ptr<Ipc::CmdI>(std::shared_ptr<Ipc::CmdProcessorI>)> make;
        std::string reply;
        std::string error;
    };
    const std::vector<Row> rows{
        {[](auto p) { return std::make_shared<GetData>(p, "d", "n"); }, R"({"sz":-5})",
         "Get Data request failed. Failed to deserialize response - Invalid payload size -5"},
        {[](auto p) { return std::make_shared<GetData>(p, "d", "n"); }, R"({"sz":1073741825})",
         "Get Data request failed. Failed to deserialize response - Invalid payload size 1073741825"},
        {[](auto p) { return std::make_shared<GetPack>(p, Ipc::PackInfo("id", "", "")); }, R"({"r":{"id":"id"}})",
         "Get Pack request failed. Failed to deserialize response - JSON error: Wrong type"},
        {[](auto p) { return std::make_shared<DBNames>(p); }, R"({"l":"anna"})",
         "DB Names request failed. Failed to deserialize response - JSON error: Wrong type"},
        {[](auto p) { return std::make_shared<Backup>(p, ""); }, R"({"perc":"x","msg":"y"})",
         "Backup request failed. Failed to deserialize response - JSON error: Wrong type"},
    };
    RawListener listener;
    auto client = std::make_shared<ClientProc>();
    // A progress visit reads its message as the processors do.
    client->onVisit = [](Ipc::CmdI& cmd) {
        // The cast gives null for a command that does not derive from ProgressCmdDBBase, and its
        // visit then does nothing more.
        if (auto* stream = dynamic_cast<ProgressCmdDBBase*>(&cmd))
            stream->curProgress();
    };
    // One proxy serves all rows. Since a failed reply ends its connection, the proxy has to
    // connect anew for each command, which the accept in the loop relies on.
    auto proxy = std::make_unique<Ipc::SvcProxy>(Ipc::HostPort("127.0.0.1", std::to_string(listener.port())), Ipc::Timeouts());
    std::size_t expectedErrors = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.reply);
        proxy->sendCmd(row.make(client));
        RawConn conn = listener.accept();
        std::string request;
        // A request frame starts with one tag byte, followed by LENGTH_BYTES of length, so the
        // length is decoded from offset 1.
        ASSERT_TRUE(conn.readExact(1 + Ipc::wire::LENGTH_BYTES, request));
        const std::uint64_t length = Ipc::wire::decodeLength(reinterpret_cast<const unsigned char*>(request.data() + 1));
        // The body is read only to take it off the connection before the reply is sent; its
        // content is not checked here.
        ASSERT_TRUE(conn.readExact(length, request));
        conn.sendAll(ipctest::responseFrame(row.reply));
        ASSERT_TRUE(client->waitForErrors(++expectedErrors));
        EXPECT_EQ(client->errors().back().rfind(row.error, 0), 0u) << client->errors().back();
        EXPECT_TRUE(conn.readEof());
    }
    client->forget();
}

} // namespace
} // namespace vldbtest
