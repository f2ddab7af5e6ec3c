#pragma once

#include "preview/wizard/core/CWizSheetBase.h"

class CVLWizAttch;
class CVLWizLttrhd;

// "Add Complementary Documents": the attachments and letterhead pages as tabs over a
// mailing; OK applies both. After IDOK the owner reads the pages' changed flags.
class AttLthrdDlg : public CWizSheetBase {
    Q_OBJECT
public:
    AttLthrdDlg(QWidget* parent, std::shared_ptr<CVLJob> job);
    ~AttLthrdDlg() override;

    int endButton() const override { return PSBTN_OK; }

    CVLWizAttch& attachments() const noexcept { return *attachments_; }
    CVLWizLttrhd& letterheads() const noexcept { return *letterheads_; }
    bool attachmentsChanged() const;
    bool letterheadsChanged() const;

protected:
    void reject() override;

private:
    CVLWizAttch* attachments_;
    CVLWizLttrhd* letterheads_;
};
