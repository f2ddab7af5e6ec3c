/*
 * Keeps the stored user configuration tree current by asking the operator's server for it over
 * JSON-RPC and having the reply saved through a database conversation. An update runs from
 * requestUpdate to startUpdate, which asks the database for its ids; the conversation then picks
 * the root and calls runUpdate, whose reply goes to saveTree, and the end comes back through
 * onDone to finish. A set proc_ means that an update is running, so every way out has to reach
 * finish, which clears it. The request state, the waiting callbacks and the timer are shared
 * between threads under mutex_, which is not held during the network calls.
 */
#include "service/jobs/CfgUpdater.h"

#include "service/core/Config.h"
#include "shared/ipc/IpcLog.h"
#include "service/jobs/OperatorRpc.h"
#include "shared/foundation/Random.h"
#include "shared/inet/InetCfg.h"

#include <chrono>
#include <cstdint>

namespace VLSvc {

// The running update's database conversation.
class CfgUpdater::DBCfgProc : public UpdateDBCfgProc {
public:
    DBCfgProc(CfgUpdater& updater, DBProxies::HProxy& handle) : UpdateDBCfgProc(updater, handle), updater_(updater) {}

    using UpdateDBCfgProc::saveTree;

protected:
    // Type and root are copied under the lock and the lock is dropped again, because runUpdate and
    // the finish branch below take the same non-recursive mutex themselves.
    void onIdsLoaded() override
    {
        int type;
        Cfg::Id root;
        {
            std::lock_guard lock(updater_.mutex_);
            type = updater_.type_;
            root = updater_.root_;
        }
        const Cfg::Id stored = rootIdInDB();
        // Only RESET_UNLESS_STORED is answered without a download when the root matches. Any other
        // non-plain type with a valid root downloads the tree again even if that root is already
        // stored.
        if (type == RESET_UNLESS_STORED && stored == root) {
            Ipc::detail::logLine(LogPriority::Info, "CfgUpdater skipping reset cfg since the requested " + root.str() +
                                          " is already root of the current cfg");
            std::lock_guard lock(updater_.mutex_);
            updater_.finish("");
        } else if (type == PLAIN) {
            updater_.runUpdate(stored);
        } else if (root.valid()) {
            updater_.runUpdate(root);
        } else {
            // Deletion: every stored part is erased; the base ends the conversation.
            std::unordered_set<std::string> keys = std::move(staleKeys());
            // A moved-from set is valid but its content is unspecified, so it is cleared
            // explicitly. The loop runs over the local set and does not depend on what happens to
            // staleKeys() meanwhile.
            staleKeys().clear();
            for (const std::string& key : keys)
                setPart(key, json::NULL_VALUE);
        }
    }

