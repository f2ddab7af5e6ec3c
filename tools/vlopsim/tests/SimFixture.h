#pragma once

// An in-process simulator with two sites and a clock the test sets, reached through curl.
#include "tools/vlopsim/OpSim.h"
#include "tools/vlopsim/tests/SimClients.h"

#include <gtest/gtest.h>

#include <atomic>

namespace simtest {

class SimFixture : public ::testing::Test {
public:
    static constexpr std::int64_t kNow = 1'800'000'000;

protected:
    SimFixture()
        : client(scratch.path()),
          sim({.sites = 2,
               .clock = [this] { return clock.load(); },
               .store = scratch / "store",
               .keyDir = scratch / "keys"})
    {
    }

    // A node identity issued as register_svc issues it; its public key is in keys/node.pub.
    vlopsim::NodeIdentity enrol() { return sim.op().enrol(); }

    // A token the node makes now, with any further members given as JSON text
    // (",\"opsdesk_config\":true").
    std::string token(const vlopsim::NodeIdentity& node, const std::string& more = {})
    {
        return client.token(scratch / "keys" / "node.pub", "{\"time\":" + std::to_string(clock.load()) +
                                                               ",\"node\":\"" + std::to_string(node.nodeId) +
                                                               "\"" + more + "}");
    }

    json::object signedParams(const vlopsim::NodeIdentity& node, json::object params, const std::string& more = {})
    {
        params["key_id"] = std::to_string(node.keyId);
        params["token"] = token(node, more);
        return params;
    }

    std::string newSession(const vlopsim::NodeIdentity& node, int site = 0)
    {
        const json::object result = resultOf(client.rpc(sim.baseUrl(site), "get_session", signedParams(node, {})));
        return result.contains("session_id") ? std::string(result.at("session_id").as_string()) : std::string();
    }

    std::string uploadUrl(const std::string& sid, const std::string& encodedName, int site = 0)
    {
        return sim.baseUrl(site) + "direct_upload/" + sid + "/" + encodedName;
    }

    std::atomic<std::int64_t> clock{kNow};
    testsupport::TempDir scratch;
    Clients client;
    vlopsim::OpSim sim;
};

} // namespace simtest
