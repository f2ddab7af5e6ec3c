/*
 * Holds the mailing its pages share and decides where they lead. The order is address,
 * attachments, letterhead, end, and the flags of the derived sheet leave out either middle page;
 * goOn turns the end into a press of that sheet's end button.
 */
#include "preview/wizard/core/CWizSheetBase.h"

#include "preview/qtmfc/PropertyPage.h"
#include "preview/wizard/core/WizPageIds.h"

#include <stdexcept>

CWizSheetBase::CWizSheetBase(const QString& title, QWidget* parent, std::shared_ptr<CVLJob> job)
    : qtmfc::PropertySheet(title, parent), job_(std::move(job))
{
    if (!job_)
        throw std::invalid_argument("A wizard sheet needs a mailing");
}

CWizSheetBase::CWizSheetBase(const QString& title, QWidget* parent) : qtmfc::PropertySheet(title, parent) {}

CWizSheetBase::~CWizSheetBase() = default;

bool CWizSheetBase::onFinish() { return false; }

bool CWizSheetBase::addLetterhead() const { return false; }

bool CWizSheetBase::addAttachments() const { return false; }

void CWizSheetBase::pressEndButton()
{
    const int button = endButton();
    // Set before the press, so that the result is in place by the time the press ends the sheet.
    if (button == PSBTN_FINISH)
        setResult(ID_WIZFINISH);
    pressButton(button);
}

int CWizSheetBase::goOn(int target)
{
    if (target != wizpage::END)
        return target;
    pressEndButton();
    return qtmfc::PropertyPage::STAY;
}

int CWizSheetBase::pageAfterZones() const
{
    // Attachments come first; when both flags are set, the letterhead page is reached through
    // pageAfterAttachments.
    if (addAttachments())
        return wizpage::ATTACHMENTS;
    return addLetterhead() ? wizpage::LETTERHEAD : wizpage::END;
}

int CWizSheetBase::pageAfterAttachments() const { return addLetterhead() ? wizpage::LETTERHEAD : wizpage::END; }

int CWizSheetBase::pageBeforeLetterhead() const { return addAttachments() ? wizpage::ATTACHMENTS : wizpage::ADDRESS; }

CWizSheetBase* CWizSheetBase::of(const qtmfc::PropertyPage& page) { return dynamic_cast<CWizSheetBase*>(page.sheet()); }
