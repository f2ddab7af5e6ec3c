#pragma once

#include "service/core/Config.h"
#include "shared/foundation/Json.h"
#include "shared/inet/Request.h"

#include <cstdint>
#include <string>

// What every call of the service to the operator's server shares: the request envelope,
// the node token that proves which enrolled node calls, and the post to one site.
namespace VLSvc {

// The JSON-RPC request {"json_rpc": "2.0", "id": 1, "method": ..., "params": ...}; the
// internet client's own builder, under the name the service's jobs use.
inline constexpr auto& makeJsonRpc = Inet::jsonRpcEnvelope;

// The token object of a call: {"time": seconds since 1970, "node": the node id as
// decimal text} and "opsdesk_config": true only for calls made for the administration
// tool.
json::Object nodeTokenObject(const Config::NodeRego& node, std::int64_t now, bool fromOpsDesk);

// The "token" parameter: the compact JSON of the token object encrypted with the node
// key (read as a public key), base64-encoded. Made anew for every request and never
// logged. Throws Encrypt::Rsa::Exc when the key cannot be loaded or the text is too long.
std::string encryptNodeToken(const Config::NodeRego& node, const json::Object& token);

// The service clock's current time in seconds since 1970, the token's "time".
std::int64_t tokenTime();

// Sets the calling thread's internet client up for the operator's server with the
// record's settings. Throws Inet::Exc when that fails.
void initOperatorInet(const Config& cfg);

// Posts the request to one site (secondSite: the record's second address) plus the
// suffix, with the call limits of a short exchange, and reads the reply as a JSON
// object. Throws std::runtime_error (Inet::Exc, json::Exc) for a transfer failure, an
// error status or a reply that is not a JSON object; a JSON-RPC error member is the
// caller's to look at (Inet::RequestI::jRPCRespError). A stop hook that turns true gives
// the call up (std::runtime_error).
json::Object postJsonRpc(const Config& cfg, bool secondSite, const std::string& suffix, const json::Object& request,
                         const Inet::RequestI::StopHook& stop = {});

} // namespace VLSvc
