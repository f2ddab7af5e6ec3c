#include "preview/mailings/AllPacksProcs.h"

#include "preview/mailings/AllPacksLog.h"
#include "preview/mailings/PackFolders.h"
#include "preview/qtmfc/AppBase.h"

#include "outside/libVLDB/Monitor.h"
#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "outside/libVLMeta/procs/VisitGuard.h"
#include "shared/ipc/SvcProxy.h"

#include <algorithm>
#include <unordered_set>

using allpacks::logLine;

namespace {

// Orders summaries, and times, newest first.
struct TimeNewestFirst {
    bool operator()(const std::shared_ptr<Ipc::PackInfo>& item, std::int64_t time) const { return item->time > time; }
    bool operator()(std::int64_t time, const std::shared_ptr<Ipc::PackInfo>& item) const { return time > item->time; }
};

// False when a quit was asked for while pumping (the program then ends with 100), or
// before: a handler that ran inside an outer pump after the quit stops as well.
bool pumpMessages()
{
    qtmfc::AppBase* app = qtmfc::AppBase::inst();
    return app && app->pumpMessages() && !app->quitRequested();
}

} // namespace

// ---- GetPacksProc

void CAllPacksMFCDoc::GetPacksProc::startChain(const std::string& folderWord)
{
    Ipc::DB::GetPackInfos::ConstrArgs args;
    args.processor = shared_from_this();
    args.folder = &folderWord;
    args.maxCount = static_cast<std::uint64_t>(batchSize_);
    args.startTime = 0;
    args.minStatus = MIN_STATUS;
    args.maxStatus = STATUS_LIMIT;
    ++chains_;
    Proxies::inst().dbProxy().sendCmd(std::make_shared<Ipc::DB::GetPackInfos>(std::move(args)));
}

std::shared_ptr<Ipc::DB::GetPackInfos>
CAllPacksMFCDoc::GetPacksProc::nextListing(const std::vector<Ipc::PackInfo>& listed)
{
    const Ipc::PackInfo& last = listed.back();
    const std::int64_t time = last.time;
    const std::string& word = last.folder;
    // The server lists newest first from the start time down, and a start time of 0
    // means "from the newest": after a summary of time 0 the next listing starts at 1,
    // which lists those of time 1 again too.
    const std::int64_t start = time == 0 ? 1 : time;
    // Every summary of this chain that the next listing would give again: the last one,
    // the items of its word listed before with a time from `time` to `start`, and the
    // ones of the reply before it in that range.
    std::unordered_set<std::string> skip{last.id};
    for (std::int64_t t = time; t <= start; ++t) {
        // The items are sorted newest first, so those of one time stand together.
        const auto sameTime = std::equal_range(doc_->items_.begin(), doc_->items_.end(), t, TimeNewestFirst{});
        for (auto item = sameTime.first; item != sameTime.second; ++item)
            if ((*item)->folder == word)
                skip.insert((*item)->id);
    }
    for (auto info = listed.rbegin() + 1; info != listed.rend() && info->time >= time && info->time <= start; ++info)
        skip.insert(info->id);

    Ipc::DB::GetPackInfos::ConstrArgs args;
    args.processor = shared_from_this();
    args.folder = &word;
    args.maxCount = static_cast<std::uint64_t>(batchSize_);
    args.startTime = start;
    args.skipIds = std::move(skip);
    args.minStatus = MIN_STATUS;
    args.maxStatus = STATUS_LIMIT;
    return std::make_shared<Ipc::DB::GetPackInfos>(std::move(args));
}

void CAllPacksMFCDoc::GetPacksProc::chainEnded()
{
    if (--chains_ > 0)
        return;
    chains_ = 0;
    if (CAllPacksMFCDoc* doc = doc_) {
        doc_ = nullptr;
        if (doc->loader_.get() == this)
            doc->loadingEnded();
    }
}

