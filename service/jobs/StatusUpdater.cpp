// The request list of the status updater: which database is checked when, and how often
// each comes back.
#include "service/jobs/StatusUpdater.h"

#include "service/core/Clock.h"
#include "service/jobs/StatusRules.h"
#include "servicelib/cfg/SmallParts.h"
#include "shared/ipc/IpcLog.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <thread>

namespace VLSvc {

namespace {

using Ipc::detail::logLine;
using Ipc::detail::trace;

// The list is sorted by key, so these small values put interactive requests first, then other
// immediate ones, then scheduled checks, whose keys are times in seconds.
constexpr std::int64_t KEY_WITH_REPLY = 0;
constexpr std::int64_t KEY_WITHOUT_REPLY = 1;
// Every key up to this one is due at once.
constexpr std::int64_t LAST_IMMEDIATE_KEY = 2;
constexpr auto STOP_POLL = std::chrono::milliseconds(111);

std::string quotedDB(const std::string& dbName, const std::string& hostPort)
{
    return "\"" + dbName + "\" at \"" + hostPort + "\"";
}

} // namespace

StatusUpdater::StatusUpdater(const Config& cfg, DBProxies& proxies)
    : cfg_(cfg), proxies_(proxies), serving_(requests_.end())
{
}

StatusUpdater::~StatusUpdater()
{
    std::lock_guard lock(mutex_);
    if (timer_)
        timer_->cancel();
}

std::size_t StatusUpdater::requestCount() const
{
    std::lock_guard lock(mutex_);
    return requests_.size();
}

void StatusUpdater::checkDB(const std::string& hostPort, const std::string& dbName, ReplyFn reply)
{
    std::unique_lock lock(mutex_);
    enqueue(lock, hostPort, dbName, std::move(reply));
}

void StatusUpdater::checkDBIfNotQueued(const std::string& hostPort, const std::string& dbName)
{
    std::unique_lock lock(mutex_);
    // The list is keyed by due time, so finding a database takes a full scan. A scheduled check
    // that is still hours away counts as a match too.
    for (const auto& [key, request] : requests_)
        if (request.hostPort == hostPort && request.dbName == dbName)
            return;
    enqueue(lock, hostPort, dbName, nullptr);
}

void StatusUpdater::enqueue(std::unique_lock<std::mutex>& lock, const std::string& hostPort, const std::string& dbName,
                            ReplyFn reply)
{
    // A request with a reply passes even when scheduled checks are disabled; only stopping turns
    // it away.
    if (stopRequested() || (disabled_ && !reply)) {
        lock.unlock();
        logLine(LogPriority::Info, "Ignored status update check for " + quotedDB(dbName, hostPort) +
                                       ". Automatic status updates disabled or service stopping");
        return;
    }
    trace("Requested status update check for " + quotedDB(dbName, hostPort) + ". Currently executing " +
          std::to_string(requests_.size()) + " requests");
    const bool interactive = static_cast<bool>(reply);
    const auto inserted = requests_.insert(
        {interactive ? KEY_WITH_REPLY : KEY_WITHOUT_REPLY, Request{hostPort, dbName, INTERVAL_NOT_SET, std::move(reply)}});
    // The check starts now if the list was empty or a timer is armed, since a timer means nothing
    // is being served. Otherwise a check is running, its request is still in the list, and
    // finished() will pick this one up. Passing LAST_IMMEDIATE_KEY as the time makes keys 0 and 1
    // due without reading the clock.
    if (requests_.size() == 1 || (timer_ && inserted == requests_.begin()))
        schedule(LAST_IMMEDIATE_KEY);
    else
        logLine(LogPriority::Info,
                "Status update check for " + quotedDB(dbName, hostPort) + " postponed untill other status update(s) finish");
}

// Decides from the front of the list what happens next: clear everything, arm the timer for a
// later check, or serve the first request. The caller must hold the mutex and must not call this
// while a check is running.
void StatusUpdater::schedule(std::int64_t now)
{
    if (stopRequested() || requests_.empty()) {
        if (timer_)
            timer_->cancel();
        timer_.reset();
        requests_.clear();
        serving_ = requests_.end();
        cfgDB_.release();
        mailDB_.release();
        return;
    }
    const auto first = requests_.begin();
    // With now = 2, a request under key 1 is served, while one keyed by a time of day in seconds
    // since 1970 makes the timer wait.
    if (first->first > now) {
        armTimer(first->first);
        logLine(LogPriority::Info, "Status updater scheduled next check at " + statusTimeText(first->first) + " (" +
                                       quotedDB(first->second.dbName, first->second.hostPort) + ")");
        // The configuration connection is given up only when there is a wait ahead; if another
        // check is due at once, the handle is kept for it.
        cfgDB_.release();
        return;
    }
    if (timer_)
        timer_->cancel();
    timer_.reset();
    // The served request stays in the list during its check. Multimap iterators survive inserts
    // and the erasing of other entries, so serving_ stays valid while new requests arrive.
    serving_ = first;
    checkDBImpl();
}

void StatusUpdater::armTimer(std::int64_t due)
{
    if (timer_)
        timer_->cancel();
    // A callback may already be on its way when its timer is cancelled. It carries the older
    // number, and onTimer() then ignores it.
    const std::uint64_t generation = ++timerGeneration_;
    // A due time already past gives no wait: due 100 at time 130 would be -30 and becomes 0.
    const auto delay = std::chrono::seconds(std::max<std::int64_t>(due - svc::Clock::systemSeconds(), 0));
    // The callback holds only a weak pointer, so an armed timer doesn't keep the updater alive.
    std::weak_ptr<StatusUpdater> self = weak_from_this();
    timer_ = svc::ClockTimer::start(proxies_.ioContext(), delay, [self, generation] {
        if (auto updater = self.lock())
            updater->onTimer(generation);
    });
}

void StatusUpdater::onTimer(std::uint64_t generation)
{
    if (stopRequested())
        return;
    std::lock_guard lock(mutex_);
    if (!timer_ || generation != timerGeneration_)
        return;
    // Clearing the timer first keeps the rule that a set timer_ means nothing is being served.
    timer_.reset();
    schedule(svc::Clock::systemSeconds());
}

void StatusUpdater::finished()
{
    ReplyFn reply;
    std::string errorText;
    {
        std::lock_guard lock(mutex_);
        // Nothing is being served, for instance because the check was already ended, so there is
        // nothing to answer or to schedule again.
        if (serving_ == requests_.end())
            return;
        // The request is moved out before its entry is erased, because its database, interval and
        // reply are still needed below.
        Request served = std::move(serving_->second);
        requests_.erase(serving_);
        serving_ = requests_.end();
        reply = std::move(served.reply);
        // Taken before schedule() can start the next check, so that errors of the next check don't
        // mix with this one's; the next one starts with an empty text.
        errorText = std::exchange(errorText_, std::string());
        logLine(LogPriority::Info, "Finished status update in " + quotedDB(served.dbName, served.hostPort) + ". " +
                                       std::to_string(requests_.size()) + " requests");
        mailDB_.release();
        const std::int64_t now = svc::Clock::systemSeconds();
        // The repeat goes into the list before schedule() looks at the front, so it takes part in
        // choosing what comes next.
        reschedule(std::move(served), now);
        schedule(now);
    }
    // After the mutex: the requester may ask again at once.
    if (reply)
        reply(errorText);
}

// Puts the next periodic check of a database into the list, merging it with one already scheduled
// there. Entries whose interval is not set are waiting one-off checks and are skipped in the
// search.
void StatusUpdater::reschedule(Request request, std::int64_t now)
{
    if (disabled_)
        return;
    const std::string where = request.hostPort + "\\" + request.dbName;
    for (auto it = requests_.begin(); it != requests_.end(); ++it) {
        Request& existing = it->second;
        if (existing.intervalHours == INTERVAL_NOT_SET || existing.hostPort != request.hostPort ||
            existing.dbName != request.dbName)
            continue;
        trace("Status updater found already scheduled request for " + where + " at " + std::to_string(it->first));
        if (request.intervalHours == INTERVAL_NOT_SET)
            return;
        // With a 6 hour interval the new check is due at now + 21600. An existing one at now +
        // 36000 is too late and is replaced; one at now + 18000 stays and at most takes over the
        // shorter interval.
        if (now + std::int64_t(request.intervalHours) * 3600 < it->first) {
            trace("Status updater removing the previously scheduled request - triger is too late.");
            request.intervalHours = std::min(request.intervalHours, existing.intervalHours);
            requests_.erase(it);
            // The erased iterator can't be advanced, so the loop must end here; the insert below
            // adds the replacement.
            break;
        }
        if (request.intervalHours < existing.intervalHours) {
            trace("Status updater changing check interval time for " + where + " to " +
                  std::to_string(request.intervalHours));
            existing.intervalHours = request.intervalHours;
        }
        return;
    }
    // INTERVAL_NOT_SET is the largest int, so without the default the next check would lie
    // thousands of years ahead.
    if (request.intervalHours == INTERVAL_NOT_SET)
        request.intervalHours = Cfg::Inet::DEF_STATUS_UPDATE_HOURS;
    trace("Status updater scheduled request for " + where + " in " + std::to_string(request.intervalHours) + "h");
    // A repeat is never interactive, which lets disableScheduled() remove it.
    request.reply = nullptr;
    const std::int64_t due = now + std::int64_t(request.intervalHours) * 3600;
    requests_.insert({due, std::move(request)});
}

void StatusUpdater::disableScheduled()
{
    if (stopRequested())
        return;
    std::lock_guard lock(mutex_);
    disabled_ = true;
    const std::size_t n = requests_.size();
    const std::string count = std::to_string(n) + (n == 1 ? " request" : " requests");
    // An armed timer means that no check is running and no immediate request is waiting, so the
    // whole list can go.
    if (timer_) {
        timer_->cancel();
        timer_.reset();
        logLine(LogPriority::Info, "Disabling scheduled status updates (" + count + " pending), removing all");
        requests_.clear();
        serving_ = requests_.end();
        cfgDB_.release();
        mailDB_.release();
        return;
    }
    logLine(LogPriority::Info,
            "Disabling scheduled status updates (" + count + " executing/waiting), removing any non-interactive ones");
    for (auto it = requests_.begin(); it != requests_.end();) {
        // The served entry must stay, because finished() erases it through serving_. Entries with
        // a reply stay because someone waits for their answer.
        if (it == serving_ || it->second.reply) {
            ++it;
            continue;
        }
        trace("Removing scheduled status update check for " + quotedDB(it->second.dbName, it->second.hostPort));
        it = requests_.erase(it);
    }
}

bool StatusUpdater::requestStop()
{
    // The base call comes first because schedule() below tests stopRequested() to decide whether
    // to clear the list.
    const bool previous = SvcStateChangeI::requestStop();
    std::lock_guard lock(mutex_);
    if (timer_) {
        timer_->cancel();
        timer_.reset();
        schedule(svc::Clock::systemSeconds());
        return previous;
    }
    // Without a timer a check may be running. Its request leaves the list when finished() is
    // reached, and the schedule() call there clears the rest.
    if (Ipc::SvcProxy* proxy = cfgDB_.proxy())
        proxy->disconnect(true);
    if (Ipc::SvcProxy* proxy = mailDB_.proxy())
        proxy->disconnect(true);
    return previous;
}

void StatusUpdater::waitStopped()
{
    // Call requestStop() first, since periodic checks otherwise keep the list filled. The mutex is
    // held only for each count, so a running check can take it between polls and finish.
    while (requestCount() > 0)
        std::this_thread::sleep_for(STOP_POLL);
}

} // namespace VLSvc
