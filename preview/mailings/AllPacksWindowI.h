#pragma once

#include <unordered_set>

class QWidget;

namespace Ipc {
class PackInfo;
}

// Summaries as the list view knows them: by address, as keys only (a removed one is
// already gone when the view hears of it).
using PackInfoSet = std::unordered_set<const Ipc::PackInfo*>;

// What the all-mailings document needs of its window: the list folder shown, how many
// rows one page of the list holds, the list's update after each batch, and the window
// that parents its boxes and dialogs. Implemented by the window's frame and list view.
class AllPacksWindowI {
public:
    virtual ~AllPacksWindowI() = default;
    // A CtrlFoldersIdxs value; FOLDER_NONE when no folder is selected.
    virtual int getCurrFolder() const = 0;
    virtual int rowsPerPage() const = 0;
    // reset: the list was empty before this batch, so the view starts afresh.
    virtual void addItems(const PackInfoSet& added, const PackInfoSet& updated, const PackInfoSet& removed,
                          bool reset) = 0;
    virtual QWidget* frameWidget() const = 0;
};
