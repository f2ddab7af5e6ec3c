#pragma once
// Synchronous use of the service commands: send one command through a proxy and wait,
// with a bound, for its reply or its failure.

#include "servicelib/commands/CmdProcessorVLSvcI.h"
#include "shared/ipc/SvcProxy.h"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

namespace vldemo {

// The processor of commands sent one at a time. Make each command with this object as
// its processor, then call run.
class SvcCall : public Ipc::CmdProcessorVLSvcI {
public:
    static constexpr std::chrono::seconds WAIT_LIMIT{30};

    // Sends the command and waits for its outcome: "" when the reply arrived, the
    // transport's failure text otherwise (or a text saying that nothing came in time).
    std::string run(Ipc::SvcProxy& proxy, std::shared_ptr<Ipc::CmdI> cmd,
                    std::chrono::milliseconds limit = WAIT_LIMIT);

    void dispatch(std::shared_ptr<Ipc::CmdI> cmd) override;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

private:
    void finish(std::string outcome);

    std::mutex mutex_;
    std::condition_variable cv_;
    bool done_ = false;
    std::string outcome_;
};

} // namespace vldemo
