/*
 * Cleans the mailing databases one after the other. A run starts with a scan over the
 * configuration database; addDB() puts databases into queue_, the first of them starts at once,
 * and passFinished() goes on with the next until the queue is empty. One mutex guards the queue,
 * the connections, the timer and the waiting answer, and a run counts as going on while a scan
 * collects or the queue holds a database. Scan and last pass may end in either order, so the later
 * one answers a successful run and arms the timer.
 */
#include "service/jobs/DBCleanup.h"

#include "outside/libVLDB/ConnectCmds.h"
#include "service/core/Clock.h"
#include "service/core/ClockTimer.h"
#include "service/core/Config.h"
#include "service/jobs/CleanupPass.h"
#include "service/jobs/CleanupSchedule.h"
#include "service/jobs/GetUserCfgProc.h"
#include "shared/ipc/IpcLog.h"

#include <boost/asio/post.hpp>

#include <chrono>
#include <thread>

namespace VLSvc {

using Ipc::detail::logLine;

namespace {

constexpr auto STOP_POLL = std::chrono::milliseconds(111);

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

} // namespace

// The scan at the start of a run: its end tells the waiting request what it found.
class DBCleanup::CollectDBsProc : public CleanAllDBsProc {
public:
    CollectDBsProc(DBCleanup& owner, DBProxies::HProxy& cfgDB)
        : CleanAllDBsProc(owner.proxies_, cfgDB, owner.cfg_.dbHost, &owner), owner_(owner)
    {
    }

protected:
    void allDBsFound() override
    {
        // After a stop request the base step is skipped, but scanEnded() still follows: it clears
        // collecting_, without which waitStopped() would go on waiting.
        if (!owner_.stopRequested())
            CleanAllDBsProc::allDBsFound();
        owner_.scanEnded(*this);
    }

private:
    DBCleanup& owner_;
};

DBCleanup::DBCleanup(const Config& cfg, DBProxies& proxies) : cfg_(cfg), proxies_(proxies) {}

DBCleanup::~DBCleanup()
{
    std::lock_guard lock(mutex_);
    cancelTimer();
}

void DBCleanup::start(ReplyFn reply)
{
    logLine(LogPriority::Info, "Starting DB cleanup");
    std::shared_ptr<CollectDBsProc> scan;
    {
        std::lock_guard lock(mutex_);
        // A pending weekly timer is dropped so that it cannot start a second run beside this one.
        cancelTimer();
        if (running()) {
            logLine(LogPriority::Info, "DB cleanup cancelled - cleanup already in progress");
            if (reply)
                reply(ALREADY_RUNNING_TEXT);
            return;
        }
        waiting_ = std::move(reply);
        try {
            openCfgDB();
        } catch (const std::exception& e) {
            logLine(LogPriority::Error, "Error connecting to database. ", e.what());
        }
        scan = std::make_shared<CollectDBsProc>(*this, cfgDB_);
        // From here on running() is true, and a second start() is turned away.
        collecting_ = scan;
    }
    // Sent after mutex_ is released, since storeOwnerApp(), addDB() and scanEnded() lock it when
    // the scan calls back.
    scan->requestIds();
}

void DBCleanup::openCfgDB()
{
    if (!cfgDB_)
        cfgDB_ = proxies_.getProxy(Ipc::HostPort(cfg_.dbHost, cfg_.dbPort), Ipc::DB::CFG_DB_NAME, true);
}

void DBCleanup::scanEnded(const CleanAllDBsProc& scan)
{
    std::lock_guard lock(mutex_);
    collecting_.reset();
    if (scan.dbs().empty()) {
        replyPending(NO_USERS_TEXT);
        return;
    }
    // One unreachable database makes the answer a failure, yet the queued ones are still cleaned.
    // The answer is used up here, so the later replyPending("") finds nothing to call.
    for (const auto& [key, info] : scan.dbs())
        if (info.state == CleanAllDBsProc::DBState::Unreachable) {
            replyPending("Failed to connect to " + quoted(key.second));
            return;
        }
    // If databases are still queued, the end of the last pass answers and arms the timer instead.
    if (queue_.empty()) {
        replyPending("");
        if (!timer_)
            scheduleNext();
    }
}

void DBCleanup::storeOwnerApp(const std::string& userId, const Cfg::App& app)
{
    std::lock_guard lock(mutex_);
    owners_.insert_or_assign(userId, app);
}

void DBCleanup::storeOwnerAppIfNone(const std::string& ownerId, const Cfg::App& app)
{
    std::lock_guard lock(mutex_);
    owners_.try_emplace(ownerId, app);
}

// Returns a copy, which stays valid when a scan replaces the entry later; null means that nothing
// is stored for this owner.
std::unique_ptr<Cfg::App> DBCleanup::ownerApp(const std::string& ownerId)
{
    std::lock_guard lock(mutex_);
    const auto it = owners_.find(ownerId);
    return it == owners_.end() ? nullptr : std::make_unique<Cfg::App>(it->second);
}

void DBCleanup::addDB(const std::string& hostPort, const std::string& dbName)
{
    if (stopRequested())
        return;
    std::lock_guard lock(mutex_);
    // Cleaning starts when the queue goes from empty to one entry. A second database makes the
    // size 2 and waits its turn; one that is queued already is not inserted again and starts
    // nothing.
    if (queue_.insert({hostPort, dbName}).second && queue_.size() == 1) {
        cancelTimer();
        cleanNextDB();
    }
}

void DBCleanup::cleanNextDB()
{
    while (!queue_.empty()) {
        const DBKey first = *queue_.begin();
        logLine(LogPriority::Info, "Starting cleanup of database ", quoted(first.second), " at ", quoted(first.first));
        try {
            db_ = proxies_.getProxy(Ipc::HostPort(first.first, true, Config::DEF_DB_PORT), first.second, false);
            std::make_shared<CleanupPass>(shared_from_this(), first.second)->requestInfos(db_);
            // The entry stays in queue_ while the pass works, which keeps running() true; the pass
            // reports its end through passFinished().
            return;
        } catch (const std::exception& e) {
            logLine(LogPriority::Error, "Database ", quoted(first.second), " cleanup operation failed! ", e.what());
        }
        // A database whose pass could not start is dropped from this run, and the loop tries the
        // next one.
        queue_.erase(queue_.begin());
    }
    if (!collecting_) {
        replyPending("");
        scheduleNext();
    }
}

void DBCleanup::sendToDB(std::shared_ptr<Ipc::CmdI> cmd)
{
    std::lock_guard lock(mutex_);
    db_.sendCmd(std::move(cmd));
}

void DBCleanup::readOwnerApp(const std::string& ownerId, std::function<void(std::unique_ptr<Cfg::App>)> onApp,
                             std::function<void(const std::string&)> onError)
{
    // A read without connection fails at once, on this thread, where the pass holds its
    // lock: every failure is told from the worker pool instead.
    auto& io = proxies_.ioContext();
    // The text is copied into the posted call, because the reference may be gone by the time a
    // pool thread runs it.
    auto postedError = [&io, onError = std::move(onError)](const std::string& text) {
        boost::asio::post(io, [onError, text] { onError(text); });
    };
    auto read = std::make_shared<GetUserCfgProc<Cfg::App>>(std::move(onApp), std::move(postedError));
    std::lock_guard lock(mutex_);
    try {
        openCfgDB();
    } catch (const std::exception& e) {
        logLine(LogPriority::Info, "Error connecting to database. ", e.what());
    }
    // Requested even if connecting failed: the read then reports the failure through onError, and
    // the pass is not left waiting.
    read->requestCfg(cfgDB_, Cfg::Id(ownerId, true), false);
}

void DBCleanup::passFinished(const std::string& dbName)
{
    std::lock_guard lock(mutex_);
    if (queue_.empty())
        return;
    const std::string hostPort = queue_.begin()->first;
    queue_.erase(queue_.begin());
    const std::string finished = "Finished cleanup of database " + quoted(dbName) + " at " + quoted(hostPort) + ". ";
    // A stop is told first: the last database's pass may have been cut by it too.
    if (stopRequested()) {
        logLine(LogPriority::Info, finished, queue_.size(), " more database(s) will be skipped due to service stopping");
        replyPending(INTERRUPTED_TEXT);
        queue_.clear();
        db_.release();
    } else if (queue_.empty()) {
        logLine(LogPriority::Info, finished, "No more databases remaining");
        db_.release();
        // While the run's scan still collects, its end answers and arms the schedule.
        if (!collecting_) {
            replyPending("");
            scheduleNext();
        }
    } else {
        logLine(LogPriority::Info, finished, queue_.size(), " database(s) remaining");
        cleanNextDB();
    }
}

void DBCleanup::replyPending(const std::string& text)
{
    // waiting_ is emptied before the call, so a run answers once; a moved-from std::function has
    // no specified content, hence the explicit nullptr. The reply runs with mutex_ held and must
    // not call a method that locks it.
    if (auto reply = std::move(waiting_)) {
        waiting_ = nullptr;
        reply(text);
    }
}

void DBCleanup::scheduleNextUnlessStopping()
{
    if (stopRequested())
        return;
    std::lock_guard lock(mutex_);
    scheduleNext();
}

void DBCleanup::scheduleNext()
{
    if (stopRequested()) {
        logLine(LogPriority::Info, "Next DB cleanup not scheduled since svc is stopping");
        return;
    }
    db_.release();
    cfgDB_.release();
    const auto now = svc::Clock::systemNow();
    const std::int64_t nowSecs = std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    // The fraction of a second was cut off above, which makes the timer late rather than early: at
    // 100.7 with due 3700 it waits 3600 s, until 3700.7.
    const std::int64_t due = nextCleanupTime(nowSecs, cfg_.dbCleanupWeekDay, cfg_.dbCleanupHour);
    cancelTimer();
    std::weak_ptr<DBCleanup> self = weak_from_this();
    timer_ = svc::ClockTimer::start(proxies_.ioContext(), std::chrono::seconds(due - nowSecs), [self] {
        if (auto cleanup = self.lock())
            cleanup->onTimer();
    });
    logLine(LogPriority::Info, "Next cleanup scheduled to run on ", cleanupTimeText(due));
}

void DBCleanup::cancelTimer()
{
    if (timer_)
        timer_->cancel();
    // Reset as well as cancelled, because scanEnded() takes a null timer_ to mean that no run is
    // scheduled.
    timer_.reset();
}

// Must run without mutex_, which start() locks itself.
void DBCleanup::onTimer()
{
    if (!stopRequested())
        start();
}

bool DBCleanup::runInProgress()
{
    std::lock_guard lock(mutex_);
    return running();
}

bool DBCleanup::requestStop()
{
    // The stop is recorded before the connections are cut, so that a pass failing from the cut
    // finds it in passFinished() and the rest of the queue is skipped.
    const bool was = SvcStateChangeI::requestStop();
    std::lock_guard lock(mutex_);
    cancelTimer();
    if (running()) {
        // The commands in flight fail, so the run reaches its end.
        if (db_.proxy())
            db_.proxy()->disconnect(true);
        if (cfgDB_.proxy())
            cfgDB_.proxy()->disconnect(true);
        if (collecting_)
            collecting_->cutProbes();
    }
    return was;
}

void DBCleanup::waitStopped()
{
    // The lock is held for each check alone, so the ending run can take it between two polls.
    while (runInProgress())
        std::this_thread::sleep_for(STOP_POLL);
}

} // namespace VLSvc
