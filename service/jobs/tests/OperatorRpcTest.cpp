/*
 * Checks the building blocks of a call to the operator: the token object and its encryption, the
 * JSON-RPC request, and the post to one of two sites. A call is put together in that order, with
 * the token placed in the params before the request is made and sent. PushWorld supplies a
 * simulated operator, an enrolled node and the private key that opens tokens. Its journal shows
 * which site was reached and whether the token was accepted.
 */
#include "service/core/tests/OwnLog.h"
#include "service/jobs/OperatorRpc.h"
#include "service/jobs/tests/PushWorld.h"
#include "servicelib/cfg/CfgId.h"
#include "tools/vlopsim/NodeKey.h"

#include <boost/json.hpp>
#include <gtest/gtest.h>

namespace {

using pushtest::PushWorld;

// The log base is constructed before world_, so its setup is done before the simulator and proxies
// can write a line.
class OperatorRpcTest : public testing::Test, private OwnLog {
protected:
    PushWorld world_;
};

TEST_F(OperatorRpcTest, TheTokenIsTheCompactTokenObjectUnderTheNodeKey)
{
    const auto& node = world_.cfg.nodeRego;
    for (bool fromOpsDesk : {false, true}) {
        SCOPED_TRACE(fromOpsDesk);
        // A fixed time makes the decrypted text predictable to the last character.
        const json::Object token = VLSvc::nodeTokenObject(node, 1700000000, fromOpsDesk);
        const std::string sealed = VLSvc::encryptNodeToken(node, token);
        // For node 12 this gives {"time":1700000000,"node":"12"}, and with the flag
        // {"time":1700000000,"node":"12","opsdesk_config":true}. The node is a string and the time
        // a number, and the flag is left out when false.
        const std::string expected = std::string(R"({"time":1700000000,"node":")") + std::to_string(node.nodeId) +
                                     (fromOpsDesk ? R"(","opsdesk_config":true})" : R"("})");
        EXPECT_EQ(vlopsim::decryptToken(world_.privateKey, sealed), expected);
        // Padding is random: every token is made anew.
        EXPECT_NE(VLSvc::encryptNodeToken(node, token), sealed);
    }
    // A copy, so the world's own registration stays usable. The PEM frame is intact but its
    // content is no key, which must end in an exception.
    VLSvc::Config::NodeRego broken = node;
    broken.key = "-----BEGIN PUBLIC KEY-----\nAAAA\n-----END PUBLIC KEY-----\n";
    EXPECT_THROW(VLSvc::encryptNodeToken(broken, VLSvc::nodeTokenObject(broken, 1, false)), std::runtime_error);
}

TEST_F(OperatorRpcTest, ACallReachesTheChosenSiteAndItsTokenPassesTheOperatorsCheck)
{
    // Comes before the first post, here and in the test below.
    VLSvc::initOperatorInet(world_.cfg);
    // The operator must know the node that root_id names.
    world_.sim.op().setTree(boost::json::parse(R"([{"id":["a=x"]}])").as_array());
    const auto& node = world_.cfg.nodeRego;
    for (bool second : {false, true}) {
        json::Object params;
        params["root_id"] = Cfg::CfgNodeId(Cfg::Id("a=x", false)).serialize();
        params["key_id"] = std::to_string(node.keyId);
        // Each call gets a fresh token with the current token time, as the operator checks it on
        // arrival.
        params["token"] = VLSvc::encryptNodeToken(node, VLSvc::nodeTokenObject(node, VLSvc::tokenTime(), false));
        const json::Object request = VLSvc::makeJsonRpc("vl_cfg", params);
        EXPECT_EQ(request["json_rpc"].asString(), "2.0");
        EXPECT_EQ(request["id"].asInt(), 1);
        const json::Object reply =
            VLSvc::postJsonRpc(world_.cfg, second, Inet::InetCfg::DEFAULT_URL_SUFFIX, request);
        // An empty text means the reply carries no error.
        EXPECT_EQ(Inet::RequestI::jRPCRespError(reply), "");
        EXPECT_TRUE(reply["result"].isObject());
    }
    const auto journal = world_.sim.journal();
    ASSERT_EQ(journal.size(), 2u);
    // The loop above called the first site and then the second, so the journal index is also the
    // expected site number.
    for (int site : {0, 1}) {
        EXPECT_EQ(journal[site].site, site);
        EXPECT_EQ(journal[site].tokenError, "");
    }
}

TEST_F(OperatorRpcTest, TransferFailuresAndRepliesThatAreNoObjectThrow)
{
    VLSvc::initOperatorInet(world_.cfg);
    const json::Object request = VLSvc::makeJsonRpc("vl_cfg", json::Object());
    // Each fault is queued right before the call that is meant to meet it.
    world_.sim.pushFault({.kind = vlopsim::Fault::Kind::NonJson});
    EXPECT_THROW(VLSvc::postJsonRpc(world_.cfg, false, Inet::InetCfg::DEFAULT_URL_SUFFIX, request),
                 std::runtime_error);
    // The transfer itself succeeds with status 200; the empty body is what makes the call throw.
    world_.sim.pushFault({.kind = vlopsim::Fault::Kind::Status, .status = 200, .body = ""});
    EXPECT_THROW(VLSvc::postJsonRpc(world_.cfg, false, Inet::InetCfg::DEFAULT_URL_SUFFIX, request),
                 std::runtime_error);
    // Only the second site goes down, and the call below asks for that one. The first stays up for
    // the last call of this test.
    world_.sim.setSiteDown(1, true);
    EXPECT_THROW(VLSvc::postJsonRpc(world_.cfg, true, Inet::InetCfg::DEFAULT_URL_SUFFIX, request),
                 std::runtime_error);
    // An answer that carries a JSON-RPC error is the caller's to read.
    world_.sim.pushFault({.kind = vlopsim::Fault::Kind::RpcErrorString, .body = "nope"});
    const json::Object refused = VLSvc::postJsonRpc(world_.cfg, false, Inet::InetCfg::DEFAULT_URL_SUFFIX, request);
    EXPECT_EQ(Inet::RequestI::jRPCRespError(refused), "nope");
}

} // namespace
