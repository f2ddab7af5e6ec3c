#pragma once

#include "platform/process/InstanceLock.h"
#include "shared/foundation/Service.h"

#include <memory>
#include <optional>
#include <mutex>
#include <string>

namespace Ipc::DB {
class Listener;
}

namespace DBServer {

// The database server under the service frame ("VellomarDB"). One server at a time
// runs on a system folder: it holds a lock file in the databases' folder from before it
// reads anything until it ends. Its body rolls back a restore that the end of the
// process interrupted, serves the database commands until stopSvc, then ends every
// engine instance.
class DBSvc : public Service::I {
public:
    ~DBSvc() override;

    bool init4Upkeep() override;
    void claimInstance() override;
    void svcMain() override;
    void stopSvc() override;
    const std::string& svcName() const override;
    const std::string& svcDescription() const override;
    // Every open database costs several descriptors (see DBInstances): the default of
    // 1024 open databases needs far more than the usual 1024.
    std::uint64_t openFilesLimit() const override { return 65536; }

private:
    std::optional<platform::InstanceLock> instanceLock_;
    std::mutex mutex_;
    std::shared_ptr<Ipc::DB::Listener> listener_;
    bool stopRequested_ = false;
};

} // namespace DBServer
