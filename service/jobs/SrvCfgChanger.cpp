/*
 * Carries locally made configuration changes to the operator's server from one sender thread,
 * which starts with the first queued change. Callers and the retry timer only alter state under
 * mutex_ and signal wake_; run then sleeps in waitForWork and calls sendChange until it has
 * nothing more to do. Each pass merges what fits for the node at the front of the queue into one
 * request. An answer, even a refusal, takes the covered entries off the queue, while silence from
 * both sites keeps them and arms a timer. Stopping needs requestStop before waitStopped, because
 * the join ends only once run sees the stop flag.
 */
#include "service/jobs/SrvCfgChanger.h"

#include "service/core/DBProxies.h"
#include "service/core/PresetsMerge.h"
#include "service/jobs/OperatorRpc.h"
#include "service/jobs/RetryDelay.h"
#include "servicelib/cfg/Presets.h"
#include "shared/foundation/Random.h"
#include "shared/inet/EmailNotify.h"
#include "shared/inet/ThreadInet.h"
#include "shared/inet/Redact.h"
#include "shared/ipc/IpcLog.h"

#include <algorithm>
#include <chrono>

namespace VLSvc {

namespace {

std::string jsonText(const json::Value& value)
{
    return value.dump();
}

} // namespace

SrvCfgChanger::SrvCfgChanger(const Config& cfg, DBProxies& proxies)
    : cfg_(cfg), proxies_(proxies), timerLink_(std::make_shared<TimerLink>())
{
    timerLink_->owner = this;
}

SrvCfgChanger::~SrvCfgChanger()
{
    // The sender uses the members until it is joined, so the stop and the join come before
    // anything is torn down.
    requestStop();
    waitStopped();
    // Waits for a timer callback that is inside the component at this moment; one that comes later
    // finds no owner. The callback holds its own reference to the link, so this mutex outlives the
    // component.
    std::lock_guard lock(timerLink_->mutex);
    timerLink_->owner = nullptr;
}

bool SrvCfgChanger::requestStop()
{
    // The flag goes up before mutex_ is taken. A sender that has just found nothing to do holds
    // mutex_ until it really sleeps, so the notification below cannot fall between its check and
    // its wait.
    const bool was = SvcStateChangeI::requestStop();
    {
        std::lock_guard lock(mutex_);
        // The transport errors stay: they are reported with the loss of what is queued.
        cancelRetry();
        delay_ = 0;
    }
    wake_.notify_all();
    return was;
}

// Takes the thread out under the lock but joins without it, since the sender needs mutex_ for its
// last steps. A second call finds an empty thread object and returns at once.
void SrvCfgChanger::waitStopped()
{
    std::thread sender;
    {
        std::lock_guard lock(mutex_);
        sender = std::move(sender_);
    }
    if (sender.joinable())
        sender.join();
}

// A key without a delimiter gives its whole text as the part, and one that starts with it gives an
// empty part, which buildNode treats as a removal. Empty data is queued as JSON null and goes out
// as an empty object.
void SrvCfgChanger::addToQ(const CfgPartKey& key, const json::Value& data, bool fromOpsDesk)
{
    const std::string& text = key.str();
    QItem item;
    item.nodeId = Cfg::CfgNodeId(key.cfgId());
    item.part = text.substr(0, text.find(Cfg::Id::CFG_ID_DELIM));
    item.data = data.isEmpty() ? json::Value(json_null()) : data.deepCopy();
    item.fromOpsDesk = fromOpsDesk;
    addToQImpl(std::move(item));
}

void SrvCfgChanger::addToQImpl(QItem item)
{
    {
        std::lock_guard lock(mutex_);
        if (!senderStarted_) {
            senderStarted_ = true;
            sender_ = std::thread([this] { run(); });
        }
        // The sequence number identifies the entry while a request is under way without the lock,
        // when positions in the queue may shift.
        queue_.push_back(Entry{nextSeq_++, std::move(item)});
        // During a back-off the sender's wait condition stays false, so waking it would achieve
        // nothing; onRetryTimer wakes it later.
        if (retryTimer_)
            return;
    }
    wake_.notify_all();
}

bool SrvCfgChanger::control(std::shared_ptr<Ipc::ControlSrvChanger> request, Answer answer)
{
    const int type = request->control();
    Ipc::detail::logLine(LogPriority::Info, "SrvCfgChanger control called with control=" + std::to_string(type));
    {
        std::lock_guard lock(mutex_);
        switch (type) {
        case Ipc::ControlSrvChanger::NONE:
        case Ipc::ControlSrvChanger::DISCARD:
            // Requests held from earlier are answered here too, as the queue they wait for is now
            // empty.
            discardQueue();
            if (type == Ipc::ControlSrvChanger::NONE)
                suspended_ = true;
            return true;
        case Ipc::ControlSrvChanger::RESUME_AND_PUSH:
        case Ipc::ControlSrvChanger::PUSH:
            if (type == Ipc::ControlSrvChanger::RESUME_AND_PUSH)
                suspended_ = false;
            // With nothing to send the request is answered now, and a plain PUSH then leaves the
            // suspension as it was.
            if (queue_.empty())
                return true;
            // PUSH must lift a suspension as well, or the sender would sleep on and the held
            // request would stay unanswered; replyWaiting suspends again afterwards. A running
            // back-off is not cut short, so the request waits for the timer too.
            suspended_ = false;
            waiting_.push_back(Waiting{std::move(request), std::move(answer)});
            break;
        default:
            return true;
        }
    }
    wake_.notify_all();
    return false;
}

// Both values are read under one lock and so belong together. A change being sent still counts as
// queued, since it is removed only after a site has answered.
SrvCfgChanger::QueueState SrvCfgChanger::queueState() const
{
    std::lock_guard lock(mutex_);
    return QueueState{queue_.size(), delay_};
}

void SrvCfgChanger::run()
{
    waitForWork();
    while (!stopRequested()) {
        try {
            while (sendChange()) {
            }
        } catch (const std::exception& e) {
            // Whatever escaped the send (a node key that cannot be loaded, say) counts as
            // a failed send: the changes stay queued and the next try waits its pause.
            Ipc::detail::logLine(LogPriority::Error, std::string("Exception in SrvCfgChanger thread. ") + e.what());
            {
                // Kept in errors_, not transportErrors_, so a later successful send does not wipe
                // it and the next held control request reports it.
                std::lock_guard lock(mutex_);
                errors_.push_back(description_ + e.what());
            }
            onSendFailed("SrvCfgChanger may try again after ");
        }
        waitForWork();
    }
    loseQueueOnStop();
    Inet::threadShutdown();
}

void SrvCfgChanger::waitForWork()
{
    std::unique_lock lock(mutex_);
    wake_.wait(lock, [this] { return stopRequested() || (!suspended_ && !retryTimer_ && !queue_.empty()); });
}

// Returns true when a site answered and the caller should try for another batch, false when there
// is nothing to do for now. Held control requests are answered from here once the queue is found
// empty.
bool SrvCfgChanger::sendChange()
{
    description_.clear();
    Batch batch;
    {
        std::lock_guard lock(mutex_);
        if (stopRequested() || suspended_ || retryTimer_)
            return false;
        if (queue_.empty()) {
            replyWaiting();
            return false;
        }
        // Only the building needs the lock. The network call runs without it, so that clients can
        // go on queueing and steering meanwhile.
        batch = buildNode();
    }

    try {
        initOperatorInet(cfg_);
    } catch (const std::exception& e) {
        Ipc::detail::logLine(LogPriority::Error, std::string("SrvCfgChanger failed to initialize Internet library. ") + e.what());
        std::lock_guard lock(mutex_);
        // The send is still attempted after this; the outcome of postChange decides whether the
        // changes stay queued.
        transportErrors_.push_back(description_ + e.what());
    }

    json::Object params;
    params["node"] = batch.node;
    params["key_id"] = std::to_string(cfg_.nodeRego.keyId);
    const json::Object token = nodeTokenObject(cfg_.nodeRego, tokenTime(), batch.fromOpsDesk);
    Ipc::detail::trace("SrvCfgChange req with params " + Inet::redact::jsonSecrets(jsonText(params)) + "\nand token " +
                       jsonText(token));
    params["token"] = encryptNodeToken(cfg_.nodeRego, token);
    const json::Object request = makeJsonRpc("vl_cfg_change", params);

    const bool site = randomBool();
    // The other site is tried only when the first gave no answer; a refusal counts as an answer
    // and ends the attempt.
    if (postChange(request, site) || postChange(request, !site)) {
        std::lock_guard lock(mutex_);
        // Erases by sequence number, so changes queued during the call stay, and entries discarded
        // meanwhile are simply not found.
        std::erase_if(queue_, [&batch](const Entry& e) { return batch.covered.count(e.seq) != 0; });
        resetRetry();
        return true;
    }
    onSendFailed("Failed to send configuration change to any server site. May try again after ");
    return false;
}

// Merges the queued changes of the front entry's node, one value per part. With A/app, B/inet,
// A/inet, A/app queued, the request carries app and inet of A; the second A/app and B/inet stay
// for later requests.
SrvCfgChanger::Batch SrvCfgChanger::buildNode()
{
    Batch batch;
    const Cfg::CfgNodeId nodeId = queue_.front().item.nodeId;
    const json::Value id = json::Value(nodeId.serialize()).deepCopy();
    const std::string idText = jsonText(id);
    batch.node["id"] = id;
    for (const Entry& entry : queue_) {
        const QItem& item = entry.item;
        if (item.nodeId != nodeId)
            continue;
        if (item.part.empty()) {
            // A removal replaces the parts gathered so far. The loop then ends, so that later
            // changes, such as the same node created anew, go in a request after the removal.
            batch.node = json::Object();
            batch.node["id"] = id;
            batch.node["erase_me"] = true;
            description_ += "Failed to delete " + idText + ". ";
            Ipc::detail::logLine(LogPriority::Info, "Synchronizing user configuration change. Erasing " + idText);
            batch.covered.insert(entry.seq);
            batch.fromOpsDesk = batch.fromOpsDesk || item.fromOpsDesk;
            break;
        }
        if (batch.node.hasField(item.part)) {
            if (item.part != Cfg::Presets::PART_NAME)
                continue;
            std::optional<json::Value> joined;
            try {
                // Presets changes are the one kind that may share a part: a second one is joined
                // to the value already in the request. Without a joined result the entry stays
                // uncovered and queued.
                joined = joinPresetsChanges(batch.node[item.part], item.data);
            } catch (const std::exception&) {
                continue;  // not joinable: it goes in a request of its own
            }
            if (!joined)
                continue;
            batch.node[item.part] = *joined;
            Ipc::detail::logLine(LogPriority::Info,
                   "Synchronizing user configuration change. More changes in " + item.part + ". " + idText);
        } else {
            if (item.create) {
                batch.node["create"] = true;
                description_ += "Failed to create " + idText + ". ";
            } else if (description_.empty()) {
                // Only the first part is named in the error text: setting app and then inet
                // reports just app.
                description_ += "Failed to set \"" + item.part + "\" in " + idText + ". ";
            }
            batch.node[item.part] = item.data.isNull() ? json::Value(json::Object()) : item.data.deepCopy();
            Ipc::detail::logLine(LogPriority::Info, "Synchronizing user configuration change. " +
                                          (item.create ? std::string("Creating ") : "Modifying " + item.part + ".") +
                                          idText);
        }
        batch.covered.insert(entry.seq);
        // One change from the ops desk marks the whole request, which sendChange passes into the
        // node token.
        batch.fromOpsDesk = batch.fromOpsDesk || item.fromOpsDesk;
    }
    return batch;
}

bool SrvCfgChanger::postChange(const json::Object& request, bool secondSite)
{
    try {
        const json::Object reply = postJsonRpc(cfg_, secondSite, Inet::InetCfg::DEFAULT_URL_SUFFIX, request);
        const std::string error = Inet::RequestI::jRPCRespError(reply);
        if (!error.empty()) {
            // The server answered and refused: those changes are not sent again.
            Ipc::detail::logLine(LogPriority::Error, "Configuration change call failed with server error. " + error);
            // Prefers the server's own message and falls back to the full error text when there is
            // none.
            std::string message = reply[Inet::RequestI::ERR_FLD_NAME].asObjectSafe()["message"].asStringSafe();
            if (message.empty())
                message = error;
            std::lock_guard lock(mutex_);
            errors_.push_back(description_ + "RPC response error \"" + message + "\"");
        }
        return true;
    } catch (const std::runtime_error& e) {
        Ipc::detail::logLine(LogPriority::Warning, std::string("Configuration change server request failed. ") + e.what());
        std::lock_guard lock(mutex_);
        transportErrors_.push_back(description_ + e.what());
        return false;
    }
}

void SrvCfgChanger::onSendFailed(const char* logText)
{
    std::uint32_t delay = 0;
    {
        std::lock_guard lock(mutex_);
        delay = delay_ = nextCfgPushDelay(delay_);
    }
    Ipc::detail::logLine(LogPriority::Warning, logText + std::to_string(delay) + "s");
    std::lock_guard lock(mutex_);
    // A stop may have come after the delay was worked out. Its cancelRetry may already have run,
    // so a timer armed now would be left behind; a stop that comes later finds the timer and
    // cancels it.
    if (stopRequested())
        return;
    // The serial tells this timer from earlier ones, whose callbacks may already be on their way
    // when they are cancelled.
    const std::uint64_t serial = ++timerSerial_;
    retryTimer_ = svc::ClockTimer::start(proxies_.ioContext(), std::chrono::seconds(delay),
                                         [link = timerLink_, serial] {
                                             std::lock_guard lock(link->mutex);
                                             if (link->owner)
                                                 link->owner->onRetryTimer(serial);
                                         });
}

// Clearing retryTimer_ is what lets the sender's wait condition hold again. delay_ stays, so
// another failure waits longer: 2 seconds, then 6.
void SrvCfgChanger::onRetryTimer(std::uint64_t serial)
{
    {
        std::lock_guard lock(mutex_);
        if (!retryTimer_ || serial != timerSerial_)
            return;
        retryTimer_.reset();
    }
    wake_.notify_all();
}

void SrvCfgChanger::cancelRetry()
{
    if (retryTimer_)
        retryTimer_->cancel();
    retryTimer_.reset();
}

// A site has answered, so the earlier transport failures no longer matter; refusals in errors_
// stay for the next held request.
void SrvCfgChanger::resetRetry()
{
    cancelRetry();
    delay_ = 0;
    transportErrors_.clear();
}

void SrvCfgChanger::replyWaiting()
{
    if (waiting_.empty())
        return;
    // The latest held request decides: RESUME_AND_PUSH (3) followed by PUSH (1) ends suspended,
    // the reverse order does not.
    if (waiting_.back().request->control() != 3)
        suspended_ = true;
    // The answers run with mutex_ held, so they must not call back into this component. Each held
    // request gets the same errors, which are dropped only after they have been handed over.
    for (Waiting& w : waiting_) {
        w.request->setRespErr(errors_);
        if (w.answer)
            w.answer(w.request);
    }
    errors_.clear();
    waiting_.clear();
}

void SrvCfgChanger::discardQueue()
{
    if (!queue_.empty())
        Ipc::detail::logLine(LogPriority::Info,
               "SrvCfgChanger discarding " + std::to_string(queue_.size()) + " change(s) on suspend.");
    queue_.clear();
    replyWaiting();
}

void SrvCfgChanger::loseQueueOnStop()
{
    std::size_t lost = 0;
    {
        std::lock_guard lock(mutex_);
        lost = queue_.size();
        if (lost != 0) {
            // Transport errors are reported only when changes are really lost.
            errors_.insert(errors_.end(), transportErrors_.begin(), transportErrors_.end());
            transportErrors_.clear();
            errors_.push_back(LOSS_ERROR_TEXT);
            queue_.clear();
        }
    }
    if (lost != 0) {
        Ipc::detail::logLine(LogPriority::Error, "SrvCfgChanger failed to empty the changes queue before stopping. " +
                                       std::to_string(lost) +
                                       " cfg update(s) will not be reflected on the server side!");
        // Sent when the notifier ends; a failure is logged there.
        Inet::EmailNotify mail(cfg_.inetCfg, cfg_.emailCfg);
        mail.bodyStream() << LOSS_MAIL_TEXT;
    }
    // Runs even when nothing was lost, so that no held control request is left pending once the
    // sender ends.
    std::lock_guard lock(mutex_);
    replyWaiting();
}

} // namespace VLSvc