    void onDone(std::string text) override
    {
        // An empty database is a failure only for a plain update, which has no root to ask for. A
        // reset to a valid root goes on with the download, and a deletion ends with "" as a
        // success.
        if (text == NO_CFG_TEXT) {
            int type;
            Cfg::Id root;
            {
                std::lock_guard lock(updater_.mutex_);
                type = updater_.type_;
                root = updater_.root_;
            }
            if (type != PLAIN && root.valid()) {
                updater_.runUpdate(root);
                // runUpdate now carries the update to its end; going on to finish here would
                // answer the callbacks too early.
                return;
            }
            if (type != PLAIN)
                text.clear();  // nothing stored: nothing to delete
        }
        std::lock_guard lock(updater_.mutex_);
        updater_.finish(text);
    }

private:
    CfgUpdater& updater_;
};

namespace {

// Minutes are reduced modulo 60 after the division, so 3661 seconds give "1h 1m 1s". Hours are not
// folded into days.
std::string durationText(std::uint64_t secs)
{
    return std::to_string(secs / 3600) + "h " + std::to_string(secs / 60 % 60) + "m " + std::to_string(secs % 60) + "s";
}

} // namespace

CfgUpdater::CfgUpdater(const Config& cfg, DBProxies& proxies, QueueStateFn changerState, Limits limits)
    : cfg_(cfg), proxies_(proxies), changerState_(std::move(changerState)), limits_(limits)
{
}

// The timer's handler captures a bare this, so a pending timer must be cancelled before the object
// goes away.
CfgUpdater::~CfgUpdater()
{
    std::lock_guard lock(mutex_);
    if (timer_)
        timer_->cancel();
}

// False also while a plain update is still waiting for queued changes, since proc_ is set only
// once the database conversation starts.
bool CfgUpdater::updating() const
{
    std::lock_guard lock(mutex_);
    return proc_ != nullptr;
}

void CfgUpdater::requestUpdate(Callback callback, int type, const Cfg::Id& root, bool fromOpsDesk)
{
    if (stopRequested()) {
        if (callback)
            callback(STOPPING_TEXT);
        return;
    }
    std::lock_guard lock(mutex_);
    const bool running = proc_ != nullptr;
    if (!running) {
        if (callback)
            callbacks_.push_back(std::move(callback));
        type_ = type;
        // A plain update takes its root from the database, so root_ is left as it was.
        if (type != PLAIN)
            root_ = root;
        fromOpsDesk_ = fromOpsDesk;
        startUpdate();
        return;
    }
    // The type tested is that of the new request: a plain request may join a running reset and
    // then receives the reset's result. The origin must match because it goes into the node token
    // of the running request.
    if (type == PLAIN && fromOpsDesk == fromOpsDesk_) {
        if (callback)
            callbacks_.push_back(std::move(callback));
        return;
    }
    Ipc::detail::logLine(LogPriority::Warning, "Failing configuration update with type " + std::to_string(type) +
                                     (fromOpsDesk ? " from OpsDesk " : "") +
                                     " requested while executing another configuration update request" +
                                     (fromOpsDesk_ ? " from OpsDesk " : "."));
    // This callback, like those called by finish, runs with mutex_ held and must not call back
    // into a method that locks it, such as updating().
    if (callback)
        callback(INCOMPATIBLE_TEXT);
}

void CfgUpdater::startUpdate()
{
    if (type_ != PLAIN) {
        Ipc::detail::logLine(LogPriority::Info, "Resetting user configuration to \"" + root_.str() + "\"");
    } else {
        // A plain update started by request replaces the scheduled one. A reset does not pass here
        // and leaves a pending timer alone.
        if (timer_)
            timer_->cancel();
        const SrvCfgChanger::QueueState changes = changerState_ ? changerState_() : SrvCfgChanger::QueueState{};
        // While changes are queued only a timer is armed and proc_ stays null. The callback
        // remains in callbacks_, and the timer's own plain request comes back here to look at the
        // queue again. With delaySecs 5 that happens after 5 s, with 0 after 99 ms.
        if (changes.queued > 0) {
            if (changes.delaySecs > 0) {
                Ipc::detail::logLine(LogPriority::Info,
                       "CfgUpdater waiting " + std::to_string(changes.delaySecs) + "s for CfgChanger to finish up");
                armTimer(std::chrono::seconds(changes.delaySecs));
            } else {
                Ipc::detail::trace("CfgUpdater waiting a moment for CfgChanger to finish up");
                armTimer(std::chrono::microseconds(99000));
            }
            return;
        }
        Ipc::detail::logLine(LogPriority::Info, "Starting user configuration update");
    }
    if (!db_)
        db_ = proxies_.openCfgDB();
    // From here on the update counts as running, and further requests join it or are refused.
    proc_ = std::make_shared<DBCfgProc>(*this, db_);
    proc_->requestIds();
}

// Must be called without mutex_, which it takes for short moments only; the requests to the server
// may last long.
void CfgUpdater::runUpdate(const Cfg::Id& root)
{
    Ipc::detail::trace("Root cfg id in DB: " + root.str());
    if (stopRequested()) {
        std::lock_guard lock(mutex_);
        finish(STOPPING_TEXT);
        return;
    }
    json::Object request;
    // A failure while the request is being built ends the update at once, without trying either
    // site.
    try {
        initOperatorInet(cfg_);
        bool fromOpsDesk;
        {
            std::lock_guard lock(mutex_);
            fromOpsDesk = fromOpsDesk_;
        }
        json::Object params;
        params["root_id"] = Cfg::CfgNodeId(root).serialize();
        params["key_id"] = std::to_string(cfg_.nodeRego.keyId);
        const json::Object token = nodeTokenObject(cfg_.nodeRego, tokenTime(), fromOpsDesk);
        if (g_LogVerbose) {
            std::string paramsText;
            std::string tokenText;
            json::appendCompact(paramsText, params);
            json::appendCompact(tokenText, token);
            Ipc::detail::trace("Cfg req with params " + paramsText + "\nand token " + tokenText);
        }
        params["token"] = encryptNodeToken(cfg_.nodeRego, token);
        request = makeJsonRpc("vl_cfg", params);
    } catch (const std::exception& e) {
        Ipc::detail::logLine(LogPriority::Error, std::string("Failed to update the configuration. ") + e.what());
        std::lock_guard lock(mutex_);
        finish(std::string("Internet request failed. ") + e.what());
        return;
    }
    // The first site is picked at random, which spreads the load, and the other one is tried once
    // if it fails. The second result replaces the first, so callers see the text of the last
    // attempt.
    const bool site = randomBool();
    std::string result = postUpdate(request, site);
    if (!result.empty() && !stopRequested())
        result = postUpdate(request, !site);
    // No reply was handled, so finish is called here. Otherwise proc_ would stay set and
    // waitStopped would keep waiting.
    if (!result.empty()) {
        Ipc::detail::logLine(LogPriority::Error, "Failed to run configuration update. Update skipped!");
        std::lock_guard lock(mutex_);
        finish(result);
    }
}

// An empty return only means that the reply was taken over, not that the tree is stored: after
// saveTree the update ends later, through onDone. The text of a server error is returned like that
// of an exception, so both lead to the other site.
std::string CfgUpdater::postUpdate(const json::Object& request, bool secondSite)
{
    try {
        const json::Object reply = postJsonRpc(cfg_, secondSite, Inet::InetCfg::DEFAULT_URL_SUFFIX, request);
        const std::string error = Inet::RequestI::jRPCRespError(reply);
        if (!error.empty()) {
            Ipc::detail::logLine(LogPriority::Warning, "Configuration update call failed with server error. " + error);
            return "Server returned error. " + error;
        }
        const json::Value result = reply["result"];
        if (!result.isObject())
            throw json::Exc(result.isEmpty() ? "The reply has no \"result\"" : "\"result\" is not an object");
        const json::Value nodes = result.asObject()["nodes"];
        if (!nodes.isEmpty() && !nodes.isArray())
            throw json::Exc("\"nodes\" is not an array");
        if (nodes.isEmpty() || nodes.asArray().empty()) {
            // Nothing to store: the stored configuration stays as it is.
            std::lock_guard lock(mutex_);
            finish("");
            return "";
        }
        std::shared_ptr<DBCfgProc> proc;
        {
            // The shared pointer is copied so that saveTree runs without the lock while the
            // conversation stays alive.
            std::lock_guard lock(mutex_);
            proc = proc_;
        }
        if (proc)
            proc->saveTree(nodes.asArray());
        return "";
    } catch (const std::runtime_error& e) {
        Ipc::detail::logLine(LogPriority::Warning, std::string("Configuration update server request failed. ") + e.what());
        return std::string("Internet request exception. ") + e.what();
    }
}

void CfgUpdater::finish(const std::string& text)
{
    // The list is moved out before the calls, so each callback is answered once and the next
    // update starts with an empty list.
    std::vector<Callback> callbacks = std::move(callbacks_);
    callbacks_.clear();
    for (Callback& callback : callbacks)
        callback(text);
    proc_.reset();
    db_.release();
    finished_.notify_all();
    Ipc::detail::logLine(LogPriority::Info, "User configuration update finished. " + text);
    if (type_ == PLAIN && !stopRequested()) {
        // The extra second keeps the delay above zero: 0 minutes give 1 s, and 60 minutes give
        // 3601 s, logged as "1h 0m 1s".
        const std::uint32_t secs = cfg_.cfgUpdateMinutes.load() * 60u + 1u;
        armTimer(std::chrono::seconds(secs));
        Ipc::detail::logLine(LogPriority::Info, "Next user configuration update after " + durationText(secs));
    }
}

void CfgUpdater::armTimer(std::chrono::steady_clock::duration delay)
{
    if (timer_)
        timer_->cancel();
    timer_ = svc::ClockTimer::start(proxies_.ioContext(), delay, [this] { onTimer(); });
}

void CfgUpdater::onTimer() { requestUpdate(nullptr, PLAIN, Cfg::Id(), false); }

void CfgUpdater::restartSchedule()
{
    // A running update arms the timer itself when it ends. Otherwise finish("") is used for its
    // side effects: it answers waiting callbacks with success and arms the timer if the last type
    // was plain.
    std::lock_guard lock(mutex_);
    if (proc_)
        return;
    if (timer_)
        timer_->cancel();
    finish("");
}

bool CfgUpdater::requestStop()
{
    // The stop is recorded before the lock is taken. A finish that ran earlier has its timer
    // cancelled below, and a later one sees the stop and arms none.
    const bool first = SvcStateChangeI::requestStop();
    std::lock_guard lock(mutex_);
    if (timer_)
        timer_->cancel();
    finished_.notify_all();
    return first;
}

void CfgUpdater::waitStopped()
{
    std::unique_lock lock(mutex_);
    // wait_for releases the mutex, so finish can get in and clear proc_. With the default limits
    // the connection is cut from poll 245 on, after at most 244 waits of 111 ms, about 27 s.
    for (unsigned poll = 1; proc_; ++poll) {
        if (poll >= limits_.forceDisconnectPoll && db_.proxy())
            db_.proxy()->disconnect(true);
        finished_.wait_for(lock, limits_.pollStep);
    }
    // Callbacks are left here when a plain update was only waiting on its timer and never started
    // a conversation; they still have to be answered.
    std::vector<Callback> callbacks = std::move(callbacks_);
    callbacks_.clear();
    for (Callback& callback : callbacks)
        callback(STOPPING_TEXT);
}

} // namespace VLSvc
