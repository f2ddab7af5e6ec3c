/*
 * Builds an OK/Cancel button box as a child of the dialog, which therefore deletes it; the caller
 * still has to put it into a layout.
 */
#include "preview/shell/controls/OkCancelButtons.h"

#include "preview/qtmfc/DialogResult.h"

#include <QDialog>
#include <QDialogButtonBox>
#include <QPushButton>

QDialogButtonBox* okCancelButtons(QDialog& dialog, std::function<void()> onOk)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QString::number(qtmfc::IDOK));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QString::number(qtmfc::IDCANCEL));
    // With the dialog as the connection's context, onOk is not called after it is destroyed.
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, std::move(onOk));
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    return buttons;
}
