#pragma once

#include "outside/libVLMeta/model/CVLJobSearch.h"
#include "outside/libVLMeta/procs/PacksAndInfsProc.h"

#include "outside/libVLDB/PackInfo.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

// Runs a mailing search on one database connection: each folder word of the criteria is
// listed in time order, batch by batch, and the summaries that match are handed to
// onFound, one batch at a time. When the criteria need the stored mailing, every
// summary that passes the quick criteria is read (one GetPack each) and tested on the
// mailing before its batch is handed on. Chained criteria run after these, and their
// results are added (a mailing found twice is handed on twice; the caller drops repeats).
//
// Between batches mayContinue is asked; false stops the search, as does stop() at any
// time (also from inside onFound). A command that fails in transit ends the search: the
// first failure is the caller's (errorInTransit answers false), later ones are
// swallowed. searchEnded runs once when the search has ended, however it ended. Replies
// and hooks run on the connection's thread, one at a time.
//
// Always owned by std::shared_ptr; the proxy must outlive the procedure's commands.
class CVLJobSearch::JobInfSearchProc : public PacksAndInfsProc {
public:
    explicit JobInfSearchProc(Ipc::SvcProxy& proxy) : PacksAndInfsProc(proxy) {}

    // Starts the search with at most batchSize summaries per listing (at least 1).
    void startSearch(std::shared_ptr<CVLJobSearch> criteria, std::int64_t batchSize);

    const std::shared_ptr<CVLJobSearch>& criteria() const noexcept { return criteria_; }
    bool ended() const;

    using PacksAndInfsProc::visit;
    void visit(Ipc::DB::GetPackInfos& cmd) override;
    void visit(Ipc::DB::GetPack& cmd) override;
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override;

protected:
    // A batch of matching summaries, in time order.
    virtual void onFound(std::vector<Ipc::PackInfo> infos) = 0;
    // Asked between batches; false stops the search.
    virtual bool mayContinue() { return true; }
    // The search has ended (all walked, stopped or failed).
    virtual void searchEnded() {}

private:
    // Where the walk stands: which criteria of the chain, which folder word, and where
    // the next listing of that word starts.
    struct Position {
        std::size_t criteria = 0;
        std::size_t word = 0;
        std::int64_t startTime = 0;
        std::unordered_set<std::string> skip;
    };

    const CVLJobSearch& current() const { return *chain_[pos_.criteria]; }
    std::vector<std::string> currentWords() const;
    void sendListing();
    // Moves the position past the listing just answered; false when the walk is over.
    bool advance(const std::vector<Ipc::PackInfo>& listed, bool more);
    // Hands the batch on, then goes on with the next listing or ends.
    void afterBatch(std::vector<Ipc::PackInfo> found);
    void endOnce();

    std::shared_ptr<CVLJobSearch> criteria_;
    std::vector<std::shared_ptr<CVLJobSearch>> chain_;
    std::int64_t batchSize_ = 1;
    mutable std::mutex mutex_;
    Position pos_;
    bool walkOver_ = false;
    bool ended_ = false;
    // The batch whose mailings are being read: its candidates in listing order, and
    // which of them are still awaited or matched.
    std::vector<Ipc::PackInfo> candidates_;
    std::shared_ptr<CVLJobSearch> batchCriteria_;
    std::unordered_map<const Ipc::CmdI*, std::size_t> reading_;
    std::vector<bool> matched_;
};
