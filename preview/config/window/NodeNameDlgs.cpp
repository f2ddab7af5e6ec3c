/*
 * Asks for the name of a new node, with an extra field for some kinds, or for a changed name of an
 * existing one. OK leads through okCancel to the dialog's own accept(), which checks the entry. A
 * refused entry returns before QDialog::accept, so the dialog stays open with the text as typed.
 * The result members are filled before the checks and count only once the dialog was accepted.
 */
#include "preview/config/window/NodeNameDlgs.h"

#include "preview/qtmfc/AppBase.h"
#include "preview/qtmfc/DialogResult.h"
#include "preview/qtmfc/Prompts.h"
#include "preview/shell/StringConv.h"
#include "servicelib/cfg/CfgId.h"

#include <QCoreApplication>
#include <QDialogButtonBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

bool validName(const QString& name)
{
    return !name.isEmpty() && Cfg::Id::isValidTokenName(toUtf8(name));
}

// Returns the id of the chosen button, which callers compare with IDOK.
int ask(QWidget* parent, const char* text, qtmfc::PromptIcon icon, qtmfc::PromptButtons buttons)
{
    qtmfc::Prompt prompt;
    prompt.caption = QCoreApplication::applicationName();
    prompt.text = QString::fromUtf8(text);
    prompt.icon = icon;
    prompt.buttons = buttons;
    return qtmfc::AppBase::inst()->prompts().show(prompt, parent);
}

// The dialog owns the button box as its parent. QDialog::accept is virtual, so the connection
// reaches the override of each dialog here. The buttons carry their command ids as object names.
QDialogButtonBox* okCancel(QDialog& dialog)
{
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QString::number(qtmfc::IDOK));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QString::number(qtmfc::IDCANCEL));
    QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
    return buttons;
}

} // namespace

bool looksLikeEmail(const QString& email)
{
    const qsizetype at = email.indexOf(QLatin1Char('@'));
    return at >= 0 && email.indexOf(QLatin1Char('.'), at + 1) >= 0;
}

NodeNameDlg::NodeNameDlg(int kind, QWidget* parent)
    : QDialog(parent), kind_(kind), name_(new QLineEdit(this)), extra_(new QLineEdit(this)),
      nameLabel_(new QLabel(this)), extraLabel_(new QLabel(QStringLiteral("Extra Field"), this))
{
    setObjectName(QString::number(DIALOG_ID));
    setWindowTitle(QStringLiteral("New Configuration Node"));
    name_->setObjectName(QString::number(NAME_ID));
    extra_->setObjectName(QString::number(EXTRA_ID));
    nameLabel_->setObjectName(QString::number(NAME_LABEL_ID));
    extraLabel_->setObjectName(QString::number(EXTRA_LABEL_ID));

    // Only the word "Node" is replaced, giving "Organizational Unit Name", "Account Name" or "User
    // Name".
    QString nameText = QStringLiteral("Node Name");
    switch (kind) {
    case UNIT:
        nameText.replace(QStringLiteral("Node"), QStringLiteral("Organizational Unit"));
        extraLabel_->setText(QStringLiteral("Description"));
        break;
    case ACCOUNT:
        nameText.replace(QStringLiteral("Node"), QStringLiteral("Account"));
        // The field is hidden but still exists, so accept() can read it for an account too and
        // gets an empty text.
        extraLabel_->hide();
        extra_->hide();
        break;
    // Any kind other than UNIT and ACCOUNT gets the user's labels, whereas the email question in
    // accept() is asked for USER alone.
    default:
        nameText.replace(QStringLiteral("Node"), QStringLiteral("User"));
        extraLabel_->setText(QStringLiteral("Registration Email"));
        break;
    }
    nameLabel_->setText(nameText);

    auto* layout = new QVBoxLayout(this);
    // An account asks only for its name, which moves down by one edit's height.
    if (kind == ACCOUNT)
        layout->addSpacing(name_->sizeHint().height());
    layout->addWidget(nameLabel_);
    layout->addWidget(name_);
    layout->addWidget(extraLabel_);
    layout->addWidget(extra_);
    layout->addWidget(okCancel(*this));
    setMinimumWidth(280);
}

void NodeNameDlg::accept()
{
    name = name_->text();
    extra = extra_->text();
    if (!validName(name)) {
        ask(this, INVALID_NAME, qtmfc::PromptIcon::None, qtmfc::PromptButtons::Ok);
        name_->setFocus();
        return;
    }
    // The email is optional and an odd one is only questioned: the prompt appears for a non-empty
    // address that fails looksLikeEmail, and OK keeps it. Any other answer returns to the field.
    if (kind_ == USER && !extra.isEmpty() && !looksLikeEmail(extra) &&
        ask(this, EMAIL_QUESTION, qtmfc::PromptIcon::None, qtmfc::PromptButtons::OkCancel) != qtmfc::IDOK) {
        extra_->setFocus();
        return;
    }
    QDialog::accept();
}

EditNodeNameDlg::EditNodeNameDlg(const QString& current, QWidget* parent)
    : QDialog(parent), name_(new QLineEdit(current, this))
{
    setObjectName(QString::number(DIALOG_ID));
    setWindowTitle(QStringLiteral("Edit Node Name"));
    name_->setObjectName(QString::number(NAME_ID));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(name_);
    layout->addWidget(okCancel(*this));
    setMinimumWidth(220);
}

void EditNodeNameDlg::accept()
{
    // The name is kept as UTF-8, the form in which isValidTokenName checks it. It is not compared
    // with the old name, so leaving a valid name unchanged is accepted as well.
    result = toUtf8(name_->text());
    if (result.empty() || !Cfg::Id::isValidTokenName(result)) {
        ask(this, INVALID_NAME, qtmfc::PromptIcon::Warning, qtmfc::PromptButtons::Ok);
        return;
    }
    QDialog::accept();
}
