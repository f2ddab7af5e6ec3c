/*
 * Carries out one registration command and gives the client a single answer through finish(). A
 * user registration posts the code to the operator's server, then reads the user's application
 * part and stores what is needed; the saved registration part ends it. A service registration
 * first loads the stored ids, then posts, applies the new node identity and saves the
 * configuration tree from the reply. One requested by OpsDesk posts at once and saves no tree. All
 * of them reach the server through callOperator, which chooses the site and reports a failed call
 * itself.
 */
#include "service/jobs/RegistrationProc.h"

#include "service/core/Config.h"
#include "service/core/Listener.h"
#include "service/core/Svc.h"
#include "shared/ipc/IpcLog.h"
#include "service/jobs/CfgUpdater.h"
#include "service/jobs/OperatorRpc.h"
#include "servicelib/cfg/App.h"
#include "servicelib/cfg/SmallParts.h"
#include "servicelib/commands/CfgPartKey.h"
#include "shared/foundation/Platform.h"
#include "shared/foundation/Random.h"
#include "shared/inet/InetCfg.h"

#include <charconv>

namespace VLSvc {

namespace {

// An integer, or a text holding a decimal integer; anything else counts as 0.
std::int64_t idValue(const json::Value& value)
{
    if (value.isInt())
        return value.asInt();
    if (!value.isString())
        return 0;
    const std::string text = value.asString();
    std::int64_t out = 0;
    // The whole text has to be a number: "12" gives 12, while "12a", an empty text and a value too
    // large for 64 bits all give 0.
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size() ? out : 0;
}

json::Array textArray(const std::vector<std::string>& texts)
{
    json::Array out;
    for (const std::string& text : texts)
        out.push_back(text);
    return out;
}

} // namespace

RegistrationProc::RegistrationProc(Ipc::Listener& listener, std::shared_ptr<Ipc::Register> cmd,
                                   DBProxies::HProxy handle)
    : UpdateDBCfgProc(listener, ownHandle_), listener_(listener), cfg_(listener.svc().config()),
      cmdPtr_(std::move(cmd)), cmd_(*cmdPtr_), ownHandle_(std::move(handle))
{
}

void RegistrationProc::start()
{
    try {
        switch (cmd_.regType()) {
        case Ipc::Register::USER: {
            Ipc::detail::logLine(LogPriority::Info, "User registration requested for " + cmd_.userCfgId().str());
            if (!cfg_.isEnrolled()) {
                finish(false, "Service not registered.");
                return;
            }
            // The result can be ignored: a failure has already been answered, and after a success
            // the database replies carry the request on to finish().
            callOperator(&RegistrationProc::registerUser);
            return;
        }
        case Ipc::Register::SVC:
            Ipc::detail::logLine(LogPriority::Info, "Service registration requested " +
                                          (cmd_.svcAccount().empty() ? std::string("with no account")
                                                                     : "account \"" + cmd_.svcAccount() + "\""));
            // Set before any command goes out, because the reply and error handlers choose their
            // path by this flag.
            serviceRegistration_ = true;
            // The server is not asked yet; that happens in onIdsLoaded.
            requestIds();
            return;
        default:
            Ipc::detail::logLine(LogPriority::Info, "OpsDesk requested service registration");
            // There is no tree to store in this case, so success is answered at once. A failure
            // was answered inside callOperator.
            if (tryRegisterService())
                finish(true, "");
            return;
        }
    } catch (const std::exception& e) {
        // Setting up the internet client failed: the client still gets its answer.
        finish(false, e.what());
    }
}

// True means the database read is under way and its reply continues the work. On false, error
// holds the text for the client, and answered tells callOperator whether the other site is still
// worth asking.
bool RegistrationProc::registerUser(std::string& error, bool& answered)
{
    try {
        json::Object params;
        params["time"] = tokenTime();
        params["cfg_id"] = Cfg::CfgNodeId(cmd_.userCfgId()).serialize();
        params["code"] = cmd_.regCode();
        params["email"] = cmd_.email();
        const json::Object reply =
            postJsonRpc(cfg_, secondSite_, Inet::InetCfg::DEFAULT_URL_SUFFIX, makeJsonRpc("register_user", params));
        // Set as soon as a reply was read: whatever goes wrong from here on, the code is not sent
        // to the second site.
        answered = true;
        error = Inet::RequestI::jRPCRespError(reply);
        if (error.empty()) {
            if (reply.hasField("result")) {
                handle_.sendCmd(std::make_shared<Ipc::DB::GetCfgPart>(
                    shared_from_this(), CfgPartKey(Cfg::App::PART_NAME, cmd_.userCfgId()).str()));
                // The rest depends on a database reply, so without a connection the request has to
                // end here.
                if (!handle_) {
                    error = "Configuration database not connected";
                    return false;
                }
                return true;
            }
            error = "Empty server response";
        }
    } catch (const std::runtime_error& e) {
        Ipc::detail::logLine(LogPriority::Warning, std::string("Failed to register user. ") + e.what());
    }
    if (error.empty())
        error = "User registration failed";
    return false;
}

void RegistrationProc::visit(Ipc::DB::GetCfgPart& cmd)
{
    const Cfg::Id& user = cmd_.userCfgId();
    // A user without an application part gets one with default values; an existing part is left
    // untouched.
    if (cmd.resp().isEmpty() || cmd.resp().isNull())
        handle_.sendCmd(std::make_shared<Ipc::DB::SetCfgPart>(shared_from_this(), cmd.key(), Cfg::App().serialize()));
    // Sent last, since its confirmation is what ends the request.
    handle_.sendCmd(std::make_shared<Ipc::DB::SetCfgPart>(shared_from_this(), CfgPartKey(Cfg::Reg::PART_NAME, user).str(),
                                                          Cfg::Reg(cmd_.email()).serialize()));
}

void RegistrationProc::visit(Ipc::DB::SetCfgPart& cmd)
{
    if (serviceRegistration_) {
        onPartSaved(cmd.key());
        return;
    }
    // The part name is the key up to the first slash, so "x/7/3" gives "x"; a key without a slash
    // is compared whole. The confirmation of the application part does not match and is passed
    // over.
    if (cmd.key().substr(0, cmd.key().find('/')) == Cfg::Reg::PART_NAME) {
        Ipc::detail::logLine(LogPriority::Info, "Saved registration for " + cmd.key());
        finish(true, "");
    }
}

bool RegistrationProc::errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text)
{
    // Failures while a service registration loads or saves its configuration belong to the base
    // class.
    if (serviceRegistration_)
        return UpdateDBCfgProc::errorInTransit(std::move(cmd), text);
    // A user enrolment: the read or a write of the user's parts failed; the client hears
    // it and the command server's count is released.
    DBCmdProc::errorInTransit(std::move(cmd), text);
    Ipc::detail::logLine(LogPriority::Error, "Cfg update failed DB request! " + text);
    finish(false, text);
    return false;
}

