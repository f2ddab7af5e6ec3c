// The command server's visits of the configuration part commands: reading a part as it
// applies to a node (or the nodes a partial id names), storing a part, and merging a
// presets part into the stored one. Every stored change is queued for the operator too.
#include "outside/libVLDB/CfgCmds.h"
#include "service/core/Config.h"
#include "service/core/ListenerCfgProcs.h"
#include "service/core/PartialId.h"
#include "service/core/PresetsMerge.h"
#include "service/core/SetPartKey.h"
#include "service/core/Svc.h"
#include "service/jobs/SrvCfgChanger.h"
#include "servicelib/commands/PartCmds.h"
#include "shared/inet/Redact.h"
#include "shared/ipc/IpcLog.h"

#include <stdexcept>

namespace Ipc {

namespace {

json::Value nullValue()
{
    return json::Value(json_null());
}

// The stored form of a set command's data: the part object, or null (remove the part).
// Throws for data that is neither.
json::Value partData(const json::Value& data)
{
    if (data.isEmpty() || data.isNull())
        return nullValue();
    if (!data.isObject())
        throw std::runtime_error("Configuration part data is not an object");
    return data;
}

// Set commands store only under their own part name and a node id in stored form: a
// client cannot reach the service's own records or another part.
template <class Cmd>
void checkSetKey(const Cmd& cmd, const std::string& partName)
{
    if (!VLSvc::isSetPartKeyFor(cmd.key(), partName))
        throw std::runtime_error("Refused configuration key \"" + Inet::redact::escapedPrefix(cmd.key().str(), 80) +
                                 "\" for " + cmd.name());
}

// Answers a partial get with the nodes the id names, or goes on to the part of the one.
template <class Part, unsigned char Tag>
class CfgIdsForUserProc : public Listener::GetCfgPartProc<Part, Tag> {
public:
    using Base = Listener::GetCfgPartProc<Part, Tag>;
    using Base::Base;

    void requestIds()
    {
        if (!this->cfgDB_) {
            this->errorInTransit(nullptr, "Configuration database not connected");
            return;
        }
        const Cfg::Id wanted = this->cmd_->ids().empty() ? Cfg::Id() : this->cmd_->ids().front();
        this->cfgDB_.sendCmd(std::make_shared<DB::CfgIds>(this->shared_from_this(), VLSvc::partialIdPrefix(wanted)));
    }

    using Base::visit;
    void visit(DB::CfgIds& reply) override
    {
        const Cfg::Id wanted = this->cmd_->ids().empty() ? Cfg::Id() : this->cmd_->ids().front();
        std::vector<Cfg::Id> ids = VLSvc::idsMatchingPartialId(reply.resp(), wanted);
        if (ids.size() != 1) {
            this->cmd_->setResp(std::move(ids), json::Object());
            this->answer();
            return;
        }
        const Cfg::Id id = ids.front();
        this->cmd_->setResp(std::move(ids), json::Object());
        this->request(id);
    }
};

// Stores one part and answers.
class SetCfgPartProc : public Listener::DbCmdProcBase {
public:
    using DbCmdProcBase::DbCmdProcBase;
    using DbCmdProcBase::send;

    using DbCmdProcBase::visit;
    void visit(DB::SetCfgPart&) override { answer(); }
};

// Reads the stored presets, merges the incoming ones in and stores the result. Holds one
// pending count of the command server from its making until its answer or failure.
class SetPresetsProc : public VLSvc::DBCmdProc {
public:
    SetPresetsProc(Listener& listener, SetPresetsCfg& cmd)
        : listener_(listener),
          cmd_(std::static_pointer_cast<SetPresetsCfg>(cmd.shared_from_this())),
          incoming_(cmd.data().deepCopy()),
          cfgDB_(listener.svc().proxies().openCfgDB())
    {
        listener_.incrPending();
    }
    ~SetPresetsProc() override { release(); }

    void start()
    {
        if (!cfgDB_) {
            errorInTransit(nullptr, "Configuration database not connected");
            return;
        }
        cfgDB_.sendCmd(std::make_shared<DB::GetCfgPart>(shared_from_this(), cmd_->key().str()));
    }

    bool errorInTransit(std::shared_ptr<CmdI> dbCmd, const std::string& text) override
    {
        DBCmdProc::errorInTransit(std::move(dbCmd), text);
        detail::logLine(LogPriority::Info, "Error saving presets in database. ", text);
        cmd_->onTransferError("Error saving presets in database");
        release();
        return false;
    }

    using DBCmdProc::visit;
    void visit(DB::GetCfgPart& reply) override
    {
        json::Value merged;
        try {
            Cfg::Presets stored(VLSvc::storedPartValue(reply.resp()), false);
            const Cfg::Presets incoming(VLSvc::storedPartValue(incoming_), false);
            VLSvc::mergeIncomingPresets(stored, incoming);
            merged = stored.serialize();
        } catch (const std::exception& e) {
            // Presets that cannot be read (stored or sent) change nothing.
            errorInTransit(nullptr, e.what());
            return;
        }
        cfgDB_.sendCmd(std::make_shared<DB::SetCfgPart>(shared_from_this(), cmd_->key().str(),
                                                        merged.isEmpty() ? nullValue() : merged.deepCopy()));
    }

