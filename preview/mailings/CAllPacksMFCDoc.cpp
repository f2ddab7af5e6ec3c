/*
 * Keeps the rows of the all-mailings window and drives the database work that fills them.
 * loadFolder starts the loader's chains and then the change monitor, or hands over to the search
 * methods for the search folder; summaries come in through mergePackInfos, which updates the rows
 * and reports the difference to the window. items_ owns the summaries and index_ points into them
 * by id, so the two change together. reset goes before a new load: it stops the old one and parks
 * search results inside search_, from where restoreSearch fetches them back. Moves and renames are
 * refused while a load or a search runs.
 */
#include "preview/mailings/CAllPacksMFCDoc.h"

#include "preview/mailings/AllPacksLog.h"
#include "preview/mailings/AllPacksProcs.h"
#include "preview/mailings/AllPacksSearchDialogs.h"
#include "preview/mailings/PackFolders.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/qtmfc/DialogResult.h"

#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLJobSearch.h"
#include "outside/libVLMeta/procs/Proxies.h"
#include "shared/ipc/SvcProxy.h"

#include <QCoreApplication>

#include <algorithm>
#include <exception>

using allpacks::logLine;

CAllPacksMFCDoc::CAllPacksMFCDoc()
    : monitor_(std::make_shared<DBMonitorProc>(this)), dialogs_(screenSearchDialogs())
{
    setTitle(QString::fromLatin1(TITLE));
}

CAllPacksMFCDoc::~CAllPacksMFCDoc()
{
    // The reset comes first because it parks the rows in search_, which must still exist for that.
    reset();
    if (search_) {
        search_->detach();
        search_->stop();
        search_.reset();
    }
    if (monitorConn_) {
        monitorConn_->disconnect(true);
        monitorConn_.reset();
    }
    monitor_->detach();
    monitor_.reset();
}

bool CAllPacksMFCDoc::onOpenDocument(const QString&)
{
    setTitle(QString::fromLatin1(TITLE));
    return true;
}

void CAllPacksMFCDoc::onCloseDocument()
{
    reset();
    if (search_) {
        search_->detach();
        search_->stop();
    }
    monitor_->detach();
    // From here currFolder gives FOLDER_NONE and merges have nobody to report to.
    window_ = nullptr;
}

int CAllPacksMFCDoc::currFolder() const { return window_ ? window_->getCurrFolder() : FOLDER_NONE; }

QWidget* CAllPacksMFCDoc::parentWidget() const
{
    if (window_)
        if (QWidget* frame = window_->frameWidget())
            return frame;
    qtmfc::AppBase* app = qtmfc::AppBase::inst();
    return app ? app->mainWindow() : nullptr;
}

void CAllPacksMFCDoc::setSearchDialogs(std::unique_ptr<AllPacksSearchDialogs> dialogs) { dialogs_ = std::move(dialogs); }

std::int64_t CAllPacksMFCDoc::batchSize() const
{
    const int rows = window_ ? window_->rowsPerPage() : 0;
    // With 50 rows to a page a batch is 150; with 20 rows, or without a window, the minimum counts
    // and it is 33 * 3 = 99.
    return static_cast<std::int64_t>(std::max(rows, MIN_ROWS_PER_PAGE)) * PAGES_PER_BATCH;
}

// A search kept while another folder is shown is not attached to this document and does not count
// as searching here, so it blocks no moves or renames.
bool CAllPacksMFCDoc::isSearching() const { return search_ && search_->doc() == this && search_->running(); }

bool CAllPacksMFCDoc::searchUsesFields() const
{
    return search_ && search_->heldCriteria() && !search_->heldCriteria()->fieldOptions().empty();
}

void CAllPacksMFCDoc::showBox(const char* text) const
{
    qtmfc::AppBase* app = qtmfc::AppBase::inst();
    if (!app)
        return;
    qtmfc::Prompt box;
    box.caption = QCoreApplication::applicationName();
    box.text = QString::fromUtf8(text);
    box.icon = qtmfc::PromptIcon::Error;
    app->prompts().show(box, parentWidget());
}