// Works in the order post, check, apply: nothing of this service changes until the reply has
// passed the checks on node id, key id and key. The meaning of the result and of answered is the
// same as in registerUser.
bool RegistrationProc::registerService(std::string& error, bool& answered)
{
    try {
        const Platform& platform = Platform::inst();
        json::Object params;
        params["code"] = cmd_.regCode();
        params["os_host"] = platform.fullHostName();
        params["os_user"] = Platform::inst().osUser();
        params["os_version"] = platform.osNameWithVersion();
        params["app_version"] = Config::APP_VERSION;
        params["hw_info"] = json::Object{{"MACs", textArray(platform.netMACs())}, {"IPs", textArray(platform.netIPs())}};
        params["time"] = tokenTime();
        if (!cmd_.svcAccount().empty())
            params["account"] = cmd_.svcAccount();
        // Sent only when the service already has a node id, that is, when it registers again.
        if (cfg_.nodeRego.nodeId > 0)
            params["prev_node_id"] = cfg_.nodeRego.nodeId;
        const json::Object reply =
            postJsonRpc(cfg_, secondSite_, Inet::InetCfg::DEFAULT_URL_SUFFIX, makeJsonRpc("register_svc", params));
        answered = true;
        error = Inet::RequestI::jRPCRespError(reply);
        if (!error.empty()) {
            const json::Value errorObj = reply[Inet::RequestI::ERR_FLD_NAME];
            // This refusal is one the client can act on: the flag tells it to try again with an
            // account, and the server's own message replaces the general error text.
            if (errorObj.isObject() && errorObj.asObject()["code"].asIntSafe() == NEEDS_ACCOUNT_CODE) {
                cmd_.setTryAgainWithAccount(true);
                error = errorObj.asObject()["message"].asStringSafe();
            }
            // Clients take a service enrolment answered without a message for a success.
            if (error.empty())
                error = "Service registration failed";
            return false;
        }
        const json::Value resultValue = reply["result"];
        // The throw is caught below, with answered set and error still empty, so the client gets
        // the general text and the second site is not asked.
        if (!resultValue.isObject())
            throw json::Exc("\"result\" is not an object");
        const json::Object& result = resultValue.asObject();
        Config::NodeRego node;
        node.nodeId = idValue(result["node_id"]);
        node.keyId = idValue(result["key_id"]);
        node.key = result["key_data"].asStringSafe();
        // idValue gives 0 for an unreadable id, so missing and malformed ids are both refused
        // here.
        if (node.nodeId == 0 || node.keyId == 0 || node.key.empty()) {
            error = "Service registration failed. Invalid server response.";
            return false;
        }
        Ipc::detail::trace("New svc rego. node:" + std::to_string(node.nodeId) + ", key:" + std::to_string(node.keyId));
        std::string changes;
        // From here the new node identity stands, even if a later step reports an error.
        cfg_.applyRegistration(changes, node, listener_.svc().proxies(), result["reconfig"].asObjectSafe());
        Ipc::detail::logLine(LogPriority::Info, "Service configuration changes: " + changes);
        listener_.svc().requestStop(true);
        // OpsDesk's request needs neither the e-mail nor the tree.
        if (cmd_.regType() == Ipc::Register::SVC_OPSDESK)
            return true;
        cmd_.setRespEmail(result["default_email"].asStringSafe());
        const json::Value nodes = result["nodes"];
        if (nodes.isArray()) {
            // Stored later on the database connection's thread: a JSON tree of its own.
            tree_ = nodes.deepCopy().asArray();
            return true;
        }
        error = "Service registration response without configuration";
        return false;
    } catch (const std::runtime_error& e) {
        Ipc::detail::logLine(LogPriority::Warning, std::string("Failed to register svc. ") + e.what());
    }
    // Reached after an exception; a text set earlier is kept.
    if (error.empty())
        error = "Service registration failed";
    return false;
}

