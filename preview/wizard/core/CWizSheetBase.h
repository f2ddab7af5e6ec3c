#pragma once

#include "preview/qtmfc/PropertySheet.h"

#include <memory>

class CVLJob;

namespace qtmfc {
class PropertyPage;
}

// The sheet of the mailing wizard and of the smaller sheets that reuse its pages: the
// mailing being prepared (a copy the sheet shares with the work its finish starts), the
// button that ends the page sequence, the finish action and whether the attachments
// and letterhead pages take part. Its pages reach it as their sheet.
class CWizSheetBase : public qtmfc::PropertySheet {
    Q_OBJECT
public:
    CWizSheetBase(const QString& title, QWidget* parent, std::shared_ptr<CVLJob> job);
    ~CWizSheetBase() override;

    const std::shared_ptr<CVLJob>& job() const noexcept { return job_; }

    // PSBTN_FINISH or PSBTN_OK.
    virtual int endButton() const = 0;
    // The sheet's finish; false here (the sheet stays open).
    virtual bool onFinish();
    virtual bool addLetterhead() const;
    virtual bool addAttachments() const;

    // Ends the page sequence: presses the end button (a queued press), the wizard's Finish
    // ending the sheet with ID_WIZFINISH.
    void pressEndButton();
    // A page's Next towards `target` (a page id, or wizpage::END): the id to answer;
    // at the end the end button is pressed and the page stays.
    int goOn(int target);

    // Where the pages after the address page lead, by the sheet's flags.
    int pageAfterZones() const;
    int pageAfterAttachments() const;
    int pageBeforeLetterhead() const;

    // The wizard sheet of a page; null when the page is on another sheet or none.
    static CWizSheetBase* of(const qtmfc::PropertyPage& page);

protected:
    // A sheet whose mailing is chosen on one of its pages: none until replaceJob.
    CWizSheetBase(const QString& title, QWidget* parent);
    void replaceJob(std::shared_ptr<CVLJob> job) { job_ = std::move(job); }

private:
    std::shared_ptr<CVLJob> job_;
};
