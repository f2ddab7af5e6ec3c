#pragma once

#include "servicelib/cfg/App.h"
#include "servicelib/cfg/CfgId.h"
#include "servicelib/commands/CmdVLSvcBase.h"
#include "servicelib/commands/OneObjectCmd.h"

#include <string>
#include <vector>

namespace Ipc {

// Removes a configuration node. Request {"id": node id, "opsdesk_config": true}.
class RemoveCfgNode : public CmdVLSvcBase {
public:
    static constexpr unsigned char TAG = 17;

    RemoveCfgNode(std::shared_ptr<CmdProcessorI> processor, Cfg::Id node, bool fromOpsDesk);
    explicit RemoveCfgNode(std::shared_ptr<CmdProcessorI> processor);
    RemoveCfgNode(const RemoveCfgNode&) = default;
    RemoveCfgNode(RemoveCfgNode&&) = default;

    const char* name() const override { return "Remove Cfg Node"; }
    void accept(CmdProcessorVLSvcI& processor) override;
    json::Object serializeReq() const override;
    void deserializeReq(const json::Object& req) override;

    const Cfg::Id& cfgId() const noexcept { return cfgId_; }
    bool fromOpsDesk() const noexcept { return fromOpsDesk_; }

private:
    Cfg::Id cfgId_;
    bool fromOpsDesk_ = false;
};

// The configuration nodes a user may work with. Request {"inc_usr": user}; response
// {"id_dtas": [entries]} ("id_dtas" required). The reader sorts the entries by node id.
class CfgIdsForUser : public CmdVLSvcBase {
public:
    static constexpr unsigned char TAG = 18;

    struct IdData {
        Cfg::Id id;
        std::string descr;
        bool disabled = false;
        std::string ouEnvVar;
    };

    CfgIdsForUser(std::shared_ptr<CmdProcessorI> processor, std::string inclUser);
    explicit CfgIdsForUser(std::shared_ptr<CmdProcessorI> processor);
    CfgIdsForUser(const CfgIdsForUser&) = default;
    CfgIdsForUser(CfgIdsForUser&&) = default;

    const char* name() const override { return "Config Ids For User"; }
    void accept(CmdProcessorVLSvcI& processor) override;
    json::Object serializeReq() const override;
    void deserializeReq(const json::Object& req) override;
    json::Object serializeResp() const override;
    void deserializeResp(const json::Object& resp) override;

    const std::string& inclUser() const noexcept { return inclUser_; }
    void addToResp(IdData entry) { resp_.push_back(std::move(entry)); }
    const std::vector<IdData>& resp() const noexcept { return resp_; }
    std::vector<IdData>& resp() noexcept { return resp_; }

private:
    std::string inclUser_;
    std::vector<IdData> resp_;
};

// The whole configuration tree; the response object is held as it comes.
class CfgIdsTree : public CmdVLSvcBase {
public:
    static constexpr unsigned char TAG = 19;

    explicit CfgIdsTree(std::shared_ptr<CmdProcessorI> processor);
    CfgIdsTree(const CfgIdsTree&) = default;
    CfgIdsTree(CfgIdsTree&&) = default;

    const char* name() const override { return "Config Tree"; }
    void accept(CmdProcessorVLSvcI& processor) override;
    json::Object serializeResp() const override { return resp_; }
    void deserializeResp(const json::Object& resp) override { resp_ = resp; }

    void setResp(json::Object resp) { resp_ = std::move(resp); }
    const json::Object& resp() const noexcept { return resp_; }

private:
    json::Object resp_;
};

// Updates a subtree from the operator's server. Request {"cfg_id", "type",
// "opsdesk_config"}; response {"err": text}, without "err" on success.
class UpdateCfg : public CmdVLSvcBase {
public:
    static constexpr unsigned char TAG = 22;
    enum Type : int { PLAIN = 0 };

