// A small service for the frame's tests: its body waits until it is asked to stop.
// VL_DEMO_INIT_FAIL=1 makes initSvc fail, VL_DEMO_BODY_THROWS=1 makes the body throw;
// VL_DEMO_VERBOSE=1 turns on trace lines.
#include "shared/foundation/Log.h"
#include "shared/foundation/Service.h"

#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <stdexcept>

namespace {

class DemoService : public Service::I {
public:
    bool initSvc() override { return std::getenv("VL_DEMO_INIT_FAIL") == nullptr; }

    void svcMain() override
    {
        if (std::getenv("VL_DEMO_BODY_THROWS"))
            throw std::runtime_error("demo body failed");
        std::cout << "demo running" << std::endl;
        std::unique_lock<std::mutex> lock(mutex_);
        stopped_.wait(lock, [this] { return stopRequested_; });
    }

    void stopSvc() override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopRequested_ = true;
        stopped_.notify_all();
    }

    const std::string& svcName() const override { return name_; }
    const std::string& svcDescription() const override { return description_; }

private:
    const std::string name_ = "VL Demo Service";
    const std::string description_ = "Demo service, 100% for tests";
    std::mutex mutex_;
    std::condition_variable stopped_;
    bool stopRequested_ = false;
};

} // namespace

int main(int argc, const char* argv[])
{
    g_LogVerbose = std::getenv("VL_DEMO_VERBOSE") != nullptr;
    return Service::inst().main(argc, argv, std::make_unique<DemoService>());
}
