#pragma once

#include "service/core/ClockTimer.h"
#include "service/core/DBCmdProc.h"
#include "service/core/DBProxies.h"
#include "service/core/SvcStateChangeI.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

class CVLJob;

namespace VLSvc {

class Config;

struct DelaySubmitLimits {
    // The poll of the stop wait (111 ms each) from which a held database connection is
    // cut, so that a hanging check ends.
    unsigned forceDisconnectPoll = 245;
    std::chrono::milliseconds pollStep{111};
};

// Submits mailings held back for delayed submission: per database it lists the mailings
// at -4 in "upload", groups the compatible ones, queues (-2) what the schedule of each
// group makes due, consolidating groups as their presets ask, and sleeps until the next
// scheduled time of what is left. One database is checked at a time; the wake-up list
// orders them by time.
//
// A consolidation saves the merged mailing first; its sources are retired to "deleted"
// only once that save is confirmed, so a failed save loses nothing.
class DelaySubmit : public SvcStateChangeI, public std::enable_shared_from_this<DelaySubmit> {
public:
    using UploadCheck = std::function<void(const std::string& address, const std::string& db)>;

    class PckInfProc;
    class PckMetaProc;
    class PckUpdateSubmitProc;

    DelaySubmit(const Config& cfg, DBProxies& proxies, UploadCheck uploadCheck, DelaySubmitLimits limits = {});
    ~DelaySubmit() override;

    const char* name() const override { return "DelaySubmit"; }
    bool requestStop() override;
    void waitStopped() override;

    // Checks the database now, or after the check under way.
    void checkDB(const std::string& address, const std::string& db);

    // The wake-up list as (time, "address/db"), for the log and tests.
    std::vector<std::pair<std::int64_t, std::string>> wakeUps() const;
    bool timerPending() const;
    // Checks finished so far.
    std::uint64_t runs() const noexcept { return runs_.load(); }

    // --- steps of a run, called by its procedures without the mutex
    void packInfosArrived(const std::vector<std::string>& ids);
    void groupAndSubmit(std::vector<std::shared_ptr<CVLJob>> jobs);
    // The submit procedure's last reply or error; wrote: anything was sent.
    void submitDone(bool wrote);
    void finished(std::int64_t next);
    // A failure mail, sent on the caller's thread.
    void mail(const std::string& body) const;
    // Sends through the run's database handle.
    void send(std::shared_ptr<Ipc::CmdI> cmd);

private:
    struct Entry {
        std::string address;
        std::string db;
    };
    using Group = std::vector<std::shared_ptr<CVLJob>>;

    // Under the mutex.
    void schedule();
    void checkFirst();
    void cancelTimer();
    void finishLocked(std::int64_t next);
    void onTimer(std::uint64_t generation, std::int64_t due);
    // Without the mutex.
    std::int64_t submitGroup(Group& group, PckUpdateSubmitProc& submit);
    void consolidate(const Group& jobs, PckUpdateSubmitProc& submit);
    void queueForUpload(CVLJob& job, PckUpdateSubmitProc& submit, bool fullSave,
                        std::vector<std::string> retireAfterSave);

    const Config& cfg_;
    DBProxies& proxies_;
    const UploadCheck uploadCheck_;
    const DelaySubmitLimits limits_;

    mutable std::mutex mutex_;
    std::condition_variable stoppedCv_;
    std::multimap<std::int64_t, Entry> wakeUps_;
    std::shared_ptr<svc::ClockTimer> timer_;
    std::uint64_t timerGeneration_ = 0;
    DBProxies::HProxy handle_;
    Entry run_;  // the database being checked
    std::shared_ptr<PckUpdateSubmitProc> submit_;
    std::int64_t nextTime_ = -1;
    std::atomic<std::uint64_t> runs_{0};
};

} // namespace VLSvc
