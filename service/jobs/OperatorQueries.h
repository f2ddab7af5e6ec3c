#pragma once

#include "service/core/Config.h"
#include "servicelib/cfg/CfgId.h"
#include "shared/foundation/Json.h"
#include "shared/inet/InetCfg.h"
#include "shared/inet/Request.h"

#include <cstdint>
#include <string>

// The questions the command server puts to the operator's server, or to a mail server,
// on a client's behalf. Each runs on the calling thread with the call limits of a short
// exchange, asks one site chosen at random and then the other, and turns every failure
// into its answer: none throws because a server is down or says no. A stop hook that
// turns true (the service stops) gives the call up at once: the answer is SERVICE_STOPPING.
namespace VLSvc {

// The answer when neither site could be asked.
inline constexpr const char* CONNECT_FAILED = "Failed to connect to server";
// The answer when the service stopped while it asked.
inline constexpr const char* SERVICE_STOPPING = "Service stopping";

// "vl_get_price" on the public path with the client's request as parameters, plus
// "node_id" when the service is enrolled. The server's whole reply, or
// {"error": "Failed to connect to server"}.
json::Object priceEstimate(const Config& cfg, const json::Object& request, const Inet::RequestI::StopHook& stop = {});

// "vl_cfgid_find" on the internal path with the client's request as parameters; the
// server's whole reply, or {"error": "Failed to connect to server"}.
json::Object opsDeskIdsList(const Config& cfg, const json::Object& request, const Inet::RequestI::StopHook& stop = {});

// A registration code for a node: a code other than 0, or the reason there is none.
struct RegCodeReply {
    std::int64_t code = 0;
    std::string err;
};
// "regcode_root" on the internal path with the node's id (and "default_email" when the
// e-mail is not empty).
RegCodeReply requestRegCode(const Config& cfg, const Cfg::Id& node, const std::string& email,
                            const Inet::RequestI::StopHook& stop = {});

// Sends a test message with the given mail settings (and the service's internet
// settings); the text to show the user, success or "Test failed. <reason>".
std::string smtpTest(const Config& cfg, const Inet::EmailCfg& emailCfg);

} // namespace VLSvc
