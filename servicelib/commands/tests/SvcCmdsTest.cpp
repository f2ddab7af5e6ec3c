/*
 * Checks how the service commands write their requests and responses as JSON and read them back,
 * with no connection involved. Requests go through a shared table runner that gets a writer, the
 * expected text and a reader for each case; responses are checked in one test for writing and in
 * another for reading. Further tests cover refused input, size limits, the state of a fresh
 * receiver, copying, and the clone that carries progress messages. Commands are built on the spot,
 * so the tests can run in any order.
 */
#include "servicelib/commands/MailingCmds.h"
#include "servicelib/commands/RegistrationCmds.h"
#include "servicelib/commands/SendLogs.h"
#include "servicelib/commands/ServiceCmds.h"
#include "servicelib/commands/tests/CmdJsonTestUtil.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Ipc;
using cmdtest::obj;
using cmdtest::proc;
using cmdtest::runCases;
using cmdtest::WireCase;
using cmdtest::text;


// Makes a log payload out of text. The copy is skipped for empty text, since the buffer's data()
// may then be null and memcpy() doesn't allow that even for zero bytes.
SendLogs::LogBuffer bytes(const std::string& content)
{
    SendLogs::LogBuffer buffer;
    buffer.resize(content.size());
    if (!content.empty())
        std::memcpy(buffer.data(), content.data(), content.size());
    return buffer;
}

