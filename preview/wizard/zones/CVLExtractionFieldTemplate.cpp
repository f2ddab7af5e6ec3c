/*
 * Lets the user pick one of the ten field templates by a single click. The click records the
 * choice and accepts the dialog, after which the caller reads choice() and can build the field
 * with makeField().
 */
#include "preview/wizard/zones/CVLExtractionFieldTemplate.h"

#include "preview/qtmfc/DialogResult.h"
#include "preview/wizard/zones/DialogSupport.h"
#include "preview/wizard/zones/FieldTemplates.h"

#include <QGridLayout>
#include <QPushButton>

// Indexed by choice, so the order must match the titles in the constructor.
const int CVLExtractionFieldTemplate::BUTTON_IDS[10] = {1349, 1199, 1355, 1201, 1363, 1202, 1357, 1204, 1360, 1206};

CVLExtractionFieldTemplate::CVLExtractionFieldTemplate(QWidget* parent) : QDialog(parent)
{
    setObjectName(QString::number(DIALOG_ID));
    setWindowTitle(QStringLiteral("Extraction Field Template"));
    const char* const titles[FieldTemplates::COUNT] = {"Postal",    "Email",     "Fax",
                                                       "Sms",       "Notification Address",
                                                       "Reference", "Letter Start Mark",
                                                       "Letter Pages Mark", "Redact Text",
                                                       "Custom"};
    auto* grid = new QGridLayout(this);
    for (int choice = 0; choice < FieldTemplates::COUNT; ++choice) {
        auto* button = zonedlg::named(new QPushButton(QString::fromLatin1(titles[choice])), BUTTON_IDS[choice]);
        // Otherwise Enter could press a button and pick a template by accident.
        button->setAutoDefault(false);
        button->setMinimumWidth(170);
        // Two buttons per row: choice 5 goes to row 2, column 1.
        grid->addWidget(button, choice / 2, choice % 2);
        connect(button, &QPushButton::clicked, this, [this, choice] {
            // The choice is stored before accept() ends the modal loop. After a cancel it is still
            // 0, the first template, so callers must check the result first.
            choice_ = choice;
            accept();
        });
    }
}

int CVLExtractionFieldTemplate::DoModal() { return exec() == QDialog::Accepted ? qtmfc::IDOK : qtmfc::IDCANCEL; }

Cfg::ExtractField CVLExtractionFieldTemplate::makeField(int choice) { return FieldTemplates::makeField(choice); }
