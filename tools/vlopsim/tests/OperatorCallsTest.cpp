// The operator's calls as a service makes them, over curl, on both sites.
#include "tools/vlopsim/tests/SimFixture.h"

#include <boost/filesystem/operations.hpp>

namespace {

using namespace simtest;
using OperatorCalls = SimFixture;

// Checks the simulated operator by making a service's calls: enrol with a code, sign tokens with
// the issued key, read and change the tree, open and end a session, ask for statuses. The function
// here builds a complete enrolment body in which only the code varies. Requests go out over HTTP
// on either site, while `sim.op()` and `sim.journal()` set up and inspect the state behind them
// in-process. That state is one for both sites, so a test may be refused on one and enrol on the
// other.
json::object registerSvcParams(const std::string& code)
{
    return {{"code", code},
            {"os_host", "host.example"},
            {"os_user", "vellomar"},
            {"os_version", "Debian 12"},
            {"app_version", "VLService 6.6.3"},
            {"hw_info", json::object{{"MACs", json::array{"00:11:22:33:44:55"}}, {"IPs", json::array{"10.0.0.5"}}}},
            {"time", SimFixture::kNow}};
}

// Each round enrols again and uses the node from that enrolment, so site 1 is not merely living on
// what site 0 left behind.
TEST_F(OperatorCalls, EveryCallAnswersOnBothSites)
{
    for (int site = 0; site < 2; ++site) {
        SCOPED_TRACE("site " + std::to_string(site));
        const std::string base = sim.baseUrl(site);

        const json::object enrolled = resultOf(client.rpc(base, "register_svc", registerSvcParams("CODE-1")));
        ASSERT_TRUE(enrolled.contains("key_data"));
        EXPECT_NE(enrolled.at("key_data").as_string().find("BEGIN PUBLIC KEY"), json::string::npos);
        EXPECT_TRUE(enrolled.at("node_id").is_int64());
        EXPECT_EQ(enrolled.at("nodes").as_array().at(0).at("id"), (json::array{"a=demo"}));
        EXPECT_EQ(enrolled.at("default_email"), json::value("demo@example.com"));
        // The key that was handed out is the one in the key folder, and the one tokens use.
        const auto node = sim.op().node();
        ASSERT_TRUE(node);
        EXPECT_EQ(enrolled.at("key_data").as_string(), node->key.publicPem);
        EXPECT_EQ(testsupport::readFile(scratch / "keys" / "node.pub"), node->key.publicPem);

        resultOf(client.rpc(base, "register_user",
                            {{"time", kNow}, {"cfg_id", json::array{"u=demo", "a=demo"}}, {"code", "CODE-2"},
                             {"email", "joe@example.com"}}));
        EXPECT_TRUE(resultOf(client.rpc(base, "vl_get_price", {{"letters", 3}})).contains("price"));
        EXPECT_TRUE(resultOf(client.rpc(base, "vl_cfgid_find", {{"q", "demo"}}, "internal/rpc")).contains("ids"));
        EXPECT_TRUE(resultOf(client.rpc(base, "regcode_root", {{"id", json::array{"a=demo"}}}, "internal/rpc"))
                        .at("code")
                        .is_int64());

        const json::object tree =
            resultOf(client.rpc(base, "vl_cfg", signedParams(*node, {{"root_id", json::array{"a=demo"}}})));
        // Ids run from the node up to its root, so the first child of a=demo is written u=demo,
        // a=demo.
        EXPECT_EQ(tree.at("nodes").as_array().at(0).at("nodes").as_array().at(0).at("id"),
                  (json::array{"u=demo", "a=demo"}));
        const json::object change{{"id", json::array{"u=demo", "a=demo"}}, {"inet", {{"status_update_hours", 4}}}};
        resultOf(
            client.rpc(base, "vl_cfg_change", signedParams(*node, {{"node", change}}, ",\"opsdesk_config\":true")));

        const std::string sid = newSession(*node, site);
        ASSERT_FALSE(sid.empty());
        // A file with no bytes yet has length 0 rather than an error, so a client can ask before
        // it starts to send.
        EXPECT_EQ(resultOf(client.rpc(base, "propfind", {{"uri", "/direct_upload/" + sid + "/a.vlm"}})).at("len"),
                  json::value(0));
        EXPECT_EQ(resultOf(client.rpc(base, "session_state", {{"id", sid}, {"files", json::array()}})).at("result"),
                  json::value("OK"));
        resultOf(client.rpc(base, "end_session", {{"id", sid}, {"discard", true}}));

        // The id carries the site number, M-0 and then M-1, so the second round can't pass on the
        // status set in the first.
        sim.op().setStatus("M-" + std::to_string(site), {7, "Lodged", 1234});
        const json::object status = resultOf(
            client.rpc(base, "get_vl_status", {{"account", "a=demo"}, {"upload_status", true},
                                               {"vlids", json::array{"M-" + std::to_string(site), "unknown"}}}));
        // Two ids were asked for and one entry is expected: an id without a status is left out,
        // with neither a placeholder nor an error.
        EXPECT_EQ(json::value(status.at("vlids")),
                  (json::array{json::object{{"vlid", "M-" + std::to_string(site)},
                                            {"status_code", 7},
                                            {"status", "Lodged"},
                                            {"received", 1234}}}));
    }
    // Both sites changed one tree.
    EXPECT_EQ(sim.op().configChanges().size(), 2u);
    EXPECT_EQ(sim.op().configChanges()[1].site, 1);
}

TEST_F(OperatorCalls, EnrolmentCodesAndTheTreeFollowTheScript)
{
    sim.op().setCodeRule("NEEDS-ACCOUNT", vlopsim::CodeRule::NeedsAccount);
    sim.op().setCodeRule("BAD", vlopsim::CodeRule::Refuse);
    sim.op().setRegisterReconfig(json::object{{"max_sync_uploads", 3}});
    const json::array tree{json::object{{"id", json::array{"a=acme"}}, {"app", {{"m", 0}}}}};
    sim.op().setTree(tree);

    // This refused call has to come before any enrolment that succeeds, since the check that there
    // is no node holds only until then.
    const json::object needsAccount = client.rpc(sim.baseUrl(), "register_svc", registerSvcParams("NEEDS-ACCOUNT"));
    ASSERT_TRUE(needsAccount.contains("error")) << json::serialize(needsAccount);
    EXPECT_EQ(needsAccount.at("error").at("code"), json::value(-29905));
    EXPECT_TRUE(needsAccount.at("error").at("message").is_string());
    EXPECT_FALSE(sim.op().node()) << "a refused enrolment issues no key";

    EXPECT_NE(errorOf(client.rpc(sim.baseUrl(), "register_svc", registerSvcParams("BAD"))), "");

    // The same code with an account goes through, over the other site: the earlier refusal did not
    // use it up.
    json::object withAccount = registerSvcParams("NEEDS-ACCOUNT");
    withAccount["account"] = "acme";
    const json::object enrolled = resultOf(client.rpc(sim.baseUrl(1), "register_svc", withAccount));
    EXPECT_EQ(enrolled.at("reconfig"), (json::object{{"max_sync_uploads", 3}}));
    EXPECT_EQ(enrolled.at("nodes"), tree);

    // A second enrolment issues a new key under a new key id.
    const auto first = sim.op().node();
    // `first` was read before this call, so the key id in it is the old one: if it is 5 there,
    // this reply must say 6.
    const json::object again = resultOf(client.rpc(sim.baseUrl(), "register_svc", registerSvcParams("CODE")));
    EXPECT_NE(again.at("key_data"), enrolled.at("key_data"));
    EXPECT_EQ(again.at("key_id").as_int64(), first->keyId + 1);
    EXPECT_NE(testsupport::readFile(scratch / "keys" / "node.key").find("BEGIN PRIVATE KEY"), std::string::npos);
    // 077 picks the bits of group and others: mode 0600 gives 0, while 0640 would leave 040 and
    // fail.
    EXPECT_EQ(boost::filesystem::status(scratch / "keys" / "node.key").permissions() & 077, 0)
        << "the private key is for the owner only";
}

TEST_F(OperatorCalls, ConfigurationChangesReachTheTree)
{
    const auto node = enrol();
    const auto change = [&](json::object nodeChange) {
        return client.rpc(sim.baseUrl(), "vl_cfg_change", signedParams(node, {{"node", nodeChange}}));
    };
    resultOf(change({{"id", json::array{"o=sales", "a=demo"}}, {"create", true}, {"app", {{"m", 1}}}}));
    resultOf(change({{"id", json::array{"u=demo", "a=demo"}}, {"reg", {{"email", "x@example.com"}}}}));
    // There is no such node and no "create" member, so the change is refused; the o=sales change
    // above names a new node too but asks for it to be created.
    EXPECT_NE(errorOf(change({{"id", json::array{"u=nobody", "a=demo"}}, {"reg", json::object()}})), "");
    resultOf(change({{"id", json::array{"u=demo", "a=demo"}}, {"erase_me", true}}));

    const json::object tree =
        resultOf(client.rpc(sim.baseUrl(), "vl_cfg", signedParams(node, {{"root_id", json::array{"a=demo"}}})));
    // u=demo is gone together with the email it was given, and o=sales keeps its app settings but
    // not the "create" flag, which is an instruction and not part of the node. The comparison is
    // on text, so member order counts.
    EXPECT_EQ(json::serialize(tree.at("nodes")),
              R"([{"id":["a=demo"],"nodes":[{"id":["o=sales","a=demo"],"app":{"m":1}}]}])");
    EXPECT_EQ(sim.op().configChanges().size(), 4u) << "every change is journalled, refused or not";
    EXPECT_NE(errorOf(client.rpc(sim.baseUrl(), "vl_cfg", signedParams(node, {{"root_id", json::array{"a=none"}}}))),
              "");
}

TEST_F(OperatorCalls, BadRequestsGetClearAnswers)
{
    // A body that is not JSON is refused at the HTTP level and still journalled.
    const HttpResult malformed = client.http(sim.baseUrl() + "publicinterface/jsonrpc", "{\"method\":");
    EXPECT_EQ(malformed.status, 400);
    // The count of 1 holds only because nothing has been sent before this request; a call put
    // ahead of it would raise the count.
    ASSERT_EQ(sim.journal().size(), 1u);
    EXPECT_EQ(sim.journal()[0].body, "{\"method\":");

    struct Case {
        const char* method;
        const char* path;
        json::object params;
        int code;
    };
    // A method is looked up together with its path, so a real one on the wrong path counts as not
    // found. get_session without a token gets the token error, not the one for bad parameters.
    const Case cases[] = {
        {"no_such_call", "publicinterface/jsonrpc", {}, vlopsim::Operator::kMethodNotFound},
        // The internal calls live on internal/rpc only, and the public ones not there.
        {"regcode_root", "publicinterface/jsonrpc", {{"id", json::array()}}, vlopsim::Operator::kMethodNotFound},
        {"vl_get_price", "internal/rpc", {}, vlopsim::Operator::kMethodNotFound},
        {"get_vl_status", "publicinterface/jsonrpc", {{"vlids", "M1"}}, vlopsim::Operator::kInvalidParams},
        {"session_state", "publicinterface/jsonrpc", {{"id", "s-unknown"}, {"files", json::array()}},
         vlopsim::Operator::kUnknownSession},
        {"end_session", "publicinterface/jsonrpc", {{"id", "s-unknown"}}, vlopsim::Operator::kUnknownSession},
        {"propfind", "publicinterface/jsonrpc", {{"uri", "/elsewhere/x"}}, vlopsim::Operator::kInvalidParams},
        {"get_session", "publicinterface/jsonrpc", {}, vlopsim::Operator::kTokenRefused},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        const json::object reply = client.rpc(sim.baseUrl(), c.method, c.params, c.path);
        ASSERT_TRUE(reply.contains("error")) << json::serialize(reply);
        EXPECT_EQ(reply.at("error").at("code"), json::value(c.code)) << json::serialize(reply);
    }
}

} // namespace
