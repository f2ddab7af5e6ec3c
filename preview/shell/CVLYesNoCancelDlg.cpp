#include "preview/shell/CVLYesNoCancelDlg.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

CVLYesNoCancelDlg::CVLYesNoCancelDlg(QWidget* parent, const QString& title, const QString& yesText,
                                     const QString& noText)
    : QDialog(parent), choice_{title, yesText, noText, qtmfc::IDCANCEL}
{
    setObjectName(QString::number(DIALOG_ID));
    setWindowTitle(title);
    setWindowIcon(style()->standardIcon(QStyle::SP_MessageBoxQuestion));
    // The question in the body as well: a title bar may cut it short or not be there.
    auto* body = new QVBoxLayout(this);
    auto* question = new QLabel(title, this);
    question->setWordWrap(true);
    body->addWidget(question);
    auto* layout = new QHBoxLayout;
    body->addLayout(layout);
    const auto addButton = [&](int id, const QString& text) {
        auto* button = new QPushButton(text, this);
        button->setObjectName(QString::number(id));
        connect(button, &QPushButton::clicked, this, [this, id] { choose(id); });
        layout->addWidget(button);
        return button;
    };
    addButton(YES_ID, choice_.yesText)->setDefault(true);
    addButton(NO_ID, choice_.noText);
    addButton(CANCEL_ID, QStringLiteral("Cancel"));
    // A short caption would cut the title bar off.
    setMinimumWidth(fontMetrics().horizontalAdvance(title) + 120);
}

void CVLYesNoCancelDlg::choose(int result)
{
    choice_.result = result;
    done(result);
}

int CVLYesNoCancelDlg::doModal()
{
    choice_.result = qtmfc::IDCANCEL;
    const int result = exec();
    // Esc and the title bar's close end with QDialog's own rejection code.
    return result == YES_ID || result == NO_ID ? result : qtmfc::IDCANCEL;
}