void CAllPacksMFCDoc::GetPacksProc::visit(Ipc::DB::GetPackInfos& cmd)
{
    // Nothing a reply brings may end the program: a failure ends this work as a
    // failed command would.
    vlmeta::runVisit(*this, cmd, [&] {
        CAllPacksMFCDoc* const doc = doc_;
        if (!doc)
            return;
        // The document may let this procedure go while the handler runs.
        const auto self = shared_from_this();
        std::vector<Ipc::PackInfo> listed = cmd.moveResp();
        std::shared_ptr<Ipc::DB::GetPackInfos> next;
        if (cmd.more() && !listed.empty())
            next = nextListing(listed);
        else
            chainEnded();
        doc->mergePackInfos(std::move(listed));
        if (!next)
            return;
        // Pumping may switch the folder, reset or close the window, or quit.
        if (pumpMessages() && doc_)
            Proxies::inst().dbProxy().sendCmd(std::move(next));
    });
}

bool CAllPacksMFCDoc::GetPacksProc::onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error)
{
    if (CmdProcGuiErrorI::onGuiError(std::move(cmd), error))
        return true;
    logLine(LogPriority::Warning, FAILED, error);
    if (CAllPacksMFCDoc* doc = doc_) {
        const std::string connError = Proxies::inst().dbConnError();
        const std::string text = connError.empty() ? std::string(DB_ERROR) : connError + CONTACT;
        const auto self = shared_from_this();
        // Every chain of the load ends: the box says it failed.
        chains_ = 1;
        chainEnded();
        doc->showBox(text.c_str());
    }
    return true;
}

// ---- DBMonitorProc

std::unique_ptr<Ipc::SvcProxy> CAllPacksMFCDoc::DBMonitorProc::start()
{
    const std::string dbName = Proxies::inst().dbName();
    logLine(LogPriority::Trace, "Allpacks monitoring DB \"", dbName, "\"");
    std::unique_ptr<Ipc::SvcProxy> connection = Proxies::inst().dbProxy().newProxy();
    stream_ = std::make_shared<Ipc::DB::Monitor>(shared_from_this(), dbName);
    connection->sendCmd(stream_);
    return connection;
}

void CAllPacksMFCDoc::DBMonitorProc::dropPending()
{
    if (!stream_)
        return;
    // Each waiting copy takes the oldest message of the stream: with none left it
    // reads the stream's end.
    try {
        while (!Ipc::DB::Monitor::isLastMsg(stream_->curProgress())) {
        }
    } catch (const std::exception& e) {
        // A message without its members; the copy that meets the rest drops it too.
        logLine(LogPriority::Warning, "Allpacks monitor message dropped: ", e.what());
    }
    stream_.reset();
}

void CAllPacksMFCDoc::DBMonitorProc::visit(Ipc::DB::Monitor& cmd)
{
    // Nothing a reply brings may end the program: a failure ends this work as a
    // failed command would.
    vlmeta::runVisit(*this, cmd, [&] {
        const auto progress = cmd.curProgress();
        CAllPacksMFCDoc* const doc = doc_;
        if (!doc || Ipc::DB::Monitor::isLastMsg(progress))
            return;
        const int folder = doc->currFolder();
        if (folder < FOLDER_DRAFTS || folder == FOLDER_SEARCH)
            return;
        const std::vector<std::string> words = Ipc::DB::Monitor::folders(progress.second);
        if (std::none_of(words.begin(), words.end(), [folder](const std::string& w) { return packFolderIdx(w) == folder; }))
            return;
        Proxies::inst().dbProxy().sendCmd(
            std::make_shared<Ipc::DB::GetPackInfo>(shared_from_this(), Ipc::DB::Monitor::packId(progress.second)));
    });
}