void CAllPacksMFCDoc::loadFolder(int folder, bool refresh, bool newSearchWanted)
{
    if (folder == FOLDER_SEARCH) {
        // A wanted new search wins over a refresh, and without an earlier search even a refresh
        // has to ask for criteria first.
        if (!search_ || newSearchWanted)
            newSearch();
        else if (refresh)
            refreshSearch();
        else
            restoreSearch();
        return;
    }
    if (folder < FOLDER_DRAFTS || folder > FOLDER_COMPLETED)
        return;
    logLine(LogPriority::Trace, "Loading allpacks");
    if (loader_)
        loader_->detach();
    // From this assignment on isLoading is true, which holds back moves and renames until
    // loadingEnded.
    loader_ = std::make_shared<GetPacksProc>(this, batchSize());
    // The local copy keeps the loader alive while its chains start, and lets the handler below
    // tell whether loader_ is still this one.
    const std::shared_ptr<GetPacksProc> loader = loader_;
    try {
        // One chain is started for each folder word that belongs to the list folder.
        for (const std::string& word : folderWordsOf(folder))
            loader->startChain(word);
        startMonitor();
    } catch (const std::exception& e) {
        // No database connection yet (the start-up has not chosen one).
        logLine(LogPriority::Error, GetPacksProc::FAILED, e.what());
        // Ends this load only: a newer one that has taken its place in loader_ must go on. Without
        // this a failed start would leave isLoading true and updates refused.
        if (loader_ == loader)
            loadingEnded();
    }
}

void CAllPacksMFCDoc::loadingEnded()
{
    if (loader_) {
        // Others may still hold the shared pointer, so dropping the member alone would not cut the
        // loader's tie to the document.
        loader_->detach();
        loader_.reset();
    }
}

void CAllPacksMFCDoc::startMonitor() { monitorConn_ = monitor_->start(); }

void CAllPacksMFCDoc::stopLoading()
{
    if (loader_) {
        logLine(LogPriority::Trace, "Cancelled allpacks loading");
        loadingEnded();
    }
    if (monitorConn_) {
        logLine(LogPriority::Trace, "Stopping allpacks monitoring");
        monitorConn_->disconnect(true);
        // Joins the connection's thread: nothing more arrives on it.
        monitorConn_.reset();
        // Must follow the closing of the connection; emptied earlier, the pending changes could be
        // filled again by the connection's thread.
        monitor_->dropPending();
    }
}

// Works in a fixed order: loading and monitoring stop, search results are put aside, and only then
// are the rows cleared. The updater goes last, detached so that it no longer works on this
// document.
void CAllPacksMFCDoc::reset()
{
    logLine(LogPriority::Trace, "Reseting allpacks");
    stopLoading();
    if (search_ && search_->doc() == this) {
        // Saves the results from clearItems below. The index is not parked; restoreSearch builds
        // it again from the rows. The test for an attached search keeps the rows of an ordinary
        // folder from being swapped into the parked results.
        items_.swap(search_->parked());
        search_->detach();
    }
    clearItems();
    if (updater_) {
        updater_->detach();
        updater_.reset();
    }
}

// Both containers are emptied together, since index_ holds plain pointers to summaries that items_
// owns.
void CAllPacksMFCDoc::clearItems()
{
    items_.clear();
    index_.clear();
}

// The pointers lead to the summaries themselves, not to places in the vector, so sorting or
// growing items_ does not invalidate them.
void CAllPacksMFCDoc::rebuildIndex()
{
    index_.clear();
    index_.reserve(items_.size());
    for (const auto& item : items_)
        index_.emplace(item->id, item.get());
}

