/*
 * Drives the mailing at the front of queue_ through a chain of asynchronous steps, where a
 * database reply, a config callback or a procedure's call triggers the next one. The running item
 * stays at the front with packHandle_ held until nextItem pops it, so processNext starts nothing
 * else meanwhile. Later steps carry the item's seq and compare it with the front, which drops
 * answers to a finished run. Once the read is sent, an end goes through claimEnd, endItem and
 * nextItem. Database listings have a queue of their own, checks_, with checkHandle_ as its busy
 * mark.
 */
#include "service/jobs/AutoProcessor.h"

#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "service/core/Clock.h"
#include "service/core/Config.h"
#include "service/jobs/AutoProcessorProcs.h"
#include "service/jobs/GetUserCfgProc.h"
#include "servicelib/cfg/App.h"
#include "shared/foundation/Platform.h"
#include "shared/inet/EmailNotify.h"
#include "shared/ipc/IpcLog.h"

#include <chrono>
#include <utility>

namespace VLSvc {

using Ipc::detail::logLine;

namespace {

constexpr std::int32_t STATUS_DELAYED = -4;
constexpr std::int32_t STATUS_QUEUED = -2;
constexpr std::int32_t STATUS_DRAFT = 102;
// Longest sleep of waitStopped before it tests its condition again. processNext can drop an item
// it could not start without a notify, and the timed wait covers that.
constexpr std::chrono::milliseconds STOP_POLL{333};

std::string normalized(const std::string& address)
{
    return Ipc::HostPort(address, false, Config::DEF_DB_PORT).str();
}

// A record that changes nothing but the use records.
Ipc::PackInfo useRecord(const std::string& id, Ipc::UseInfo::State state, const std::string& host)
{
    return Ipc::PackInfo(id, Ipc::UseInfos{Ipc::UseInfo(state, host)}, Ipc::PackInfoPartial::LONG_INVALID,
                         Ipc::PackInfoPartial::STR_INVALID, Ipc::PackInfoPartial::STR_INVALID);
}

} // namespace

void AutoProcessor::Mails::send()
{
    // Moving the bodies out makes a second call send nothing: endItem calls send itself and the
    // destructor calls it again. The clear gives the moved-from vector a known empty state.
    std::vector<std::string> bodies = std::move(bodies_);
    bodies_.clear();
    for (const std::string& body : bodies) {
        // Sent when the notifier ends; a failure is logged there.
        Inet::EmailNotify mail(cfg_->inetCfg, cfg_->emailCfg);
        mail.bodyStream() << body;
    }
}

AutoProcessor::AutoProcessor(const Config& cfg, DBProxies& proxies, Links links)
    : cfg_(cfg), proxies_(proxies), links_(std::move(links)), host_(Platform::inst().fullHostName())
{
}

AutoProcessor::~AutoProcessor() = default;

std::shared_ptr<AutoProcessor> AutoProcessor::self()
{
    return std::static_pointer_cast<AutoProcessor>(shared_from_this());
}

// Handles are opened and released under the mutex, so it is held while they are walked. A handle
// without a proxy has no conversation to cut.
bool AutoProcessor::requestStop()
{
    const bool was = SvcStateChangeI::requestStop();
    std::lock_guard lock(mutex_);
    // The conversations in flight end with transfer errors, which end their items.
    for (DBProxies::HProxy* handle : {&packHandle_, &cfgHandle_, &checkHandle_})
        if (handle->proxy())
            handle->proxy()->disconnect(true);
    stoppedCv_.notify_all();
    return was;
}

void AutoProcessor::waitStopped()
{
    std::unique_lock lock(mutex_);
    // The running mailing stays in queue_, so an empty queue also means that none is in progress.
    // A listing leaves no trace there, hence the second test.
    while (!queue_.empty() || checkHandle_)
        stoppedCv_.wait_for(lock, STOP_POLL);
}

std::size_t AutoProcessor::queued() const
{
    std::lock_guard lock(mutex_);
    return queue_.size();
}

void AutoProcessor::processPack(const std::string& address, const std::string& db, const std::string& packId)
{
    // Declared before the lock and so destroyed after it: the mutex is free again when the
    // destructor sends the mails. With the two lines swapped, a slow mail server would block the
    // other users of the mutex.
    Mails mails(cfg_);
    std::lock_guard lock(mutex_);
    addToQ(packId, address, db, false, mails);
}

void AutoProcessor::addToQ(const std::string& packId, const std::string& address, const std::string& db,
                           bool checkOnly, Mails& mails)
{
    const std::string host = normalized(address);
    Ipc::detail::trace("Auto processor ", checkOnly ? "checking " : "starting ", packId, " from ", db, " at ",
                       host);
    if (!stopRequested()) {
        // Duplicates are not merged: the same mailing queued twice gets two seq values and runs
        // twice. processNext returns at once while another item is running.
        queue_.push_back(QItem{host, db, packId, checkOnly, nextSeq_++, false});
        processNext(mails);
    } else if (!checkOnly) {
        mails.add("Service stop prevents automatic processing of mailing " + packId + " from database " + db +
                  " at " + host);
    }
}

void AutoProcessor::checkDB(const std::string& address, const std::string& db)
{
    if (stopRequested())
        return;
    logLine(LogPriority::Info, "Checking for auto process packs in \"", db, "\" at \"", address, "\"");
    std::lock_guard lock(mutex_);
    checks_.emplace_back(address, db);
    startCheck();
}

// The caller holds the mutex. A held checkHandle_ means a listing is in flight, so databases are
// listed one after another; the reply or its transfer error leads to endCheck, which calls back
// here.
void AutoProcessor::startCheck()
{
    if (checks_.empty() || checkHandle_)
        return;
    const auto& [address, db] = checks_.front();
    try {
        checkHandle_ = proxies_.getProxy(Ipc::HostPort(address, false, Config::DEF_DB_PORT), db, false);
        // Static because args takes only a pointer to it, which must stay valid after this
        // function has returned.
        static const std::string FOLDER_NEW = "new";
        Ipc::DB::GetPackInfos::ConstrArgs args;
        args.processor = self();
        args.folder = &FOLDER_NEW;
        args.minStatus = CVLJob::STATUS_NEW;
        args.maxStatus = CVLJob::STATUS_NEW + 1;
        checkHandle_.sendCmd(std::make_shared<Ipc::DB::GetPackInfos>(std::move(args)));
    } catch (const std::exception& e) {
        // address and db refer to the front entry of checks_, which endCheck pops, so the message
        // has to be written first.
        logLine(LogPriority::Error, "Auto processor failed to list new packs in \"", db, "\" at \"", address,
                "\". ", e.what());
        endCheck();
    }
}

void AutoProcessor::visit(Ipc::DB::GetPackInfos& cmd)
{
    Mails mails(cfg_);
    std::lock_guard lock(mutex_);
    if (checks_.empty())
        return;
    const auto [address, db] = checks_.front();
    for (const Ipc::PackInfo& info : cmd.resp())
        addToQ(info.id, address, db, true, mails);
    endCheck();
}

// The pop and the release must precede startCheck, which reads the front entry and does nothing
// while the handle is held. During a stop the remaining checks are dropped, so startCheck returns
// at once and waitStopped can finish.
void AutoProcessor::endCheck()
{
    if (!checks_.empty())
        checks_.pop_front();
    checkHandle_.release();
    if (stopRequested())
        checks_.clear();
    startCheck();
    stoppedCv_.notify_all();
}

// Loops only past items that fail to start; after a successful send it returns with packHandle_
// held. With three items queued and the first one's send throwing, the first is mailed and popped,
// the second is sent and the third waits.
void AutoProcessor::processNext(Mails& mails)
{
    while (!queue_.empty() && !packHandle_) {
        QItem& item = queue_.front();
        try {
            packHandle_ = proxies_.getProxy(Ipc::HostPort(item.address, false, Config::DEF_DB_PORT), item.db, false);
            packHandle_.sendCmd(std::make_shared<Ipc::DB::GetPack>(
                self(), useRecord(item.packId, Ipc::UseInfo::OPEN_PROCESSING, host_)));
            return;
        } catch (const std::exception& e) {
            // Nothing was sent, so nothing is locked: the item only goes.
            logLine(LogPriority::Error, "Auto processor - failed to process a pack, ", e.what());
            mails.add("Failed automatic processing of mailing " + item.packId + " from database " + item.db +
                      " at " + item.address);
            // The loop ends while the handle is held, so it is released here to let the next item
            // try. The pop comes last because item refers to the front entry.
            packHandle_.release();
            queue_.pop_front();
        }
    }
}

// Takes the mutex itself, unlike claimEnd, so calling it with the mutex held would deadlock. Code
// under the lock reads the front's packId directly instead.
std::string AutoProcessor::packOf(std::uint64_t seq) const
{
    std::lock_guard lock(mutex_);
    if (queue_.empty() || queue_.front().seq != seq)
        return {};
    return queue_.front().packId;
}

// Several failures can hit one run, but only the first may end it. With seq 7 at the front, the
// first claim for 7 returns true, a second one false, and a late claim for 6 false as well.
bool AutoProcessor::claimEnd(std::uint64_t seq)
{
    if (queue_.empty() || queue_.front().seq != seq || queue_.front().ending)
        return false;
    queue_.front().ending = true;
    return true;
}

void AutoProcessor::visit(Ipc::DB::GetPack& cmd)
{
    // A copy, because the steps below run without the mutex and a reference would not survive a
    // pop of the front entry.
    QItem item;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty())
            return;
        item = queue_.front();
    }
    if (!cmd.respOK()) {
        failRun(item.seq, "Failed to load pack info or data for " + item.packId);
        return;
    }
    // A non-empty text ends the run. It reaches the log only, since the mail from endItem has a
    // fixed wording without the reason.
    const std::string holders = cmd.inf().users.strUI(host_, Ipc::UseInfo::EMPTY_USER, 0, true);
    if (!holders.empty()) {
        failRun(item.seq, item.packId + " " + holders);
        return;
    }
    try {
        auto job = std::make_shared<CVLJob>(cmd.packData(), cmd.pInf().get(), false);
        // A check can come across mailings without automatic processing, so that case ends without
        // a mail. A mailing queued through processPack was asked for by name, so there it counts
        // as a failure.
        if (!job->packPreset.autoProcess()) {
            if (!item.checkOnly) {
                failRun(item.seq, item.packId + " is not set for auto processing");
                return;
            }
            logLine(LogPriority::Trace, "Auto processor skipping ", item.packId, ". It is not for auto processing.");
            {
                std::lock_guard lock(mutex_);
                if (!claimEnd(item.seq))
                    return;
            }
            // Not mailed, but the processing lock the read took goes again.
            endItem(true, false);
            return;
        }
        // The success callback captures defs and job, which keeps the attachment step and its
        // extraction alive until the configuration arrives.
        auto defs = std::make_shared<AddDefsExtrProc>(*packHandle_.proxy(), job, self(), item.seq);
        auto reader = std::make_shared<GetUserCfgProc<Cfg::App>>(
            [self = self(), seq = item.seq, job, defs](std::unique_ptr<Cfg::App> app) {
                self->onConfig(seq, job, defs, std::move(app));
            },
            [self = self(), seq = item.seq](const std::string& error) { self->onConfigFailed(seq, error); });
        {
            std::lock_guard lock(mutex_);
            if (!cfgHandle_)
                cfgHandle_ = proxies_.openCfgDB();
        }
        // Outside the mutex: a read that cannot be sent reports its failure at once.
        reader->requestCfg(cfgHandle_, Cfg::Id(job->userCfgId, false), false);
    } catch (const std::exception& e) {
        failRun(item.seq, "Failed to load pack info or data for " + item.packId + ". " + e.what());
    }
}

