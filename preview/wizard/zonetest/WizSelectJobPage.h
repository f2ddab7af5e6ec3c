#pragma once

#include "outside/libVLDB/PackInfo.h"
#include "preview/qtmfc/PropertyPage.h"
#include "preview/qtmfc/Prompts.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class SelectJobListModel;
class CVLJob;
class QComboBox;
class QModelIndex;
class QTreeView;

// The first page of the zone test (dialog 2076 "Select Document"): the mailings of the
// chosen folders, newest first, from which the user picks the one to try the zone on.
// Next loads the chosen mailing and gives it to the sheet; showing the page again takes
// the sheet's mailing away.
//
// Each load (of the list or of the chosen mailing) is a procedure that keeps a plain
// pointer to the page; the page clears it before it lets the procedure go (a new load,
// the end of a load, Cancel, the page's end), so a late reply changes nothing.
class WizSelectJobPage : public qtmfc::PropertyPage {
    Q_OBJECT
public:
    class GetPacksProc;

    static constexpr int DIALOG_ID = 2076;
    static constexpr int LIST_ID = 1162;
    static constexpr int FOLDERS_ID = 1537;
    enum Entry : int { DRAFTS = 0, COMPLETED_LAST_WEEK = 1, COMPLETED_ALL = 2 };
    static constexpr std::int64_t LAST_WEEK_SECONDS = 604800;
    // Statuses listed: MIN_STATUS up to STATUS_LIMIT (excluded).
    static constexpr int MIN_STATUS = -4;
    static constexpr int STATUS_LIMIT = 121;
    static constexpr const char* STILL_LOADING = "Items are still loading.";
    static constexpr const char* SELECT_FIRST = "Please select an item first.";
    static constexpr const char* DB_ERROR = "Datatbase access error. Please contact customer service for help.";
    static constexpr const char* FAILED_LOG = "Failed DB operation list packs in select job dlg. ";
    static constexpr const char* LOAD_FAILED = "Failed to load mailing from database.";

    // The folders of a list entry loaded at `now`, and the earliest time listed (0: any).
    // The database lists a folder from a start time towards older mailings, so the last
    // week's are the newest ones down to that time, picked from the whole folder.
    struct Query {
        std::vector<std::string> folders;
        std::int64_t notBefore = 0;
    };
    static Query queryFor(int entry, std::int64_t now);

    WizSelectJobPage();
    ~WizSelectJobPage() override;

    void onInitDialog() override;
    int onSetActive() override;
    int onWizardNext() override;
    // The sheet's Cancel: lets go of the load before the sheet goes.
    void onCancel();

    const std::vector<Ipc::PackInfo>& packs() const noexcept { return packs_; }
    bool loading() const noexcept { return proc_ != nullptr; }
    const SelectJobListModel& listModel() const noexcept { return *model_; }

private:
    friend class GetPacksProc;

    void loadList();
    void fillList();
    void onColumnClicked(int column);
    void onSelectionChanged();
    void onDoubleClicked(const QModelIndex& index);
    // The selected row, -1 for none.
    int selectedRow() const;
    std::shared_ptr<GetPacksProc> newProc(std::size_t expected, std::int64_t notBefore = 0);
    void letGoOfProc();
    void setButtons(int flags);
    void showBox(const char* text, qtmfc::PromptIcon icon = qtmfc::PromptIcon::None);

    // Called by the procedure while it has the page.
    void listLoaded(std::vector<Ipc::PackInfo> packs);
    void packLoaded(std::shared_ptr<CVLJob> job);
    void loadFailed();

    std::shared_ptr<GetPacksProc> proc_;
    std::vector<Ipc::PackInfo> packs_;
    bool ascending_ = false;
    SelectJobListModel* model_;
    QTreeView* list_;
    QComboBox* folders_;
};