// Works in two passes: the first takes out summaries whose id is listed already, the second
// appends what is left and merges it into place. The window gets the three sets, and a reset flag
// when the list was empty at the start.
void CAllPacksMFCDoc::mergePackInfos(std::vector<Ipc::PackInfo> batch)
{
    const int folder = currFolder();
    const bool wasEmpty = items_.empty();
    PackInfoSet added, updated, removed;
    // The search folder shows mailings of whatever folder; the others show just those whose folder
    // word maps to them.
    auto shows = [folder](const Ipc::PackInfo& info) {
        return folder == FOLDER_SEARCH || packFolderIdx(info.folder) == folder;
    };

    // Summaries of mailings already listed: changed in place, or out when they left the
    // folder shown; either way they are no longer new.
    if (!items_.empty() && !batch.empty()) {
        std::vector<Ipc::PackInfo> fresh;
        fresh.reserve(batch.size());
        for (Ipc::PackInfo& info : batch) {
            const auto found = index_.find(info.id);
            if (found == index_.end()) {
                fresh.push_back(std::move(info));
                continue;
            }
            Ipc::PackInfo* item = found->second;
            // A summary that brings nothing new is dropped here, so it causes no repaint of its
            // row.
            if (info == *item)
                continue;
            if (shows(info)) {
                *item = std::move(info);
                updated.insert(item);
            } else {
                removed.insert(item);
                index_.erase(found);
            }
        }
        batch = std::move(fresh);
        if (!removed.empty())
            std::erase_if(items_, [&](const auto& item) { return removed.count(item.get()) != 0; });
    }
    // An empty step in the middle of a load or search is not worth a report. An empty list still
    // goes on, so that the window hears of a folder without mailings, with empty sets and the
    // reset flag.
    if (batch.empty() && updated.empty() && removed.empty() && !wasEmpty && (isLoading() || isSearching()))
        return;

    // An offset rather than an iterator, because the push_back calls below may move the vector's
    // storage.
    const auto front = static_cast<std::ptrdiff_t>(items_.size());
    for (Ipc::PackInfo& info : batch) {
        // The index also grows in this loop, so of two fresh summaries with one id in the same
        // batch the first is kept and the second skipped.
        if (!shows(info) || index_.count(info.id))
            continue;
        auto item = std::make_shared<Ipc::PackInfo>(std::move(info));
        index_.emplace(item->id, item.get());
        added.insert(item.get());
        items_.push_back(std::move(item));
    }
    // Newest first; of equal times the one that came first stays first, so an appended
    // summary goes after the listed ones of its time.
    const auto newer = [](const auto& a, const auto& b) { return a->time > b->time; };
    // Sorting just the appended part and merging it is enough. With listed times 9, 5 and appended
    // 5, 7 the tail becomes 7, 5 and the whole 9, 7, 5, 5, the listed 5 ahead of the new one.
    std::stable_sort(items_.begin() + front, items_.end(), newer);
    std::inplace_merge(items_.begin(), items_.begin() + front, items_.end(), newer);

    if (window_)
        window_->addItems(added, updated, removed, wasEmpty);
}

// Both dialogs are answered before anything is touched, so leaving either of them keeps the rows
// and the last search as they were.
void CAllPacksMFCDoc::newSearch()
{
    logLine(LogPriority::Trace, "Starting search in allpacks");
    bool combine = false;
    if (search_) {
        const int answer = dialogs_->askUnite(parentWidget());
        if (answer == qtmfc::IDYES)
            combine = false;
        else if (answer == qtmfc::IDNO)
            combine = true;
        else
            return;
    }
    std::shared_ptr<CVLJobSearch> criteria = dialogs_->askCriteria(parentWidget());
    if (!criteria)
        return;
    logLine(LogPriority::Trace, "Starting ", criteria->noPackMeta() ? "quick" : "slow", " pack search");
    // Comes before the last search is stopped and replaced, because the reset still needs it to
    // tell whether the rows are search results.
    reset();
    if (search_) {
        search_->stop();
        std::shared_ptr<CVLJobSearch> last = search_->takeCriteria();
        search_->detach();
        // The last criteria are chained behind the new ones, so one search object carries the
        // combination.
        if (combine && last)
            criteria->setNextSearch(std::move(last));
    }
    try {
        search_ = std::make_shared<SearchPacksProc>(Proxies::inst().dbProxy(), this);
        search_->start(std::move(criteria), batchSize());
    } catch (const std::exception& e) {
        logLine(LogPriority::Error, SearchPacksProc::FAILED, e.what());
    }
    // Runs after a failed start too, since the reset above has emptied the list in either case.
    updateAllViews(nullptr);
}

void CAllPacksMFCDoc::refreshSearch()
{
    logLine(LogPriority::Trace, "Refrteshing allpacks search results");
    std::shared_ptr<CVLJobSearch> criteria;
    if (search_) {
        // Detached before it is stopped, so that nothing the old search still delivers lands among
        // the rows of its successor.
        search_->detach();
        search_->stop();
        criteria = search_->takeCriteria();
    }
    try {
        search_ = std::make_shared<SearchPacksProc>(Proxies::inst().dbProxy(), this);
        search_->start(std::move(criteria), batchSize());
    } catch (const std::exception& e) {
        logLine(LogPriority::Error, SearchPacksProc::FAILED, e.what());
    }
}