void AutoProcessor::onConfig(std::uint64_t seq, const std::shared_ptr<CVLJob>& job,
                             const std::shared_ptr<AddDefsExtrProc>& defs, std::unique_ptr<Cfg::App> app)
{
    {
        std::lock_guard lock(mutex_);
        cfgHandle_.release();
    }
    try {
        job->Initialize(*app);
        job->setStatusFolderCfgId(STATUS_DRAFT, "draft", false);
        defs->start();
    } catch (const std::exception& e) {
        failRun(seq, "Failed to add attachments/letterheads for " + packOf(seq) + ". " + e.what());
        return;
    }
    // If start left nothing pending, no reply would come to move the run on, so completion is
    // tested here as well as in AddDefsExtrProc::visit.
    proceedAfterDefaults(seq, *defs);
}

void AutoProcessor::onConfigFailed(std::uint64_t seq, const std::string& error)
{
    std::string pack;
    {
        std::lock_guard lock(mutex_);
        cfgHandle_.release();
        if (!claimEnd(seq))
            return;
        pack = queue_.front().packId;
    }
    logLine(LogPriority::Error, "Auto processor failed to get cfg for ", pack, ". ", error);
    endItem(true, true);
}

void AutoProcessor::proceedAfterDefaults(std::uint64_t seq, AddDefsExtrProc& defs)
{
    // This method can run after start and again after a reply, so the same failure may be seen
    // more than once; claimEnd lets only the first report it.
    if (defs.failed()) {
        std::string pack;
        {
            std::lock_guard lock(mutex_);
            if (!claimEnd(seq))
                return;
            pack = queue_.front().packId;
        }
        logLine(LogPriority::Error, "Auto processor failed to add attachments/letterheads for ", pack);
        endItem(true, true);
        return;
    }
    // The order matters: claimExtraction is a one-time flag and must not be used up while commands
    // are pending. With two outstanding, a call leaves it untouched; the first call that finds
    // zero takes it, and a later one returns.
    if (defs.pending() > 0 || !defs.claimExtraction())
        return;
    const std::string pack = packOf(seq);
    if (pack.empty())
        return;
    logLine(LogPriority::Trace, "Auto extraction started for ", pack);
    try {
        defs.extraction().start();
    } catch (const std::exception& e) {
        failRun(seq, "Failed to start extraction for " + pack + ". " + e.what());
    }
}

