/*
 * Reads the attachments and letterheads a mailing preset names and adds them to the mailing.
 * start() gathers what is missing, enters each request in inFlight_ and sends it; a reply or a
 * transit error takes its entry out again. Whichever of them empties the map triggers the final
 * arranging in completeIfLast(). A failure is logged and remembered, but does not hold up the
 * other requests. One mutex guards the map and the changes to the mailing.
 */
#include "outside/libVLMeta/procs/AddPresetAttsLtrhsProc.h"

#include "outside/libVLMeta/procs/VisitGuard.h"

#include "outside/libVLMeta/model/CVLJob.h"

#include "outside/libVLDB/PackCmds.h"
#include "shared/foundation/Log.h"

#include <algorithm>
#include <exception>
#include <vector>

namespace {

// Reads the stored mailing without changing its record.
Ipc::PackInfo keyOnly(const std::string& id)
{
    return Ipc::PackInfo(id, Ipc::PackInfoPartial::STR_INVALID, Ipc::PackInfoPartial::STR_INVALID);
}

bool listsLetterhead(const CVLJob& job, const std::string& id)
{
    const auto& listed = job.letterheads();
    return std::any_of(listed.begin(), listed.end(), [&](const Cfg::LetterheadInf& l) { return l.id() == id; });
}

} // namespace

AddPresetAttsLtrhsProc::AddPresetAttsLtrhsProc(Ipc::SvcProxy& proxy, std::shared_ptr<CVLJob> job)
    : PacksAndInfsProc(proxy), job_(std::move(job))
{
}

void AddPresetAttsLtrhsProc::start()
{
    std::lock_guard<std::mutex> lock(mutex_);
    // One request per mailing, however often the preset names it, and none for a
    // mailing already on its way.
    std::vector<Wanted> toRead;
    // The reference points into toRead and is good only until the next call, which may grow the
    // vector.
    auto wantedFor = [&](const std::string& id) -> Wanted& {
        auto same = std::find_if(toRead.begin(), toRead.end(), [&](const Wanted& w) { return w.id == id; });
        if (same != toRead.end())
            return *same;
        return toRead.emplace_back(Wanted{id, std::nullopt, std::nullopt});
    };
    auto inFlight = [&](const std::string& id) {
        return std::any_of(inFlight_.begin(), inFlight_.end(),
                           [&](const auto& entry) { return entry.second.id == id; });
    };

    CVLJob& job = *job_;
    for (const Cfg::PackPreset::Attachment& att : job.packPreset.attachments()) {
        // Requests in flight are skipped as well, so calling start() again does not read a mailing
        // twice.
        if (att.id().empty() || job.getDocument(att.id()) || inFlight(att.id()))
            continue;
        Wanted& wanted = wantedFor(att.id());
        // When the preset repeats an id, the first mention keeps its position and options.
        if (!wanted.attachment)
            wanted.attachment.emplace(att.id(), att.preferredPos(), att.additional().deepCopy());
    }
    for (const Cfg::LetterheadInf& inf : job.packPreset.letterheads()) {
        if (inf.empty() || inFlight(inf.id()))
            continue;
        if (job.hasLetterheadDoc(inf.id())) {
            // The document is there; the letterhead's options may not be.
            if (!listsLetterhead(job, inf.id()))
                job.addLetterhead(inf, nullptr);
            continue;
        }
        // May return the entry made for an attachment of the same id; both parts are then set on
        // one request, and addFetched() looks at the attachment first.
        Wanted& wanted = wantedFor(inf.id());
        if (!wanted.letterhead)
            wanted.letterhead = inf;
    }

    for (Wanted& wanted : toRead) {
        if (g_LogVerbose) {
            Log::Lock log(LogPriority::Trace);
            log.logStreamLine() << "Mailing " << job.id << ": reading "
                                << (wanted.attachment ? "attachment " : "letterhead ") << wanted.id
                                << " of its mailing preset" << std::endl;
        }
        auto cmd = std::make_shared<Ipc::DB::GetPack>(shared_from_this(), keyOnly(wanted.id));
        // Entered before sending, so that the reply finds its entry. `wanted` is moved from here
        // on, which is why the log line comes earlier.
        inFlight_.emplace(cmd.get(), std::move(wanted));
        sendCmd(std::move(cmd));
    }
    // Acts only when nothing was requested and nothing is in flight; otherwise the last reply does
    // it.
    completeIfLast();
}

void AddPresetAttsLtrhsProc::visit(Ipc::DB::GetPack& cmd)
{
    vlmeta::runVisit(*this, cmd, [&] {
        std::lock_guard<std::mutex> lock(mutex_);
        replyDone();
        auto entry = inFlight_.find(&cmd);
        // No entry means this request was already settled, for example by a transit error.
        if (entry == inFlight_.end())
            return;
        const Wanted wanted = std::move(entry->second);
        // Removed before the mailing is added, so that completeIfLast() finds the map empty on the
        // last reply, even when adding fails.
        inFlight_.erase(entry);
        // An exception from one unreadable mailing becomes a logged failure here, and the
        // completion below still runs.
        try {
            addFetched(wanted, cmd);
        } catch (const std::exception& e) {
            fail("Mailing " + wanted.id + " of the mailing preset of " + job_->id + " cannot be read. " + e.what());
        }
        completeIfLast();
    });
}

void AddPresetAttsLtrhsProc::addFetched(const Wanted& wanted, const Ipc::DB::GetPack& reply)
{
    if (!reply.respOK()) {
        fail("Mailing " + wanted.id + " of the mailing preset of " + job_->id + " is not in the database");
        return;
    }
    const CVLJob fetched(reply.packData(), reply.pInf().get(), false);
    std::shared_ptr<CVLDocument> d = getAttOrLtrhdDocFromPack(fetched, reply.inf());
    if (!d) {
        fail("Mailing " + wanted.id + " of the mailing preset of " + job_->id +
             " is not an attachment or letterhead of one document");
        return;
    }
    CVLJob& job = *job_;
    const Cfg::App noApp;
    // Uses the receiving mailing's configuration, not that of the mailing just read; an empty one
    // stands in if there is none.
    d->Initialize(job.cfgApp() ? *job.cfgApp() : noApp);
    if (wanted.attachment) {
        d->markAsAttachment(wanted.attachment->preferredPos());
        d->setAdditional(wanted.attachment->additional());
        job.addAttach(std::move(d));
    } else {
        job.addLetterhead(*wanted.letterhead, std::move(d));
    }
}

bool AddPresetAttsLtrhsProc::errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text)
{
    std::lock_guard<std::mutex> lock(mutex_);
    // The base class decides whether the error counts as handled; the code below only does this
    // class's own bookkeeping and passes that answer on.
    const bool handled = PacksAndInfsProc::errorInTransit(cmd, text);
    if (!cmd)
        return handled;
    // A failure offered again changes nothing more.
    if (inFlight_.erase(cmd.get()) == 0) {
        failed_.store(true, std::memory_order_release);
        return handled;
    }
    fail("Reading the attachments and letterheads of the mailing preset of " + job_->id + " failed. " + text);
    // Completes even after a failure, so the mailings that did arrive are still arranged.
    completeIfLast();
    return handled;
}

void AddPresetAttsLtrhsProc::fail(const std::string& why)
{
    // Release pairs with the acquire in failed(), which callers read without the mutex.
    failed_.store(true, std::memory_order_release);
    Log::Lock log(LogPriority::Error);
    log.logStreamLine() << why << std::endl;
}

void AddPresetAttsLtrhsProc::completeIfLast()
{
    if (inFlight_.empty())
        job_->fixAttsLtrhds();
}
