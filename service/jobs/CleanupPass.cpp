/*
 * Cleans one mailing database: it lists all mailings, erases or keeps each one, gathers the binary
 * ids the kept ones use and then has the database remove the data that is not in that set. Since
 * whatever is missing from usedIds_ counts as unused, a kept mailing that cannot be read ends the
 * pass before that last step. outstanding_ counts the answers still due, and stepDone sends the
 * final command when it reaches zero. Answers are handled under mutex_, and once ended_ is set
 * later ones are ignored.
 */
#include "service/jobs/CleanupPass.h"

#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLDB/ProgressCmds.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "service/core/Clock.h"
#include "service/jobs/DBCleanup.h"
#include "shared/ipc/IpcLog.h"

#include <algorithm>
#include <chrono>
#include <limits>

namespace VLSvc {

using Ipc::detail::logLine;
using Ipc::detail::trace;

namespace {

constexpr std::int64_t SECONDS_PER_DAY = 86400;
constexpr long LOWEST_STATUS = -4;
constexpr long STATUS_LIMIT = 121;  // exclusive: every status up to 120
constexpr long FIRST_CLEAN_ALL_STATUS = 100;

// Both bounds are included; a status of -1 is outside and can be erased by age.
bool awaitsUpload(long status) { return status >= -4 && status <= -2; }

// The statuses the cleanup decides on; a mailing of any other status is kept as it is,
// and its page data with it.
bool decidedOn(long status) { return status >= LOWEST_STATUS && status < STATUS_LIMIT; }

std::string quoted(const std::string& text) { return "\"" + text + "\""; }

} // namespace

// Both times are in seconds. With 30 retention days the limit is 2,592,000 s: a mailing of exactly
// that age is kept, one a second older is erased. Statuses from 100 on also need the owner's
// CLEAN_ALL setting.
bool erasedByAge(const Ipc::PackInfo& pack, const Cfg::App& ownerApp, std::int64_t now)
{
    const int days = ownerApp.field<Cfg::AppFieldIdxs::RETENTION_DAYS>().value.value;
    if (days <= 0 || awaitsUpload(pack.status))
        return false;
    // One user with an upload lock is enough to hold the mailing back, whatever its age.
    const bool uploading = std::any_of(pack.users.begin(), pack.users.end(), [](const Ipc::UseInfo& use) {
        return use.state == Ipc::UseInfo::UPLOAD_LOCK;
    });
    // The cast comes before the multiplication because a 32-bit product would overflow from 24,856
    // days on.
    if (uploading || now - pack.time <= static_cast<std::int64_t>(days) * SECONDS_PER_DAY)
        return false;
    return ownerApp.field<Cfg::AppFieldIdxs::CLEAN_ALL>().value.value || pack.status < FIRST_CLEAN_ALL_STATUS;
}

CleanupPass::CleanupPass(std::shared_ptr<DBCleanup> owner, std::string dbName)
    : owner_(std::move(owner)), dbName_(std::move(dbName))
{
}

void CleanupPass::requestInfos(DBProxies::HProxy& db)
{
    Lock lock(mutex_);
    // The listing counts as a step of its own, released by the stepDone at the end of its visit.
    // With two mailings to erase and one to keep the count goes from 1 to 4, and only the last of
    // the four answers brings it to zero.
    ++outstanding_;
    Ipc::DB::GetPackInfos::ConstrArgs args;
    args.processor = shared_from_this();
    // Every status: the page data of a mailing that is only kept must be known too.
    args.minStatus = std::numeric_limits<int>::min();
    args.maxStatus = std::numeric_limits<int>::max();
    db.sendCmd(std::make_shared<Ipc::DB::GetPackInfos>(std::move(args)));
}

void CleanupPass::visit(Ipc::DB::GetPackInfos& cmd)
{
    Lock lock(mutex_);
    auto owner = owner_.lock();
    if (ended_ || !owner)
        return;
    // With no mailings listed the pass ends without a binary data cleanup.
    if (cmd.resp().empty() || owner->stopRequested()) {
        finishDB();
        return;
    }
    // Taken once, so that mailings whose owner's settings arrive later are judged by the same
    // moment.
    now_ = std::chrono::duration_cast<std::chrono::seconds>(svc::Clock::systemNow().time_since_epoch()).count();
    for (const Ipc::PackInfo& pack : cmd.resp()) {
        // Tested before the folder, so a mailing of an undecided status is kept even in "deleted".
        if (!decidedOn(pack.status)) {
            keepPack(pack.id);
            continue;
        }
        if (pack.folder == "deleted") {
            erasePack(pack.id);
            continue;
        }
        // Each owner's settings are requested once; further mailings of that owner just join the
        // waiting list.
        if (requested_.count(pack.cfgId)) {
            waiting_.push_back(pack);
            continue;
        }
        if (auto app = owner->ownerApp(pack.cfgId)) {
            decide(pack, *app);
            continue;
        }
        // Queued before the request goes out, so that the answer finds the mailing.
        waiting_.push_back(pack);
        requestCfg(pack.cfgId);
    }
    stepDone();
}

void CleanupPass::decide(const Ipc::PackInfo& pack, const Cfg::App& app)
{
    if (erasedByAge(pack, app, now_))
        erasePack(pack.id);
    else
        keepPack(pack.id);
}

void CleanupPass::requestCfg(const std::string& ownerId)
{
    auto owner = owner_.lock();
    if (!owner)
        return;
    requested_.insert(ownerId);
    // One step per owner, however many mailings wait. For three of them the answer first adds
    // three steps through decide and only then gives back this one, so the count cannot touch zero
    // in between.
    ++outstanding_;
    auto self = std::static_pointer_cast<CleanupPass>(shared_from_this());
    owner->readOwnerApp(
        ownerId, [self, ownerId](std::unique_ptr<Cfg::App> app) { self->onUserCfg(ownerId, std::move(app)); },
        [self, ownerId](const std::string& text) { self->onUserCfgError(ownerId, text); });
}

void CleanupPass::onUserCfg(const std::string& ownerId, std::unique_ptr<Cfg::App> app)
{
    Lock lock(mutex_);
    auto owner = owner_.lock();
    // The settings are stored even if the pass has ended meanwhile. They are then read back,
    // because an App part the owner already holds takes precedence over the one just read.
    if (owner)
        owner->storeOwnerAppIfNone(ownerId, *app);
    if (ended_ || !owner)
        return;
    const auto app2 = owner->ownerApp(ownerId);
    const Cfg::App& decider = app2 ? *app2 : *app;
    std::vector<Ipc::PackInfo> rest;
    for (Ipc::PackInfo& pack : waiting_) {
        if (pack.cfgId == ownerId)
            decide(pack, decider);
        else
            rest.push_back(std::move(pack));
    }
    waiting_ = std::move(rest);
    stepDone();
}

void CleanupPass::onUserCfgError(const std::string& ownerId, const std::string& text)
{
    Lock lock(mutex_);
    if (ended_)
        return;
    logLine(LogPriority::Warning, "Cleanup run failed to retrieve user config for ", quoted(ownerId),
            ". Attempting to continue, but some packs may not be cleaned up", text);
    std::vector<Ipc::PackInfo> rest;
    for (Ipc::PackInfo& pack : waiting_) {
        // Without the owner's settings the age rule cannot be applied, so the mailings are kept
        // and their ids still collected.
        if (pack.cfgId == ownerId)
            keepPack(pack.id);
        else
            rest.push_back(std::move(pack));
    }
    waiting_ = std::move(rest);
    stepDone();
}

void CleanupPass::erasePack(const std::string& id)
{
    auto owner = owner_.lock();
    if (!owner)
        return;
    // Counted when the command is sent, not when the erasure is confirmed.
    ++erased_;
    ++outstanding_;
    owner->sendToDB(std::make_shared<Ipc::DB::ErasePack>(shared_from_this(), id));
}

// Keeping a mailing needs a database read too: its metadata names the binary ids that the final
// cleanup must spare.
void CleanupPass::keepPack(const std::string& id)
{
    auto owner = owner_.lock();
    if (!owner)
        return;
    ++outstanding_;
    const Ipc::PackInfo key(id, Ipc::PackInfoPartial::STR_INVALID, Ipc::PackInfoPartial::STR_INVALID);
    owner->sendToDB(std::make_shared<Ipc::DB::GetPack>(shared_from_this(), key));
}

void CleanupPass::visit(Ipc::DB::ErasePack&)
{
    Lock lock(mutex_);
    if (!ended_)
        stepDone();
}

void CleanupPass::visit(Ipc::DB::GetPack& cmd)
{
    Lock lock(mutex_);
    if (ended_)
        return;
    if (!cmd.respOK()) {
        fail("Pack metadata is missing");
        return;
    }
    try {
        const CVLJob job(cmd.packData(), cmd.pInf().get(), true);
        // The ids of all kept mailings add up in this one set.
        job.GetBinaryIds(usedIds_, CVLJob::ALL);
    } catch (const std::exception& e) {
        // Its page data would be taken for unused: the pass ends without data cleanup.
        fail(std::string("Pack metadata is missing. ") + e.what());
        return;
    }
    stepDone();
}

// Call it with mutex_ held and after the follow-up steps have been counted. A stop or a vanished
// owner ends the pass here, before any binary data is touched.
void CleanupPass::stepDone()
{
    auto owner = owner_.lock();
    if (!owner || owner->stopRequested()) {
        fail("Service stopping");
        return;
    }
    if (--outstanding_ > 0)
        return;
    logLine(LogPriority::Info, "Database ", quoted(dbName_), " cleanup found ", usedIds_.size(), " used ids and erased ",
            erased_, " mailings. Starting binary data cleanup...");
    // This command is not counted in outstanding_; its own visit ends the pass.
    owner->sendToDB(std::make_shared<Ipc::DB::Cleanup>(shared_from_this(), usedIds_));
}

void CleanupPass::visit(Ipc::DB::Cleanup& cmd)
{
    Lock lock(mutex_);
    if (ended_)
        return;
    const auto [percent, text] = cmd.curProgress();
    // The command reports several times. Any value other than -1, such as 40, is progress and is
    // only traced; -1 marks the end.
    if (percent != -1) {
        trace("Binary data cleanup for ", quoted(dbName_), ". ", text);
        return;
    }
    logLine(LogPriority::Info, "Database ", quoted(dbName_), " cleanup finished. ", erased_, " mailing(s) erased");
    finishDB();
}

// A connection error of any command ends the whole pass, as the set of used ids could no longer be
// completed.
bool CleanupPass::errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text)
{
    DBCmdProc::errorInTransit(cmd, text);
    Lock lock(mutex_);
    if (!ended_)
        fail(text);
    return false;
}

void CleanupPass::fail(const std::string& text)
{
    logLine(LogPriority::Error, "Database ", quoted(dbName_), " cleanup operation failed! ", text);
    finishDB();
}

// Callers test ended_ under the lock first, so the owner is told of the end once. Mailings still
// waiting are dropped undecided and stay in the database.
void CleanupPass::finishDB()
{
    ended_ = true;
    waiting_.clear();
    if (auto owner = owner_.lock())
        owner->passFinished(dbName_);
}

} // namespace VLSvc
