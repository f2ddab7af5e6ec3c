// Every request tag a client can send, as raw frames on connections of their own: each
// well-formed request is answered and its connection kept, and the tag the service does
// not serve closes its connection.
#include "service/core/tests/CfgCmdWorld.h"
#include "servicelib/commands/SendLogs.h"
#include "servicelib/commands/ServiceCmds.h"
#include "shared/ipc/tests/RawSocket.h"
#include "tests/support/svcstub/TestWait.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using cfgcmdtest::CfgCmdWorld;

enum class Outcome { Answered, Closed };

struct Row {
    std::uint8_t tag;
    std::string request;
    Outcome outcome = Outcome::Answered;
};

std::string compact(const json::Object& obj)
{
    std::string text;
    json::appendCompact(text, obj);
    return text;
}

class CommandTableTest : public testing::Test, private OwnLog {
protected:
    void SetUp() override { ASSERT_TRUE(world_.start()); }

    std::string dbAddress() const { return "127.0.0.1:" + world_.db.port(); }
    std::string mailTest() const
    {
        const Inet::EmailCfg mail("127.0.0.1:" + std::to_string(world_.sim.smtpPort()), "desk@example.test",
                                  "svc@example.test", false, false, false, "", "");
        return compact(Ipc::SmtpTest(nullptr, mail).serializeReq());
    }

    // Sends the row's request on a connection of its own and reads what follows: every
    // response frame up to the last one (a progress stream ends with {}), or the close.
    void check(const Row& row)
    {
        SCOPED_TRACE("tag " + std::to_string(row.tag) + " " + row.request);
        ipctest::RawConn conn("127.0.0.1", world_.port);
        conn.sendAll(ipctest::requestFrame(row.tag, row.request));
        if (row.outcome == Outcome::Closed) {
            EXPECT_TRUE(conn.readEof());
            return;
        }
        std::string body;
        ASSERT_TRUE(conn.readResponse(body)) << "no answer";
        const json::Object resp = cfgcmdtest::parse(body).asObject();
        if (row.tag == Ipc::SendLogs::TAG) {
            for (int frames = 0; frames < 200 && body != "{}"; ++frames)
                ASSERT_TRUE(conn.readResponse(body)) << "the progress stream stopped before its end";
            EXPECT_EQ(body, "{}");
        }
        // One answer per request: the service then waits for the next request.
        conn.sendAll(std::string(1, '\x01'));
        std::string pong;
        EXPECT_TRUE(conn.readExact(1, pong)) << "connection not kept after the answer";
    }

    CfgCmdWorld world_;
};

TEST_F(CommandTableTest, EveryTagIsAnsweredOrItsConnectionClosed)
{
    const std::vector<Row> rows{
        {3, R"({"id":"a=acme"})"},
        {4, R"({"id":"a=acme","no_inherited":true})"},
        {5, R"({"id":"a=ac","partial_id":true})"},
        {6, R"({"id":"a=acme"})"},
        {7, R"({"id":"a=acme"})"},
        {8, R"({"id":"a=acme"})"},
        {9, R"({"id":"a=acme"})"},
        {10, R"({"id":"app/a=acme","data":{"descr":"Acme"}})"},
        {11, R"({"id":"reg/a=acme","data":{"email":"j@x.org"}})"},
        {12, R"({"id":"inet/a=acme","data":{}})"},
        {13, R"({"id":"presets/a=acme","data":{}})"},
        {14, R"({"id":"profiles/a=acme","data":{}})"},
        {15, R"({"id":"po/a=acme","data":{}})"},
        {16, R"({"id":"deps/a=acme","data":{}})"},
        {17, R"({"id":"u=gone/a=acme"})"},
        {18, R"({"inc_usr":""})"},
        {19, "{}"},
        {20, R"({"db_host":")" + dbAddress() + R"(","db_name":"nosuch"})"},
        {21, R"({"db_host":")" + dbAddress() + R"(","db_name":"nosuch"})"},
        {22, R"({"cfg_id":"a=acme"})"},
        {23, R"({"reg_code":"NO-SUCH-CODE","user_id":"u=joe/a=acme"})"},
        {24, R"({"pages":1})"},
        {25, R"({"db_conn":")" + dbAddress() + R"(","db_name":"nosuch","id":"p1"})"},
        {26, "{}"},
        {28, "{}", Outcome::Closed},
        {29, R"({"name":"ac"})"},
        {30, R"({"susp_type":3})"},
        {31, mailTest()},
        {32, R"({"id":"a=acme","email":"admin@example.test"})"},
        {33, R"({"id":"o=new/a=acme","cfg_app":{"descr":"New unit"}})"},
        {34, R"({"sz":0})"},
        {35, "{}"},
        {36, "{}"},
        // Last: the settings change restarts the service after its answer.
        {27, R"({"cfg":{},"#@from_od":false})"},
    };
    for (const Row& row : rows)
        check(row);
}

} // namespace