TEST(SvcCmds, RequestsCarryTheirKeys)
{
    const Cfg::Id user("u=j/a=x", false);
    // Each case holds a label, a writer, the expected text and a reader. The readers fill a
    // command built from the processor alone, so what they check comes from the JSON or from a
    // default.
    runCases({
        {"upload queued", [] { return UploadQueued(proc(), "h:1", "db").serializeReq(); },
         R"({"db_host":"h:1","db_name":"db"})",
         [](const json::Object& o) {
             UploadQueued r(proc());
             r.deserializeReq(o);
             EXPECT_EQ(r.dbHost(), "h:1");
             EXPECT_EQ(r.dbName(), "db");
         }},
        {"update status, empty texts still written", [] { return UpdateStatus(proc(), "", "").serializeReq(); },
         R"({"db_host":"","db_name":""})",
         [](const json::Object& o) {
             // Both keys are required on reading, so an empty text has to travel as "" instead of
             // being left out.
             UpdateStatus r(proc());
             r.deserializeReq(o);
             EXPECT_EQ(r.dbName(), "");
         }},
        {"register a user, nothing optional", [&] { return Register(proc(), "C0DE", Register::USER, "", "", user).serializeReq(); },
         R"({"reg_code":"C0DE","user_id":"u=j/a=x"})",
         [&](const json::Object& o) {
             // USER is the type assumed when reg_type is absent, and an empty account or email is
             // left out too. All three must therefore come back from defaults here.
             Register r(proc());
             r.deserializeReq(o);
             EXPECT_EQ(r.regCode(), "C0DE");
             EXPECT_EQ(r.userCfgId(), user);
             EXPECT_EQ(r.regType(), Register::USER);
             EXPECT_EQ(r.svcAccount(), "");
             EXPECT_EQ(r.email(), "");
         }},
        {"register the node for OpsDesk",
         [] { return Register(proc(), "C", Register::SVC_OPSDESK, "acme", "j@x.org", Cfg::Id()).serializeReq(); },
         R"({"reg_code":"C","user_id":"/","account":"acme","email":"j@x.org","reg_type":2})",
         [](const json::Object& o) {
             // Register writes its user id even when it is invalid, as "/", and the reader turns
             // that back into an invalid id. The type is written as its number, 2 for SVC_OPSDESK.
             Register r(proc());
             r.deserializeReq(o);
             EXPECT_TRUE(r.userCfgId().invalid());
             EXPECT_EQ(r.svcAccount(), "acme");
             EXPECT_EQ(r.email(), "j@x.org");
             EXPECT_EQ(r.regType(), Register::SVC_OPSDESK);
         }},
        {"price estimate", [] { return PriceEst(proc(), obj(R"({"pages":3})")).serializeReq(); }, R"({"pages":3})",
         [](const json::Object& o) {
             // The parameters are the whole request body, with no key wrapped around them.
             PriceEst r(proc());
             r.deserializeReq(o);
             EXPECT_EQ(text(r.reqParams()), R"({"pages":3})");
         }},
        {"process pack", [] { return ProcessPack(proc(), "h:45678", "db", "p1").serializeReq(); },
         R"({"db_conn":"h:45678","db_name":"db","id":"p1"})",
         [](const json::Object& o) {
             // The keys differ from the getters: db_conn is read by dbHostPort() and id by
             // packId().
             ProcessPack r(proc());
             r.deserializeReq(o);
             EXPECT_EQ(r.dbHostPort(), "h:45678");
             EXPECT_EQ(r.dbName(), "db");
             EXPECT_EQ(r.packId(), "p1");
         }},
        {"smtp test, defaults", [] { return SmtpTest(proc(), Inet::EmailCfg()).serializeReq(); }, "{}",
         [](const json::Object& o) {
             // Settings that equal the defaults write nothing, and the empty object reads back as
             // the defaults.
             SmtpTest r(proc());
             r.deserializeReq(o);
             EXPECT_EQ(r.emailCfg(), Inet::EmailCfg());
         }},
        {"gen reg code", [&] { return GenRegCode(proc(), user, "").serializeReq(); }, R"({"id":"u=j/a=x"})",
         [&](const json::Object& o) {
             GenRegCode r(proc());
             r.deserializeReq(o);
             EXPECT_EQ(r.cfgId(), user);
             EXPECT_EQ(r.email(), "");
         }},
        {"send logs without payload", [] { return SendLogs(proc(), SendLogs::LogBuffer(), Cfg::Id()).serializeReq(); },
         R"({"sz":0})",
         [](const json::Object& o) {
             // Only the payload's size is in the JSON; the bytes travel separately. Unlike
             // Register, this command leaves an invalid user id out altogether.
             SendLogs r(proc());
             r.deserializeReq(o);
             EXPECT_TRUE(r.userId().invalid());
             EXPECT_EQ(r.reqDta().size(), 0u);
         }},
        {"send logs of a user", [&] { return SendLogs(proc(), bytes("zip"), user).serializeReq(); },
         R"({"sz":3,"id":"u=j/a=x"})",
         [&](const json::Object& o) {
             // The size is the byte count of the payload, 3 for "zip". The receiver's payload
             // isn't checked, because no bytes are delivered here.
             SendLogs r(proc());
             r.deserializeReq(o);
             EXPECT_EQ(r.userId(), user);
         }},
        {"send logs of the global root", [] { return SendLogs(proc(), bytes(""), Cfg::Id("", false)).serializeReq(); },
         R"({"sz":0,"id":""})",
         [](const json::Object& o) {
             // The global root is an id with empty text and isn't the same as an invalid id. It is
             // written as "" and must not be dropped as if it were unset.
             SendLogs r(proc());
             r.deserializeReq(o);
             EXPECT_TRUE(r.userId().isGlobalRoot());
         }},
    });
    // These three have nothing to say in the JSON. GuiFwd writes an empty object even though it
    // holds parameters, which are reachable through params() only.
    for (const auto& empty : {AutoDBCleanup(proc()).serializeReq(), SvcRegistered(proc()).serializeReq(),
                              GuiFwd(proc(), obj(R"({"host":"h"})")).serializeReq()})
        EXPECT_EQ(text(empty), "{}");
}

TEST(SvcCmds, SmtpTestCarriesTheMailSettingsBothWays)
{
    const Inet::EmailCfg cfg("mail.example.org", "to@x.org", "from@x.org", true, true, false, "u", "p");
    SmtpTest sent(proc(), cfg);
    SmtpTest got(proc());
    // The sender's object goes straight to the receiver, so this checks that the two sides agree
    // and not which keys they use.
    got.deserializeReq(sent.serializeReq());
    EXPECT_EQ(got.emailCfg(), cfg);
    EXPECT_EQ(got.emailCfg().smtpHost, "smtp://mail.example.org");

    // The empty message is still written, because the reading side throws when msg is missing.
    got.setResp("");
    EXPECT_EQ(text(got.serializeResp()), R"({"msg":""})");
    sent.deserializeResp(obj(R"({"msg":"Sent"})"));
    EXPECT_EQ(sent.respMsg(), "Sent");
}

