/*
 * Keeps a page tied to one procedure at a time: taking a new one detaches the old, as do
 * cancelling and destroying the page, while a weak pointer still lets the unanswered commands be
 * counted.
 */
#include "preview/wizard/attach/ComplementPage.h"

#include "preview/wizard/attach/ComplementProc.h"
#include "preview/wizard/core/CWizSheetBase.h"

#include <stdexcept>

ComplementPage::~ComplementPage()
{
    letProcGo();
}

std::int64_t ComplementPage::outstanding() const
{
    const std::shared_ptr<complement::Proc> last = lastProc_.lock();
    return last ? last->outstanding() : 0;
}

void ComplementPage::onCancel()
{
    letProcGo();
}

CWizSheetBase& ComplementPage::wizSheet() const
{
    CWizSheetBase* sheet = CWizSheetBase::of(*this);
    if (!sheet)
        throw std::logic_error("Page " + std::to_string(dialogId()) + " works on a wizard sheet only");
    return *sheet;
}

CVLJob& ComplementPage::job() const
{
    return *wizSheet().job();
}

void ComplementPage::letProcGo()
{
    if (proc_)
        proc_->detach();
    proc_.reset();
}

void ComplementPage::adopt(std::shared_ptr<complement::Proc> proc)
{
    // Expects a procedure not held yet: the one already in proc_ would be detached here.
    letProcGo();
    proc_ = std::move(proc);
    lastProc_ = proc_;
}
