#include "service/jobs/OperatorQueries.h"

#include "service/core/CallLimits.h"
#include "service/jobs/OperatorRpc.h"
#include "shared/foundation/Random.h"
#include "shared/inet/EmailNotify.h"
#include "shared/inet/Redact.h"
#include "shared/ipc/IpcLog.h"

#include <optional>
#include <stdexcept>

namespace VLSvc {

namespace {

const std::string INTERNAL_SUFFIX = "internal/rpc";

bool stopped(const Inet::RequestI::StopHook& stop) { return stop && stop(); }

// One site chosen at random, then the other (unless the stop hook turned true): the
// first reply read as a JSON object, or nothing when both failed (each failure logged
// as failureLine + its text).
std::optional<json::Object> askEitherSite(const Config& cfg, const std::string& suffix, const std::string& method,
                                          const json::Object& params, const char* failureLine,
                                          const Inet::RequestI::StopHook& stop)
{
    const json::Object request = makeJsonRpc(method, params);
    bool secondSite = randomBool();
    for (int attempt = 0; attempt < 2 && !stopped(stop); ++attempt, secondSite = !secondSite) {
        try {
            initOperatorInet(cfg);
            return postJsonRpc(cfg, secondSite, suffix, request, stop);
        } catch (const std::runtime_error& e) {
            Ipc::detail::logLine(LogPriority::Warning, failureLine, e.what());
        }
    }
    return std::nullopt;
}

// Why no site answered.
const char* noReplyText(const Inet::RequestI::StopHook& stop) { return stopped(stop) ? SERVICE_STOPPING : CONNECT_FAILED; }

json::Object wholeReplyOrError(std::optional<json::Object> reply, const Inet::RequestI::StopHook& stop)
{
    if (reply)
        return std::move(*reply);
    json::Object error;
    error[Inet::RequestI::ERR_FLD_NAME] = noReplyText(stop);
    return error;
}

// For log lines: secrets left out.
std::string compactText(const json::Object& obj)
{
    std::string text;
    json::appendCompact(text, obj);
    return Inet::redact::jsonSecrets(text);
}

} // namespace

json::Object priceEstimate(const Config& cfg, const json::Object& request, const Inet::RequestI::StopHook& stop)
{
    Ipc::detail::trace("Price estimate requested for ", compactText(request));
    json::Object params = request.deepCopy().asObject();
    if (cfg.nodeRego.nodeId != 0)
        params["node_id"] = cfg.nodeRego.nodeId;
    return wholeReplyOrError(askEitherSite(cfg, Inet::InetCfg::DEFAULT_URL_SUFFIX, "vl_get_price", params,
                                           "Failed price estimate inet request. ", stop),
                             stop);
}

json::Object opsDeskIdsList(const Config& cfg, const json::Object& request, const Inet::RequestI::StopHook& stop)
{
    Ipc::detail::trace("OpsDesk Ids List requested for ", compactText(request));
    return wholeReplyOrError(askEitherSite(cfg, INTERNAL_SUFFIX, "vl_cfgid_find", request.deepCopy().asObject(),
                                           "Failed OpsDesk Ids List inet request. ", stop),
                             stop);
}

RegCodeReply requestRegCode(const Config& cfg, const Cfg::Id& node, const std::string& email,
                            const Inet::RequestI::StopHook& stop)
{
    Ipc::detail::logLine(LogPriority::Info, "GenRegCode requested for ", node.str());
    json::Object params;
    params[Cfg::CfgNodeId::NODE_ID_FLD_NAME] = Cfg::CfgNodeId(node).serialize();
    if (!email.empty())
        params["default_email"] = email;

    RegCodeReply out;
    const std::optional<json::Object> reply =
        askEitherSite(cfg, INTERNAL_SUFFIX, "regcode_root", params, "Exception on GenRegCode inet request. ", stop);
    if (!reply) {
        out.err = noReplyText(stop);
        return out;
    }
    if (const std::string error = Inet::RequestI::jRPCRespError(*reply); !error.empty()) {
        out.err = "Server returned \"" + error + "\"";
        return out;
    }
    out.code = (*reply)["result"].asObjectSafe()["code"].asIntSafe();
    if (out.code == 0) {
        Ipc::detail::logLine(LogPriority::Warning, "Invalid RPC response for GenRegCode:\n", compactText(*reply));
        out.err = "invalid server response";
    }
    return out;
}

std::string smtpTest(const Config& cfg, const Inet::EmailCfg& emailCfg)
{
    try {
        Inet::EmailNotify mail(cfg.inetCfg, emailCfg);
        mail.setLimits(callLimits(cfg, OperatorCall::Email));
        mail.bodyStream() << "SMTP configuration test";
        mail.send();
        return "Check the mailbox for notification test email";
    } catch (const std::exception& e) {
        return std::string("Test failed. ") + e.what();
    }
}

} // namespace VLSvc