TEST(SvcCmds, ResponsesLeaveOutWhatIsEmptyUnlessAlwaysWritten)
{
    struct Case {
        const char* what;
        std::function<json::Object()> write;
        const char* wire;
    };
    // UpdateStatus writes err even when it is empty; the other commands here leave out what is
    // empty, false or unset.
    const Case cases[] = {
        {"update status ok", [] { return UpdateStatus(proc()).serializeResp(); }, R"({"err":""})"},
        {"update status failed",
         [] {
             UpdateStatus c(proc());
             c.setErr("down");
             return c.serializeResp();
         },
         R"({"err":"down"})"},
        {"cleanup ok", [] { return AutoDBCleanup(proc()).serializeResp(); }, "{}"},
        {"cleanup failed",
         [] {
             AutoDBCleanup c(proc());
             c.setResp("busy");
             return c.serializeResp();
         },
         R"({"err":"busy"})"},
        {"no code", [] { return GenRegCode(proc()).serializeResp(); }, "{}"},
        {"code and error",
         [] {
             GenRegCode c(proc());
             // Below the 32-bit minimum of -2147483648, so the code must be kept in 64 bits. It
             // also shows that a negative code is written like any other and that a code and an
             // error can go out together.
             c.setResp(-5000000000LL);
             c.setErr("late");
             return c.serializeResp();
         },
         R"({"code":-5000000000,"err":"late"})"},
        {"not registered", [] { return SvcRegistered(proc()).serializeResp(); }, "{}"},
        {"registered",
         [] {
             SvcRegistered c(proc());
             // Only true is written; the case above shows that false gives an empty object, which
             // reads back as false.
             c.setResp(true);
             return c.serializeResp();
         },
         R"({"resp":true})"},
        {"register refused", [] { return Register(proc()).serializeResp(); }, "{}"},
        {"register answered whole",
         [] {
             Register c(proc(), "C", Register::SVC, "acme", "old@x.org", Cfg::Id());
             c.setResp(true, "Welcome");
             c.setRespEmail("new@x.org");
             c.setTryAgainWithAccount(true);
             return c.serializeResp();
         },
         R"({"msg":"Welcome","ok":true,"email":"new@x.org","try_again":true})"},
        {"register keeps the client's email",
         [] { return Register(proc(), "C", Register::USER, "", "j@x.org", Cfg::Id()).serializeResp(); },
         R"({"email":"j@x.org"})"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(text(c.write()), c.wire) << c.what;
}

TEST(SvcCmds, ResponseReadersAreTolerantExceptSmtpTestsMessage)
{
    UpdateStatus status(proc());
    // A value of the wrong type reads as if the key were missing, so the number 5 gives an empty
    // error instead of an exception.
    status.deserializeResp(obj(R"({"err":5})"));
    EXPECT_EQ(status.err(), "");

    // One object reads three responses in a row, which shows that each read replaces the last
    // result. The 42 makes it ok, and then 1.5, not being an integer, makes it not ok again
    // instead of leaving the old code in place.
    GenRegCode gen(proc());
    gen.deserializeResp(obj("{}"));
    EXPECT_FALSE(gen.ok());
    gen.deserializeResp(obj(R"({"code":42})"));
    EXPECT_TRUE(gen.ok());
    EXPECT_EQ(gen.code(), 42);
    gen.deserializeResp(obj(R"({"code":1.5,"err":"x"})"));
    EXPECT_FALSE(gen.ok());
    EXPECT_EQ(gen.err(), "x");

    Register reg(proc(), "C", Register::USER, "", "j@x.org", Cfg::Id());
    // try_again is the number 1 and not a boolean, so it reads as false.
    reg.deserializeResp(obj(R"({"ok":true,"msg":"m","try_again":1})"));
    EXPECT_TRUE(reg.respOK());
    EXPECT_EQ(reg.respErrMsg(), "m");
    EXPECT_FALSE(reg.tryAgainWithAccount());
    EXPECT_EQ(reg.email(), "");  // the answer carries the email field, and this one has none

    SvcRegistered registered(proc());
    // The text "yes" isn't taken for a boolean either, so the answer stays false.
    registered.deserializeResp(obj(R"({"resp":"yes"})"));
    EXPECT_FALSE(registered.resp());

    AutoDBCleanup cleanup(proc());
    cleanup.deserializeResp(obj(R"({"err":"e"})"));
    EXPECT_EQ(cleanup.respErr(), "e");

    // One object serves for both directions: after the response is read, reqParams() returns the
    // answer too and the request's {"q":1} is gone.
    PriceEst price(proc(), obj(R"({"q":1})"));
    price.deserializeResp(obj(R"({"price":2})"));
    EXPECT_EQ(text(price.reqParams()), R"({"price":2})");
    EXPECT_EQ(text(price.resp()), R"({"price":2})");

    // msg has to be present and has to be text; here a wrong type throws as well.
    for (const char* bad : {"{}", R"({"msg":1})"})
        EXPECT_THROW(SmtpTest(proc()).deserializeResp(obj(bad)), json::Exc) << bad;
}

TEST(SvcCmds, RequiredRequestKeysFailTheRead)
{
    struct Case {
        const char* what;
        std::function<void(const json::Object&)> read;
        std::vector<const char*> bad;
    };
    // The lists cover missing keys and values of the wrong type. For the logs, sz must be an
    // integer, so "3" and 1.0 both fail; -1 is refused, and so are 1073741825, one past the
    // largest size of 1073741824, and the largest signed 64-bit number.
    const Case cases[] = {
        {"upload queued", [](const json::Object& o) { UploadQueued(proc()).deserializeReq(o); },
         {"{}", R"({"db_host":"h"})", R"({"db_name":"d"})", R"({"db_host":1,"db_name":"d"})"}},
        {"update status", [](const json::Object& o) { UpdateStatus(proc()).deserializeReq(o); },
         {"{}", R"({"db_host":"h"})", R"({"db_host":"h","db_name":null})"}},
        {"process pack", [](const json::Object& o) { ProcessPack(proc()).deserializeReq(o); },
         {"{}", R"({"db_conn":"h","db_name":"d"})", R"({"db_conn":"h","id":"p"})", R"({"db_name":"d","id":"p"})"}},
        {"register", [](const json::Object& o) { Register(proc()).deserializeReq(o); },
         {"{}", R"({"reg_code":7,"user_id":"u=j/a=x"})"}},
        {"send logs", [](const json::Object& o) { SendLogs(proc()).deserializeReq(o); },
         {"{}", R"({"sz":"3"})", R"({"sz":1.0})", R"({"sz":-1})", R"({"sz":1073741825})",
          R"({"sz":9223372036854775807})"}},
    };
    // The readers build a new command for each text, so a failed read can't influence the next
    // one.
    for (const Case& c : cases)
        for (const char* wire : c.bad)
            EXPECT_THROW(c.read(obj(wire)), json::Exc) << c.what << ": " << wire;

    // The largest size itself is accepted, so the bound is inclusive.
    SendLogs largest(proc());
    EXPECT_NO_THROW(largest.deserializeReq(obj(R"({"sz":1073741824})")));
    EXPECT_EQ(largest.reqDta().size(), 0u);  // nothing is allocated before the bytes arrive

    // A receiver's own limit: up to it and not a byte more; never above the largest.
    SendLogs limited(proc());
    // Has to be set before the request is read, since deserializeReq() is where the size is
    // checked.
    limited.setSizeLimit(4096);
    EXPECT_NO_THROW(limited.deserializeReq(obj(R"({"sz":4096})")));
    EXPECT_THROW(limited.deserializeReq(obj(R"({"sz":4097})")), json::Exc);
    // A limit above the maximum doesn't raise it: had 1073741825 been taken as the new limit, the
    // next read would pass.
    limited.setSizeLimit(SendLogs::MAX_LOGS_SIZE + 1);
    EXPECT_THROW(limited.deserializeReq(obj(R"({"sz":1073741825})")), json::Exc);
}

TEST(SvcCmds, ReceiversStartEmpty)
{
    // These are the values a getter returns until something is read, and the ones that remain when
    // an optional key is absent.
    EXPECT_TRUE(Register(proc()).userCfgId().invalid());
    EXPECT_TRUE(GenRegCode(proc()).cfgId().invalid());
    EXPECT_TRUE(SendLogs(proc()).userId().invalid());
    EXPECT_EQ(SmtpTest(proc()).emailCfg(), Inet::EmailCfg());
    EXPECT_TRUE(GuiFwd(proc()).params().empty());
    EXPECT_FALSE(SvcRegistered(proc()).resp());
    // Has to stay USER, because the writer leaves out reg_type for that type.
    EXPECT_EQ(Register(proc()).regType(), Register::USER);
}

TEST(SvcCmds, CopyAndMoveKeepEveryField)
{
    Register reg(proc(), "C", Register::SVC, "acme", "j@x.org", Cfg::Id("a=acme", false));
    // Fills the response side as well, so that the second comparison below has a result and a
    // message to lose.
    reg.setResp(true, "m");
    Register regCopy(reg);
    Register regMoved(std::move(regCopy));
    // Compared with reg, which was only copied from; regCopy has been moved from and isn't used
    // again.
    EXPECT_EQ(text(regMoved.serializeReq()), text(reg.serializeReq()));
    EXPECT_EQ(text(regMoved.serializeResp()), text(reg.serializeResp()));

    ProcessPack pack(proc(), "h", "d", "p");
    ProcessPack packCopy(pack);
    ProcessPack packMoved(std::move(packCopy));
    EXPECT_EQ(text(packMoved.serializeReq()), text(pack.serializeReq()));

    GuiFwd fwd(proc(), obj(R"({"host":"h","port":1})"));
    GuiFwd fwdCopy(fwd);
    // The parameters are compared directly, since the request text is "{}" whatever they are.
    EXPECT_EQ(text(fwdCopy.params()), R"({"host":"h","port":1})");

    SendLogs logs(proc(), bytes("abc"), Cfg::Id("u=j/a=x", false));
    SendLogs logsMoved(std::move(logs));
    // Stops the test on a wrong size, as the memcmp() below reads three bytes.
    ASSERT_EQ(logsMoved.reqDta().size(), 3u);
    EXPECT_EQ(std::memcmp(logsMoved.reqDta().data(), "abc", 3), 0);
    EXPECT_EQ(logsMoved.userId().str(), "u=j/a=x");
    EXPECT_EQ(logsMoved.tag(), SendLogs::TAG);
}

TEST(SvcCmds, SendLogsCloneSharesTheStreamButNotThePayload)
{
    SendLogs logs(proc(), bytes("abc"), Cfg::Id("u=j/a=x", false));
    logs.firstProgressMsg("Sending");
    // clone() returns a base pointer. The cast gives null if the clone were of another type, and
    // the assertion stops the test before it is dereferenced.
    auto clone = std::dynamic_pointer_cast<SendLogs>(logs.clone());
    ASSERT_TRUE(clone);
    // The clone carries a progress message and not the request, so the archive isn't duplicated
    // for each message and the user id stays unset.
    EXPECT_EQ(clone->reqDta().size(), 0u);
    EXPECT_TRUE(clone->userId().invalid());
    EXPECT_EQ(clone->processor(), logs.processor());
    // The message set on the original is now the clone's current one, while the original itself is
    // left with the end mark.
    EXPECT_EQ(clone->curProgress(), (ProgressCmdVLSvcBase::Progress{0, "Sending"}));
    EXPECT_TRUE(ProgressCmdVLSvcBase::isLastMsg(logs.curProgress()));
    // Empty text alone doesn't mark the end: {-1, ""} does, {0, ""} doesn't.
    EXPECT_FALSE(ProgressCmdVLSvcBase::isLastMsg({0, ""}));
}

} // namespace
