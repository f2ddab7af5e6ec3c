/*
 * Asks the operator's server on a client's behalf and turns the outcome into an answer the client
 * can be shown. The three server queries build their parameters and go through askEitherSite,
 * which tries one site and, if that call throws, the other. They differ in what they return: two
 * hand on the whole reply, while the registration code is picked out of it and checked. The mail
 * test talks to a mail server instead and answers in plain text.
 */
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

// One site chosen at random, then the other: the first reply read as a JSON object, or
// nothing when both failed (each failure logged as failureLine + its text).
std::optional<json::Object> askEitherSite(const Config& cfg, const std::string& suffix, const std::string& method,
                                          const json::Object& params, const char* failureLine)
{
    const json::Object request = makeJsonRpc(method, params);
    bool secondSite = randomBool();
    for (int attempt = 0; attempt < 2; ++attempt, secondSite = !secondSite) {
        try {
            // Inside the try, so a failed setup also uses up one attempt and is logged.
            initOperatorInet(cfg);
            // A JSON-RPC error inside a reply still counts as an answer: it is returned, and the
            // other site is not asked.
            return postJsonRpc(cfg, secondSite, suffix, request);
        } catch (const std::runtime_error& e) {
            Ipc::detail::logLine(LogPriority::Warning, failureLine, e.what());
        }
    }
    return std::nullopt;
}

json::Object wholeReplyOrError(std::optional<json::Object> reply)
{
    if (reply)
        return std::move(*reply);
    // The failure goes into the same field as a server's own error, so a client needs to look in
    // one place only.
    json::Object error;
    error[Inet::RequestI::ERR_FLD_NAME] = CONNECT_FAILED;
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

json::Object priceEstimate(const Config& cfg, const json::Object& request)
{
    Ipc::detail::trace("Price estimate requested for ", compactText(request));
    // A copy, so that adding the node id leaves the client's request as it was.
    json::Object params = request.deepCopy().asObject();
    // An enrolled service overrides a "node_id" the client sent; with node id 0 the client's
    // parameters go out unchanged.
    if (cfg.nodeRego.nodeId != 0)
        params["node_id"] = cfg.nodeRego.nodeId;
    return wholeReplyOrError(askEitherSite(cfg, Inet::InetCfg::DEFAULT_URL_SUFFIX, "vl_get_price", params,
                                           "Failed price estimate inet request. "));
}

json::Object opsDeskIdsList(const Config& cfg, const json::Object& request)
{
    Ipc::detail::trace("OpsDesk Ids List requested for ", compactText(request));
    return wholeReplyOrError(askEitherSite(cfg, INTERNAL_SUFFIX, "vl_cfgid_find", request.deepCopy().asObject(),
                                           "Failed OpsDesk Ids List inet request. "));
}

RegCodeReply requestRegCode(const Config& cfg, const Cfg::Id& node, const std::string& email)
{
    Ipc::detail::logLine(LogPriority::Info, "GenRegCode requested for ", node.str());
    json::Object params;
    params[Cfg::CfgNodeId::NODE_ID_FLD_NAME] = Cfg::CfgNodeId(node).serialize();
    if (!email.empty())
        params["default_email"] = email;

    RegCodeReply out;
    const std::optional<json::Object> reply =
        askEitherSite(cfg, INTERNAL_SUFFIX, "regcode_root", params, "Exception on GenRegCode inet request. ");
    if (!reply) {
        out.err = CONNECT_FAILED;
        return out;
    }
    // Checked before the code is read, so that the server's own reason reaches the user rather
    // than the general text below.
    if (const std::string error = Inet::RequestI::jRPCRespError(*reply); !error.empty()) {
        out.err = "Server returned \"" + error + "\"";
        return out;
    }
    // 0 stands for no code, so a reply with code 0 ends as an error even though the server
    // reported none.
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
        // Reached when send() did not throw; whether the message arrived only the mailbox can
        // show.
        return "Check the mailbox for notification test email";
    } catch (const std::exception& e) {
        return std::string("Test failed. ") + e.what();
    }
}

} // namespace VLSvc
