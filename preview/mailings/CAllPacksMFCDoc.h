#pragma once

#include "preview/mailings/AllPacksWindowI.h"
#include "preview/qtmfc/Document.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class AllPacksSearchDialogs;
class CVLJobSearch;

namespace Ipc {
class PackInfo;
class SvcProxy;
} // namespace Ipc

// The document of the all-mailings window: the summaries of the list folder its window
// shows, loaded from the user's database in batches, kept current by a change monitor
// on a connection of its own, and the results of the last mailing search, kept while
// other folders are shown. It tells its window after each batch which rows were added,
// changed or removed, and moves and renames mailings.
//
// GUI thread only. Loads and searches pump window messages between batches, so any of
// its members may run in the middle of one; every reply handler finds its document
// again (or finds it gone) after pumping.
class CAllPacksMFCDoc : public qtmfc::Document {
    Q_OBJECT
public:
    static constexpr const char* TITLE = "All Mailings";
    // A batch is three pages of the list, of at least this many rows each.
    static constexpr int MIN_ROWS_PER_PAGE = 33;
    static constexpr int PAGES_PER_BATCH = 3;
    // The statuses a list folder shows: from -4 up to, not including, 121.
    static constexpr int MIN_STATUS = -4;
    static constexpr int STATUS_LIMIT = 121;
    static constexpr const char* LOADING_TEXT =
        "Mailing list is loading. Please wait for the list to be fully loaded and try again.";

    using Items = std::vector<std::shared_ptr<Ipc::PackInfo>>;

    class GetPacksProc;
    class DBMonitorProc;
    class SearchPacksProc;
    class UpdatePackInfoProc;

    CAllPacksMFCDoc();
    ~CAllPacksMFCDoc() override;

    // Sets the title.
    bool onOpenDocument(const QString& name) override;
    // Stops loading, monitoring and searching for good: late replies change nothing.
    void onCloseDocument() override;

    // The window the document reports to; null until its frame and view are made (the
    // document then loads for no folder and reports nothing).
    void setWindow(AllPacksWindowI* window) noexcept { window_ = window; }
    AllPacksWindowI* window() const noexcept { return window_; }
    // The list folder the window shows (FOLDER_NONE without a window).
    int currFolder() const;
    // The parent of the document's boxes and dialogs: the window's frame, else the
    // program's main window.
    QWidget* parentWidget() const;
    void setSearchDialogs(std::unique_ptr<AllPacksSearchDialogs> dialogs);

    // Loads a list folder (0..4: its summaries, then the change monitor) or, for the
    // search folder, starts a new search (newSearch, or no search yet), runs the last
    // one again (refresh) or shows its results. Callers reset first. FOLDER_NONE does
    // nothing.
    void loadFolder(int folder, bool refresh, bool newSearch);
    void reset();
    // Cancels the load in progress and closes the change monitor.
    void stopLoading();
    std::int64_t batchSize() const;
    // Merges summaries into the list (added, changed in place, or removed when they
    // left the folder shown) and reports the change to the window.
    void mergePackInfos(std::vector<Ipc::PackInfo> batch);
    // Asks for the criteria of a new search (and whether it combines with the last)
    // and starts it in the search folder.
    void newSearch();

    bool isLoading() const noexcept { return static_cast<bool>(loader_); }
    bool isSearching() const;
    bool isMonitoring() const noexcept { return static_cast<bool>(monitorConn_); }
    // The last search looked into the mailings' extracted fields.
    bool searchUsesFields() const;
    // Sorted newest first; no id twice.
    const Items& items() const noexcept { return items_; }
    // The last search (kept across folders) and the last move or rename.
    const std::shared_ptr<SearchPacksProc>& search() const noexcept { return search_; }
    const std::shared_ptr<UpdatePackInfoProc>& updater() const noexcept { return updater_; }

    // The procedure that counts the replies of `count` updates; empty (after telling
    // the user) while the list is loading or a search runs.
    std::shared_ptr<UpdatePackInfoProc> newUpdateProc(std::int64_t count, bool refreshSearch);
    // Moves the mailings to the folder word (when empty: the folder their status
    // belongs to), with the status when one is given. In the search folder the list is
    // emptied until the search has run again.
    void movePacks(const std::vector<const Ipc::PackInfo*>& selection, const std::string& folderWord,
                   const int* status);
    // Gives the mailing a new title; the list's summary shows it at once.
    void renamePack(Ipc::PackInfo& info, std::string newTitle);
    // The folder word a mailing of this status is restored to.
    static std::string restoreFolderWord(long status);

    // The bulk operations, each under a progress dialog over the window's frame; their
    // work runs on a database connection's thread (preview/mailings/bulk). Merges the
    // mailings into a new one and opens it (modal).
    void consolidatePacks(const std::vector<const Ipc::PackInfo*>& selection);
    // Writes each mailing into "<id>.vlm" in the folder (modeless).
    void exportPacks(const std::vector<const Ipc::PackInfo*>& selection, const QString& folder);
    // Reads the mailing files into the database, one after the other (modeless).
    void importPacks(std::deque<QString> files);
    // Saves a copy of each mailing under a new id (modal).
    void clonePacks(const std::vector<const Ipc::PackInfo*>& selection);

private:
    friend class GetPacksProc;
    friend class DBMonitorProc;
    friend class SearchPacksProc;
    friend class UpdatePackInfoProc;

    void startMonitor();
    // A new search with the criteria of the last one, the last one stopped.
    void refreshSearch();
    void restoreSearch();
    // The loader has no chains left (or failed): loading has ended.
    void loadingEnded();
    void clearItems();
    void rebuildIndex();
    void showBox(const char* text) const;

    std::shared_ptr<GetPacksProc> loader_;
    std::shared_ptr<UpdatePackInfoProc> updater_;
    std::shared_ptr<DBMonitorProc> monitor_;
    std::unique_ptr<Ipc::SvcProxy> monitorConn_;
    std::shared_ptr<SearchPacksProc> search_;
    Items items_;
    // The items by id.
    std::unordered_map<std::string, Ipc::PackInfo*> index_;
    AllPacksWindowI* window_ = nullptr;
    std::unique_ptr<AllPacksSearchDialogs> dialogs_;
};