    UpdateCfg(std::shared_ptr<CmdProcessorI> processor, Cfg::Id node, bool fromOpsDesk, Type type);
    explicit UpdateCfg(std::shared_ptr<CmdProcessorI> processor);
    UpdateCfg(const UpdateCfg&) = default;
    UpdateCfg(UpdateCfg&&) = default;

    const char* name() const override { return "Update Cfg"; }
    Timeouts::TimeoutId reqTimeoutId() const override { return Timeouts::Web; }
    void accept(CmdProcessorVLSvcI& processor) override;
    json::Object serializeReq() const override;
    void deserializeReq(const json::Object& req) override;
    json::Object serializeResp() const override;
    void deserializeResp(const json::Object& resp) override;

    const Cfg::Id& cfgId() const noexcept { return cfgId_; }
    Type updType() const noexcept { return type_; }
    bool fromOpsDesk() const noexcept { return fromOpsDesk_; }
    // "" means success.
    void setResp(std::string err) { err_ = std::move(err); }
    bool respOK() const noexcept { return err_.empty(); }
    const std::string& respErrMsg() const noexcept { return err_; }

private:
    Cfg::Id cfgId_;
    Type type_ = PLAIN;
    bool fromOpsDesk_ = false;
    std::string err_;
};

// Reads the service's configuration. Request {} or {"from_od": true}; response
// {"svc_cfg": object, "srv_urls_overriden": true}. The reader also takes an older
// service's answer, which is the configuration itself with the flag inside "inet".
class GetSvcCfg : public CmdVLSvcBase {
public:
    static constexpr unsigned char TAG = 26;

    GetSvcCfg(std::shared_ptr<CmdProcessorI> processor, bool fromOpsDesk);
    explicit GetSvcCfg(std::shared_ptr<CmdProcessorI> processor);
    GetSvcCfg(const GetSvcCfg&) = default;
    GetSvcCfg(GetSvcCfg&&) = default;

    const char* name() const override { return "Get Service Cfg"; }
    void accept(CmdProcessorVLSvcI& processor) override;
    json::Object serializeReq() const override;
    void deserializeReq(const json::Object& req) override;
    json::Object serializeResp() const override;
    void deserializeResp(const json::Object& resp) override;

    bool fromOpsDesk() const noexcept { return fromOpsDesk_; }
    void setResp(json::Object cfg, bool srvUrlsOverriden)
    {
        cfg_ = std::move(cfg);
        srvUrlsOverriden_ = srvUrlsOverriden;
    }
    const json::Object& resp() const noexcept { return cfg_; }
    bool srvUrlsOverriden() const noexcept { return srvUrlsOverriden_; }

private:
    bool fromOpsDesk_ = false;
    json::Object cfg_;
    bool srvUrlsOverriden_ = false;
};

// Writes the service's configuration. Request {"cfg": object, "#@from_od": bool}, both
// always; the reader takes an older client's request, the configuration itself.
// Response {"err": text} when the service refused the change, else empty.
class SetSvcCfg : public CmdVLSvcBase {
public:
    static constexpr unsigned char TAG = 27;

    SetSvcCfg(std::shared_ptr<CmdProcessorI> processor, json::Object cfg, bool fromOpsDesk);
    explicit SetSvcCfg(std::shared_ptr<CmdProcessorI> processor);
    SetSvcCfg(const SetSvcCfg&) = default;
    SetSvcCfg(SetSvcCfg&&) = default;

    const char* name() const override { return "Set Service Cfg"; }
    void accept(CmdProcessorVLSvcI& processor) override;
    json::Object serializeReq() const override;
    void deserializeReq(const json::Object& req) override;
    json::Object serializeResp() const override;
    void deserializeResp(const json::Object& resp) override;

