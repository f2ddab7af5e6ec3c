#pragma once

#include "outside/libVLMeta/procs/InitBaseProc.h"
#include "outside/libVLMeta/procs/tests/HandOffThread.h"
#include "tests/support/svcstub/TestWait.h"

#include <memory>
#include <mutex>
#include <string>

namespace procstest {

// A start-up procedure whose dispatch hands every reply to another thread, as the desktop
// program and the tray monitor hand theirs to the GUI thread. There a visit that throws
// would reach the program's last handler; the test's stand-in records it instead.
//
// Deliberately built from the procedure's own header alone: a subclass need not know
// how the service is discovered.
class GuiDispatchProc : public InitBaseProc {
public:
    explicit GuiDispatchProc(HandOffThread& gui);
    ~GuiDispatchProc() override;

    void dispatch(std::shared_ptr<Ipc::CmdI> cmd) override;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

    vltest::Flag done;
    std::string error() const;
    // The tag of the command that failed, -1 before a failure.
    int failedTag() const;
    // What a visit threw past the procedure, empty when nothing did.
    std::string escaped() const;

private:
    HandOffThread& gui_;
    mutable std::mutex mutex_;
    std::string error_;
    int failedTag_ = -1;
    std::string escaped_;
};

} // namespace procstest
