#pragma once

#include "service/core/DBProxies.h"
#include "service/jobs/CleanAllDBsProc.h"

#include <functional>
#include <string>

namespace VLSvc {

// The scan of the user databases after each start: every existing database is handed
// to the mailing components, and those with retention days to the cleanup. A stop or
// restart requested before the scan ends skips that end (no component is asked then).
class InitDBsProc : public CleanAllDBsProc {
public:
    struct Hooks {
        // True while the service runs (no stop or restart requested).
        std::function<bool()> running;
        // Each existing database, in (host:port, name) order.
        std::function<void(const std::string& hostPort, const std::string& dbName)> checkDB;
        // The scan is over, whatever its outcome.
        std::function<void()> ended;
    };

    InitDBsProc(DBProxies& proxies, std::string defaultDBHost, CleanupQueueI* cleanup, Hooks hooks);

protected:
    void onDBFound(const std::string& hostPort, const std::string& dbName) override;
    void allDBsFound() override;

private:
    // Declared before the base is built from it; owned here, lent to the base.
    struct CfgHandle {
        DBProxies::HProxy handle;
    };
    InitDBsProc(DBProxies& proxies, std::unique_ptr<CfgHandle> cfgDB, std::string defaultDBHost,
                CleanupQueueI* cleanup, Hooks hooks);

    std::unique_ptr<CfgHandle> cfgDB_;
    Hooks hooks_;
};

} // namespace VLSvc
