#pragma once

#include "service/core/DBProxies.h"
#include "service/core/SvcStateChangeI.h"
#include "shared/foundation/Json.h"
#include "shared/ipc/HostPort.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace svc {
class ClockTimer;
}

namespace boost::asio {
class thread_pool;
}

namespace Ipc {
class PackInfo;
}

namespace VLSvc {

class Config;

// What the uploader asks of the rest of the service.
struct UploaderHooks {
    // A restart (true) or stop of the whole service.
    std::function<void(bool restart)> requestSvcStop;
    // A status check of the database ("host:port", DB name) unless one is queued.
    std::function<void(const std::string& dbServer, const std::string& dbName)> checkStatusIfNotQueued;
};

// Finds submitted mailings waiting in the users' mailing databases (folder "upload",
// status -3 or -2) and starts their uploads, at most max_sync_uploads at a time plus
// one for each session the server has paused. Each database is listed again after a
// back-off when nothing could start, and at once when its last upload ends and a check
// was asked meanwhile. The operator's server can pause or suspend all uploads.
//
// Paused or stopping, the uploader starts nothing (stopFlag); a pause ends by its timer, a
// stop lasts until the component is made anew.
class Uploader : public SvcStateChangeI {
public:
    Uploader(Config& cfg, DBProxies& proxies, UploaderHooks hooks);
    ~Uploader() override;

    const char* name() const override { return "Uploader"; }
    bool requestStop() override;
    void waitStopped() override;

    // Asks for a check of one database (host or host:port, default port "45678").
    // Returns at once; never throws.
    void checkDB(std::string host, std::string dbName) noexcept;
    // Every mailing upload calls this once when it ends; finalized is false when it is
    // to be tried again soon.
    void uploadDone(const Ipc::HostPort& dbServer, const std::string& dbName, const std::string& packId,
                    bool finalized);
    // Applies the "reconfig" of a session's start; appends what changed to message.
    // True when the upload may go on; false after a restart request, a pause or a
    // suspension. Throws json::Exc for a member of the wrong type.
    bool applyReconfig(const json::Value& reconfig, std::string& message);
    // Starts nothing for that many seconds.
    void pause(unsigned seconds);
    // Runs a log upload's work on the uploader's thread for them, one after another: a
    // whole session blocks its thread, and the service's worker pool must go on serving
    // its timers meanwhile. The work queued runs before the uploader is destroyed.
    void postLogUpload(std::function<void()> work);

    // Kept while a session waits out a pause the server asked for: each one raises the
    // upload limit by one.
    class PausedSession {
    public:
        explicit PausedSession(Uploader& uploader);
        ~PausedSession();
        PausedSession(const PausedSession&) = delete;
        PausedSession& operator=(const PausedSession&) = delete;

    private:
        Uploader& uploader_;
    };

    // Set while stopping or paused: nothing new starts and running uploads end early.
    bool stopFlag() const noexcept { return stopRequested() || paused_.load(); }

    Config& config() noexcept { return cfg_; }
    DBProxies& proxies() noexcept { return proxies_; }
    std::uint32_t currentUploads() const noexcept { return totalUploads_.load(); }
    std::uint32_t pausedSessions() const noexcept { return pausedSessions_.load(); }

private:
    struct DBInf;
    class GetPacksProc;

    // Mutex held for all of these.
    DBInf* findDB(const std::string& host, const std::string& dbName);
    void getPending(DBInf& db);
    void sendListing(DBInf& db);
    void opDone(DBInf& db);

    void onRetryTimer(DBInf* db);
    void onPauseTimer();
    void schedule(std::vector<Ipc::PackInfo> packs, DBInf& db);
    void onListingFailed(DBInf& db, const std::string& text);

    Config& cfg_;
    DBProxies& proxies_;
    UploaderHooks hooks_;

    mutable std::mutex mutex_;
    std::deque<std::unique_ptr<DBInf>> dbs_;
    std::atomic<std::uint32_t> totalUploads_{0};
    std::atomic<std::uint32_t> pausedSessions_{0};
    std::atomic<bool> paused_{false};
    std::shared_ptr<svc::ClockTimer> pauseTimer_;
    std::unique_ptr<boost::asio::thread_pool> logUploads_;
};

} // namespace VLSvc
