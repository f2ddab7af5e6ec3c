/*
 * Builds a dialog for editing one department's name and description. The caller runs DoModal and,
 * on IDOK, reads both texts through the getters; the edits live as long as the dialog, so this
 * works after it has closed. Cancel rejects at once, while OK has to pass the check in onOK.
 */
#include "preview/config/dialogs/CfgEditDepDlg.h"

#include "preview/config/forms/FormWarning.h"
#include "preview/qtmfc/DialogResult.h"

#include <QDialogButtonBox>
#include <QFormLayout>
#include <QLineEdit>
#include <QPushButton>

CfgEditDepDlg::CfgEditDepDlg(QWidget* parent, const QString& name, const QString& description)
    : QDialog(parent), name_(new QLineEdit(name, this)), description_(new QLineEdit(description, this))
{
    // Object names are the numeric ids as decimal text, so widgets can be looked up by number.
    setObjectName(QString::number(DIALOG_ID));
    setWindowTitle(QStringLiteral("Edit Department"));
    name_->setObjectName(QString::number(NAME_ID));
    description_->setObjectName(QString::number(DESCRIPTION_ID));
    name_->setMinimumWidth(260);
    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("Name"), name_);
    form->addRow(QStringLiteral("Description"), description_);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QString::number(qtmfc::IDOK));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QString::number(qtmfc::IDCANCEL));
    form->addRow(buttons);
    // Connected to onOK rather than accept, which would close the dialog without checking the
    // name.
    connect(buttons, &QDialogButtonBox::accepted, this, &CfgEditDepDlg::onOK);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);
}

int CfgEditDepDlg::DoModal() { return exec() == QDialog::Accepted ? qtmfc::IDOK : qtmfc::IDCANCEL; }

QString CfgEditDepDlg::name() const { return name_->text(); }
QString CfgEditDepDlg::description() const { return description_->text(); }

void CfgEditDepDlg::onOK()
{
    // Returning without accept() keeps the dialog open with both texts intact; an empty
    // description is allowed.
    if (name_->text().isEmpty()) {
        warnUser(this, QString::fromLatin1(INVALID_NAME));
        name_->setFocus();
        return;
    }
    accept();
}
