/*
 * Asks for a job title and tests the expression behind pattern_ on it. A click on the test button
 * runs onTest, which shows the result and then closes the dialog as accepted, so each opening
 * gives one test and DoModal returns IDOK.
 */
#include "preview/wizard/zones/TestVLPresRegexDlg.h"

#include "preview/qtmfc/DialogResult.h"
#include "preview/qtmfc/Prompts.h"
#include "preview/wizard/zones/DialogSupport.h"
#include "preview/wizard/zones/ExpressionTests.h"

#include <QLineEdit>
#include <QPushButton>

using zonedlg::named;

TestVLPresRegexDlg::TestVLPresRegexDlg(QWidget* parent, const QString* pattern)
    : QDialog(parent), pattern_(pattern), title_(named(new QLineEdit, ID_TITLE))
{
    setObjectName(QString::number(DIALOG_ID));
    setWindowTitle(QStringLiteral("Test Preset Match Expression"));
    title_->setMinimumWidth(360);
    QPushButton* test =
        zonedlg::promptEditAndTest(*this, QStringLiteral("Enter job title to test:"), title_, qtmfc::IDOK);
    connect(test, &QPushButton::clicked, this, [this] { onTest(); });
}

int TestVLPresRegexDlg::DoModal() { return exec() == QDialog::Accepted ? qtmfc::IDOK : qtmfc::IDCANCEL; }

void TestVLPresRegexDlg::onTest()
{
    // The expression is read through the pointer at the click, not copied at construction.
    zonedlg::prompts().show({ExpressionTests::TITLE_CAPTION, ExpressionTests::titleMatchText(*pattern_, title_->text()),
                             qtmfc::PromptIcon::Information},
                            this);
    accept();
}
