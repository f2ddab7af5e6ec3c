/*
 * Holds the steps shared by calls to the operator's server. A caller first runs initOperatorInet
 * on its own thread and then postJsonRpc, which makes one attempt at one site and leaves trying
 * the other to the caller. The token functions work separately: one builds the object, the other
 * encrypts and encodes it.
 */
#include "service/jobs/OperatorRpc.h"

#include "service/core/CallLimits.h"
#include "service/core/Clock.h"
#include "shared/foundation/Base64.h"
#include "shared/foundation/Rsa.h"
#include "shared/inet/ThreadInet.h"

#include <chrono>
#include <stdexcept>

namespace VLSvc {

json::Object nodeTokenObject(const Config::NodeRego& node, std::int64_t now, bool fromOpsDesk)
{
    json::Object token;
    token["time"] = now;
    token["node"] = std::to_string(node.nodeId);
    // Other calls leave the field out instead of sending false.
    if (fromOpsDesk)
        token["opsdesk_config"] = true;
    return token;
}

std::string encryptNodeToken(const Config::NodeRego& node, const json::Object& token)
{
    std::string text;
    json::appendCompact(text, token);
    Encrypt::Rsa rsa(node.key, false);
    const MemBuffer<1> cipher = rsa.encrypt(text);
    return base64::encode(cipher.data(), cipher.size());
}

std::int64_t tokenTime() { return svc::Clock::systemSeconds(); }

void initOperatorInet(const Config& cfg)
{
    Inet::ThreadInet::inst().init(cfg.inetCfg, Inet::InitMode{.web = true});
}

json::Object postJsonRpc(const Config& cfg, bool secondSite, const std::string& suffix, const json::Object& request)
{
    Inet::PostRequest post(cfg.inetCfg.srvSiteUrlFor(secondSite, suffix), request);
    // The limits have to be set before make(), which performs the transfer.
    applyCallLimits(post, cfg, OperatorCall::Post);
    post.make();
    const std::string reply = post.strResponse();
    // Zero bytes would parse as an empty object, which reads like a plain success.
    if (reply.empty())
        throw std::runtime_error("The server's reply is empty");
    return json::strToObject(reply.data(), reply.size());
}

} // namespace VLSvc
