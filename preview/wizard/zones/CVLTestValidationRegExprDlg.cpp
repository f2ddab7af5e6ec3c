#include "preview/wizard/zones/CVLTestValidationRegExprDlg.h"

#include "preview/qtmfc/DialogResult.h"
#include "preview/shell/controls/CEditValid.h"
#include "preview/wizard/zones/DialogSupport.h"
#include "preview/wizard/zones/ExpressionTests.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

using zonedlg::named;

const QString CVLTestValidationRegExprDlg::DEFAULT_FAILURE_TEXT =
    QStringLiteral("Invalid text.\r\nPlease amend your input data or validation expression.");

CVLTestValidationRegExprDlg::CVLTestValidationRegExprDlg(QWidget* parent, const QString& failureText,
                                                         const std::string& expression)
    : QDialog(parent), failureText_(failureText.isEmpty() ? DEFAULT_FAILURE_TEXT : failureText),
      expression_(expression), input_(named(new CEditValidMulti(nullptr, &expression_), ID_INPUT))
{
    setObjectName(QString::number(DIALOG_ID));
    setWindowTitle(QStringLiteral("Test Validation Expression"));
    input_->setTabChangesFocus(true);
    input_->setMinimumWidth(380);
    input_->setFixedHeight(input_->fontMetrics().lineSpacing() * 5 + 12);
    auto* test = named(new QPushButton(QStringLiteral("Test")), qtmfc::IDOK);
    test->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(test);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Enter text to test:")));
    layout->addWidget(input_);
    layout->addLayout(buttons);
    connect(test, &QPushButton::clicked, this, [this] { onTest(); });
}

int CVLTestValidationRegExprDlg::DoModal() { return exec() == QDialog::Accepted ? qtmfc::IDOK : qtmfc::IDCANCEL; }

void CVLTestValidationRegExprDlg::onTest()
{
    input_->revalidate();
    ExpressionTests::reportValidation(input_->isTextValid(), failureText_, zonedlg::prompts(), this);
    accept();
}