void AutoProcessor::extractionDone(std::uint64_t seq, const std::shared_ptr<CVLJob>& job, const std::string& failure)
{
    if (failure.empty()) {
        // Success does not claim the end, because the result still has to be saved; the claim is
        // made when the SavePack reply arrives.
        routeJob(seq, job);
        return;
    }
    std::string pack;
    {
        std::lock_guard lock(mutex_);
        if (!claimEnd(seq))
            return;
        pack = queue_.front().packId;
    }
    logLine(LogPriority::Error, "Auto processor failed extraction for ", pack, ". ", failure);
    endItem(true, true);
}

void AutoProcessor::routeJob(std::uint64_t seq, const std::shared_ptr<CVLJob>& job)
{
    const std::string pack = packOf(seq);
    if (pack.empty())
        return;
    const Cfg::PackPreset& preset = job->packPreset;
    const bool delayMode = (preset.processMode() & Cfg::PROC_MODE_DELAY_SUBMIT) != 0;
    const std::uint64_t letters = job->getLetterCount();
    int action = 0;
    std::string outcome;
    // The limit is inclusive: with maxLetters 100, a mailing of 100 letters is delayed, while one
    // of 101 is submitted directly by the next branch, even without the silent send flag.
    if (delayMode && letters <= preset.delayInfo().maxLetters()) {
        job->SetFolder("upload");
        job->SetStatus(STATUS_DELAYED, "Delayed");
        action = 2;
        outcome = "Pack will also be scheduled for delay submit.";
    } else if (delayMode || (preset.processModeClient() & Cfg::PROC_MODE_CLIENT_SILENT_SEND) != 0) {
        if (delayMode)
            logLine(LogPriority::Info, pack, " is configured for delay submit but has too many letters, directly submitting.");
        job->autoSubmit = true;
        job->submitTime = svc::Clock::systemSeconds();
        job->setStatusFolderCfgId(STATUS_QUEUED, "upload", false);
        action = 1;
        outcome = "Pack will also be scheduled for upload.";
    } else {
        job->setStatusFolderCfgId(STATUS_DRAFT, "draft", false);
        outcome = "Pack will be saved as draft.";
    }
    logLine(LogPriority::Info, "Successfully auto-extracted ", pack, ". ", outcome);
    try {
        std::shared_ptr<Ipc::PackInfo> info = job->fullPackInf();
        // The save itself carries the record that closes the processing, so after a successful
        // save endItem is called without an unlock. If the send throws, failRun unlocks with a
        // separate command.
        info->users.push_back(Ipc::UseInfo(Ipc::UseInfo::CLOSE_PROCESSING, host_));
        SharedMemBuffer data = job->serialize();
        {
            // The job was serialized without the mutex, so the run may have ended meanwhile.
            // Setting nextAction_ unchecked could then route a different mailing.
            std::lock_guard lock(mutex_);
            if (queue_.empty() || queue_.front().seq != seq)
                return;
            nextAction_ = action;
        }
        packHandle_.sendCmd(std::make_shared<Ipc::DB::SavePack>(self(), std::move(info), std::move(data)));
    } catch (const std::exception& e) {
        failRun(seq, "Failed to save " + pack + ". " + e.what());
    }
}

