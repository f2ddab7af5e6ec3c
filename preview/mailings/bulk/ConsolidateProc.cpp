/*
 * Drives a consolidation as a sequence of phases: Reading, Saving, Moving and Ended. The reply
 * handlers check the phase before they act, so a reply that arrives after its phase is over is
 * merely counted. The last read triggers the save, the answer to the save triggers the moves, and
 * the last move opens the result. The phase, the merged mailing and the count of moves belong to
 * the connection's I/O thread; only the merged id is locked for readers elsewhere.
 */
#include "preview/mailings/bulk/ConsolidateProc.h"

#include "preview/mailings/bulk/BulkGui.h"
#include "preview/mailings/bulk/BulkTexts.h"
#include "preview/mailings/bulk/ProcessingMark.h"

#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/procs/VisitGuard.h"
#include "shared/foundation/Log.h"

namespace bulk {

namespace {

constexpr const char* COLLECTING = "Collecting metadata";
constexpr const char* MOVING = "Moving to Deleted";
constexpr const char* OPENING = "Opening Mailing";

void logInfo(const std::string& text)
{
    Log::Lock(LogPriority::Info).logStreamLine() << text << std::endl;
}

} // namespace

ConsolidateProc::ConsolidateProc(Ipc::SvcProxy& proxy, ProgressHandle progress, std::shared_ptr<BulkGui> gui,
                                 std::vector<std::string> ids)
    : BulkProc(proxy, std::move(progress), std::move(gui)), ids_(std::move(ids)),
      total_(2 * static_cast<std::int64_t>(ids_.size()) + 1)
{
}

std::string ConsolidateProc::mergedId() const
{
    std::lock_guard<std::mutex> lock(idMutex_);
    return mergedId_;
}

void ConsolidateProc::start()
{
    postToConnection([this] {
        const Ipc::UseInfos mark = processingMark(Ipc::UseInfo::OPEN_PROCESSING);
        // The invalid values stand for fields the command leaves alone, so the mark is the one
        // thing it sets.
        for (const std::string& id : ids_)
            sendCmd(std::make_shared<Ipc::DB::GetPack>(
                shared_from_this(), Ipc::PackInfo(id, mark, Ipc::PackInfoPartial::LONG_INVALID,
                                                  Ipc::PackInfoPartial::STR_INVALID, Ipc::PackInfoPartial::STR_INVALID)));
    });
}

bool ConsolidateProc::step(const std::string& text)
{
    const auto n = static_cast<std::int64_t>(ids_.size());
    // With three mailings the total is 7. Two reads answered give 2 x 100 / 7 = 28 %; during the
    // moves the three reads and the save count as done, so two moves answered give 3 + 1 + 2 = 6
    // steps, 85 %.
    std::int64_t done = n - outstanding();
    if (phase_ == Phase::Saving)
        done = n;
    else if (phase_ == Phase::Moving || phase_ == Phase::Ended)
        done = n + 1 + movesAnswered_;
    return report(static_cast<int>(done * 100 / total_), text, [&] { return overallText(text, done, total_); });
}

void ConsolidateProc::visit(Ipc::DB::GetPack& cmd)
{
    vlmeta::runVisit(*this, cmd, [&] {
        // Counted first, so that the progress and the test for the last read below already include
        // this reply.
        replyDone();
        if (phase_ != Phase::Reading || !hasDialog())
            return;
        // The refusal has ended the dialog; what remains is to take the mark off the sources.
        if (!step(COLLECTING)) {
            releaseMarks();
            return;
        }
        if (!cmd.respOK()) {
            errorInTransit(nullptr, NO_METADATA);
            return;
        }
        merge(cmd);
        if (stopped() || outstanding() == 0)
            saveMerged();
    });
}

void ConsolidateProc::merge(Ipc::DB::GetPack& cmd)
{
    auto job = std::make_shared<CVLJob>(cmd.packData(), cmd.pInf().get(), false);
    // The mailing whose reply comes first becomes the base, and the others are merged in the order
    // of their replies.
    if (!merged_) {
        job->ChangeGUID("Merged - " + job->title);
        merged_ = std::move(job);
        // The lock covers the id alone, which mergedId() may read from another thread; merged_
        // itself stays on the I/O thread.
        std::lock_guard<std::mutex> lock(idMutex_);
        mergedId_ = merged_->id;
        return;
    }
    merged_->mergeWith(*job);
}

void ConsolidateProc::saveMerged()
{
    // Set before sending, since the reply is accepted only in this phase.
    phase_ = Phase::Saving;
    logInfo("Saving new consolidated pack " + merged_->id);
    sendCmd(std::make_shared<Ipc::DB::SavePack>(shared_from_this(), merged_->fullPackInf(), merged_->serialize()));
}

void ConsolidateProc::visit(Ipc::DB::SavePack& cmd)
{
    vlmeta::runVisit(*this, cmd, [&] {
        replyDone();
        if (phase_ != Phase::Saving)
            return;
        // The dialog went while the save was under way: the merged mailing is stored, but the
        // sources stay where they are and lose only the mark.
        if (!hasDialog()) {
            releaseMarks();
            return;
        }
        // The merged mailing is stored: only now do the sources go.
        phase_ = Phase::Moving;
        moveSources();
        // The result is ignored on purpose: the moves are already sent and go on without the
        // dialog.
        step(MOVING);
    });
}

void ConsolidateProc::moveSources()
{
    const Ipc::UseInfos release = processingMark(Ipc::UseInfo::CLOSE_PROCESSING);
    for (const std::string& id : ids_) {
        logInfo("Deleting " + id + " after consolidating into " + merged_->id);
        // One command both moves the source and releases its mark.
        sendCmd(std::make_shared<Ipc::DB::UpdatePackInfo>(
            shared_from_this(),
            Ipc::PackInfo(id, release, Ipc::PackInfoPartial::LONG_INVALID, "deleted", Ipc::PackInfoPartial::STR_INVALID)));
    }
}

void ConsolidateProc::visit(Ipc::DB::UpdatePackInfo& cmd)
{
    vlmeta::runVisit(*this, cmd, [&] {
        replyDone();
        // The replies to the updates sent by releaseMarks arrive in the Ended phase and stop here,
        // so they are not taken for moves.
        if (phase_ != Phase::Moving)
            return;
        ++movesAnswered_;
        if (movesAnswered_ < static_cast<std::int64_t>(ids_.size())) {
            step(MOVING);
            return;
        }
        // In this phase step counts n + 1 + n steps, the whole total, and so reports 100 %.
        phase_ = Phase::Ended;
        if (!step(OPENING))
            return;
        // Left before the dialog ends, because its onClose runs it. The id is captured by value,
        // so the action does not need this procedure.
        setFinishAction([gui = gui(), id = merged_->id] { gui->openMailing(id); });
        endDialog();
    });
}

void ConsolidateProc::releaseMarks()
{
    // A cancellation and a failure can both lead here; the phase makes the second call send
    // nothing.
    if (phase_ == Phase::Ended)
        return;
    phase_ = Phase::Ended;
    const Ipc::UseInfos release = processingMark(Ipc::UseInfo::CLOSE_PROCESSING);
    // Covers the mailings whose reads are still unanswered too: start sent all the reads, each
    // with the mark, in one go.
    for (const std::string& id : ids_)
        sendCmd(std::make_shared<Ipc::DB::UpdatePackInfo>(
            shared_from_this(), Ipc::PackInfo(id, release, Ipc::PackInfoPartial::LONG_INVALID,
                                              Ipc::PackInfoPartial::STR_INVALID, Ipc::PackInfoPartial::STR_INVALID)));
}

bool ConsolidateProc::errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text)
{
    if (PacksAndInfsProc::errorInTransit(cmd, text))
        return true;
    fail(text);
    return false;
}

void ConsolidateProc::fail(const std::string& text)
{
    Log::Lock(LogPriority::Error).logStreamLine() << "Packs consolidation failed! " << text << std::endl;
    // Before the save: nothing is merged or saved, and the mailings read lose the mark.
    // A failed save leaves the sources as they were; a failed move leaves the others to
    // complete.
    if (phase_ == Phase::Reading || phase_ == Phase::Saving)
        releaseMarks();
    failDialog(FAILED + text);
}

} // namespace bulk
