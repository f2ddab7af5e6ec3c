/*
 * Lists the packs waiting for upload in a set of databases and starts an UploadPack for those that
 * fit under a common limit. checkDB leads through getPending and sendListing to a GetPacksProc
 * reply, whose packs schedule() turns into uploads; uploadDone takes them back and may cause
 * another listing. Per database, a count of pending operations covers listings, sent or waiting,
 * and running uploads; when opDone brings it to zero, the database is listed again or its handle
 * is released. mutex_ guards the database records, and getPending, sendListing, findDB and opDone
 * expect it to be held. For shutdown, requestStop comes before waitStopped, which returns once the
 * counts have run out.
 */
#include "service/jobs/Uploader.h"

#include "service/core/ClockTimer.h"
#include "service/core/Config.h"
#include "service/core/DBCmdProc.h"
#include "service/jobs/UploadBackoff.h"
#include "service/jobs/UploadPack.h"
#include "outside/libVLDB/PackCmds.h"
#include "shared/inet/ThreadInet.h"
#include "shared/ipc/IpcLog.h"
#include "shared/ipc/SvcProxy.h"

#include <boost/asio/post.hpp>
#include <boost/asio/thread_pool.hpp>

#include <algorithm>
#include <chrono>
#include <thread>

namespace VLSvc {

using Ipc::detail::logLine;
using Ipc::detail::trace;

namespace {

constexpr const char* UPLOAD_FOLDER = "upload";

} // namespace

// State of one database. Timers and listing replies refer to it by plain pointer or reference, so
// it must stay in dbs_ while pendingOps is not zero.
struct Uploader::DBInf {
    DBInf(std::string host, std::string dbName) : host(std::move(host)), dbName(std::move(dbName)) {}

    const std::string host;
    const std::string dbName;
    DBProxies::HProxy handle;
    std::unordered_set<std::string> uploading;
    // One for a listing that is out or waiting on retryTimer, and one for an upload in progress.
    // With one listing out and two uploads running it is 3.
    std::atomic<std::uint32_t> pendingOps{0};
    std::uint32_t delay = 0;
    std::shared_ptr<svc::ClockTimer> retryTimer;
    // Asks for one more listing once the last pending operation ends; several requests before that
    // merge into one.
    std::atomic<bool> checkAgain{false};
};

// The reply to one listing of a database; holds one pending operation of it until it is
// destroyed.
class Uploader::GetPacksProc : public DBCmdProc {
public:
    GetPacksProc(Uploader& uploader, DBInf& db) : uploader_(uploader), db_(db)
    {
        logLine(LogPriority::Info, "Checking for pending uploads in \"", db.dbName, "\" at \"", db.host, "\"");
    }

    // The operation is given back here, not in visit(), so it is held until schedule() has added
    // its own and the count cannot touch zero in between. A failed listing gives it back the same
    // way.
    ~GetPacksProc() override
    {
        std::lock_guard lock(uploader_.mutex_);
        uploader_.opDone(db_);
    }

    using DBCmdProc::visit;

