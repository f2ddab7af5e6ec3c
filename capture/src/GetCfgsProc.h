#pragma once

#include "capture/src/WaitedInitProc.h"
#include "servicelib/cfg/CfgId.h"

#include <memory>
#include <vector>

// Lists the configuration nodes of the connection set's user: every node the id in
// use matches, by prefix, without inherited values. Lives for one call of the list
// export, which blocks in run(). Always owned by std::shared_ptr.
class GetCfgsProc : public WaitedInitProc {
public:
    GetCfgsProc() : WaitedInitProc("Error while getting valid cfg ids. ") {}

    // Sends the request and blocks until the answer or the failure; the ids found, in
    // the order of the reply, or none when the procedure failed.
    bool run();
    const std::vector<Cfg::Id>& ids() const { return ids_; }

    void start();

    using WaitedInitProc::visit;
    void visit(Ipc::GetAppCfg& cmd) override;

private:
    // Written on the proxy thread before the procedure ends, read after.
    std::vector<Cfg::Id> ids_;
};
