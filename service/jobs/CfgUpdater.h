#pragma once

#include "service/core/ClockTimer.h"
#include "service/core/DBProxies.h"
#include "service/core/SvcStateChangeI.h"
#include "service/jobs/SrvCfgChanger.h"
#include "service/jobs/UpdateDBCfgProc.h"
#include "servicelib/cfg/CfgId.h"

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace VLSvc {

class Config;

struct CfgUpdaterLimits {
    // The poll of the stop wait (111 ms each) from which the database connection is cut,
    // so that a hung update ends.
    unsigned forceDisconnectPoll = 245;
    std::chrono::milliseconds pollStep{111};
};

// Keeps the user configuration tree in the configuration database in step with the
// operator's server ("vl_cfg"): on request (plain update, reset to a root, deletion) and
// every cfg_update_mins minutes after a plain update. A plain update waits until the
// change pusher has sent what it holds, so a download never overwrites local changes
// the server has not seen.
//
// Lock order: this component's mutex, then the change pusher's (through queueState).
class CfgUpdater : public SvcStateChangeI {
public:
    using Callback = std::function<void(const std::string& result)>;
    using QueueStateFn = std::function<SrvCfgChanger::QueueState()>;

    // Update types of the UpdateCfg command.
    static constexpr int PLAIN = 0;
    static constexpr int RESET_UNLESS_STORED = 2;

    static constexpr const char* STOPPING_TEXT = "Service stopping";
    static constexpr const char* INCOMPATIBLE_TEXT =
        "Servicing incompatible configuration update request in the moment. Please try again later";

    using Limits = CfgUpdaterLimits;

    // cfg: the service record; changerState: the change pusher's queue (may be empty:
    // nothing is ever queued). All outlive the component.
    CfgUpdater(const Config& cfg, DBProxies& proxies, QueueStateFn changerState, Limits limits = {});
    ~CfgUpdater() override;

    const char* name() const override { return "CfgUpdater"; }
    bool requestStop() override;
    void waitStopped() override;

    // Asks for an update; the callback (may be empty) receives the result text ("" on
    // success) exactly once. A plain request joins a running update of the same origin;
    // any other request while one runs is refused.
    void requestUpdate(Callback callback, int type, const Cfg::Id& root, bool fromOpsDesk);
    // After an enrolment, which stored the tree itself: re-arms the periodic update.
    void restartSchedule();

    bool updating() const;

private:
    class DBCfgProc;

    // Mutex held.
    void startUpdate();
    void runUpdate(const Cfg::Id& root);
    // "" when the site's reply was handled; otherwise the failure text.
    std::string postUpdate(const json::Object& request, bool secondSite);
    // Mutex held.
    void finish(const std::string& text);
    void armTimer(std::chrono::steady_clock::duration delay);
    void onTimer();

    const Config& cfg_;
    DBProxies& proxies_;
    QueueStateFn changerState_;
    const Limits limits_;

    DBProxies::HProxy db_;
    std::shared_ptr<DBCfgProc> proc_;
    std::vector<Callback> callbacks_;
    std::shared_ptr<svc::ClockTimer> timer_;
    mutable std::mutex mutex_;
    std::condition_variable finished_;
    bool fromOpsDesk_ = false;
    Cfg::Id root_;
    int type_ = PLAIN;
};

} // namespace VLSvc
