#pragma once

#include "service/core/ClockTimer.h"
#include "service/core/Config.h"
#include "service/core/SvcStateChangeI.h"
#include "servicelib/cfg/CfgId.h"
#include "servicelib/commands/CfgPartKey.h"
#include "servicelib/commands/CfgCmds.h"
#include "shared/foundation/Json.h"

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace VLSvc {

class DBProxies;

// Sends the configuration changes clients store through the service to the operator's
// server ("vl_cfg_change"), grouped by node, one request at a time from a thread of its
// own, and retries with a growing pause while no site answers. Clients steer it with
// the ControlSrvChanger command; the configuration download waits until its queue is
// empty (queueState).
//
// Lock order: the configuration download holds its own lock when it calls queueState;
// this component never calls the download.
class SrvCfgChanger : public SvcStateChangeI {
public:
    // One queued change.
    struct QItem {
        Cfg::CfgNodeId nodeId;
        std::string part;  // the part's name; empty: the node is removed
        bool create = false;  // the node is created (part "app", data its App part)
        json::Value data;  // a copy of its own; may be null
        bool fromOpsDesk = false;
    };

    // Answers a held control request (the command server's onRespReady).
    using Answer = std::function<void(const std::shared_ptr<Ipc::ControlSrvChanger>& request)>;

    struct QueueState {
        std::size_t queued = 0;
        std::uint32_t delaySecs = 0;  // the current back-off; 0 when no send failed
    };

    static constexpr const char* LOSS_MAIL_TEXT =
        "There were uncommitted user configuration changes when the service was restarted/reconfigured. Some local "
        "changes were not saved server side!";
    static constexpr const char* LOSS_ERROR_TEXT =
        "Uncommitted user configuration changes on service restart/reconfiguration";

    // cfg: the service record (sites, node, mail settings, call limits); the retry timer
    // runs on the proxies' worker pool. Both must outlive the component.
    SrvCfgChanger(const Config& cfg, DBProxies& proxies);
    // Stops and joins the sender when that was not done.
    ~SrvCfgChanger() override;

    const char* name() const override { return "SrvCfgChanger"; }
    bool requestStop() override;
    void waitStopped() override;

    // Queues the change of one part: the part name is the key's text before its first
    // '/', the node its id; the data is copied.
    void addToQ(const CfgPartKey& key, const json::Value& data, bool fromOpsDesk);
    // Queues a change (a node created or removed, or a part set), starting the sender
    // with the first one.
    void addToQImpl(QItem item);

    // Applies a control request: 0 discard and suspend, 1 send what is queued and then
    // suspend, 2 discard, 3 resume and send. True: answer the request now. False: the
    // component holds it and answers it through `answer` when the queue has been emptied,
    // with the errors met meanwhile.
    bool control(std::shared_ptr<Ipc::ControlSrvChanger> request, Answer answer);

    QueueState queueState() const;

private:
    struct Entry {
        std::uint64_t seq;
        QItem item;
    };
    struct Waiting {
        std::shared_ptr<Ipc::ControlSrvChanger> request;
        Answer answer;
    };
    // One request's node object and what it covers.
    struct Batch {
        json::Object node;
        std::set<std::uint64_t> covered;
        bool fromOpsDesk = false;
    };

    void run();
    // Waits until stopping or (not suspended, no retry pending, something queued).
    void waitForWork();
    bool sendChange();
    // Mutex held.
    Batch buildNode();
    // True when a site answered (also with a refusal).
    bool postChange(const json::Object& request, bool secondSite);
    // Advances the back-off, logs the text with the delay and arms the retry timer.
    void onSendFailed(const char* logText);
    void onRetryTimer(std::uint64_t serial);
    // Mutex held.
    void cancelRetry();
    void resetRetry();
    void replyWaiting();
    void discardQueue();
    void loseQueueOnStop();

    // What a retry timer reaches this component through: cleared by the destructor, so
    // a timer that fires while the component goes away finds nobody.
    struct TimerLink {
        std::mutex mutex;
        SrvCfgChanger* owner = nullptr;
    };

    const Config& cfg_;
    DBProxies& proxies_;
    const std::shared_ptr<TimerLink> timerLink_;

    std::deque<Entry> queue_;
    std::uint64_t nextSeq_ = 1;
    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::thread sender_;
    bool senderStarted_ = false;
    bool suspended_ = false;
    std::shared_ptr<svc::ClockTimer> retryTimer_;
    std::uint64_t timerSerial_ = 0;
    std::uint32_t delay_ = 0;
    std::vector<Waiting> waiting_;
    std::vector<std::string> errors_;
    std::vector<std::string> transportErrors_;
    // Sender thread only.
    std::string description_;
};

} // namespace VLSvc
