#pragma once
// The procedures through which the command server serves configuration commands from the
// configuration database. Each holds one pending count of the command server for its
// whole life, so the server's stop waits for it; the replies of the database arrive on
// the database connection's thread, one at a time per procedure.

#include "service/core/DBCmdProc.h"
#include "service/core/DBProxies.h"
#include "service/core/Listener.h"
#include "service/core/Svc.h"
#include "service/jobs/GetUserCfgProc.h"
#include "servicelib/commands/PartCmds.h"
#include "shared/ipc/IpcLog.h"

#include <memory>
#include <string>

namespace Ipc {

// The text with which a client's connection is closed when its command cannot be served.
inline constexpr const char* CFG_PROCESSING_ERROR = "Terminating client connection due to processing error";

class Listener::DbCmdProcBase : public VLSvc::DBCmdProc {
public:
    // Takes a connection to the configuration database.
    DbCmdProcBase(Listener& listener, std::shared_ptr<CmdI> cmd);

    // Logs the failure of a database command (DBCmdProc's line, then which command of
    // which client command failed) and closes the client's connection.
    bool errorInTransit(std::shared_ptr<CmdI> dbCmd, const std::string& text) override;

protected:
    // Sends through the configuration database connection; without one the command
    // fails at once.
    void send(const std::shared_ptr<CmdI>& dbCmd);
    // Sends the client command's response.
    void answer();
    CmdI& clientCmd() const noexcept { return *cmd_; }

private:
    Listener& listener_;
    PendingHold hold_;
    std::shared_ptr<CmdI> cmd_;
    VLSvc::DBProxies::HProxy cfgDB_;
    bool closed_ = false;
};

// Serves a get-part command: the part of one node with what it inherits (or its own
// only), or, for a partial id, first the nodes the id names (CfgIdsForUserProc does
// that step). Answers with the part, or closes the client's connection when the
// database fails.
template <class Part, unsigned char Tag>
class Listener::GetCfgPartProc : public VLSvc::GetUserCfgProc<Part> {
public:
    using Cmd = GetPartTmpl<Part, Tag>;
    using Base = VLSvc::GetUserCfgProc<Part>;

    GetCfgPartProc(Listener& listener, Cmd& cmd)
        : Base([this](std::unique_ptr<Part> part) { onPart(std::move(part)); },
               [this](const std::string& text) { onError(text); }),
          listener_(listener),
          hold_(listener),
          cmd_(std::static_pointer_cast<Cmd>(cmd.shared_from_this())),
          cfgDB_(listener.svc().proxies().openCfgDB())
    {
    }

    void request(const Cfg::Id& id) { Base::requestCfg(cfgDB_, id, cmd_->noInherited()); }

protected:
    void answer() { listener_.answer(*cmd_); }

    Listener& listener_;
    PendingHold hold_;
    std::shared_ptr<Cmd> cmd_;
    VLSvc::DBProxies::HProxy cfgDB_;

private:
    void onPart(std::unique_ptr<Part> part)
    {
        // The response is written on the command server's thread while this one still
        // holds the part: it gets a JSON tree of its own (JSON handles are not shared
        // across threads).
        const json::Value out = part->serialize();
        json::Object obj = out.isObject() ? out.deepCopy().asObject() : json::Object();
        std::vector<Cfg::Id> ids = cmd_->ids();
        ids.resize(1);
        cmd_->setResp(std::move(ids), std::move(obj));
        answer();
    }
    void onError(const std::string& text)
    {
        detail::logLine(LogPriority::Error, "Failed to get configuration part from db. ", text);
        cmd_->onTransferError(CFG_PROCESSING_ERROR);
    }
};

} // namespace Ipc
