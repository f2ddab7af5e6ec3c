// The check of one mailing database: its submitted mailings, the operator's status of
// each, the answers written back and the warning mails.
#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "service/core/Clock.h"
#include "service/core/Config.h"
#include "service/jobs/GetUserCfgProc.h"
#include "service/jobs/OperatorRpc.h"
#include "service/jobs/StatusRules.h"
#include "service/jobs/StatusUpdater.h"
#include "servicelib/cfg/SmallParts.h"
#include "shared/foundation/Random.h"
#include "shared/inet/EmailNotify.h"
#include "shared/inet/InetCfg.h"
#include "shared/ipc/IpcLog.h"

#include <boost/asio/post.hpp>

#include <algorithm>
#include <chrono>
#include <set>
#include <unordered_map>

namespace VLSvc {

namespace {

using Ipc::detail::logLine;
using Ipc::detail::trace;

const std::string UPLOAD_FOLDER = "upload";
const std::string SUBMIT_FOLDER = "submit";
// Both numbers are compared with statuses from the database and with codes copied from the
// server's replies; lateWarnings counts neither of them as a late lodgement.
constexpr long REJECTED_STATUS = 11;
constexpr long LODGED_STATUS = 7;

// A failed mail is only logged, because the check has to go on to its end. The explicit send keeps
// the failure inside the try block.
void mail(const Config& cfg, const std::string& text)
{
    try {
        Inet::EmailNotify notify(cfg.inetCfg, cfg.emailCfg);
        notify.bodyStream() << text;
        notify.send();
    } catch (const std::exception& e) {
        logLine(LogPriority::Warning, std::string("Status update notification failed. ") + e.what());
    }
}

// One element of a get_vl_status reply, read before anything is recorded so that a reply
// that is not understood as a whole records nothing.
struct ServerStatus {
    std::string vlid;
    std::int64_t code = 0;
    std::string text;
    // Compared with the system clock in seconds by lateWarnings. It stays 0 for codes that record
    // nothing.
    std::int64_t received = 0;
};

// Throws on the first element it cannot read, and sendStatusRequest then drops the whole reply.
// The two texts for each field tell a missing one from one of the wrong type.
std::vector<ServerStatus> readStatuses(const json::Object& reply)
{
    const json::Value result = reply["result"];
    if (!result.isObject())
        throw json::Exc(result.isEmpty() ? "The reply has no \"result\"" : "\"result\" is not an object");
    const json::Value vlids = result.asObject()["vlids"];
    if (!vlids.isArray())
        throw json::Exc(vlids.isEmpty() ? "The reply has no \"vlids\"" : "\"vlids\" is not an array");
    std::vector<ServerStatus> statuses;
    for (const json::Value& element : vlids.asArray()) {
        if (!element.isObject())
            throw json::Exc("An element of \"vlids\" is not an object");
        const json::Object& fields = element.asObject();
        ServerStatus status;
        status.vlid = fields["vlid"].asString();
        status.code = fields["status_code"].asInt();
        status.text = fields["status"].asStringSafe();
        const json::Value received = fields["received"];
        // Only a recorded status needs its time; a code that records nothing may come without.
        const auto kind = statusCodeAction(status.code).kind;
        if (kind == StatusCodeAction::Record || kind == StatusCodeAction::RecordTextOnly)
            status.received = received.asInt();
        statuses.push_back(std::move(status));
    }
    return statuses;
}

} // namespace

// The two listings of the running check.
class StatusUpdater::PckInfsProc : public DBCmdProc {
public:
    // The updater is held by plain reference and must outlive the listings.
    explicit PckInfsProc(StatusUpdater& updater) : updater_(updater) {}

    using DBCmdProc::visit;
    void visit(Ipc::DB::GetPackInfos& cmd) override { updater_.onPackInfos(cmd.moveResp()); }

    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override
    {
        DBCmdProc::errorInTransit(cmd, text);
        logLine(LogPriority::Error, "DB communication error while trying to get info for status update! " + text);
        // The error is set first, because the next call may be the one that ends the check.
        updater_.setError("Mailings database error");
        // An empty list still counts as this folder's listing. Without it listingsLeft_ would not
        // reach 0 and the check would not end.
        updater_.onPackInfos({});
        return false;
    }

private:
    StatusUpdater& updater_;
};

// The writes of the recorded statuses; made once and kept.
class StatusUpdater::DBStatusUpdateProc : public DBCmdProc {
public:
    explicit DBStatusUpdateProc(StatusUpdater& updater) : updater_(updater) {}

