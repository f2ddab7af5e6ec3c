#include "preview/wizard/zones/TestVLPresRegexDlg.h"

#include "preview/qtmfc/DialogResult.h"
#include "preview/qtmfc/Prompts.h"
#include "preview/wizard/zones/DialogSupport.h"
#include "preview/wizard/zones/ExpressionTests.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using zonedlg::named;

TestVLPresRegexDlg::TestVLPresRegexDlg(QWidget* parent, const QString* pattern)
    : QDialog(parent), pattern_(pattern), title_(named(new QLineEdit, ID_TITLE))
{
    setObjectName(QString::number(DIALOG_ID));
    setWindowTitle(QStringLiteral("Test Preset Match Expression"));
    title_->setMinimumWidth(360);
    auto* test = named(new QPushButton(QStringLiteral("Test")), qtmfc::IDOK);
    test->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(test);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Enter job title to test:")));
    layout->addWidget(title_);
    layout->addLayout(buttons);
    connect(test, &QPushButton::clicked, this, [this] { onTest(); });
}

int TestVLPresRegexDlg::DoModal() { return exec() == QDialog::Accepted ? qtmfc::IDOK : qtmfc::IDCANCEL; }

void TestVLPresRegexDlg::onTest()
{
    zonedlg::prompts().show({ExpressionTests::TITLE_CAPTION, ExpressionTests::titleMatchText(*pattern_, title_->text()),
                             qtmfc::PromptIcon::Information},
                            this);
    accept();
}
