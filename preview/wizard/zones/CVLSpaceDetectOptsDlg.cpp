/*
 * Loads the word separation settings from the preset into controls on construction and writes them
 * back together on OK. The percentage is parsed before the first write, so a refused number leaves
 * the whole preset as it was and the dialog open. Each setting has a help button that passes its
 * own id to helpText and shows the answer as a prompt. The preset is borrowed and changed in
 * place, so the opener has no result to fetch after DoModal.
 */
#include "preview/wizard/zones/CVLSpaceDetectOptsDlg.h"

#include "preview/qtmfc/DialogResult.h"
#include "preview/qtmfc/Prompts.h"
#include "preview/shell/controls/OkCancelButtons.h"
#include "preview/wizard/zones/DialogSupport.h"
#include "servicelib/cfg/ExtractPreset.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using zonedlg::named;

// Works from the button id alone and is static, so it needs neither a dialog nor a preset. The
// texts carry their own line breaks. A new help button needs a case here, otherwise its prompt
// comes up without text.
QString CVLSpaceDetectOptsDlg::helpText(int buttonId)
{
    switch (buttonId) {
    case ID_HELP_PERCENTAGE:
        return QStringLiteral("Adjust the space width used in the text extraction algorithm. Space width\n"
                              "is normally derived from font information. This value can increase \n"
                              "or decrease the expected space character width.\n"
                              "Set to positive value when undesirable spaces are inserted\n"
                              "and to negative value if words are not separated in the extracted text.");
    case ID_HELP_SEPARATE:
        return QStringLiteral("Use when text output instructions (fragments) always contain whole words.\n"
                              "Used to prevent fragment concatenation.");
    case ID_HELP_DETECT:
        return QStringLiteral("Used during text extraction to control the detection of hidden\n"
                              "spaces inside text fragments. Try unchecking this option\n"
                              "when extra spaces are found in the extracted text and adjusting\n"
                              "Space Character Percentage can not help.");
    case ID_HELP_TRIM:
        return QStringLiteral("Used to deal with documents containing \"background\" spaces\n"
                              "which disrupt word separation. When this option is checked\n"
                              "fragments containing only spaces will be discarded early.\n"
                              "This setting is only useful for specific documents, like forms with\n"
                              "address in a foreground text box and \"empty\" text underneath it.\n"
                              "It may have negative effect in other cases.");
    case ID_HELP_SHADOW:
        return QStringLiteral("Use when the same text is printed twice, overlapping itself. This is\n"
                              "sometimes used for visual effect, for example to create text shadow.\n"
                              "This will enable duplicate text detection.\n");
    default:
        return {};
    }
}

// The preset is read here without a null test, so the opener must pass a real one.
CVLSpaceDetectOptsDlg::CVLSpaceDetectOptsDlg(QWidget* parent, Cfg::ExtractPreset* preset)
    : QDialog(parent), preset_(preset), percentage_(named(new QLineEdit, ID_PERCENTAGE)),
      separateSegments_(named(new QCheckBox(QStringLiteral("Separate Segments")), ID_SEPARATE_SEGMENTS)),
      detectSpaces_(named(new QCheckBox(QStringLiteral("Detect Spaces in Fragments")), ID_DETECT_SPACES)),
      trimFragments_(named(new QCheckBox(QStringLiteral("Legacy Spacing (Trim Fragments)")), ID_TRIM_FRAGMENTS)),
      removeShadow_(named(new QCheckBox(QStringLiteral("Remove Text Shadow")), ID_REMOVE_SHADOW))
{
    setObjectName(QString::number(DIALOG_ID));
    setWindowTitle(QStringLiteral("Lettrove Word Separation Options"));
    percentage_->setText(QString::number(preset->spaceAdjustPerc()));
    separateSegments_->setChecked(preset->separateSegs());
    // The preset stores this setting in the negative: noSpacesInFrags true shows as an unchecked
    // box. onOk applies the same negation on the way back, and the two must stay in step or each
    // OK would flip the setting.
    detectSpaces_->setChecked(!preset->noSpacesInFrags());
    trimFragments_->setChecked(preset->trimFrags());
    removeShadow_->setChecked(preset->detectShadows());

    auto* grid = new QGridLayout;
    // Fills columns 1 and 2 of a row with the control and its help button; column 0 is left to the
    // caller.
    auto addRow = [&](int row, QWidget* control, int helpId) {
        auto* help = named(new QPushButton(QStringLiteral("?")), helpId);
        // The width follows the font: if two question marks measure 14 pixels, the button becomes
        // 14 + 16 = 30 wide.
        help->setFixedWidth(help->fontMetrics().horizontalAdvance(QStringLiteral("??")) + 16);
        // Keeps Enter in the percentage field from opening a help message in place of pressing the
        // default button.
        help->setAutoDefault(false);
        // helpId is captured by value because the click comes after addRow has returned.
        connect(help, &QPushButton::clicked, this, [this, helpId] {
            zonedlg::prompts().show({QString(), helpText(helpId), qtmfc::PromptIcon::Information}, this);
        });
        grid->addWidget(control, row, 1);
        grid->addWidget(help, row, 2);
    };
    grid->addWidget(new QLabel(QStringLiteral("Space Character Percentage")), 0, 0);
    addRow(0, percentage_, ID_HELP_PERCENTAGE);
    grid->addWidget(separateSegments_, 1, 0);
    // A check box brings its own label and sits in column 0, so an empty widget takes the
    // control's place in column 1. The three rows below do the same.
    addRow(1, new QWidget, ID_HELP_SEPARATE);
    grid->addWidget(detectSpaces_, 2, 0);
    addRow(2, new QWidget, ID_HELP_DETECT);
    grid->addWidget(trimFragments_, 3, 0);
    addRow(3, new QWidget, ID_HELP_TRIM);
    grid->addWidget(removeShadow_, 4, 0);
    addRow(4, new QWidget, ID_HELP_SHADOW);

    QDialogButtonBox* buttons = okCancelButtons(*this, [this] { onOk(); });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(buttons);
}

// Escape and closing the window reject the dialog, so both come back as IDCANCEL.
int CVLSpaceDetectOptsDlg::DoModal() { return exec() == QDialog::Accepted ? qtmfc::IDOK : qtmfc::IDCANCEL; }

void CVLSpaceDetectOptsDlg::onOk()
{
    // On bad input readInt has already warned the user and put the focus back in the field, so
    // returning without accept() is enough to let them correct it. Negative numbers and zero pass:
    // " -15 " is trimmed and read as -15, while "1.5" or an empty field is refused.
    const std::optional<int> percentage = zonedlg::readInt(*percentage_, *this);
    if (!percentage)
        return;
    preset_->setNoSpacesInFrags(!detectSpaces_->isChecked());
    preset_->setTrimFrags(trimFragments_->isChecked());
    preset_->setSpaceAdjustPerc(*percentage);
    preset_->setSeparateSegs(separateSegments_->isChecked());
    preset_->setDetectShadows(removeShadow_->isChecked());
    accept();
}