    void visit(DB::SetCfgPart&) override
    {
        if (released_)
            return;
        released_ = true;
        listener_.onRespReady(cmd_);  // releases the count
    }

private:
    void release()
    {
        if (!released_) {
            released_ = true;
            listener_.decrPending();
        }
    }

    Listener& listener_;
    std::shared_ptr<SetPresetsCfg> cmd_;
    json::Value incoming_;  // read on the database connection's thread: a copy of its own
    VLSvc::DBProxies::HProxy cfgDB_;
    bool released_ = false;
};

} // namespace

Listener::DbCmdProcBase::DbCmdProcBase(Listener& listener, std::shared_ptr<CmdI> cmd)
    : listener_(listener), hold_(listener), cmd_(std::move(cmd)), cfgDB_(listener.svc().proxies().openCfgDB())
{
}

bool Listener::DbCmdProcBase::errorInTransit(std::shared_ptr<CmdI> dbCmd, const std::string& text)
{
    const std::string dbName = dbCmd ? dbCmd->name() : "(none)";
    DBCmdProc::errorInTransit(std::move(dbCmd), text);
    detail::logLine(LogPriority::Error, "Failed config db request ", dbName, " for ", cmd_->name(), ". ", text);
    if (!closed_) {
        closed_ = true;
        cmd_->onTransferError(CFG_PROCESSING_ERROR);
    }
    return false;
}

void Listener::DbCmdProcBase::send(const std::shared_ptr<CmdI>& dbCmd)
{
    if (!cfgDB_) {
        errorInTransit(dbCmd, "Configuration database not connected");
        return;
    }
    cfgDB_.sendCmd(dbCmd);
}

void Listener::DbCmdProcBase::answer()
{
    listener_.answer(*cmd_);
}

template <class Part, unsigned char Tag>
void Listener::visitGetCfgPartCmd(GetPartTmpl<Part, Tag>& cmd)
{
    if (!cmd.partialId()) {
        auto proc = std::make_shared<GetCfgPartProc<Part, Tag>>(*this, cmd);
        proc->request(cmd.ids().empty() ? Cfg::Id() : cmd.ids().front());
        return;
    }
    // Only an enrolled node lists what is stored: the others learn nothing of the tree.
    if (!svc().config().isEnrolled()) {
        cmd.setResp({}, json::Object());
        answer(cmd);
        return;
    }
    std::make_shared<CfgIdsForUserProc<Part, Tag>>(*this, cmd)->requestIds();
}

template <class Part, unsigned char Tag>
void Listener::visitSetCfgPartCmd(SetPartTmpl<Part, Tag>& cmd)
{
    checkSetKey(cmd, Part::PART_NAME);
    const json::Value data = partData(cmd.data());
    svc().srvCfgChanger().addToQ(cmd.key(), data, cmd.fromOpsDesk());
    auto proc = std::make_shared<SetCfgPartProc>(*this, cmd.shared_from_this());
    // The database connection writes the value on its own thread: a copy of its own.
    proc->send(std::make_shared<DB::SetCfgPart>(proc, cmd.key().str(), data.deepCopy()));
}

void Listener::visit(GetAppCfg& cmd) { visitGetCfgPartCmd(cmd); }
void Listener::visit(GetRegCfg& cmd) { visitGetCfgPartCmd(cmd); }
void Listener::visit(GetInetCfg& cmd) { visitGetCfgPartCmd(cmd); }
void Listener::visit(GetPresetsCfg& cmd) { visitGetCfgPartCmd(cmd); }
void Listener::visit(GetProfilesCfg& cmd) { visitGetCfgPartCmd(cmd); }
void Listener::visit(GetPOCfg& cmd) { visitGetCfgPartCmd(cmd); }
void Listener::visit(GetDepsCfg& cmd) { visitGetCfgPartCmd(cmd); }

void Listener::visit(SetAppCfg& cmd) { visitSetCfgPartCmd(cmd); }
void Listener::visit(SetRegCfg& cmd) { visitSetCfgPartCmd(cmd); }
void Listener::visit(SetInetCfg& cmd) { visitSetCfgPartCmd(cmd); }
void Listener::visit(SetProfilesCfg& cmd) { visitSetCfgPartCmd(cmd); }
void Listener::visit(SetPOCfg& cmd) { visitSetCfgPartCmd(cmd); }
void Listener::visit(SetDepsCfg& cmd) { visitSetCfgPartCmd(cmd); }

void Listener::visit(SetPresetsCfg& cmd)
{
    checkSetKey(cmd, Cfg::Presets::PART_NAME);
    const json::Value data = partData(cmd.data());
    auto proc = std::make_shared<SetPresetsProc>(*this, cmd);
    // The operator gets the change as the client sent it.
    svc().srvCfgChanger().addToQ(cmd.key(), data, cmd.fromOpsDesk());
    proc->start();
}

} // namespace Ipc
