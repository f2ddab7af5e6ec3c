#pragma once

#include "outside/libVLMeta/procs/InitBaseProc.h"
#include "servicelib/cfg/CfgId.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

// Lists the configuration nodes of the connection set's user: every node the id in
// use matches, by prefix, without inherited values. Lives for one call of the list
// export, which blocks in run(). Always owned by std::shared_ptr.
class GetCfgsProc : public InitBaseProc {
public:
    enum State { RUNNING = 0, FAILED = 1, DONE = 2 };

    // Sends the request and blocks until the answer or the failure; the ids found, in
    // the order of the reply, or none when the procedure failed.
    bool run();
    const std::vector<Cfg::Id>& ids() const { return ids_; }

    void start();

    using InitBaseProc::visit;
    void visit(Ipc::GetAppCfg& cmd) override;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

private:
    void end(State state);

    std::mutex mutex_;
    std::condition_variable cv_;
    State state_ = RUNNING;
    std::vector<Cfg::Id> ids_;
};
