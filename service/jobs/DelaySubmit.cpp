/*
 * Checks databases for held-back mailings, one at a time, and queues the due ones for upload.
 * checkDB() files an entry in wakeUps_, checkFirst() lists the mailings of the first entry,
 * packInfosArrived() has them read, groupAndSubmit() groups them and queues what is due, and
 * submitDone() leads to finishLocked(), which files the next wake-up and calls schedule(). The
 * state is read from two members under the mutex: a set timer_ means waiting, entries without a
 * timer mean a running check, no entries mean idle. The running check's entry therefore stays
 * listed until the check ends.
 */
#include "service/jobs/DelaySubmit.h"

#include "outside/libVLMeta/model/CVLJob.h"
#include "service/core/Clock.h"
#include "service/core/Config.h"
#include "service/jobs/DelaySubmitProcs.h"
#include "shared/inet/EmailNotify.h"
#include "shared/ipc/IpcLog.h"

#include <algorithm>
#include <time.h>

namespace VLSvc {

using Ipc::detail::logLine;

namespace {

constexpr std::int32_t STATUS_QUEUED = -2;
// Stands in for a preset count of 0 or below, so even a group without a limit is consolidated at
// once when it reaches 1000 mailings.
constexpr std::int32_t NO_COUNT_LIMIT = 1000;

// The local time of the service clock; TZ is read afresh each time.
std::tm localNow()
{
    ::tzset();
    const std::time_t now = static_cast<std::time_t>(svc::Clock::systemSeconds());
    std::tm local{};
    ::localtime_r(&now, &local);
    return local;
}

} // namespace

DelaySubmit::DelaySubmit(const Config& cfg, DBProxies& proxies, UploadCheck uploadCheck, DelaySubmitLimits limits)
    : cfg_(cfg), proxies_(proxies), uploadCheck_(std::move(uploadCheck)), limits_(limits)
{
}

DelaySubmit::~DelaySubmit()
{
    std::lock_guard lock(mutex_);
    cancelTimer();
}

bool DelaySubmit::requestStop()
{
    const bool was = SvcStateChangeI::requestStop();
    std::lock_guard lock(mutex_);
    // An idle component stops at once; a running check clears the list when it ends.
    if (timer_) {
        cancelTimer();
        wakeUps_.clear();
    }
    stoppedCv_.notify_all();
    return was;
}

void DelaySubmit::waitStopped()
{
    std::unique_lock lock(mutex_);
    // An empty list is the sign that no check runs. wait_for() gives up the mutex, so the check
    // can finish meanwhile. A notification ends a wait early but still counts as a poll; without
    // one, 245 polls of 111 ms put the first forced disconnect at about 27 seconds.
    for (unsigned poll = 1; !wakeUps_.empty(); ++poll) {
        stoppedCv_.wait_for(lock, limits_.pollStep);
        // A check that hangs on its database ends with transfer errors.
        if (poll >= limits_.forceDisconnectPoll && handle_.proxy())
            handle_.proxy()->disconnect(true);
    }
}

void DelaySubmit::checkDB(const std::string& address, const std::string& db)
{
    if (stopRequested())
        return;
    // The address is brought into one form first, because entries are compared as text to find
    // those of the same database.
    const Entry entry{Ipc::HostPort(address, false, Config::DEF_DB_PORT).str(), db};
    std::lock_guard lock(mutex_);
    if (timer_) {
        cancelTimer();
        // Time 0 sorts before the scheduled times, so checkFirst() picks this entry.
        wakeUps_.emplace(0, entry);
        checkFirst();
    } else if (!wakeUps_.empty()) {
        // A check runs: this one follows when it ends.
        wakeUps_.emplace(0, entry);
    } else {
        wakeUps_.emplace(0, entry);
        checkFirst();
    }
}

std::vector<std::pair<std::int64_t, std::string>> DelaySubmit::wakeUps() const
{
    std::lock_guard lock(mutex_);
    std::vector<std::pair<std::int64_t, std::string>> list;
    for (const auto& [time, entry] : wakeUps_)
        list.emplace_back(time, entry.address + "/" + entry.db);
    return list;
}

bool DelaySubmit::timerPending() const
{
    std::lock_guard lock(mutex_);
    return timer_ != nullptr;
}

void DelaySubmit::cancelTimer()
{
    if (timer_) {
        timer_->cancel();
        timer_.reset();
    }
}

void DelaySubmit::schedule()
{
    if (wakeUps_.empty())
        return;
    if (stopRequested()) {
        wakeUps_.clear();
        stoppedCv_.notify_all();
        return;
    }
    const std::int64_t due = wakeUps_.begin()->first;
    const auto dueAt = std::chrono::system_clock::time_point(std::chrono::seconds(due));
    const auto delay = dueAt - svc::Clock::systemNow();
    // A time already reached, such as the 0 from checkDB(), needs no timer: the check starts here,
    // with the mutex still held.
    if (delay <= std::chrono::system_clock::duration::zero()) {
        checkFirst();
        return;
    }
    // Cancelling can come too late for a callback already on its way. If timer 5 is cancelled and
    // timer 6 armed, the late callback still carries 5 and onTimer() ignores it.
    const std::uint64_t generation = ++timerGeneration_;
    std::weak_ptr<DelaySubmit> weak = weak_from_this();
    timer_ = svc::ClockTimer::start(proxies_.ioContext(),
                                    std::chrono::duration_cast<std::chrono::steady_clock::duration>(delay),
                                    [weak, generation, due] {
                                        if (auto self = weak.lock())
                                            self->onTimer(generation, due);
                                    });
}

void DelaySubmit::onTimer(std::uint64_t generation, std::int64_t)
{
    std::lock_guard lock(mutex_);
    // The null test catches a timer cancelled without a successor, where the generation has not
    // moved on.
    if (!timer_ || generation != timerGeneration_)
        return;
    timer_.reset();
    // Still early (the wall clock was set back meanwhile): schedule arms again.
    schedule();
}

void DelaySubmit::checkFirst()
{
    run_ = wakeUps_.begin()->second;
    logLine(LogPriority::Info, "Checking for delayed packs in \"", run_.db, "\" at \"", run_.address, "\"");
    // This check covers the other entries of the same database. With them gone, a second entry
    // seen by finishLocked() must have been added during the run.
    for (auto it = std::next(wakeUps_.begin()); it != wakeUps_.end();) {
        if (it->second.address == run_.address && it->second.db == run_.db)
            it = wakeUps_.erase(it);
        else
            ++it;
    }
    try {
        handle_ = proxies_.getProxy(Ipc::HostPort(run_.address, false, Config::DEF_DB_PORT), run_.db, false);
        // The arguments take the string's address, so it is static and outlives the command.
        static const std::string FOLDER_UPLOAD = "upload";
        Ipc::DB::GetPackInfos::ConstrArgs args;
        args.processor = std::make_shared<PckInfProc>(shared_from_this());
        args.folder = &FOLDER_UPLOAD;
        args.minStatus = -4;
        args.maxStatus = -3;
        // Sent directly, since send() would lock the mutex that is already held here.
        handle_.sendCmd(std::make_shared<Ipc::DB::GetPackInfos>(std::move(args)));
    } catch (const std::exception& e) {
        logLine(LogPriority::Error, "Delay submit failed to check \"", run_.db, "\" at \"", run_.address, "\". ",
                e.what());
        // With -1 the entry is removed and no new one filed: the database is not checked again
        // until checkDB() names it.
        finishLocked(-1);
    }
}

void DelaySubmit::send(std::shared_ptr<Ipc::CmdI> cmd)
{
    std::lock_guard lock(mutex_);
    handle_.sendCmd(std::move(cmd));
}

void DelaySubmit::mail(const std::string& body) const
{
    // Sent when the notifier ends; a failure is logged there.
    Inet::EmailNotify notify(cfg_.inetCfg, cfg_.emailCfg);
    notify.bodyStream() << body;
}

void DelaySubmit::packInfosArrived(const std::vector<std::string>& ids)
{
    if (ids.empty()) {
        finished(-1);
        return;
    }
    // Every read is counted before the first is sent: a quick reply cannot end the
    // reads early.
    auto meta = std::make_shared<PckMetaProc>(shared_from_this(), ids.size());
    for (auto id = ids.rbegin(); id != ids.rend(); ++id)
        send(std::make_shared<Ipc::DB::GetPack>(
            meta, Ipc::PackInfo(*id, Ipc::PackInfoPartial::STR_INVALID, Ipc::PackInfoPartial::STR_INVALID)));
}

void DelaySubmit::groupAndSubmit(std::vector<std::shared_ptr<CVLJob>> jobs)
{
    if (jobs.empty()) {
        finished(-1);
        return;
    }
    std::vector<Group> groups;
    for (std::shared_ptr<CVLJob>& job : jobs) {
        // A job is compared with the first member of each group and joins the first group that
        // fits, so the order of the jobs can affect the grouping.
        auto group = std::find_if(groups.begin(), groups.end(),
                                  [&](const Group& g) { return g.front()->compatibleWith(*job); });
        if (group != groups.end())
            group->push_back(std::move(job));
        else
            groups.push_back(Group{std::move(job)});
    }
    auto submit = std::make_shared<PckUpdateSubmitProc>(shared_from_this());
    {
        std::lock_guard lock(mutex_);
        submit_ = submit;
        nextTime_ = -1;
    }
    std::int64_t next = -1;
    for (Group& group : groups) {
        const std::int64_t t = submitGroup(group, *submit);
        // Keeps the earliest time and passes over -1, which means no further time: results of -1,
        // 5000 and 3000 give 3000.
        if (t != -1 && (next == -1 || t < next))
            next = t;
    }
    {
        std::lock_guard lock(mutex_);
        nextTime_ = next;
    }
    // Comes after nextTime_ is stored, because submitDone() reads it for the next wake-up.
    submit->release();
}

std::int64_t DelaySubmit::submitGroup(Group& group, PckUpdateSubmitProc& submit)
{
    // Oldest first: the due jobs then form the front of the group, and the oldest one becomes the
    // target of a consolidation.
    std::sort(group.begin(), group.end(), [](const auto& a, const auto& b) { return a->timeStamp < b->timeStamp; });
    const Cfg::DelayInfo schedule = group.front()->packPreset.delayInfo();
    const std::size_t count = schedule.count() <= 0 ? NO_COUNT_LIMIT : static_cast<std::size_t>(schedule.count());
    // A full group goes at once and as a whole, whatever the time: with a count of 5, 7 mailings
    // are consolidated together. A count of 1 means no consolidation and is left to the schedule
    // below.
    if (count != 1 && group.size() >= count) {
        consolidate(group, submit);
        return -1;
    }
    const std::tm now = localNow();
    const std::int64_t last = schedule.lastSubmitTimePoint(now);
    std::size_t due = 0;
    // With last at 1000 and time stamps 900, 1000 and 1100, due becomes 2 and the third mailing
    // waits for the next time. A last of -1 makes nothing due.
    while (due < group.size() && last != -1 && group[due]->timeStamp <= last)
        ++due;
    if (due == 0)
        return schedule.nextSubmitTimePoint(now);
    if (count == 1) {
        logLine(LogPriority::Info, "Delay submitting ", due, " packs, no consolidation");
        for (std::size_t i = 0; i < due; ++i)
            queueForUpload(*group[i], submit, false, {});
    } else if (due == 1) {
        queueForUpload(*group.front(), submit, false, {});
    } else {
        consolidate(Group(group.begin(), group.begin() + static_cast<std::ptrdiff_t>(due)), submit);
    }
    return due == group.size() ? -1 : schedule.nextSubmitTimePoint(now);
}

void DelaySubmit::consolidate(const Group& jobs, PckUpdateSubmitProc& submit)
{
    CVLJob& target = *jobs.front();
    // A target whose id starts with "T_" is saved under that same id, which must then stay out of
    // retire, or the merged mailing would be retired with its sources.
    const bool keepsId = target.id.size() >= 2 && target.id.compare(0, 2, "T_") == 0;
    std::vector<std::string> retire;
    if (!keepsId) {
        // The target is stored anew under a fresh id; its old record goes with the others.
        retire.push_back(target.id);
        target.ChangeGUID("");
    }
    logLine(LogPriority::Info, "Consolidating ", jobs.size(), " packs into ", target.id);
    for (auto other = std::next(jobs.begin()); other != jobs.end(); ++other) {
        try {
            target.mergeWith(**other);
            // Reached after mergeWith() has succeeded. If A is the target under a fresh id, B
            // fails and C merges, retire holds A and C, and B keeps its record.
            retire.push_back((*other)->id);
        } catch (const std::exception& e) {
            // Not merged: it stays delayed and is submitted later.
            logLine(LogPriority::Error, "Delay submit could not merge ", (*other)->id, " into ", target.id, ". ",
                    e.what());
        }
    }
    queueForUpload(target, submit, true, std::move(retire));
}

void DelaySubmit::queueForUpload(CVLJob& job, PckUpdateSubmitProc& submit, bool fullSave,
                                 std::vector<std::string> retireAfterSave)
{
    job.SetStatus(STATUS_QUEUED, "");
    logLine(LogPriority::Info, "Delay submit queueing ", job.id, " for upload");
    auto self = std::static_pointer_cast<PckUpdateSubmitProc>(submit.shared_from_this());
    try {
        // A merged job has new content and is stored whole, along with the ids to retire after the
        // save; an unmerged one needs just its new status in the info record.
        if (fullSave)
            submit.send(std::make_shared<Ipc::DB::SavePack>(self, job.fullPackInf(), job.serialize()),
                        std::move(retireAfterSave));
        else
            submit.send(std::make_shared<Ipc::DB::UpdatePackInfo>(self, *job.fullPackInf()));
    } catch (const std::exception& e) {
        // Caught for each job, so that a failure does not keep the remaining groups from being
        // queued.
        const std::string text = e.what();
        logLine(LogPriority::Error, "DB error while trying to update/save pack metadata for delay submit! ", text);
        mail("Delay submit failed to save/update pack metadata. Some mailings may not be submitted!\nError: " + text);
    }
}

void DelaySubmit::submitDone(bool wrote)
{
    std::int64_t next = -1;
    Entry run;
    {
        std::lock_guard lock(mutex_);
        next = nextTime_;
        run = run_;
    }
    // Called without the mutex, as it is outside code that may take its time, and before
    // finished(), which locks the mutex and may start the next check.
    if (wrote && uploadCheck_)
        uploadCheck_(run.address, run.db);
    finished(next);
}

void DelaySubmit::finished(std::int64_t next)
{
    std::lock_guard lock(mutex_);
    finishLocked(next);
}

void DelaySubmit::finishLocked(std::int64_t next)
{
    // Copied because the next check, which may start below, overwrites run_.
    const Entry run = run_;
    handle_.release();
    submit_.reset();
    logLine(LogPriority::Info, "Delay submit finished with \"", run.db, "\" at \"", run.address, "\"");
    ++runs_;
    // The mutex is held until the caller returns, so a woken waitStopped() sees the list as it is
    // left below.
    stoppedCv_.notify_all();
    if (stopRequested()) {
        wakeUps_.clear();
        return;
    }
    auto own = wakeUps_.end();
    for (auto it = wakeUps_.begin(); it != wakeUps_.end(); ++it) {
        if (it->second.address != run.address || it->second.db != run.db)
            continue;
        if (own != wakeUps_.end()) {
            // Asked again during the run: check again now; this run's time is dropped.
            checkFirst();
            return;
        }
        own = it;
    }
    if (own != wakeUps_.end())
        wakeUps_.erase(own);
    // Filed after the old entry is erased, so the database has one entry. A time that has passed
    // meanwhile makes schedule() check at once.
    if (next != -1)
        wakeUps_.emplace(next, run);
    schedule();
}

} // namespace VLSvc
