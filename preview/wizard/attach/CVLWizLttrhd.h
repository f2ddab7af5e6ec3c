#pragma once

#include "preview/wizard/attach/ComplementPage.h"

#include <cstdint>
#include <memory>

class CSelectLtrhdsListCtrl;
class CVLJob;
class CWizSheetBase;

// "Select letterhead": the letterhead list; moving on brings the job's letterheads in
// line with the ticked rows and their options, fetching the ones it lacks.
class CVLWizLttrhd : public ComplementPage {
    Q_OBJECT
public:
    static constexpr int DIALOG_ID = 654;
    static constexpr int LIST_ID = 1022;
    class GetLtrhdPackProc;

    CVLWizLttrhd();

    void onInitDialog() override;
    int onSetActive() override;
    int onWizardNext() override;
    int onWizardBack() override;
    bool onWizardFinish() override;
    bool onApply() override;

    bool changed() const noexcept { return changed_; }
    bool applied() const noexcept { return applied_; }
    CSelectLtrhdsListCtrl* list() const noexcept { return list_; }

    // True when the job matches the ticks now; false while fetches are outstanding.
    bool applySelection();

private:
    friend class GetLtrhdPackProc;
    void finish();

    CSelectLtrhdsListCtrl* list_ = nullptr;
    bool applied_ = false;
    bool changed_ = false;
};
