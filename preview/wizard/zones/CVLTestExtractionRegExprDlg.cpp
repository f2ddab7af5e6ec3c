/*
 * Tries an extraction field on typed text as often as the user likes. Each press of Test takes the
 * input, converts its line ends, runs the extraction and puts the result in the read-only box
 * below. A test leaves the dialog open; Close ends it with a reject.
 */
#include "preview/wizard/zones/CVLTestExtractionRegExprDlg.h"

#include "preview/qtmfc/DialogResult.h"
#include "preview/wizard/zones/DialogSupport.h"
#include "preview/wizard/zones/ExpressionTests.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

using zonedlg::named;

CVLTestExtractionRegExprDlg::CVLTestExtractionRegExprDlg(QWidget* parent, const Cfg::ExtractField* field)
    : QDialog(parent), field_(field), input_(named(new QPlainTextEdit, ID_INPUT)),
      output_(named(new QPlainTextEdit, ID_OUTPUT))
{
    setObjectName(QString::number(DIALOG_ID));
    setWindowTitle(QStringLiteral("Test extraction expression"));
    output_->setReadOnly(true);
    for (QPlainTextEdit* edit : {input_, output_}) {
        // Tab moves to the next control instead of being typed, so a tab character gets into the
        // test text only by pasting.
        edit->setTabChangesFocus(true);
        edit->setMinimumWidth(420);
        // Room for six lines in the edit's own font plus 12 pixels: a line spacing of 16 gives 6 *
        // 16 + 12 = 108.
        edit->setFixedHeight(edit->fontMetrics().lineSpacing() * 6 + 12);
    }
    auto* test = named(new QPushButton(QStringLiteral("Test")), ID_TEST);
    test->setDefault(true);
    auto* close = named(new QPushButton(QStringLiteral("Close")), qtmfc::IDCANCEL);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(test);
    buttons->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Enter text to test the extraction regular expression:")));
    layout->addWidget(input_);
    layout->addWidget(new QLabel(QStringLiteral("Extracted value is:")));
    layout->addWidget(output_);
    layout->addLayout(buttons);
    connect(test, &QPushButton::clicked, this, [this] { onTest(); });
    connect(close, &QPushButton::clicked, this, &QDialog::reject);
}

int CVLTestExtractionRegExprDlg::DoModal() { return exec() == QDialog::Accepted ? qtmfc::IDOK : qtmfc::IDCANCEL; }

void CVLTestExtractionRegExprDlg::onTest()
{
    // The edits break lines with single line feeds; the test works on the "\r\n" form
    // that the value's text takes everywhere else.
    QString input = input_->toPlainText();
    input.replace(QStringLiteral("\n"), QStringLiteral("\r\n"));
    // The run starts from the text already on show, so if it leaves the string untouched the box
    // keeps its earlier content.
    QString output = output_->toPlainText();
    ExpressionTests::runExtraction(*field_, input, output, zonedlg::prompts(), this);
    // Undoes the line end conversion for display: "a\r\nb" goes back into the box as "a\nb".
    output.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    output_->setPlainText(output);
}