    void visit(Ipc::DB::GetPackInfos& cmd) override
    {
        trace("Found ", cmd.resp().size(), " packs for upload in DB ", db_.dbName, " on ", db_.host);
        uploader_.schedule(cmd.moveResp(), db_);
    }

    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override
    {
        DBCmdProc::errorInTransit(cmd, text);
        if (!uploader_.stopFlag())
            uploader_.onListingFailed(db_, text);
        return false;
    }

private:
    Uploader& uploader_;
    DBInf& db_;
};

Uploader::Uploader(Config& cfg, DBProxies& proxies, UploaderHooks hooks)
    : cfg_(cfg), proxies_(proxies), hooks_(std::move(hooks)), logUploads_(std::make_unique<boost::asio::thread_pool>(1))
{
}

// join() returns only when the log uploads already queued have run. The timers are cancelled
// because their handlers capture this object.
Uploader::~Uploader()
{
    // Before anything goes: a log upload still running holds this uploader.
    logUploads_->join();
    std::lock_guard lock(mutex_);
    if (pauseTimer_)
        pauseTimer_->cancel();
    for (auto& db : dbs_)
        if (db->retryTimer)
            db->retryTimer->cancel();
}

// The pool has a single thread, so log uploads run one after the other and the caller does not
// wait for them.
void Uploader::postLogUpload(std::function<void()> work)
{
    boost::asio::post(*logUploads_, [work = std::move(work)] {
        work();
        // The thread's internet handle goes with each upload: the next may be long off.
        Inet::threadShutdown();
    });
}

// An unknown database gets a record and a listing. For a known one, a waiting listing is sent now,
// a busy one is marked for another look, and an idle one is listed afresh.
void Uploader::checkDB(std::string host, std::string dbName) noexcept
{
    try {
        if (stopFlag())
            return;
        trace("Request to check for pending uploads in \"", dbName, "\" at \"", host, "\"");
        std::lock_guard lock(mutex_);
        DBInf* db = findDB(host, dbName);
        if (!db) {
            dbs_.push_back(std::make_unique<DBInf>(std::move(host), std::move(dbName)));
            getPending(*dbs_.back());
            return;
        }
        db->delay = 0;
        if (db->retryTimer) {
            // The waiting listing goes out now; its pending operation is the listing's.
            db->retryTimer->cancel();
            db->retryTimer.reset();
            // getPending is bypassed because it would count a second operation. The delay is set
            // to what getPending would store when starting from zero, so later repeats back off
            // from the first step.
            db->delay = nextListingBackoff(0).delay;
            sendListing(*db);
        } else if (db->pendingOps.load() != 0) {
            trace("Check for uploads in \"", db->dbName, "\" at \"", db->host, "\" postponed");
            db->checkAgain.store(true);
        } else {
            getPending(*db);
        }
    } catch (const std::exception& e) {
        logLine(LogPriority::Error, "Failed to check for pending uploads in \"", dbName, "\" at \"", host, "\". ",
                e.what());
    } catch (...) {
        logLine(LogPriority::Error, "Failed to check for pending uploads in \"", dbName, "\" at \"", host, "\"");
    }
}

Uploader::DBInf* Uploader::findDB(const std::string& host, const std::string& dbName)
{
    for (auto& db : dbs_)
        if (db->host == host && db->dbName == dbName)
            return db.get();
    return nullptr;
}

// Adds the pending operation first, then sends the listing at once or after the back-off wait. The
// handle is opened on demand because opDone releases it when the database falls idle.
void Uploader::getPending(DBInf& db)
{
    db.pendingOps.fetch_add(1);
    if (!db.handle)
        db.handle = proxies_.getProxy(Ipc::HostPort(db.host, false, Config::DEF_DB_PORT), db.dbName, false);
    const ListingBackoff next = nextListingBackoff(db.delay);
    db.delay = next.delay;
    if (next.waitSecs == 0) {
        sendListing(db);
        return;
    }
    DBInf* target = &db;
    // On the listing connection's own thread: nothing else the service runs can hold it up.
    db.retryTimer = svc::ClockTimer::start(db.handle.proxy()->asio_svc(), std::chrono::seconds(next.waitSecs),
                                           [this, target] { onRetryTimer(target); });
}

void Uploader::sendListing(DBInf& db)
{
    Ipc::DB::GetPackInfos::ConstrArgs args;
    args.processor = std::make_shared<GetPacksProc>(*this, db);
    // The arguments take a pointer to the string, so it is static and stays valid after this
    // function returns.
    static const std::string folder = UPLOAD_FOLDER;
    args.folder = &folder;
    args.minStatus = -3;
    args.maxStatus = -1;
    db.handle.sendCmd(std::make_shared<Ipc::DB::GetPackInfos>(std::move(args)));
}

void Uploader::onRetryTimer(DBInf* db)
{
    std::lock_guard lock(mutex_);
    // The record lives while its timer holds a pending operation.
    if (!db->retryTimer)
        return;
    db->retryTimer.reset();
    if (stopFlag())
        opDone(*db);
    else
        sendListing(*db);
}

void Uploader::onListingFailed(DBInf& db, const std::string& text)
{
    std::string address;
    {
        std::lock_guard lock(mutex_);
        if (db.handle)
            address = db.handle.proxy()->hostPort().str();
    }
    logLine(LogPriority::Error, "Failed to check for items to upload. Communication to DB service at ", address,
            " failed. ", text);
}

// Starts uploads from the end of the list backwards, skipping packs already being uploaded, until
// the list or the limit is exhausted.
void Uploader::schedule(std::vector<Ipc::PackInfo> packs, DBInf& db)
{
    if (stopFlag())
        return;
    // Released after the lock: an upload that ends at once reports back under it.
    std::vector<std::shared_ptr<UploadPack>> started;
    std::lock_guard lock(mutex_);
    for (auto pack = packs.rbegin(); pack != packs.rend(); ++pack) {
        if (db.uploading.count(pack->id))
            continue;
        // A session waiting out a server pause does not use up a slot. With a maximum of 2 and one
        // paused session the limit is 3, so a third upload may start but a fourth may not.
        const std::uint32_t limit = cfg_.maxSimultaneousUploads.load() + pausedSessions_.load();
        if (totalUploads_.load() >= limit) {
            logLine(LogPriority::Info, "Max simultaneous uploads reached. ", totalUploads_.load(),
                    " total current upload(s). Current DB ", db.dbName, " on ", db.host, ", ", db.uploading.size(),
                    " uploading packs, ", db.pendingOps.load(), " pending operation(s), ", db.delay,
                    "s current delay between checks");
            // With no upload of its own, this database has none whose end would trigger another
            // look, so a listing is queued with back-off. Otherwise the last opDone does it
            // through checkAgain.
            if (db.uploading.empty())
                getPending(db);
            else
                db.checkAgain.store(true);
            return;
        }
        // The counts go up before start(), since uploadDone takes them down again for this pack.
        totalUploads_.fetch_add(1);
        db.uploading.insert(pack->id);
        db.pendingOps.fetch_add(1);
        logLine(LogPriority::Info, "Upload scheduled for ", pack->id, " from DB ", db.dbName, " on ", db.host, ", ",
                db.pendingOps.load(), " pending operation(s), ", db.uploading.size(),
                " uploading packs for this DB, ", totalUploads_.load(), " total current upload(s)");
        DBProxies::HProxy handle(proxies_, db.handle.proxy()->newProxy(), db.dbName);
        started.push_back(std::make_shared<UploadPack>(*this, pack->id, std::move(handle)));
        started.back()->start();
    }
}

void Uploader::uploadDone(const Ipc::HostPort& dbServer, const std::string& dbName, const std::string& packId,
                          bool finalized)
{
    if (hooks_.checkStatusIfNotQueued)
        hooks_.checkStatusIfNotQueued(dbServer.str(), dbName);
    std::lock_guard lock(mutex_);
    std::uint32_t total = totalUploads_.load();
    // A failed exchange reloads total, and the loop ends at zero, so the unsigned counter cannot
    // wrap round.
    while (total != 0 && !totalUploads_.compare_exchange_weak(total, total - 1)) {
    }
    DBInf* found = nullptr;
    // The handle can be used for the match because the upload's own pending operation keeps opDone
    // from releasing it.
    for (auto& db : dbs_)
        if (db->dbName == dbName && db->handle && db->handle.proxy()->hostPort() == dbServer) {
            found = db.get();
            break;
        }
    if (!found)
        return;
    found->uploading.erase(packId);
    // A finalized pack resets the back-off. One that is not finalized must be listed again, and
    // the flag has to be set before opDone, which may consume it.
    if (finalized)
        found->delay = 0;
    else
        found->checkAgain.store(true);
    opDone(*found);
    logLine(LogPriority::Info, "Upload of ", packId, " from DB ", dbName, " on ", dbServer.str(),
            finalized ? " finished. " : " done but pack is not finalized. ", found->pendingOps.load(),
            " pending operation(s), ", found->uploading.size(), " uploading packs for this DB, ",
            totalUploads_.load(), " total current upload(s)");
}

// Ends one operation. ops keeps the count from before the decrement: 3 means two are left and
// nothing more happens, while 1 means this was the last, so the database is listed again or its
// handle released. During a stop neither is done.
void Uploader::opDone(DBInf& db)
{
    std::uint32_t ops = db.pendingOps.load();
    while (ops != 0 && !db.pendingOps.compare_exchange_weak(ops, ops - 1)) {
    }
    if (ops > 1 || stopFlag())
        return;
    if (db.checkAgain.exchange(false)) {
        getPending(db);
        return;
    }
    logLine(LogPriority::Info, "Finished uploads in \"", db.dbName, "\" at \"", db.host, "\"");
    db.handle.release();
}

void Uploader::pause(unsigned seconds)
{
    std::lock_guard lock(mutex_);
    if (stopFlag()) {
        logLine(LogPriority::Info, "Request to pause uploads for ", seconds, "s ignored. Already paused or stopping");
        return;
    }
    logLine(LogPriority::Info, "Uploads paused for ", seconds, "s");
    paused_.store(true);
    if (pauseTimer_)
        pauseTimer_->cancel();
    pauseTimer_ = svc::ClockTimer::start(proxies_.ioContext(), std::chrono::seconds(seconds), [this] { onPauseTimer(); });
}

void Uploader::onPauseTimer()
{
    // An empty pauseTimer_ means requestStop cancelled the pause while this handler waited for the
    // lock. Otherwise listings resume for databases with nothing pending.
    std::lock_guard lock(mutex_);
    if (!pauseTimer_)
        return;
    pauseTimer_.reset();
    paused_.store(false);
    if (stopRequested())
        return;
    for (auto& db : dbs_)
        if (db->pendingOps.load() == 0)
            getPending(*db);
}

// Applies settings sent by the server and returns true only if uploads may simply go on. When
// applyServerSettings returns true, a service stop is requested through the hook and
// "service_stop" is not looked at. The outcome of a stop or pause is appended to message.
bool Uploader::applyReconfig(const json::Value& reconfig, std::string& message)
{
    if (reconfig.isEmpty() || reconfig.isNull())
        return true;
    const json::Object& settings = reconfig.asObject();
    if (cfg_.applyServerSettings(settings, message, proxies_, nullptr)) {
        if (hooks_.requestSvcStop)
            hooks_.requestSvcStop(true);
        return false;
    }
    if (!settings.hasField("service_stop") || settings["service_stop"].isNull())
        return true;
    const std::int64_t stop = settings["service_stop"].asIntSafe();
    if (stop < 0) {
        requestStop();
        message += ". Requested uploads suspension!";
        return false;
    }
    // Keeps the pause between 90 seconds and the largest 32-bit value, so the cast loses nothing:
    // 0 or 30 becomes 90, 600 stays 600.
    const unsigned seconds = static_cast<unsigned>(std::clamp<std::int64_t>(stop, 90, UINT32_MAX));
    pause(seconds);
    message += ". Requested to pause uploads for " + std::to_string(seconds) + "secs";
    return false;
}

bool Uploader::requestStop()
{
    {
        std::lock_guard lock(mutex_);
        if (pauseTimer_) {
            pauseTimer_->cancel();
            pauseTimer_.reset();
        }
    }
    // Called before the waiting listings are ended, because opDone checks the stop flag and could
    // otherwise start a new listing for a database marked checkAgain.
    const bool was = SvcStateChangeI::requestStop();
    std::lock_guard lock(mutex_);
    for (auto& db : dbs_) {
        if (db->handle)
            db->handle.proxy()->disconnect(true);
        if (db->retryTimer) {
            // A cancelled wait runs no handler: the timer's operation ends here.
            db->retryTimer->cancel();
            db->retryTimer.reset();
            opDone(*db);
        }
    }
    return was;
}

// Blocks without a time limit, dropping records that have no pending operation, until no record
// and no upload is left. The lock is released before the sleep so that replies and uploads can
// report their end.
void Uploader::waitStopped()
{
    for (;;) {
        {
            std::lock_guard lock(mutex_);
            std::erase_if(dbs_, [](const std::unique_ptr<DBInf>& db) { return db->pendingOps.load() == 0; });
            if (totalUploads_.load() == 0 && dbs_.empty())
                return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(111));
    }
}

// While it exists, the upload limit in schedule() is one higher, so another pack can use the slot
// of the waiting session.
Uploader::PausedSession::PausedSession(Uploader& uploader) : uploader_(uploader)
{
    uploader_.pausedSessions_.fetch_add(1);
}

Uploader::PausedSession::~PausedSession() { uploader_.pausedSessions_.fetch_sub(1); }

} // namespace VLSvc

