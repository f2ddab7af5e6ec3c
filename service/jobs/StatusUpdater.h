#pragma once

#include "outside/libVLDB/PackInfo.h"
#include "service/core/ClockTimer.h"
#include "service/core/DBProxies.h"
#include "service/core/SvcStateChangeI.h"
#include "servicelib/cfg/CfgId.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace Cfg {
class Inet;
}

namespace VLSvc {

class Config;

// Asks the operator's server for the status of the submitted mailings of each mailing
// database and writes the answers into it. One database is checked at a time: requests
// to check now (a user's refresh, which waits for its answer; the start-up scan; the
// uploader after an upload) queue before the scheduled checks, which come back every few
// hours per database, the interval taken from the mailings' owners' Inet parts.
//
// Held by a shared pointer (Svc::statusUpdater): its timer reaches it through a weak one.
class StatusUpdater : public SvcStateChangeI, public std::enable_shared_from_this<StatusUpdater> {
public:
    // Receives the check's error text, "" when nothing failed.
    using ReplyFn = std::function<void(const std::string& errorText)>;

    // A request's interval before a check found one.
    static constexpr int INTERVAL_NOT_SET = std::numeric_limits<int>::max();
    // The port of a database address that names none.
    // Ids of one get_vl_status call at most.
    static constexpr std::size_t BATCH_SIZE = 100;

    // cfg: the service record and settings; both outlive the component.
    StatusUpdater(const Config& cfg, DBProxies& proxies);
    ~StatusUpdater() override;

    const char* name() const override { return "StatusUpdater"; }
    // Cancels the wait (and forgets the list) or cuts the running check's connections,
    // which ends it through its error paths.
    bool requestStop() override;
    // Waits (111 ms steps) until the list is empty.
    void waitStopped() override;

    // Asks for a check of the database at hostPort ("host:port", port normalised by the
    // caller). With a reply the request is interactive: it runs even when scheduled checks
    // are disabled and gets the check's error text. Dropped, its reply never called,
    // while stopping (and, without a reply, after disableScheduled).
    void checkDB(const std::string& hostPort, const std::string& dbName, ReplyFn reply = nullptr);
    // checkDB without a reply unless the list already holds a request for this database.
    void checkDBIfNotQueued(const std::string& hostPort, const std::string& dbName);
    // From now on only interactive requests run: scheduled checks are dropped and never
    // come back (a new component is made when the service restarts).
    void disableScheduled();

    // The number of requests in the list (the one being served included).
    std::size_t requestCount() const;

private:
    struct Request {
        std::string hostPort;
        std::string dbName;
        int intervalHours = INTERVAL_NOT_SET;
        ReplyFn reply;
    };
    // Key 0: with a reply; 1: without; otherwise the time of a scheduled check (seconds
    // since 1970 on the service clock). Equal keys keep their insertion order.
    using Requests = std::multimap<std::int64_t, Request>;

    class PckInfsProc;
    class DBStatusUpdateProc;

    // --- Scheduling (StatusUpdater.cpp); mutex held --------------------------------
    // checkDB's work; releases the lock only when the request is ignored.
    void enqueue(std::unique_lock<std::mutex>& lock, const std::string& hostPort, const std::string& dbName,
                 ReplyFn reply);
    void schedule(std::int64_t now);
    void armTimer(std::int64_t due);
    void onTimer(std::uint64_t generation);
    void reschedule(Request request, std::int64_t now);
    // Ends the running check: answers its request, schedules it again and starts the
    // next. Takes the mutex; the reply runs after it is released.
    void finished();

    // --- The check of one database (StatusCheck.cpp) -------------------------------
    // Mutex held: lists the served request's database.
    void checkDBImpl();
    void onPackInfos(std::vector<Ipc::PackInfo> infos);
    void chkPackInfs();
    // Keeps the pack infos worth asking about; true when a rejected mailing was dropped.
    bool filterPackInfs();
    void requestStatus(const std::string& cfgId, const Cfg::Inet& inet);
    void ownerFailed(const std::string& cfgId, const std::string& text);
    // True when the batch was answered (or the service stops); retry: a failure that may
    // go to the other site.
    bool sendStatusRequest(const std::string& account, const std::vector<std::string>& vlids, bool secondSite,
                           bool& retry);
    void lateWarnings(const std::string& cfgId, const Cfg::Inet& inet);
    // One owner is done; after the last one the updates are written.
    void ownerDone();
    void onPackUpdated(const std::string& id, bool failed);
    void setError(std::string text);

    const Config& cfg_;
    DBProxies& proxies_;

    mutable std::mutex mutex_;
    Requests requests_;
    // The request being checked; requests_.end() while none is.
    Requests::iterator serving_;
    std::shared_ptr<svc::ClockTimer> timer_;
    std::uint64_t timerGeneration_ = 0;
    DBProxies::HProxy cfgDB_;
    DBProxies::HProxy mailDB_;
    bool disabled_ = false;

    // The running check's state. Its steps follow one another, but on the threads of two
    // connections: what more than one step touches is read and changed under the mutex.
    std::shared_ptr<PckInfsProc> listing_;
    std::vector<Ipc::PackInfo> packInfos_;
    // Where each pack info of the running check stands in packInfos_ (made after the filter).
    std::unordered_map<std::string, std::size_t> packIndex_;
    std::vector<Ipc::PackInfo> updates_;
    std::vector<std::string> owners_;
    std::size_t listingsLeft_ = 0;
    std::size_t ownersLeft_ = 0;
    std::size_t writesLeft_ = 0;
    std::string errorText_;
    std::shared_ptr<DBStatusUpdateProc> writer_;
};

} // namespace VLSvc
