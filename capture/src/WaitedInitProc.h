#pragma once

#include "outside/libVLMeta/procs/InitBaseProc.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

// A conversation with the service that an exporting thread waits for: it runs on the
// service proxy's I/O thread and ends once, done or failed. Every end and its wake-up
// happen under the procedure's mutex, so the waiting export cannot miss it.
class WaitedInitProc : public InitBaseProc {
public:
    enum State { RUNNING = 0, FAILED = 1, DONE = 2 };

    // Offered to the base procedure first; otherwise logs the failure prefix and the
    // text and ends the procedure as failed.
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

protected:
    // failurePrefix starts the log line of every failure.
    explicit WaitedInitProc(const char* failurePrefix);
    ~WaitedInitProc() override;

    // Blocks until the procedure ended; true when it is done.
    bool waitForEnd();
    // Leaves RUNNING once and wakes the export; later calls change nothing.
    void end(State state);

private:
    void logFailure(const std::string& text) const;

    const char* failurePrefix_;
    std::mutex mutex_;
    std::condition_variable cv_;
    State state_ = RUNNING;
};