void CAllPacksMFCDoc::DBMonitorProc::visit(Ipc::DB::GetPackInfo& cmd)
{
    // Nothing a reply brings may end the program: a failure ends this work as a
    // failed command would.
    vlmeta::runVisit(*this, cmd, [&] {
        CAllPacksMFCDoc* const doc = doc_;
        if (!doc || !cmd.resp())
            return;
        logLine(LogPriority::Trace, "DB monitor updating allpacks for ", cmd.id());
        std::vector<Ipc::PackInfo> batch;
        batch.push_back(*cmd.resp());
        doc->mergePackInfos(std::move(batch));
    });
}

// ---- SearchPacksProc

CAllPacksMFCDoc::SearchPacksProc::SearchPacksProc(Ipc::SvcProxy& proxy, CAllPacksMFCDoc* doc)
    : GuiDispatchCmdProc<CVLJobSearch::JobInfSearchProc>(proxy), doc_(doc)
{
}

void CAllPacksMFCDoc::SearchPacksProc::start(std::shared_ptr<CVLJobSearch> criteria, std::int64_t batchSize)
{
    criteria_ = criteria;
    startSearch(std::move(criteria), batchSize);
}

bool CAllPacksMFCDoc::SearchPacksProc::running() const { return doc_ && !stopped() && outstanding() > 0; }

void CAllPacksMFCDoc::SearchPacksProc::onFound(std::vector<Ipc::PackInfo> infos)
{
    if (!criteria_)
        return;
    if (CAllPacksMFCDoc* doc = doc_) {
        doc->mergePackInfos(std::move(infos));
        return;
    }
    std::unordered_set<std::string> known;
    known.reserve(parked_.size());
    for (const auto& item : parked_)
        known.insert(item->id);
    for (Ipc::PackInfo& info : infos) {
        if (!known.insert(info.id).second)
            continue;
        const auto at = std::find_if(parked_.begin(), parked_.end(),
                                     [&](const auto& item) { return item->time < info.time; });
        parked_.insert(at, std::make_shared<Ipc::PackInfo>(std::move(info)));
    }
}

bool CAllPacksMFCDoc::SearchPacksProc::mayContinue()
{
    const auto self = shared_from_this();
    return pumpMessages();
}

bool CAllPacksMFCDoc::SearchPacksProc::onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error)
{
    if (CVLJobSearch::JobInfSearchProc::errorInTransit(cmd, error))
        return true;
    logLine(LogPriority::Warning, FAILED, error);
    if (CAllPacksMFCDoc* doc = doc_) {
        stop();
        doc->showBox(SEARCH_ERROR);
    }
    return true;
}

// ---- UpdatePackInfoProc

void CAllPacksMFCDoc::UpdatePackInfoProc::visit(Ipc::DB::UpdatePackInfo& cmd)
{
    // Nothing a reply brings may end the program: a failure ends this work as a
    // failed command would.
    vlmeta::runVisit(*this, cmd, [&] {
        if (const auto& info = cmd.pInf())
            logLine(LogPriority::Info, "Pack ", info->id, " info updated ");
        else
            logLine(LogPriority::Error, "Pack folder update response with empty pack info!");
        if (--expected_ <= 0 && doc_)
            finish();
    });
}

bool CAllPacksMFCDoc::UpdatePackInfoProc::onGuiError(std::shared_ptr<Ipc::CmdI> cmd, const std::string& error)
{
    if (CmdProcGuiErrorI::onGuiError(std::move(cmd), error))
        return true;
    logLine(LogPriority::Warning, FAILED, error);
    if (CAllPacksMFCDoc* doc = doc_) {
        const auto self = shared_from_this();
        doc->showBox(UPDATE_ERROR);
        // Later replies find no document.
        finish();
    }
    return true;
}

void CAllPacksMFCDoc::UpdatePackInfoProc::finish()
{
    CAllPacksMFCDoc* const doc = doc_;
    doc_ = nullptr;
    if (!doc || !refreshSearch_ || doc->currFolder() != FOLDER_SEARCH || doc->isLoading() || doc->isSearching())
        return;
    if (doc->search_)
        doc->refreshSearch();
    else
        doc->newSearch();
}
