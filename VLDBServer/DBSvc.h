#pragma once

#include "shared/foundation/Service.h"

#include <condition_variable>
#include <mutex>
#include <string>

namespace DBServer {

// The database server under the service frame ("VellomarDB"). Its body serves until
// stopSvc, then ends every engine instance.
class DBSvc : public Service::I {
public:
    ~DBSvc() override;

    bool init4Upkeep() override;
    void svcMain() override;
    void stopSvc() override;
    const std::string& svcName() const override;
    const std::string& svcDescription() const override;

private:
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopRequested_ = false;
};

} // namespace DBServer
