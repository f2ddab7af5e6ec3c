/*
 * Passes each database the base scan finds to the checkDB hook and finishes with the ended hook,
 * giving the configuration connection back before that.
 */
#include "service/core/InitDBsProc.h"

#include <utility>

namespace VLSvc {

InitDBsProc::InitDBsProc(DBProxies& proxies, std::string defaultDBHost, CleanupQueueI* cleanup, Hooks hooks)
    : InitDBsProc(proxies, std::make_unique<CfgHandle>(CfgHandle{proxies.openCfgDB()}), std::move(defaultDBHost),
                  cleanup, std::move(hooks))
{
}

// The base is built first and is lent the handle inside cfgDB; moving the unique_ptr into cfgDB_
// afterwards leaves the handle at the same address.
InitDBsProc::InitDBsProc(DBProxies& proxies, std::unique_ptr<CfgHandle> cfgDB, std::string defaultDBHost,
                         CleanupQueueI* cleanup, Hooks hooks)
    : CleanAllDBsProc(proxies, cfgDB->handle, std::move(defaultDBHost), cleanup),
      cfgDB_(std::move(cfgDB)),
      hooks_(std::move(hooks))
{
}

void InitDBsProc::onDBFound(const std::string& hostPort, const std::string& dbName)
{
    if (hooks_.checkDB)
        hooks_.checkDB(hostPort, dbName);
}

void InitDBsProc::allDBsFound()
{
    // Without a running hook the service counts as running.
    if (!hooks_.running || hooks_.running())
        CleanAllDBsProc::allDBsFound();
    cfgDB_->handle.release();
    if (auto ended = std::move(hooks_.ended))
        ended();
}

} // namespace VLSvc
