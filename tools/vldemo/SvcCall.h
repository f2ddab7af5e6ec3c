#pragma once
// Synchronous use of the service commands: send one command through a proxy and wait,
// with a bound, for its reply or its failure.

#include "servicelib/commands/CmdProcessorVLSvcI.h"
#include "shared/ipc/CmdWaiter.h"

#include <chrono>

namespace vldemo {

// The processor of service commands sent one at a time. Make each command with this
// object as its processor, then call run.
class SvcCall : public Ipc::CmdWaiter<Ipc::CmdProcessorVLSvcI> {
public:
    static constexpr std::chrono::seconds WAIT_LIMIT{30};

    std::string run(Ipc::SvcProxy& proxy, std::shared_ptr<Ipc::CmdI> cmd,
                    std::chrono::milliseconds limit = WAIT_LIMIT)
    {
        return CmdWaiter::run(proxy, std::move(cmd), limit);
    }
};

} // namespace vldemo