void AutoProcessor::visit(Ipc::DB::SavePack&)
{
    QItem item;
    int action = 0;
    {
        std::lock_guard lock(mutex_);
        // The handler takes no seq from the reply, so it claims whichever item is at the front;
        // the claim fails if an error has already ended that run.
        if (queue_.empty() || !claimEnd(queue_.front().seq))
            return;
        item = queue_.front();
        action = std::exchange(nextAction_, 0);
    }
    // The links are called on copies and without the mutex. Action 0, a draft, calls neither.
    if (action == 1 && links_.uploadCheck)
        links_.uploadCheck(item.address, item.db);
    else if (action == 2 && links_.delayCheck)
        links_.delayCheck(item.address, item.db);
    endItem(false, false);
}

void AutoProcessor::visit(Ipc::DB::UpdatePackInfo&) {}

bool AutoProcessor::errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text)
{
    // endItem sends this command after the item's end was claimed and then moves on, so failing
    // the front here could hit the next mailing.
    if (cmd && cmd->isTagged(Ipc::DB::UpdatePackInfo::TAG))
        return false;
    if (cmd && cmd->isTagged(Ipc::DB::GetPackInfos::TAG)) {
        // A listing that failed ends that check only; the next one goes on.
        std::lock_guard lock(mutex_);
        if (!checks_.empty())
            logLine(LogPriority::Error, "Auto processor failed to list new packs in \"", checks_.front().second,
                    "\" at \"", checks_.front().first, "\". ", text);
        endCheck();
        return false;
    }
    std::uint64_t seq = 0;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty())
            return false;
        seq = queue_.front().seq;
    }
    failRun(seq, text);
    return false;
}

