/*
 * Checks one typed text against a validation expression, reports the outcome in a prompt and then
 * closes. The edit control does the matching and the dialog only asks it for the verdict. Test
 * accepts the dialog whatever the verdict, so IDOK means that a test ran, not that the text
 * matched.
 */
#include "preview/wizard/zones/CVLTestValidationRegExprDlg.h"

#include "preview/qtmfc/DialogResult.h"
#include "preview/shell/controls/CEditValid.h"
#include "preview/wizard/zones/DialogSupport.h"
#include "preview/wizard/zones/ExpressionTests.h"

#include <QPushButton>

using zonedlg::named;

const QString CVLTestValidationRegExprDlg::DEFAULT_FAILURE_TEXT =
    QStringLiteral("Invalid text.\r\nPlease amend your input data or validation expression.");

// The edit gets the address of the member copy, not of the parameter, which may be gone when Test
// is pressed. expression_ must therefore stay declared before input_.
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
    QPushButton* test = zonedlg::promptEditAndTest(*this, QStringLiteral("Enter text to test:"), input_, qtmfc::IDOK);
    connect(test, &QPushButton::clicked, this, [this] { onTest(); });
}

int CVLTestValidationRegExprDlg::DoModal() { return exec() == QDialog::Accepted ? qtmfc::IDOK : qtmfc::IDCANCEL; }

void CVLTestValidationRegExprDlg::onTest()
{
    // Brings the verdict up to date with the current text before isTextValid() reads it.
    input_->revalidate();
    ExpressionTests::reportValidation(input_->isTextValid(), failureText_, zonedlg::prompts(), this);
    accept();
}
