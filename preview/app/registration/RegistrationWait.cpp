/*
 * Turns a registration dialog's waiting state on and off; both calls may be repeated.
 */
#include "preview/app/registration/RegistrationWait.h"

#include "preview/app/registration/WaitForRegistrationDlg.h"

void RegistrationWait::begin(bool withWaitDialog)
{
    if (!cursor_)
        cursor_.emplace();
    dialog_.setEnabled(false);
    if (withWaitDialog && !box_) {
        box_ = new WaitForRegistrationDlg(&dialog_);
        box_->show();
    }
}

void RegistrationWait::end()
{
    dialog_.setEnabled(true);
    cursor_.reset();
    // The QPointer is null once the box is gone, so deleting again does nothing.
    delete box_.data();
}

WaitForRegistrationDlg* RegistrationWait::waitDialog() const
{
    return box_.data();
}
