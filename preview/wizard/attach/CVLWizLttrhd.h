#pragma once

#include "preview/qtmfc/PropertyPage.h"

#include <cstdint>
#include <memory>

class CSelectLtrhdsListCtrl;
class CVLJob;
class CWizSheetBase;

// "Select letterhead": the letterhead list; moving on brings the job's letterheads in
// line with the ticked rows and their options, fetching the ones it lacks.
class CVLWizLttrhd : public qtmfc::PropertyPage {
    Q_OBJECT
public:
    static constexpr int DIALOG_ID = 654;
    static constexpr int LIST_ID = 1022;
    class GetLtrhdPackProc;

    CVLWizLttrhd();
    ~CVLWizLttrhd() override;

    void onInitDialog() override;
    int onSetActive() override;
    int onWizardNext() override;
    int onWizardBack() override;
    bool onWizardFinish() override;
    bool onApply() override;
    // The sheet is cancelled: replies still on their way change nothing any more.
    void onCancel();

    bool changed() const noexcept { return changed_; }
    bool applied() const noexcept { return applied_; }
    CSelectLtrhdsListCtrl* list() const noexcept { return list_; }
    // Commands of the latest procedure not yet answered (0 once it is gone: its
    // commands held it).
    std::int64_t outstanding() const;

    // True when the job matches the ticks now; false while fetches are outstanding.
    bool applySelection();

private:
    friend class GetLtrhdPackProc;
    CWizSheetBase& wizSheet() const;
    CVLJob& job() const;
    void letProcGo();
    void finish();

    std::shared_ptr<GetLtrhdPackProc> proc_;
    std::weak_ptr<GetLtrhdPackProc> lastProc_;
    CSelectLtrhdsListCtrl* list_ = nullptr;
    bool applied_ = false;
    bool changed_ = false;
};
