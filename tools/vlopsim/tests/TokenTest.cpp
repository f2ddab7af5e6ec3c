// Node tokens made by openssl from the issued public key: accepted when right, refused
// with a JSON-RPC error when anything about them is off.
#include "tools/vlopsim/tests/SimFixture.h"

namespace {

using namespace simtest;
using Tokens = SimFixture;

// Each case changes one thing about a token or its key id, sends it with vl_cfg and checks the
// outcome twice: in the reply the client sees and in the simulator's journal.
TEST_F(Tokens, OnlyATokenOfTheIssuedKeyNodeAndTimeIsAccepted)
{
    const auto node = enrol();
    const std::string nodeText = std::to_string(node.nodeId);
    const auto tokenAt = [&](std::int64_t time, const std::string& nodeId, const std::string& more = {}) {
        return client.token(scratch / "keys" / "node.pub",
                            "{\"time\":" + std::to_string(time) + ",\"node\":\"" + nodeId + "\"" + more + "}");
    };
    const std::string good = tokenAt(kNow, nodeText);
    std::string tampered = good;
    // Swapping one base64 letter for another keeps the text well-formed, so the case differs from
    // "not base64". The choice between 'A' and 'B' ensures that the character really changes.
    tampered[10] = tampered[10] == 'A' ? 'B' : 'A';

    // A key the operator never issued, made by openssl alone.
    const auto otherKey = scratch / "other.key";
    const auto otherPub = scratch / "other.pub";
    testsupport::runOk({"openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out",
                        otherKey.string()});
    testsupport::runOk({"openssl", "pkey", "-in", otherKey.string(), "-pubout", "-out", otherPub.string()});
    // Time and node are the same as in the good token; only the encrypting key differs.
    const std::string otherKeyToken =
        client.token(otherPub, "{\"time\":" + std::to_string(kNow) + ",\"node\":\"" + nodeText + "\"}");

    struct Case {
        const char* name;
        std::string token;
        std::string keyId;
        bool accepted;
    };
    const std::string keyId = std::to_string(node.keyId);
    // The window includes both ends: with the clock at kNow, times from kNow - 300 to kNow + 300
    // pass, and one second further on either side is refused. "other key id" reuses the good
    // token, so there only the id is wrong.
    const Case cases[] = {
        {"right", good, keyId, true},
        {"at the edge of the window", tokenAt(kNow - 300, nodeText), keyId, true},
        {"ahead at the edge", tokenAt(kNow + 300, nodeText), keyId, true},
        {"administration tool mark", tokenAt(kNow, nodeText, ",\"opsdesk_config\":true"), keyId, true},
        {"stale", tokenAt(kNow - 301, nodeText), keyId, false},
        {"from the future", tokenAt(kNow + 301, nodeText), keyId, false},
        {"other node", tokenAt(kNow, std::to_string(node.nodeId + 1)), keyId, false},
        {"node as a number", client.token(scratch / "keys" / "node.pub",
                                          "{\"time\":" + std::to_string(kNow) + ",\"node\":" + nodeText + "}"),
         keyId, false},
        {"not compact", client.token(scratch / "keys" / "node.pub",
                                     "{\"time\": " + std::to_string(kNow) + ", \"node\": \"" + nodeText + "\"}"),
         keyId, false},
        {"unknown member", tokenAt(kNow, nodeText, ",\"admin\":true"), keyId, false},
        {"tampered", tampered, keyId, false},
        {"not base64", "!!!!", keyId, false},
        {"under another key", otherKeyToken, keyId, false},
        {"other key id", good, std::to_string(node.keyId + 1), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Without this the entries of earlier cases would remain and the size check below would
        // fail from the second case on.
        sim.clearJournal();
        const json::object reply = client.rpc(
            sim.baseUrl(1), "vl_cfg", {{"root_id", json::array{"a=demo"}}, {"key_id", c.keyId}, {"token", c.token}});
        EXPECT_EQ(errorOf(reply).empty(), c.accepted) << json::serialize(reply);
        // The second condition keeps at() from throwing when a token was accepted against
        // expectation; the line above has already recorded that failure.
        if (!c.accepted && reply.contains("error")) {
            EXPECT_EQ(reply.at("error").at("code"), json::value(vlopsim::Operator::kTokenRefused));
        }

        // The journal keeps the raw token, and what the check made of it.
        const auto journal = sim.journal();
        // Fatal, because the lines below index the first entry.
        ASSERT_EQ(journal.size(), 1u);
        EXPECT_EQ(journal[0].site, 1);
        EXPECT_EQ(journal[0].rpcMethod, "vl_cfg");
        EXPECT_EQ(journal[0].token, c.token);
        EXPECT_EQ(journal[0].params.at("token"), json::value(c.token));
        EXPECT_EQ(journal[0].tokenError.empty(), c.accepted) << journal[0].tokenError;
        if (c.accepted) {
            // rfind with position 0 can match only at the start, so this is a prefix test on the
            // text the simulator got out of the token.
            EXPECT_EQ(journal[0].tokenText.rfind("{\"time\":", 0), 0u) << journal[0].tokenText;
        }
    }
}

// Sends each method twice with the same parameters and key id, first without and then with a
// token, so that a refusal can only come from the missing token.
TEST_F(Tokens, EveryCallThatNeedsATokenRefusesAMissingOneAndStatusNeedsNone)
{
    const auto node = enrol();
    struct Case {
        const char* method;
        json::object params;
    };
    const Case cases[] = {
        {"vl_cfg", {{"root_id", json::array{"a=demo"}}}},
        {"vl_cfg_change", {{"node", {{"id", json::array{"a=demo"}}}}}},
        {"get_session", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.method);
        json::object withoutToken = c.params;
        withoutToken["key_id"] = std::to_string(node.keyId);
        // A transport failure does not pass for a refusal: rpc() then returns an empty object,
        // whose error text is "".
        EXPECT_NE(errorOf(client.rpc(sim.baseUrl(), c.method, withoutToken)), "");
        EXPECT_EQ(errorOf(client.rpc(sim.baseUrl(), c.method, signedParams(node, c.params))), "");
    }
    // The session token may name the configuration and its account, both or neither.
    EXPECT_EQ(errorOf(client.rpc(sim.baseUrl(), "get_session",
                                 signedParams(node, {}, ",\"cfg_id\":[\"u=demo\",\"a=demo\"],\"account\":\"demo\""))),
              "");
    // An account without cfg_id is refused, although the same account passed above together with
    // it.
    EXPECT_NE(errorOf(client.rpc(sim.baseUrl(), "get_session", signedParams(node, {}, ",\"account\":\"demo\""))), "");

    // Neither key_id nor token is sent here.
    EXPECT_EQ(errorOf(client.rpc(sim.baseUrl(), "get_vl_status", {{"vlids", json::array{"M1"}}})), "");
}

// Makes one token at kNow and moves the simulator's clock around it, which shows that its age is
// taken from the injected clock and not from the system's.
TEST_F(Tokens, TheCheckFollowsTheInjectedClock)
{
    const auto node = enrol();
    // The token is made here, before the clock moves, and both calls below send this same one.
    const json::object params = signedParams(node, {{"root_id", json::array{"a=demo"}}});
    // The token is now 301 seconds old, one more than the window allows.
    clock = kNow + 301;
    EXPECT_NE(errorOf(client.rpc(sim.baseUrl(), "vl_cfg", params)), "");
    // Now the token lies 300 seconds ahead of the clock, just inside the window. It passes
    // although it was refused a moment ago, so a refusal does not use a token up.
    clock = kNow - 300;
    EXPECT_EQ(errorOf(client.rpc(sim.baseUrl(), "vl_cfg", params)), "");
}

} // namespace
