/*
 * Shows a small notice that the user cannot dismiss.
 */
#include "preview/app/registration/WaitForRegistrationDlg.h"

#include <QCloseEvent>
#include <QLabel>
#include <QVBoxLayout>

WaitForRegistrationDlg::WaitForRegistrationDlg(QWidget* parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("dialog265"));
    setWindowTitle(tr("Registration In Process"));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(tr("Please Wait...")));
    setModal(false);
}

void WaitForRegistrationDlg::closeEvent(QCloseEvent* event)
{
    // Refuses a close() called from code too; RegistrationWait::end() deletes the box instead.
    event->ignore();
}
