/*
 * Runs the search as a chain of asynchronous steps: sendListing asks for one batch of summaries,
 * visit filters the reply and moves the position, and afterBatch hands the matches on and asks for
 * the next batch. When the criteria need the stored mailing, a round of GetPack reads comes in
 * between, and the last reply of that round closes the batch. The mutex guards the position and
 * the batch, and is let go before commands are sent or hooks run.
 */
#include "outside/libVLMeta/procs/JobInfSearchProc.h"

#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/procs/VisitGuard.h"

#include "outside/libVLDB/PackCmds.h"
#include "shared/foundation/Log.h"

#include <algorithm>

void CVLJobSearch::JobInfSearchProc::startSearch(std::shared_ptr<CVLJobSearch> criteria, std::int64_t batchSize)
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        criteria_ = std::move(criteria);
        batchSize_ = std::max<std::int64_t>(batchSize, 1);
        chain_.clear();
        for (auto c = criteria_; c; c = c->nextSearch())
            chain_.push_back(c);
        pos_ = Position{};
        walkOver_ = chain_.empty();
    }
    if (walkOver_)
        endOnce();
    else
        sendListing();
}

bool CVLJobSearch::JobInfSearchProc::ended() const
{
    std::lock_guard<std::mutex> lock(mutex_);
    return ended_;
}

std::vector<std::string> CVLJobSearch::JobInfSearchProc::currentWords() const { return current().folderWords(); }

void CVLJobSearch::JobInfSearchProc::sendListing()
{
    if (stopped()) {
        endOnce();
        return;
    }
    std::shared_ptr<Ipc::DB::GetPackInfos> cmd;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The list is a local copy that outlives the command's construction, because args.folder
        // points into it.
        const std::vector<std::string> words = currentWords();
        const std::string& word = words[pos_.word];
        const auto [lowest, limit] = current().statusRange();
        Ipc::DB::GetPackInfos::ConstrArgs args;
        args.processor = shared_from_this();
        args.folder = &word;
        args.maxCount = static_cast<std::uint64_t>(batchSize_);
        args.startTime = pos_.startTime;
        args.skipIds = pos_.skip;
        args.minStatus = lowest;
        args.maxStatus = limit;
        cmd = std::make_shared<Ipc::DB::GetPackInfos>(std::move(args));
    }
    sendCmd(std::move(cmd));
}

// Summaries must come in ascending time order, for the last one sets the next start. Example: a
// reply with times 10, 20, 20 for a, b, c and more to come gives start 20 and skip {b, c}; if the
// next one lists only d at 20, with more to come, skip grows to {b, c, d}.
bool CVLJobSearch::JobInfSearchProc::advance(const std::vector<Ipc::PackInfo>& listed, bool more)
{
    if (more && !listed.empty()) {
        // The next listing starts at the last summary's time and skips every summary of
        // that time already listed: those of this reply and, when the time did not move,
        // those skipped before.
        const std::int64_t last = listed.back().time;
        std::unordered_set<std::string> skip;
        if (last == pos_.startTime || (last == 0 && pos_.startTime == 1))
            skip = std::move(pos_.skip);
        for (auto it = listed.rbegin(); it != listed.rend() && it->time == last; ++it)
            skip.insert(it->id);
        pos_.startTime = last == 0 ? 1 : last;
        pos_.skip = std::move(skip);
        return true;
    }
    pos_.startTime = 0;
    pos_.skip.clear();
    // With words {x, y} in the first criteria and {z} in the second, the walk goes (0,0), (0,1),
    // (1,0) and then answers false, leaving pos_.criteria one past the chain.
    if (++pos_.word < currentWords().size())
        return true;
    pos_.word = 0;
    return ++pos_.criteria < chain_.size();
}