// The counterpart of the parking in reset. The list has to be empty beforehand, or the swap would
// put another folder's rows into the parked results.
void CAllPacksMFCDoc::restoreSearch()
{
    logLine(LogPriority::Trace, "Restoring allpacks search results");
    if (!search_ || !search_->heldCriteria())
        return;
    search_->attach(this);
    items_.swap(search_->parked());
    rebuildIndex();
    if (!window_)
        return;
    PackInfoSet all;
    all.reserve(items_.size());
    for (const auto& item : items_)
        all.insert(item.get());
    // To the window the restored rows are all additions to a list that starts anew.
    window_->addItems(all, {}, {}, true);
}

// Makes the one updater that the commands of a move or rename share. The search is run again
// afterwards only when asked for and when the search folder is the one shown at this moment.
std::shared_ptr<CAllPacksMFCDoc::UpdatePackInfoProc> CAllPacksMFCDoc::newUpdateProc(std::int64_t count,
                                                                                   bool refreshSearchAfter)
{
    if (isLoading() || isSearching()) {
        showBox(LOADING_TEXT);
        return nullptr;
    }
    if (updater_)
        updater_->detach();
    updater_ = std::make_shared<UpdatePackInfoProc>(this, count, refreshSearchAfter && currFolder() == FOLDER_SEARCH);
    return updater_;
}

// For example, status 50 gives "submit", 100 and 120 give "new", 101 gives "attach", and 110,
// which has no case of its own, gives "draft".
std::string CAllPacksMFCDoc::restoreFolderWord(long status)
{
    if (status < 100)
        return "submit";
    if (status == 100 || status == 120)
        return "new";
    if (status == 101)
        return "attach";
    if (status == 105)
        return "letterhead";
    return "draft";
}

void CAllPacksMFCDoc::movePacks(const std::vector<const Ipc::PackInfo*>& selection, const std::string& folderWord,
                                const int* status)
{
    if (const std::shared_ptr<UpdatePackInfoProc> updater =
            newUpdateProc(static_cast<std::int64_t>(selection.size()), true)) {
        try {
            for (const Ipc::PackInfo* info : selection) {
                const std::string target = folderWord.empty() ? restoreFolderWord(info->status) : folderWord;
                // The INVALID constants fill the fields this change does not set; a status goes
                // along only when the caller passed one.
                const long sentStatus = status ? *status : Ipc::PackInfoPartial::LONG_INVALID;
                Ipc::PackInfo change(info->id, sentStatus, target, Ipc::PackInfoPartial::STR_INVALID,
                                     Ipc::PackInfoPartial::TIME_INVALID);
                logLine(LogPriority::Info, "Moving ", info->id, " to ", target, " and (opt) status to ", sentStatus);
                // Each mailing has its own command but all share the updater, which was made with
                // the size of the selection as its count.
                Proxies::inst().dbProxy().sendCmd(std::make_shared<Ipc::DB::UpdatePackInfo>(updater, change));
            }
        } catch (const std::exception& e) {
            logLine(LogPriority::Error, UpdatePackInfoProc::FAILED, e.what());
        }
    }
    // Stands after the loop because the selection may point at summaries that items_ owns, and
    // clearing the list would free them.
    if (currFolder() == FOLDER_SEARCH) {
        clearItems();
        updateAllViews(nullptr);
    }
}

void CAllPacksMFCDoc::renamePack(Ipc::PackInfo& info, std::string newTitle)
{
    const std::shared_ptr<UpdatePackInfoProc> updater = newUpdateProc(1, false);
    // A refusal returns before the title is touched, so the list does not show a name that was
    // never sent.
    if (!updater)
        return;
    logLine(LogPriority::Trace, "Renaming ", info.id, " from ", info.title, " to ", newTitle);
    info.setTitle(newTitle);
    // The new title is moved away here, so the log line and setTitle have to come first.
    Ipc::PackInfo change(info.id, Ipc::PackInfoPartial::STR_INVALID, std::move(newTitle));
    try {
        Proxies::inst().dbProxy().sendCmd(std::make_shared<Ipc::DB::UpdatePackInfo>(updater, change));
    } catch (const std::exception& e) {
        logLine(LogPriority::Error, UpdatePackInfoProc::FAILED, e.what());
    }
}
