#pragma once

#include "preview/wizard/attach/ComplementPage.h"
#include "preview/wizard/attach/AttachItems.h"

#include <cstdint>
#include <memory>
#include <vector>

class CheckRowsModel;
class CVLDocument;
class CVLJob;
class CWizSheetBase;
class QTreeView;

// "Select attachments": the attachment mailings of the database, ticked for the job's
// attachments; moving on brings the job's attachments in line with the ticks, fetching
// the ones it lacks. In the wizard (wizardMode 1) Next is offered only while a row is
// ticked.
class CVLWizAttch : public ComplementPage {
    Q_OBJECT
public:
    static constexpr int DIALOG_ID = 644;
    static constexpr int LIST_ID = 1022;
    class GetAttachInfProc;

    explicit CVLWizAttch(int wizardMode);

    void onInitDialog() override;
    int onSetActive() override;
    int onWizardNext() override;
    int onWizardBack() override;
    bool onWizardFinish() override;
    bool onApply() override;

    // Whether the job's attachments changed since the page was made.
    bool changed() const noexcept { return changed_; }
    bool applied() const noexcept { return applied_; }
    const std::vector<AttachItem>& items() const noexcept { return items_; }
    QTreeView* list() const noexcept { return list_; }

    // A listing arrived (records newest first).
    void mergeItems(std::vector<Ipc::PackInfo> records);
    void clickRow(int row);
    void clickColumn(int column);
    // True when the job matches the ticks now; false while fetches are outstanding.
    bool applySelection();

private:
    friend class GetAttachInfProc;
    // pressWhenDone: a selection applied at once presses on as one applied later does.
    bool applySelection(bool pressWhenDone);
    void refillListCtrl();
    void setTicked(int row, bool ticked);
    void offerButtons();
    bool applyItem(const AttachItem& item);
    void applyFrom(std::size_t index);
    void addFetchedAttachment(std::shared_ptr<CVLDocument> document);
    void finishApply();

    const int wizardMode_;
    std::vector<AttachItem> items_;
    bool sortAscending_ = false;
    bool applied_ = false;
    bool changed_ = false;
    QTreeView* list_ = nullptr;
    CheckRowsModel* model_ = nullptr;
};