    const json::Object& req() const noexcept { return cfg_; }
    bool fromOpsDesk() const noexcept { return fromOpsDesk_; }
    // Why the service refused the change; empty when it took it.
    void setErr(std::string text) { err_ = std::move(text); }
    const std::string& err() const noexcept { return err_; }

private:
    bool fromOpsDesk_ = false;
    json::Object cfg_;
    std::string err_;
};

// The administration tool's id list: one object, the request's parameters until the
// response replaces them.
class OpsDeskIdsList : public OneObjectCmd {
public:
    static constexpr unsigned char TAG = 29;

    OpsDeskIdsList(std::shared_ptr<CmdProcessorI> processor, json::Object params);
    explicit OpsDeskIdsList(std::shared_ptr<CmdProcessorI> processor);
    OpsDeskIdsList(const OpsDeskIdsList&) = default;
    OpsDeskIdsList(OpsDeskIdsList&&) = default;

    const char* name() const override { return "OpsDesk Ids List"; }
    Timeouts::TimeoutId reqTimeoutId() const override { return Timeouts::Web; }
    void accept(CmdProcessorVLSvcI& processor) override;
};

// Controls the service's configuration-change pusher. Request {"susp_type": n};
// response {"err": [texts]}, without "err" on success.
class ControlSrvChanger : public CmdVLSvcBase {
public:
    static constexpr unsigned char TAG = 30;
    // What the pusher does with its queue of changes for the operator's server.
    enum SuspendType : int {
        // Drops the queue and suspends the pusher.
        NONE = 0,
        // Pushes the queue (the reply comes once it is sent).
        PUSH = 1,
        // Drops the queue; a suspension stays.
        DISCARD = 2,
        // Ends a suspension and pushes the queue.
        RESUME_AND_PUSH = 3,
    };

    ControlSrvChanger(std::shared_ptr<CmdProcessorI> processor, SuspendType control);
    explicit ControlSrvChanger(std::shared_ptr<CmdProcessorI> processor);
    ControlSrvChanger(const ControlSrvChanger&) = default;
    ControlSrvChanger(ControlSrvChanger&&) = default;

    const char* name() const override { return "OpsDesk Srv Change"; }
    Timeouts::TimeoutId reqTimeoutId() const override { return Timeouts::Web; }
    void accept(CmdProcessorVLSvcI& processor) override;
    json::Object serializeReq() const override;
    void deserializeReq(const json::Object& req) override;
    json::Object serializeResp() const override;
    void deserializeResp(const json::Object& resp) override;

    SuspendType control() const noexcept { return control_; }
    void setRespErr(std::vector<std::string> errs) { errs_ = std::move(errs); }
    const std::vector<std::string>& errs() const noexcept { return errs_; }
    bool ok() const noexcept { return errs_.empty(); }

private:
    SuspendType control_ = NONE;
    std::vector<std::string> errs_;
};

// Creates a configuration node with its App part. Request {"id", "opsdesk_config",
// "cfg_app"}; "cfg_app" only when the part has something to write.
class CreateCfgNode : public CmdVLSvcBase {
public:
    static constexpr unsigned char TAG = 33;

    CreateCfgNode(std::shared_ptr<CmdProcessorI> processor, Cfg::Id node, const Cfg::App& app, bool fromOpsDesk);
    explicit CreateCfgNode(std::shared_ptr<CmdProcessorI> processor);
    CreateCfgNode(const CreateCfgNode&) = default;
    CreateCfgNode(CreateCfgNode&&) = default;

    const char* name() const override { return "Create Node"; }
    void accept(CmdProcessorVLSvcI& processor) override;
    json::Object serializeReq() const override;
    void deserializeReq(const json::Object& req) override;

    const Cfg::Id& cfgId() const noexcept { return cfgId_; }
    // The App part's JSON; an empty or null value when it had nothing to write.
    const json::Value& cfgApp() const noexcept { return app_; }
    bool fromOpsDesk() const noexcept { return fromOpsDesk_; }

private:
    Cfg::Id cfgId_;
    json::Value app_;
    bool fromOpsDesk_ = false;
};

} // namespace Ipc
