/*
 * Sends one read per configuration key and collects the replies until as many distinct keys have
 * answered as were asked for. The first failure takes the error callback and drops the rest, so
 * later failures stay silent.
 */
#include "service/jobs/GetUserCfgProc.h"

#include "servicelib/commands/CfgPartKey.h"

namespace VLSvc {

bool UserCfgRequest::errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text)
{
    DBCmdProc::errorInTransit(std::move(cmd), text);
    fail(text);
    return false;
}

void UserCfgRequest::fail(const std::string& text)
{
    // Moved out first, since dropCallbacks clears the member.
    ErrorFn onError = std::move(onError_);
    dropCallbacks();
    if (onError)
        onError(text);
}

void UserCfgRequest::send(DBProxies::HProxy& handle, const Cfg::Id& id, const std::string& partName, bool ownOnly)
{
    ownOnly_ = ownOnly;
    const CfgPartKey own(partName, id);
    const std::vector<CfgPartKey> keys = ownOnly ? std::vector<CfgPartKey>{own} : own.inheritanceKeys();
    // Set before the first send, because replies can come in while the loop is still sending.
    expected_ = keys.size();
    if (!handle) {
        errorInTransit(nullptr, "Configuration database not connected");
        return;
    }
    if (keys.empty()) {
        fail("Invalid configuration id " + id.str());
        return;
    }
    auto self = shared_from_this();
    for (const CfgPartKey& key : keys)
        handle.sendCmd(std::make_shared<Ipc::DB::GetCfgPart>(self, key.str()));
}

bool UserCfgRequest::receive(const Ipc::DB::GetCfgPart& cmd)
{
    received_.insert_or_assign(cmd.key(), cmd.resp());
    return expected_ != 0 && received_.size() >= expected_;
}

} // namespace VLSvc
