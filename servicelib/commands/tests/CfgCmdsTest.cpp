/*
 * Checks the JSON that the configuration commands write and read. Requests go through a table: a
 * command's text must equal a literal exactly, and a fresh command then reads that same literal,
 * so writer and reader are each held to the wire text and not merely to each other. Responses are
 * mostly fed in as literals, among them alternative forms and malformed ones that must raise
 * json::Exc.
 */
#include "servicelib/commands/CfgCmds.h"
#include "servicelib/commands/tests/CmdJsonTestUtil.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using namespace Ipc;
using cmdtest::obj;
using cmdtest::proc;
using cmdtest::runCases;
using cmdtest::WireCase;
using cmdtest::text;


TEST(CfgCmds, RequestsCarryOnlyValuesThatAreSet)
{
    // The lambdas below capture node by reference, which works because runCases calls them all
    // before it returns.
    const Cfg::Id node("u=j/a=x", false);
    // The comparison is on text, so member order counts and an unset value must leave no key at
    // all. The reading half starts from a command built with a processor only, so what it reports
    // comes from the JSON or from its defaults.
    runCases({
        {"remove plain", [&] { return RemoveCfgNode(proc(), node, false).serializeReq(); }, R"({"id":"u=j/a=x"})",
         [&](const json::Object& o) {
             RemoveCfgNode r(proc());
             r.deserializeReq(o);
             EXPECT_EQ(r.cfgId(), node);
             EXPECT_FALSE(r.fromOpsDesk());
         }},
        {"remove from OpsDesk", [&] { return RemoveCfgNode(proc(), node, true).serializeReq(); },
         R"({"id":"u=j/a=x","opsdesk_config":true})",
         [](const json::Object& o) {
             RemoveCfgNode r(proc());
             r.deserializeReq(o);
             EXPECT_TRUE(r.fromOpsDesk());
         }},
        {"ids for any user", [] { return CfgIdsForUser(proc()).serializeReq(); }, "{}",
         [](const json::Object& o) {
             // A missing "inc_usr" reads back as the empty string, which is how a request for any
             // user looks to the receiver.
             CfgIdsForUser r(proc());
             r.deserializeReq(o);
             EXPECT_EQ(r.inclUser(), "");
         }},
        {"ids for joe", [] { return CfgIdsForUser(proc(), "joe").serializeReq(); }, R"({"inc_usr":"joe"})",
         [](const json::Object& o) {
             CfgIdsForUser r(proc());
             r.deserializeReq(o);
             EXPECT_EQ(r.inclUser(), "joe");
         }},
        {"update plain", [&] { return UpdateCfg(proc(), node, false, UpdateCfg::PLAIN).serializeReq(); },
         R"({"cfg_id":"u=j/a=x"})",
         [&](const json::Object& o) {
             // PLAIN is left out of the request, and a request without "type" reads as PLAIN
             // again.
             UpdateCfg r(proc());
             r.deserializeReq(o);
             EXPECT_EQ(r.cfgId(), node);
             EXPECT_EQ(r.updType(), UpdateCfg::PLAIN);
         }},
        {"update typed", [&] { return UpdateCfg(proc(), node, true, UpdateCfg::Type(2)).serializeReq(); },
         R"({"cfg_id":"u=j/a=x","type":2,"opsdesk_config":true})",
         [](const json::Object& o) {
             // Other update types travel as their number: Type(2) is written as "type":2 and must
             // compare equal to 2 after reading.
             UpdateCfg r(proc());
             r.deserializeReq(o);
             EXPECT_EQ(r.updType(), 2);
             EXPECT_TRUE(r.fromOpsDesk());
         }},
        {"get svc cfg", [] { return GetSvcCfg(proc(), false).serializeReq(); }, "{}",
         [](const json::Object& o) {
             GetSvcCfg r(proc());
             r.deserializeReq(o);
             EXPECT_FALSE(r.fromOpsDesk());
         }},
        {"get svc cfg from OpsDesk", [] { return GetSvcCfg(proc(), true).serializeReq(); }, R"({"from_od":true})",
         [](const json::Object& o) {
             GetSvcCfg r(proc());
             r.deserializeReq(o);
             EXPECT_TRUE(r.fromOpsDesk());
         }},
        {"set svc cfg", [] { return SetSvcCfg(proc(), json::Object(), false).serializeReq(); },
         R"({"cfg":{},"#@from_od":false})",
         [](const json::Object& o) {
             // This request writes its flag even when it is false, unlike the requests above. The
             // key has to be there because its presence tells the reader that the configuration is
             // wrapped in "cfg".
             SetSvcCfg r(proc());
             r.deserializeReq(o);
             EXPECT_EQ(text(r.req()), "{}");
             EXPECT_FALSE(r.fromOpsDesk());
         }},
        {"control 0", [] { return ControlSrvChanger(proc(), ControlSrvChanger::NONE).serializeReq(); }, "{}",
         [](const json::Object& o) {
             // NONE has the value 0 and is not written, so an empty object must give 0 back.
             ControlSrvChanger r(proc());
             r.deserializeReq(o);
             EXPECT_EQ(r.control(), 0);
         }},
        {"control 2", [] { return ControlSrvChanger(proc(), ControlSrvChanger::SuspendType(2)).serializeReq(); },
         R"({"susp_type":2})",
         [](const json::Object& o) {
             ControlSrvChanger r(proc());
             r.deserializeReq(o);
             EXPECT_EQ(r.control(), 2);
         }},
        {"create without app", [&] { return CreateCfgNode(proc(), node, Cfg::App(json::Value(), false), true).serializeReq(); },
         R"({"id":"u=j/a=x","opsdesk_config":true})",
         [&](const json::Object& o) {
             // An App built from a null JSON value leaves "cfg_app" out. The reader may then hold
             // either an empty or a null App; both are accepted.
             CreateCfgNode r(proc());
             r.deserializeReq(o);
             EXPECT_EQ(r.cfgId(), node);
             EXPECT_TRUE(r.cfgApp().isEmpty() || r.cfgApp().isNull());
         }},
        {"create new node", [&] { return CreateCfgNode(proc(), node, Cfg::App(), false).serializeReq(); },
         R"({"id":"u=j/a=x","cfg_app":{"m":0}})",
         [](const json::Object& o) {
             // A default App is not the same as a null one: it is written as {"m":0} and must
             // arrive unchanged.
             CreateCfgNode r(proc());
             r.deserializeReq(o);
             EXPECT_EQ(r.cfgApp().dump(), R"({"m":0})");
         }},
    });
}

