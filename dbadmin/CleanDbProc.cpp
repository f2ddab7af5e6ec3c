#include "dbadmin/CleanDbProc.h"

#include "dbadmin/Console.h"
#include "dbadmin/DBPrxsies.h"
#include "outside/libVLDB/ConnectCmds.h"
#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLDB/ProgressCmds.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "shared/foundation/Log.h"

#include <exception>
#include <limits>

namespace dbadmin {

namespace {

constexpr const char* DELETED_FOLDER = "deleted";
// Statuses from this one on belong to local mailings, which never went through
// submission.
constexpr long FIRST_LOCAL_STATUS = 100;
// The statuses a clean may erase. Mailings outside them are never erased, but the pages
// they use are kept like those of every other mailing.
constexpr long FIRST_ERASABLE_STATUS = -4;
constexpr long LAST_ERASABLE_STATUS = 120;

std::string nameOf(const std::string& entry)
{
    const auto slash = entry.find('\\');
    return slash == std::string::npos ? entry : entry.substr(slash + 1);
}

void logInfo(const std::string& line)
{
    Log::Lock log(LogPriority::Info);
    log.logStreamLine() << line << std::endl;
}

} // namespace

CleanDbProc::CleanDbProc(std::unique_ptr<Ipc::SvcProxy>& slot, std::time_t limit, bool allTypes,
                         ProxySwitch::Factory factory)
    : proxies_(slot, std::move(factory)), limit_(limit), allTypes_(allTypes)
{
}

void CleanDbProc::start(bool all, const std::string& target)
{
    if (all) {
        proxies_.open(Ipc::DB::Connect::ASSOCIATE, DBPrxsies::serverOf(target));
        proxies_.current().sendCmd(std::make_shared<Ipc::DB::DBNames>(shared_from_this()));
        return;
    }
    names_ = {target};
    proxies_.open(Ipc::DB::Connect::EXISTING, target);
    sendListing();
}

void CleanDbProc::sendListing()
{
    Ipc::DB::GetPackInfos::ConstrArgs args;
    args.processor = shared_from_this();
    // Every mailing: the used-id set decides for the whole database.
    args.minStatus = std::numeric_limits<int>::min();
    args.maxStatus = std::numeric_limits<int>::max();
    proxies_.current().sendCmd(std::make_shared<Ipc::DB::GetPackInfos>(std::move(args)));
}

void CleanDbProc::visit(Ipc::DB::DBNames& cmd)
{
    names_ = cmd.moveResp();
    if (names_.empty()) {
        reportMsg("No databases to clean");
        finish();
        return;
    }
    const std::string port = proxies_.port();
    for (auto& name : names_)
        name = port + "\\" + name;
    showStatusEnd("Starting database " + nameOf(names_.front()));
    proxies_.switchTo(Ipc::DB::Connect::EXISTING, names_.front());
    sendListing();
}

bool CleanDbProc::erases(const Ipc::PackInfo& record) const
{
    if (record.status < FIRST_ERASABLE_STATUS || record.status > LAST_ERASABLE_STATUS)
        return false;
    if (record.folder == DELETED_FOLDER)
        return true;
    return limit_ != 0 && record.time < limit_ && (allTypes_ || record.status < FIRST_LOCAL_STATUS);
}

void CleanDbProc::visit(Ipc::DB::GetPackInfos& cmd)
{
    showStatus("Collecting ids ...");
    const std::vector<Ipc::PackInfo> records = cmd.moveResp();
    if (records.empty()) {
        logInfo("Database " + names_.front() + " cleanup found 0 mailings");
        sendCleanup();
        return;
    }
    total_ = records.size();
    // Counted before the first send: a reply may come back before the loop ends.
    pending_ = total_;
    auto self = shared_from_this();
    for (const auto& record : records) {
        if (erases(record)) {
            ++erased_;
            proxies_.current().sendCmd(std::make_shared<Ipc::DB::ErasePack>(self, record.id));
        } else {
            const Ipc::PackInfo key(record.id, Ipc::PackInfoPartial::STR_INVALID, Ipc::PackInfoPartial::STR_INVALID);
            proxies_.current().sendCmd(std::make_shared<Ipc::DB::GetPack>(self, key));
        }
    }
}

void CleanDbProc::visit(Ipc::DB::GetPack& cmd)
{
    if (!cmd.respOK()) {
        // Its pages would count as unused.
        reportDbError("Failed to get metadata for a mailing");
        ++lostReads_;
    } else {
        try {
            const CVLJob job(cmd.packData(), cmd.pInf().get(), true);
            job.GetBinaryIds(usedIds_, CVLJob::ALL);
        } catch (const std::exception& e) {
            // Metadata that cannot be read names no ids: as good as a lost read.
            reportDbError(std::string("Unreadable metadata of mailing ") + cmd.inf().id + ". " + e.what());
            ++lostReads_;
        }
    }
    replyDone();
}

void CleanDbProc::visit(Ipc::DB::ErasePack&)
{
    replyDone();
}

void CleanDbProc::replyDone()
{
    --pending_;
    // The same line again would change nothing on the screen but cost a write per reply.
    const std::uint64_t percent = 100 - pending_ * 100 / total_;
    if (percent != shownPercent_) {
        shownPercent_ = percent;
        showStatus("Collecting ids " + std::to_string(percent) + "%", true);
    }
    if (pending_ != 0)
        return;
    logInfo("Database " + names_.front() + " cleanup found " + std::to_string(usedIds_.size()) +
            " used ids and erased " + std::to_string(erased_) + " mailings");
    sendCleanup();
}

void CleanDbProc::sendCleanup()
{
    if (lostReads_ != 0) {
        // The set lacks the ids of those mailings: the server would take their pages for
        // unused ones. The failed reads were reported (and counted) already.
        reportMsg("Database " + nameOf(names_.front()) + " cleanup skipped: metadata of " + std::to_string(lostReads_) +
                  (lostReads_ == 1 ? " mailing" : " mailings") + " could not be read");
        nextDb();
        return;
    }
    cleanupFailure_.reset();
    proxies_.current().sendCmd(std::make_shared<Ipc::DB::Cleanup>(shared_from_this(), usedIds_));
}

void CleanDbProc::visit(Ipc::DB::Cleanup& cmd)
{
    if (!progressEnded(cmd, cleanupFailure_))
        return;
    showStatusEnd("Database " + nameOf(names_.front()) + " cleaned, " + std::to_string(erased_) +
                  (erased_ == 1 ? " mailing removed." : " mailings removed."));
    nextDb();
}

bool CleanDbProc::errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text)
{
    // One line for the failure of a connection, not one for each command it took along;
    // a refused connect was reported with its reason already.
    const bool report = !std::exchange(transitFailed_, true) && !DBPrxsies::connectFailed(proxies_.current());
    if (pending_ != 0) {
        if (report)
            reportDbError(text);
        if (std::dynamic_pointer_cast<Ipc::DB::GetPack>(cmd))
            ++lostReads_;
        replyDone();
        return false;
    }
    // The listing, the database list or the cleanup: this database is left as it is.
    if (report && std::dynamic_pointer_cast<Ipc::DB::Cleanup>(cmd))
        cleanupFailure_.report(text);
    else if (report)
        reportDbError(text);
    nextDb();
    return false;
}

void CleanDbProc::reportDbError(const std::string& reason)
{
    const std::string db = names_.empty() ? "Error accessing database" : "Error accessing database " + names_.front();
    reportMsg(db + ". " + reason, {}, true, true);
}

void CleanDbProc::nextDb()
{
    if (names_.size() < 2) {
        finish();
        return;
    }
    names_.erase(names_.begin());
    pending_ = erased_ = total_ = lostReads_ = 0;
    transitFailed_ = false;
    shownPercent_ = NONE_SHOWN;
    usedIds_.clear();
    showStatusEnd("Starting database " + nameOf(names_.front()));
    proxies_.switchTo(Ipc::DB::Connect::EXISTING, names_.front());
    sendListing();
}

} // namespace dbadmin
