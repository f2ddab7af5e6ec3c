/*
 * Turns the service's configuration commands into JSON and back. The sending side builds a command
 * with its values and serialises the request; the receiving side starts from the constructor that
 * takes only the processor and lets deserializeReq() fill it. Responses travel the other way in
 * the same object. Many optional members are left out at their default, and the reader restores
 * that default, so both halves of a pair must change together. GetSvcCfg and SetSvcCfg also read
 * an older message form, which they recognise by a missing member.
 */
#include "servicelib/commands/CfgCmds.h"

#include "servicelib/commands/CmdProcessorVLSvcI.h"

#include <algorithm>

namespace Ipc {
namespace {

// Shared by the commands that remove, update and create nodes. The two service configuration
// commands use other keys for the same flag, "from_od" and "#@from_od".
constexpr const char* KEY_OPSDESK = "opsdesk_config";

// An explicit null counts as no value, just like an empty one.
bool hasValue(const json::Value& v) { return !v.isEmpty() && !v.isNull(); }

} // namespace

// --- RemoveCfgNode

RemoveCfgNode::RemoveCfgNode(std::shared_ptr<CmdProcessorI> processor, Cfg::Id node, bool fromOpsDesk)
    : CmdVLSvcBase(TAG, std::move(processor)), cfgId_(std::move(node)), fromOpsDesk_(fromOpsDesk)
{
}

// Leaves the node id and the flag at their defaults until deserializeReq() sets them.
RemoveCfgNode::RemoveCfgNode(std::shared_ptr<CmdProcessorI> processor) : CmdVLSvcBase(TAG, std::move(processor)) {}

// The type of *this selects the visit() overload, so each command needs its own accept() although
// the bodies look alike.
void RemoveCfgNode::accept(CmdProcessorVLSvcI& processor) { processor.visit(*this); }

json::Object RemoveCfgNode::serializeReq() const
{
    json::Object req;
    req["id"] = cfgId_.str();
    if (fromOpsDesk_)
        req[KEY_OPSDESK] = true;
    return req;
}

void RemoveCfgNode::deserializeReq(const json::Object& req)
{
    cfgId_ = Cfg::Id(req["id"]);
    // A missing flag reads as false, which matches the writer leaving it out.
    fromOpsDesk_ = req[KEY_OPSDESK].asBoolSafe();
}

// --- CfgIdsForUser

CfgIdsForUser::CfgIdsForUser(std::shared_ptr<CmdProcessorI> processor, std::string inclUser)
    : CmdVLSvcBase(TAG, std::move(processor)), inclUser_(std::move(inclUser))
{
}

CfgIdsForUser::CfgIdsForUser(std::shared_ptr<CmdProcessorI> processor) : CmdVLSvcBase(TAG, std::move(processor)) {}

void CfgIdsForUser::accept(CmdProcessorVLSvcI& processor) { processor.visit(*this); }

json::Object CfgIdsForUser::serializeReq() const
{
    json::Object req;
    // No user and an empty user are the same on the wire: the member is left out and reads back as
    // "".
    if (!inclUser_.empty())
        req["inc_usr"] = inclUser_;
    return req;
}

void CfgIdsForUser::deserializeReq(const json::Object& req) { inclUser_ = req["inc_usr"].asStringSafe(); }

json::Object CfgIdsForUser::serializeResp() const
{
    json::Array list;
    // Entries go out in the order they were added. The id and description are written even when
    // empty; the other two members only when they differ from their defaults.
    for (const IdData& entry : resp_) {
        json::Object e;
        e["id"] = entry.id.str();
        e["descr"] = entry.descr;
        if (entry.disabled)
            e["disabled"] = true;
        if (!entry.ouEnvVar.empty())
            e["ou_env_var"] = entry.ouEnvVar;
        list.push_back(e);
    }
    json::Object resp;
    resp["id_dtas"] = list;
    return resp;
}

void CfgIdsForUser::deserializeResp(const json::Object& resp)
{
    // The entries are collected in a local list and moved over at the end, so one that throws
    // leaves the earlier response in place.
    std::vector<IdData> list;
    const json::Value entries = resp["id_dtas"]; // asArray refers into it
    for (const json::Value& element : entries.asArray()) {
        const json::Object& e = element.asObject();
        list.push_back(IdData{Cfg::Id(e["id"]), e["descr"].asString(), e["disabled"].asBoolSafe(),
                              e["ou_env_var"].asStringSafe()});
    }
    // Sorting happens only on reading; entries added through addToResp() keep their sequence.
    // std::sort is not stable, so entries with equal ids may come out in either order.
    std::sort(list.begin(), list.end(), [](const IdData& a, const IdData& b) { return a.id < b.id; });
    resp_ = std::move(list);
}

// --- CfgIdsTree

CfgIdsTree::CfgIdsTree(std::shared_ptr<CmdProcessorI> processor) : CmdVLSvcBase(TAG, std::move(processor)) {}

void CfgIdsTree::accept(CmdProcessorVLSvcI& processor) { processor.visit(*this); }

// --- UpdateCfg

UpdateCfg::UpdateCfg(std::shared_ptr<CmdProcessorI> processor, Cfg::Id node, bool fromOpsDesk, Type type)
    : CmdVLSvcBase(TAG, std::move(processor)), cfgId_(std::move(node)), type_(type), fromOpsDesk_(fromOpsDesk)
{
}

UpdateCfg::UpdateCfg(std::shared_ptr<CmdProcessorI> processor) : CmdVLSvcBase(TAG, std::move(processor)) {}

void UpdateCfg::accept(CmdProcessorVLSvcI& processor) { processor.visit(*this); }

json::Object UpdateCfg::serializeReq() const
{
    json::Object req;
    req["cfg_id"] = cfgId_.str();
    // PLAIN is 0 and is expressed by leaving the member out.
    if (type_ != PLAIN)
        req["type"] = static_cast<int>(type_);
    if (fromOpsDesk_)
        req[KEY_OPSDESK] = true;
    return req;
}

void UpdateCfg::deserializeReq(const json::Object& req)
{
    cfgId_ = Cfg::Id(req["cfg_id"]);
    // PLAIN is the only type with a name; other numbers are taken over as they come, so code that
    // branches on updType() needs a default case.
    type_ = static_cast<Type>(req["type"].asIntSafe());
    fromOpsDesk_ = req[KEY_OPSDESK].asBoolSafe();
}

json::Object UpdateCfg::serializeResp() const
{
    json::Object resp;
    // Success is the absence of "err", which the reader turns back into an empty text and respOK()
    // into true.
    if (!err_.empty())
        resp["err"] = err_;
    return resp;
}

void UpdateCfg::deserializeResp(const json::Object& resp) { err_ = resp["err"].asStringSafe(); }

// --- GetSvcCfg

GetSvcCfg::GetSvcCfg(std::shared_ptr<CmdProcessorI> processor, bool fromOpsDesk)
    : CmdVLSvcBase(TAG, std::move(processor)), fromOpsDesk_(fromOpsDesk)
{
}

GetSvcCfg::GetSvcCfg(std::shared_ptr<CmdProcessorI> processor) : CmdVLSvcBase(TAG, std::move(processor)) {}

void GetSvcCfg::accept(CmdProcessorVLSvcI& processor) { processor.visit(*this); }

json::Object GetSvcCfg::serializeReq() const
{
    json::Object req;
    if (fromOpsDesk_)
        req["from_od"] = true;
    return req;
}

void GetSvcCfg::deserializeReq(const json::Object& req) { fromOpsDesk_ = req["from_od"].asBoolSafe(); }

json::Object GetSvcCfg::serializeResp() const
{
    json::Object resp;
    // Written without a condition, because the reader tells the current answer from an older one
    // by this member.
    resp["svc_cfg"] = cfg_;
    if (srvUrlsOverriden_)
        resp["srv_urls_overriden"] = true;
    return resp;
}

void GetSvcCfg::deserializeResp(const json::Object& resp)
{
    const json::Value cfg = resp["svc_cfg"];
    // The current form: the flag stands beside the configuration, which is taken over unchanged.
    if (hasValue(cfg)) {
        cfg_ = cfg.asObject();
        srvUrlsOverriden_ = resp["srv_urls_overriden"].asBoolSafe();
        return;
    }
    // An older service answers with the configuration itself and keeps the flag in
    // its "inet" member.
    json::Object whole = json::Value(resp).deepCopy().asObject();
    // The deep copy above keeps the erase below from reaching the caller's response. Without an
    // "inet" object the flag stays false.
    srvUrlsOverriden_ = false;
    const json::Value inet = whole["inet"];
    if (inet.isObject()) {
        json::Object inetObj = inet.asObject();
        srvUrlsOverriden_ = inetObj["srv_urls_overriden"].asBoolSafe();
        // The flag is not part of the configuration, so it is taken out before that is stored.
        // {"inet":{"help_url":"h","srv_urls_overriden":true}} becomes {"inet":{"help_url":"h"}}
        // with the flag true.
        inetObj.erase("srv_urls_overriden");
        whole["inet"] = inetObj;
    }
    cfg_ = std::move(whole);
}

// --- SetSvcCfg

SetSvcCfg::SetSvcCfg(std::shared_ptr<CmdProcessorI> processor, json::Object cfg, bool fromOpsDesk)
    : CmdVLSvcBase(TAG, std::move(processor)), fromOpsDesk_(fromOpsDesk), cfg_(std::move(cfg))
{
}

SetSvcCfg::SetSvcCfg(std::shared_ptr<CmdProcessorI> processor) : CmdVLSvcBase(TAG, std::move(processor)) {}

void SetSvcCfg::accept(CmdProcessorVLSvcI& processor) { processor.visit(*this); }

json::Object SetSvcCfg::serializeReq() const
{
    json::Object req;
    req["cfg"] = cfg_;
    // Written even when false, unlike the flags of the other commands: the reader knows the
    // current form by this member. Left out, the whole request, "cfg" wrapper included, would be
    // taken for the configuration.
    req["#@from_od"] = fromOpsDesk_;
    return req;
}

void SetSvcCfg::deserializeReq(const json::Object& req)
{
    const json::Value flag = req["#@from_od"];
    // Only the presence of the flag decides here, not its value; a false flag still means the
    // current form.
    if (hasValue(flag)) {
        fromOpsDesk_ = flag.asBool();
        cfg_ = req["cfg"].asObject();
        return;
    }
    // An older client sends the configuration itself.
    fromOpsDesk_ = false;
    cfg_ = req;
}

json::Object SetSvcCfg::serializeResp() const
{
    json::Object resp;
    // A refusal is reported as text; an empty response means that the change was taken.
    if (!err_.empty())
        resp["err"] = err_;
    return resp;
}

void SetSvcCfg::deserializeResp(const json::Object& resp) { err_ = resp["err"].asStringSafe(); }

// --- OpsDeskIdsList

OpsDeskIdsList::OpsDeskIdsList(std::shared_ptr<CmdProcessorI> processor, json::Object params)
    : OneObjectCmd(TAG, std::move(processor), std::move(params))
{
}

OpsDeskIdsList::OpsDeskIdsList(std::shared_ptr<CmdProcessorI> processor) : OneObjectCmd(TAG, std::move(processor)) {}

void OpsDeskIdsList::accept(CmdProcessorVLSvcI& processor) { processor.visit(*this); }

// --- ControlSrvChanger

ControlSrvChanger::ControlSrvChanger(std::shared_ptr<CmdProcessorI> processor, SuspendType control)
    : CmdVLSvcBase(TAG, std::move(processor)), control_(control)
{
}

ControlSrvChanger::ControlSrvChanger(std::shared_ptr<CmdProcessorI> processor)
    : CmdVLSvcBase(TAG, std::move(processor))
{
}

void ControlSrvChanger::accept(CmdProcessorVLSvcI& processor) { processor.visit(*this); }

json::Object ControlSrvChanger::serializeReq() const
{
    json::Object req;
    // NONE is an instruction of its own, to drop the queue and suspend, and not a request to do
    // nothing. Since it is 0 and left out, an empty request means exactly that.
    if (control_ != NONE)
        req["susp_type"] = static_cast<int>(control_);
    return req;
}

void ControlSrvChanger::deserializeReq(const json::Object& req)
{
    control_ = static_cast<SuspendType>(req["susp_type"].asIntSafe());
}

json::Object ControlSrvChanger::serializeResp() const
{
    json::Object resp;
    if (!errs_.empty()) {
        // Here "err" is an array of texts, whereas UpdateCfg and SetSvcCfg use the same key for a
        // single string.
        json::Array list;
        for (const std::string& e : errs_)
            list.push_back(e);
        resp["err"] = list;
    }
    return resp;
}

void ControlSrvChanger::deserializeResp(const json::Object& resp)
{
    std::vector<std::string> errs;
    for (const json::Value& e : resp["err"].asArraySafe())
        errs.push_back(e.asString());
    // Replaces the earlier errors only after each element was read as a string.
    errs_ = std::move(errs);
}

// --- CreateCfgNode

CreateCfgNode::CreateCfgNode(std::shared_ptr<CmdProcessorI> processor, Cfg::Id node, const Cfg::App& app,
                             bool fromOpsDesk)
    : CmdVLSvcBase(TAG, std::move(processor)), cfgId_(std::move(node)), app_(app.serialize()), fromOpsDesk_(fromOpsDesk)
{
}

CreateCfgNode::CreateCfgNode(std::shared_ptr<CmdProcessorI> processor) : CmdVLSvcBase(TAG, std::move(processor)) {}

void CreateCfgNode::accept(CmdProcessorVLSvcI& processor) { processor.visit(*this); }

json::Object CreateCfgNode::serializeReq() const
{
    json::Object req;
    req["id"] = cfgId_.str();
    if (fromOpsDesk_)
        req[KEY_OPSDESK] = true;
    // The constructor stored the App part already serialised, and that result may be empty or
    // null. The member is then left out instead of being sent as null.
    if (hasValue(app_))
        req["cfg_app"] = app_;
    return req;
}

void CreateCfgNode::deserializeReq(const json::Object& req)
{
    cfgId_ = Cfg::Id(req["id"]);
    fromOpsDesk_ = req[KEY_OPSDESK].asBoolSafe();
    // The value is taken over as it came, without a check of its shape, and may be empty. Whoever
    // uses cfgApp() has to deal with that case.
    app_ = req["cfg_app"];
}

} // namespace Ipc