void CVLJobSearch::JobInfSearchProc::visit(Ipc::DB::GetPackInfos& cmd)
{
    vlmeta::runVisit(*this, cmd, [&] {
        std::vector<Ipc::PackInfo> listed = cmd.moveResp();
        std::vector<Ipc::PackInfo> candidates;
        bool quick = true;
        std::shared_ptr<CVLJobSearch> listedBy;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            // Held by its own pointer because advance below may already move the position to the
            // next criteria, while this batch is still tested by the one that listed it.
            listedBy = chain_[pos_.criteria];
            const CVLJobSearch& search = *listedBy;
            quick = search.noPackMeta();
            for (Ipc::PackInfo& info : listed)
                if (search.matchesSummary(info))
                    candidates.push_back(info);
            walkOver_ = !advance(listed, cmd.more());
        }
        if (quick || candidates.empty() || stopped()) {
            afterBatch(quick ? std::move(candidates) : std::vector<Ipc::PackInfo>{});
            // Counted as answered only after the next command has been sent, so outstanding() does
            // not touch 0 between two batches.
            replyDone();
            return;
        }
        std::vector<std::shared_ptr<Ipc::DB::GetPack>> reads;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            candidates_ = std::move(candidates);
            batchCriteria_ = listedBy;
            matched_.assign(candidates_.size(), false);
            reading_.clear();
            // The whole batch is registered before the first read is sent; otherwise an early
            // reply could empty reading_ and close the batch with reads still to come.
            for (std::size_t i = 0; i < candidates_.size(); ++i) {
                auto read = std::make_shared<Ipc::DB::GetPack>(
                    shared_from_this(), Ipc::PackInfo(candidates_[i].id, Ipc::PackInfoPartial::STR_INVALID,
                                                      Ipc::PackInfoPartial::STR_INVALID));
                reading_.emplace(read.get(), i);
                reads.push_back(std::move(read));
            }
        }
        for (auto& read : reads)
            sendCmd(std::move(read));
        replyDone();
    });
}

void CVLJobSearch::JobInfSearchProc::visit(Ipc::DB::GetPack& cmd)
{
    vlmeta::runVisit(*this, cmd, [&] {
        std::vector<Ipc::PackInfo> found;
        bool batchDone = false;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            auto entry = reading_.find(&cmd);
            // errorInTransit clears reading_, so a read answered after a failure ends here and
            // changes nothing but the count.
            if (entry == reading_.end()) {
                replyDone();
                return;
            }
            const std::size_t index = entry->second;
            reading_.erase(entry);
            // A mailing erased since it was listed, or one that cannot be read, is no
            // result; the search goes on.
            if (cmd.respOK()) {
                try {
                    const CVLJob job(cmd.packData(), cmd.pInf().get(), false);
                    matched_[index] = batchCriteria_->matchesMailing(job);
                } catch (const std::exception& e) {
                    Log::Lock log(LogPriority::Warning);
                    log.logStreamLine() << "Search skips mailing " << candidates_[index].id << ": " << e.what()
                                        << std::endl;
                }
            }
            batchDone = reading_.empty();
            if (batchDone) {
                // Replies may come in any order, yet the matches leave in listing order: if C, A
                // and B answer in turn and A and C match, found is A, C.
                for (std::size_t i = 0; i < candidates_.size(); ++i)
                    if (matched_[i])
                        found.push_back(std::move(candidates_[i]));
                candidates_.clear();
                matched_.clear();
            }
        }
        if (batchDone)
            afterBatch(std::move(found));
        replyDone();
    });
}

void CVLJobSearch::JobInfSearchProc::afterBatch(std::vector<Ipc::PackInfo> found)
{
    if (!found.empty() && !stopped())
        onFound(std::move(found));
    bool over = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        over = walkOver_;
    }
    // mayContinue is asked only while something is left to walk. stop() comes before endOnce so
    // that failures still arriving are answered as handled.
    if (over || stopped() || !mayContinue()) {
        stop();
        endOnce();
        return;
    }
    sendListing();
}

bool CVLJobSearch::JobInfSearchProc::errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text)
{
    // Asked before stop() below: the base answers stopped(), so the first failure of a running
    // search returns false and later ones true.
    const bool handled = PacksAndInfsProc::errorInTransit(cmd, text);
    // One failure ends the search: the rest of the batch and the walk are dropped.
    stop();
    {
        std::lock_guard<std::mutex> lock(mutex_);
        reading_.clear();
    }
    endOnce();
    return handled;
}

void CVLJobSearch::JobInfSearchProc::endOnce()
{
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (ended_)
            return;
        ended_ = true;
    }
    // Runs outside the lock, so the hook may call ended(), which takes the same mutex.
    searchEnded();
}
