/*
 * Puts two pages over one job into a sheet, passes on whether they changed, and tells both of a
 * cancel before the base class handles it.
 */
#include "preview/wizard/attach/AttLthrdDlg.h"

#include "preview/wizard/attach/CVLWizAttch.h"
#include "preview/wizard/attach/CVLWizLttrhd.h"

// Ownership of the pages moves into addPage; the members only point to them.
AttLthrdDlg::AttLthrdDlg(QWidget* parent, std::shared_ptr<CVLJob> job)
    : CWizSheetBase(QStringLiteral("Add Complementary Documents"), parent, std::move(job)),
      attachments_(static_cast<CVLWizAttch*>(addPage(std::make_unique<CVLWizAttch>(0)))),
      letterheads_(static_cast<CVLWizLttrhd*>(addPage(std::make_unique<CVLWizLttrhd>())))
{
    setWizardMode(false);
}

AttLthrdDlg::~AttLthrdDlg() = default;

bool AttLthrdDlg::attachmentsChanged() const
{
    return attachments_->changed();
}

bool AttLthrdDlg::letterheadsChanged() const
{
    return letterheads_->changed();
}

void AttLthrdDlg::reject()
{
    attachments_->onCancel();
    letterheads_->onCancel();
    CWizSheetBase::reject();
}