    using DBCmdProc::visit;
    void visit(Ipc::DB::UpdatePackInfo& cmd) override
    {
        // The reply carries the stored record, or nothing when the mailing is gone.
        const auto& info = cmd.pInf();
        // A mailing that is gone gives an empty id, which is not traced but still counts as one
        // finished write.
        updater_.onPackUpdated(info ? info->id : std::string(), false);
    }

    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override
    {
        DBCmdProc::errorInTransit(cmd, text);
        logLine(LogPriority::Error, "DB Status update failed! " + text);
        updater_.setError("Error updating mailing in database");
        // A failed write is counted like a stored one, so the check ends even when the database
        // refuses some of them.
        updater_.onPackUpdated("", true);
        return false;
    }

private:
    StatusUpdater& updater_;
};

// Keeps only the latest text, so a later error replaces an earlier one. It takes mutex_, so it
// must not be called with that lock held.
void StatusUpdater::setError(std::string text)
{
    std::lock_guard lock(mutex_);
    errorText_ = std::move(text);
}

// Starts the check of the request at serving_, with the caller holding mutex_. The rest is a chain
// of callbacks: both listings lead to chkPackInfs, which reads each owner's settings;
// requestStatus asks the server and ownerDone counts the owners down; the last owner starts the
// writes, and the last write calls finished. Each stage sets its counter before it sends anything.
void StatusUpdater::checkDBImpl()
{
    const Request& request = serving_->second;
    logLine(LogPriority::Info, "Checking for status changes in \"" + request.dbName + "\" at \"" + request.hostPort + "\"");
    // The results of the previous check go first, since the listings append to packInfos_ and the
    // replies to updates_.
    packInfos_.clear();
    updates_.clear();
    owners_.clear();
    // Must match the number of folders in the loop below: onPackInfos goes on only when this many
    // listings have come back.
    listingsLeft_ = 2;
    try {
        mailDB_ = proxies_.getProxy(Ipc::HostPort(request.hostPort, false, Config::DEF_DB_PORT), request.dbName, false);
    } catch (const std::exception& e) {
        // Nothing was sent: the check ends from the worker pool, after this caller's lock.
        logLine(LogPriority::Error, "DB communication error while trying to get info for status update! " +
                                        std::string(e.what()));
        // Set directly, because setError would lock the mutex that the caller already holds.
        errorText_ = "Mailings database error";
        // The weak reference lets the handler do nothing when the updater is gone by the time it
        // runs.
        boost::asio::post(proxies_.ioContext(), [self = weak_from_this()] {
            if (auto updater = self.lock())
                updater->finished();
        });
        return;
    }
    listing_ = std::make_shared<PckInfsProc>(*this);
    for (const std::string* folder : {&UPLOAD_FOLDER, &SUBMIT_FOLDER}) {
        Ipc::DB::GetPackInfos::ConstrArgs args;
        args.processor = listing_;
        args.folder = folder;
        // The range has to take in negative statuses, which may be late uploads, those from 0 to
        // 99, which may be late lodgements, and the rejected status 11 that filterPackInfs looks
        // for.
        args.minStatus = -4;
        args.maxStatus = 100;
        mailDB_.sendCmd(std::make_shared<Ipc::DB::GetPackInfos>(std::move(args)));
    }
}

void StatusUpdater::onPackInfos(std::vector<Ipc::PackInfo> infos)
{
    {
        // The listings of one connection come back in order: the upload folder first.
        std::lock_guard lock(mutex_);
        packInfos_.insert(packInfos_.end(), std::make_move_iterator(infos.begin()),
                          std::make_move_iterator(infos.end()));
        if (--listingsLeft_ > 0)
            return;
    }
    // Called without the lock, since chkPackInfs and the steps it starts take mutex_ themselves.
    chkPackInfs();
}

// Goes on with the complete list once both folders are in. An empty list, a stop or a list with
// nothing left after filtering ends the check here.
void StatusUpdater::chkPackInfs()
{
    if (packInfos_.empty() || stopRequested()) {
        trace("Status update found no packs or svc exitting");
        finished();
        return;
    }
    // Filtering comes before indexing, because packIndex_ stores positions in packInfos_ and
    // removing an element later would shift them.
    if (filterPackInfs())
        mail(cfg_, "Status check found one or more mailings rejected by server. Call customer service for help.");
    std::set<std::string> owners;
    packIndex_.clear();
    for (std::size_t i = 0; i < packInfos_.size(); ++i) {
        owners.insert(packInfos_[i].cfgId);
        // emplace keeps the first entry of an id. A mailing found in both listings is therefore
        // indexed at its copy from the upload folder, which came first.
        packIndex_.emplace(packInfos_[i].id, i);
    }
    if (owners.empty()) {
        finished();
        return;
    }
    std::vector<std::shared_ptr<GetUserCfgProc<Cfg::Inet>>> reads;
    {
        std::lock_guard lock(mutex_);
        owners_.assign(owners.begin(), owners.end());
        // Set before the first read is sent, as a read that fails at once counts down straight
        // away.
        ownersLeft_ = owners_.size();
        if (!cfgDB_)
            cfgDB_ = proxies_.getProxy(Ipc::HostPort(cfg_.dbHost, cfg_.dbPort), Ipc::DB::CFG_DB_NAME, true);
        for (const std::string& owner : owners_) {
            reads.push_back(std::make_shared<GetUserCfgProc<Cfg::Inet>>(
                [this, owner](std::unique_ptr<Cfg::Inet> inet) {
                    // The owner is counted as done only after its requests and warnings, so the
                    // last one finds all updates collected.
                    requestStatus(owner, *inet);
                    ownerDone();
                },
                [this, owner](const std::string& text) { ownerFailed(owner, text); }));
        }
    }
    // Outside the lock: a read that cannot be sent reports its failure at once.
    for (std::size_t i = 0; i < reads.size(); ++i)
        reads[i]->requestCfg(cfgDB_, Cfg::Id(owners_[i], false), false);
}

// Keeps the mailings that have an owner and a status the server may still change. The return value
// tells whether a dropped one was rejected: status 11 in the upload folder sets it, even without
// an owner, while status 11 in the submit folder does not.
bool StatusUpdater::filterPackInfs()
{
    bool rejected = false;
    std::erase_if(packInfos_, [&rejected](const Ipc::PackInfo& info) {
        if (!info.cfgId.empty() && CVLJob::isStatusSrvUpdatable(static_cast<std::int32_t>(info.status)))
            return false;
        if (info.cfgId.empty())
            trace("Skipping status update for " + info.id + ". Empty cfg id (old pack)");
        if (info.status == REJECTED_STATUS && info.folder == UPLOAD_FOLDER)
            rejected = true;
        return true;
    });
    return rejected;
}

// The failed owner is still counted down, so the updates of the other owners get written.
void StatusUpdater::ownerFailed(const std::string& cfgId, const std::string& text)
{
    logLine(LogPriority::Warning,
            "Status update failed for " + cfgId + ". Status checks may have been skipped! " + text);
    setError("Configuration database error");
    ownerDone();
}

// Runs for one owner once its settings are read: adjusts the check interval, asks for the statuses
// in batches and then looks for late mailings. It returns early on a stop, and the caller counts
// the owner down all the same.
void StatusUpdater::requestStatus(const std::string& cfgId, const Cfg::Inet& inet)
{
    if (stopRequested())
        return;
    const int hours = inet.field<Cfg::InetFieldIdxs::STATUS_UPDATE_HOURS>().value.value;
    {
        std::lock_guard lock(mutex_);
        // The interval is only ever shortened here, and 0 leaves it alone. Starting from 24 hours,
        // owners with 12, 0 and 6 bring it to 6.
        if (serving_ != requests_.end() && hours > 0 && hours < serving_->second.intervalHours) {
            Request& request = serving_->second;
            trace("Status updater changing check interval time for " + request.hostPort + "\\" + request.dbName +
                  " from " + std::to_string(request.intervalHours) + " to " + std::to_string(hours));
            request.intervalHours = hours;
        }
    }
    std::vector<std::string> ids;
    {
        // The ids are copied so that the server calls run without the lock.
        std::lock_guard lock(mutex_);
        for (const Ipc::PackInfo& info : packInfos_)
            if (info.cfgId == cfgId)
                ids.push_back(info.id);
    }
    if (!ids.empty()) {
        trace("Updating status for " + std::to_string(ids.size()) + " packs (first " + ids.front() + ") for cfg id " +
              cfgId);
        try {
            initOperatorInet(cfg_);
        } catch (const std::exception& e) {
            logLine(LogPriority::Warning, std::string("Status update server request failed. ") + e.what());
            setError("Internet error.");
            // Without a working internet client the batch loop has nothing to do, but the late
            // warnings below still run on the statuses from the database.
            ids.clear();
        }
    }
    const std::string account = Cfg::Id(cfgId, false).accountName();
    // The last batch takes what is left: if BATCH_SIZE were 100, 250 ids would go as 100, 100 and
    // 50.
    for (std::size_t start = 0; start < ids.size() && !stopRequested(); start += BATCH_SIZE) {
        const std::vector<std::string> batch(ids.begin() + start,
                                             ids.begin() + std::min(ids.size(), start + BATCH_SIZE));
        const bool site = randomBool();
        bool retry = false;
        if (sendStatusRequest(account, batch, site, retry))
            continue;
        // The other site gets its turn only when the first could not be reached. A refusal or an
        // unreadable reply ends the loop, and statuses from earlier batches stay recorded.
        if (!retry || !sendStatusRequest(account, batch, !site, retry))
            break;
    }
    // Comes after the requests, because the statuses just received decide what counts as late.
    lateWarnings(cfgId, inet);
}

// Returns true when the reply was taken in or the service is stopping. On false, retry tells the
// cases apart: true when the call itself failed and the other site is worth trying, false when the
// server refused or its reply could not be understood.
bool StatusUpdater::sendStatusRequest(const std::string& account, const std::vector<std::string>& vlids,
                                      bool secondSite, bool& retry)
{
    retry = false;
    if (stopRequested())
        return true;
    json::Object reply;
    try {
        json::Object params;
        params["account"] = account;
        // A node id of 0 means there is none to send, so the field is left out.
        if (cfg_.nodeRego.nodeId != 0)
            params["node_id"] = static_cast<std::int64_t>(cfg_.nodeRego.nodeId);
        params["upload_status"] = true;
        json::Array ids;
        for (const std::string& id : vlids)
            ids.push_back(json::Value(id));
        params["vlids"] = ids;
        reply = postJsonRpc(cfg_, secondSite, Inet::InetCfg::DEFAULT_URL_SUFFIX, makeJsonRpc("get_vl_status", params));
    } catch (const std::runtime_error& e) {
        logLine(LogPriority::Warning, std::string("Status update server request failed. ") + e.what());
        setError("Internet error.");
        retry = true;
        return false;
    }
    std::vector<ServerStatus> statuses;
    try {
        const std::string error = Inet::RequestI::jRPCRespError(reply);
        if (!error.empty()) {
            logLine(LogPriority::Warning, "Status update call failed with server error. " + error);
            setError("Server error. " + error);
            return false;
        }
        // The whole reply is read before the lock is taken and before any mailing is changed.
        statuses = readStatuses(reply);
    } catch (const std::runtime_error& e) {
        logLine(LogPriority::Warning, std::string("Status update server request failed. ") + e.what());
        setError("Internet error.");
        return false;
    }
    // Limits the reply to the ids of this batch, so the server cannot change a mailing that was
    // not asked about.
    const std::set<std::string> asked(vlids.begin(), vlids.end());
    std::lock_guard lock(mutex_);
    for (const ServerStatus& status : statuses) {
        if (!asked.count(status.vlid)) {
            logLine(LogPriority::Warning, "Server returned status for " + status.vlid +
                                              ", which was not asked for in this request; skipped");
            continue;
        }
        const StatusCodeAction action = statusCodeAction(status.code);
        if (action.kind == StatusCodeAction::Unknown) {
            trace("Server returned the unknown status for " + status.vlid);
            continue;
        }
        if (action.kind == StatusCodeAction::Wrong) {
            logLine(LogPriority::Warning, "Server returned wrong pack status: " + std::to_string(status.code) +
                                              ", pack: " + status.vlid);
            continue;
        }
        // recordStatus: the check's own copy takes the server's code, which the late
        // warnings read; the record keeps its status for the server's own states.
        if (const auto found = packIndex_.find(status.vlid); found != packIndex_.end()) {
            Ipc::PackInfo& info = packInfos_[found->second];
            info.status = static_cast<long>(status.code);
            info.receivedTime = status.received;
        }
        // Only the id is known at first. For RecordTextOnly the status and the folder stay as the
        // constructor left them, and just the text and the time are filled in.
        Ipc::PackInfo update(status.vlid, Ipc::PackInfo::STR_INVALID, Ipc::PackInfo::STR_INVALID);
        if (action.kind == StatusCodeAction::Record) {
            update.status = static_cast<long>(status.code);
            update.folder = action.folder;
        }
        update.statusText = status.text;
        update.receivedTime = status.received;
        // Collected over all batches and owners; ownerDone writes them together after the last
        // owner.
        updates_.push_back(std::move(update));
    }
    return true;
}

// Counts one owner's late mailings and sends at most one mail for both kinds. Uploads are timed
// from submitTime, lodgements from receivedTime. With an alarm of 24 hours, a mailing 86400
// seconds old is late and one of 86399 is not.
void StatusUpdater::lateWarnings(const std::string& cfgId, const Cfg::Inet& inet)
{
    const std::int64_t uploadHours = inet.field<Cfg::InetFieldIdxs::SUBMITTED_ALARM_HOURS>().value.value;
    const std::int64_t lodgeHours = inet.field<Cfg::InetFieldIdxs::LODGED_ALARM_HOURS>().value.value;
    const std::int64_t now = svc::Clock::systemSeconds();
    std::size_t lateUploads = 0;
    std::size_t lateLodgements = 0;
    std::unique_lock lock(mutex_);
    for (const Ipc::PackInfo& info : packInfos_) {
        if (info.cfgId != cfgId)
            continue;
        // An alarm of 0 hours is no alarm: every mailing would be late at every check.
        if (info.status < 0 && uploadHours > 0 && now - info.submitTime >= uploadHours * 3600)
            ++lateUploads;
        else if (info.status >= 0 && info.status <= 99 && info.status != LODGED_STATUS &&
                 info.status != REJECTED_STATUS && lodgeHours > 0 && now - info.receivedTime >= lodgeHours * 3600)
            ++lateLodgements;
    }
    // The mail is sent without the lock, so a slow mail server does not hold up the other steps.
    lock.unlock();
    if (lateUploads == 0 && lateLodgements == 0)
        return;
    trace("Status update found " + std::to_string(lateUploads) + " late upload and " + std::to_string(lateLodgements) +
          " late lodgement");
    mail(cfg_, lateWarningText(lateUploads, lateLodgements));
}

void StatusUpdater::ownerDone()
{
    // The owners' pack infos stay until the check ends, so that the index into them stays
    // valid; every step selects the owner's own.
    std::vector<Ipc::PackInfo> updates;
    {
        std::lock_guard lock(mutex_);
        // Only the last owner goes on. The test for 0 keeps the counter from wrapping round if a
        // call comes after that.
        if (ownersLeft_ == 0 || --ownersLeft_ > 0)
            return;
        // The updates are moved out so that they can be sent without the lock.
        updates = std::move(updates_);
        updates_.clear();
        if (!updates.empty()) {
            if (!writer_)
                writer_ = std::make_shared<DBStatusUpdateProc>(*this);
            // Set before the first write goes out, since a reply may arrive while the others are
            // still being sent.
            writesLeft_ = updates.size();
        }
    }
    if (updates.empty()) {
        finished();
        return;
    }
    // Sent outside the lock, because a reply or a failure leads to onPackUpdated, which takes
    // mutex_.
    for (const Ipc::PackInfo& update : updates)
        mailDB_.sendCmd(std::make_shared<Ipc::DB::UpdatePackInfo>(writer_, update));
}

// Counts each write once, stored or failed. With three updates the first two calls return early
// and the third ends the check, after the lock is released.
void StatusUpdater::onPackUpdated(const std::string& id, bool failed)
{
    if (!failed && !id.empty())
        trace("Server status for " + id + " updated in db");
    {
        std::lock_guard lock(mutex_);
        if (writesLeft_ == 0 || --writesLeft_ > 0)
            return;
    }
    finished();
}

} // namespace VLSvc