// The key "#@from_od" decides how the request is read. Without it the whole object is the
// configuration, so the member "cfg":5 is kept as ordinary data and is not taken for the wrapper.
TEST(CfgCmds, SetSvcCfgReadsAnOlderClientsRequestWhole)
{
    SetSvcCfg r(proc());
    r.deserializeReq(obj(R"({"inet":{"SrvURL":"h"},"cfg":5})"));
    EXPECT_FALSE(r.fromOpsDesk());
    EXPECT_EQ(text(r.req()), R"({"inet":{"SrvURL":"h"},"cfg":5})");

    // Once the marker key is present the wrapped form is binding: the flag must be a boolean, not
    // 1, and "cfg" must exist and be an object, not an array.
    for (const char* bad : {R"({"#@from_od":1,"cfg":{}})", R"({"#@from_od":true})", R"({"#@from_od":true,"cfg":[]})"})
        EXPECT_THROW(SetSvcCfg(proc()).deserializeReq(obj(bad)), json::Exc) << bad;
}

// A response with "svc_cfg" holds the configuration inside that member and the flag beside it.
// Without "svc_cfg" the whole object is the configuration and the flag is looked for inside
// "inet".
TEST(CfgCmds, GetSvcCfgResponseInBothForms)
{
    struct Case {
        const char* wire;
        const char* cfg;
        bool overriden;
    };
    // In the third row the flag is taken out of "inet", so the configuration keeps only "SrvURL"
    // there and the flag reads as true. In the fourth "inet" is a string, which must pass through
    // untouched with the flag false.
    const Case cases[] = {
        {R"({"svc_cfg":{"a":1},"srv_urls_overriden":true})", R"({"a":1})", true},
        {R"({"svc_cfg":{"a":1}})", R"({"a":1})", false},
        {R"({"a":1,"inet":{"SrvURL":"h","srv_urls_overriden":true}})", R"({"a":1,"inet":{"SrvURL":"h"}})", true},
        {R"({"a":1,"inet":"x"})", R"({"a":1,"inet":"x"})", false},
    };
    for (const Case& c : cases) {
        GetSvcCfg r(proc(), false);
        r.deserializeResp(obj(c.wire));
        EXPECT_EQ(text(r.resp()), c.cfg) << c.wire;
        EXPECT_EQ(r.srvUrlsOverriden(), c.overriden) << c.wire;
    }
    EXPECT_THROW(GetSvcCfg(proc()).deserializeResp(obj(R"({"svc_cfg":[1]})")), json::Exc);

    // The writer uses the wrapped form and leaves the flag out when it is false, which the second
    // row above reads back as false.
    GetSvcCfg served(proc());
    served.setResp(obj(R"({"a":1})"), false);
    EXPECT_EQ(text(served.serializeResp()), R"({"svc_cfg":{"a":1}})");
}

TEST(CfgCmds, CfgIdsForUserResponseIsSortedAndRequiresItsList)
{
    // The entries are added in the reverse of the order expected after reading, so the test can
    // tell sorting from mere copying.
    CfgIdsForUser served(proc());
    served.addToResp({Cfg::Id("u=j/a=x", false), "Joe", true, "OU"});
    served.addToResp({Cfg::Id("a=x", false), "", false, ""});
    const std::string wire = text(served.serializeResp());
    // Writing keeps the order of adding. A false "disabled" and an empty "ou_env_var" are left
    // out, but "descr" is written even when empty, because the reader requires it.
    EXPECT_EQ(wire, R"({"id_dtas":[{"id":"u=j/a=x","descr":"Joe","disabled":true,"ou_env_var":"OU"},)"
                    R"({"id":"a=x","descr":""}]})");

    CfgIdsForUser client(proc());
    client.deserializeResp(obj(wire));
    ASSERT_EQ(client.resp().size(), 2u);
    EXPECT_EQ(client.resp()[0].id.str(), "a=x");
    EXPECT_EQ(client.resp()[1].id.str(), "u=j/a=x");
    EXPECT_TRUE(client.resp()[1].disabled);
    EXPECT_EQ(client.resp()[1].ouEnvVar, "OU");

    // Reading into the same object again replaces the two earlier entries instead of adding to
    // them. An empty list is still written as [], since a response without "id_dtas" is rejected.
    client.deserializeResp(obj(R"({"id_dtas":[]})"));
    EXPECT_TRUE(client.resp().empty());
    EXPECT_EQ(text(client.serializeResp()), R"({"id_dtas":[]})");

    // In turn: no list, an object in place of the list, an element that is not an object, and an
    // entry without "descr".
    for (const char* bad : {"{}", R"({"id_dtas":{}})", R"({"id_dtas":[1]})", R"({"id_dtas":[{"id":"a=x"}]})"})
        EXPECT_THROW(CfgIdsForUser(proc()).deserializeResp(obj(bad)), json::Exc) << bad;
}

TEST(CfgCmds, ErrorResponsesAndHeldObjects)
{
    // For UpdateCfg and ControlSrvChanger a response without "err" means success. UpdateCfg
    // reports one text, ControlSrvChanger an array of texts.
    UpdateCfg upd(proc());
    upd.deserializeResp(obj("{}"));
    EXPECT_TRUE(upd.respOK());
    upd.setResp("down");
    EXPECT_EQ(text(upd.serializeResp()), R"({"err":"down"})");

    ControlSrvChanger ctl(proc());
    ctl.deserializeResp(obj("{}"));
    EXPECT_TRUE(ctl.ok());
    ctl.setRespErr({"a", "b"});
    EXPECT_EQ(text(ctl.serializeResp()), R"({"err":["a","b"]})");
    // The new response replaces the errors set before, so "a" and "b" must be gone.
    ctl.deserializeResp(obj(R"({"err":["x"]})"));
    EXPECT_EQ(ctl.errs(), std::vector<std::string>{"x"});
    EXPECT_THROW(ctl.deserializeResp(obj(R"({"err":[1]})")), json::Exc);

    // One object serves as both request and response here: after reading the answer, reqParams()
    // returns the answer too and the original {"q":1} is no longer available.
    OpsDeskIdsList ids(proc(), obj(R"({"q":1})"));
    EXPECT_EQ(text(ids.serializeReq()), R"({"q":1})");
    ids.deserializeResp(obj(R"({"r":2})"));
    EXPECT_EQ(text(ids.reqParams()), R"({"r":2})");
    EXPECT_EQ(text(ids.resp()), R"({"r":2})");

    // CfgIdsTree, by contrast, keeps its response out of the request, which stays {} after an
    // answer was read.
    CfgIdsTree tree(proc());
    tree.deserializeResp(obj(R"({"t":[]})"));
    EXPECT_EQ(text(tree.resp()), R"({"t":[]})");
    EXPECT_EQ(text(tree.serializeReq()), "{}");
}

} // namespace