// checkOnly is not looked at, so a check that fails is mailed too. A call for a run that is over
// or already ending does nothing.
void AutoProcessor::failRun(std::uint64_t seq, const std::string& text)
{
    {
        std::lock_guard lock(mutex_);
        if (!claimEnd(seq))
            return;
    }
    logLine(LogPriority::Error, "Auto processor - failed to process a pack, ", text);
    endItem(true, true);
}

void AutoProcessor::endItem(bool unlock, bool withMail)
{
    Mails mails(cfg_);
    std::string pack;
    {
        std::lock_guard lock(mutex_);
        if (queue_.empty())
            return;
        const QItem& item = queue_.front();
        pack = item.packId;
        if (withMail)
            mails.add("Failed automatic processing of mailing " + item.packId + " from database " + item.db +
                      " at " + item.address);
    }
    // Sent explicitly, since the destructor would send only after nextItem had started the next
    // mailing.
    mails.send();
    // Has to come before nextItem, which releases the handle this command is sent through.
    if (unlock)
        packHandle_.sendCmd(
            std::make_shared<Ipc::DB::UpdatePackInfo>(self(), useRecord(pack, Ipc::UseInfo::CLOSE_PROCESSING, host_)));
    nextItem();
}

void AutoProcessor::nextItem()
{
    // The library's page and font caches are let go after every mailing.
    Proxies::inst().reset(true);
    Mails mails(cfg_);
    std::lock_guard lock(mutex_);
    // processNext starts nothing while this handle is held, so the release and the pop come first.
    // nextAction_ is cleared because a run can fail after routeJob has set it.
    packHandle_.release();
    nextAction_ = 0;
    if (!queue_.empty())
        queue_.pop_front();
    // On a stop the waiting items are dropped without a mail, which empties the queue for
    // waitStopped.
    if (stopRequested())
        queue_.clear();
    else
        processNext(mails);
    stoppedCv_.notify_all();
}

} // namespace VLSvc
