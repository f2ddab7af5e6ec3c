#include "dbadmin/CleanDbProc.h"

#include "dbadmin/Console.h"
#include "outside/libVLDB/ConnectCmds.h"
#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLDB/ProgressCmds.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "shared/foundation/Log.h"

#include <exception>

namespace dbadmin {

namespace {

constexpr const char* DELETED_FOLDER = "deleted";
// Statuses from this one on belong to local mailings, which never went through
// submission.
constexpr long FIRST_LOCAL_STATUS = 100;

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
        proxies_.open(Ipc::DB::Connect::ASSOCIATE, std::string());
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
    args.minStatus = -4;
    args.maxStatus = 121;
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
        reportDbError("Failed to get metadata for a mailing");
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
        // unused ones.
        reportDbError("cleanup skipped: metadata of " + std::to_string(lostReads_) + " mailings could not be read");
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
    if (pending_ != 0) {
        reportDbError(text);
        if (std::dynamic_pointer_cast<Ipc::DB::GetPack>(cmd))
            ++lostReads_;
        replyDone();
        return false;
    }
    // The listing, the database list or the cleanup: this database is left as it is.
    if (std::dynamic_pointer_cast<Ipc::DB::Cleanup>(cmd))
        cleanupFailure_.report(text);
    else
        reportDbError(text);
    nextDb();
    return false;
}

void CleanDbProc::reportDbError(const std::string& detail)
{
    reportMsg("Error accessing database " + (names_.empty() ? std::string() : names_.front()), detail, true, true);
}

void CleanDbProc::nextDb()
{
    if (names_.size() < 2) {
        finish();
        return;
    }
    names_.erase(names_.begin());
    pending_ = erased_ = total_ = lostReads_ = 0;
    shownPercent_ = NONE_SHOWN;
    usedIds_.clear();
    showStatusEnd("Starting database " + nameOf(names_.front()));
    proxies_.switchTo(Ipc::DB::Connect::EXISTING, names_.front());
    sendListing();
}

} // namespace dbadmin