bool RegistrationProc::tryRegisterService() { return callOperator(&RegistrationProc::registerService); }

// Tries the second site only if the first gave no reply. If randomBool gives true and that post
// throws, secondSite_ turns false and the call is repeated; if the server refuses instead,
// answered is true and the refusal is final. The client hears only the error of the last attempt.
bool RegistrationProc::callOperator(bool (RegistrationProc::*call)(std::string& error, bool& answered))
{
    // An exception from here passes to the caller, so each path into this method needs a handler
    // that calls finish().
    initOperatorInet(cfg_);
    secondSite_ = randomBool();
    std::string error;
    bool answered = false;
    bool ok = (this->*call)(error, answered);
    if (!ok && !answered) {
        secondSite_ = !secondSite_;
        // Cleared because the calls fill in their general text only when error is empty.
        error.clear();
        ok = (this->*call)(error, answered);
    }
    if (!ok)
        finish(false, error);
    return ok;
}

void RegistrationProc::onIdsLoaded()
{
    bool ok = false;
    try {
        ok = tryRegisterService();
    } catch (const std::exception& e) {
        finish(false, e.what());
        return;
    }
    // callOperator has already sent the client its answer.
    if (!ok)
        return;
    // With a tree to save, the answer waits until the base class reports the end through onDone.
    if (!tree_.empty()) {
        saveTree(tree_);
        return;
    }
    Ipc::detail::logLine(LogPriority::Warning, "Server returned empty cfg on svc registration");
    finish(false, "Empty configuration received on service registration");
}

void RegistrationProc::onDone(std::string text)
{
    if (text == NO_CFG_TEXT) {
        // Nothing stored yet is normal before the first enrolment.
        onIdsLoaded();
        return;
    }
    // An empty text means success, any other text is the reason for the failure.
    finish(text.empty(), text);
}

void RegistrationProc::finish(bool ok, const std::string& message)
{
    // The exchange lets the first caller through and turns the others away, so two failed writes
    // still give one answer.
    if (finished_.exchange(true))
        return;
    Ipc::detail::logLine(LogPriority::Info,
           "Registration request finished " + (ok ? std::string("successfully") : "with error: " + message));
    if (ok && serviceRegistration_)
        if (CfgUpdater* updater = listener_.svc().cfgUpdater())
            updater->restartSchedule();
    if (cmd_.regType() == Ipc::Register::USER)
        cmd_.setRespEmail("");
    // A successful service registration is answered with false and an empty message, which clients
    // take for success; user and OpsDesk requests get true.
    cmd_.setResp(ok && !serviceRegistration_, message);
    // Comes last, because the response has to be complete before it is handed to the listener.
    listener_.onRespReady(cmdPtr_);
}

} // namespace VLSvc
