/*
 * Edits one document preset through widgets laid over a PresetExtrRules object, which holds the
 * working copy and decides what is accepted. fill() copies the opening form into the widgets once,
 * and what is typed or ticked stays there until onOk() collects it with read() and passes it to
 * rules_.apply(). Zones and spacing options take a shorter path: their dialogs and the Remove
 * button work on rules_ directly, before OK. fillZones() rebuilds the list after each zone change,
 * because a row number in the list serves as the index into rules_.zones().
 */
#include "preview/wizard/presets/CfgPresetExtrDlg.h"

#include "preview/qtmfc/DialogResult.h"
#include "preview/qtmfc/Prompts.h"
#include "preview/shell/controls/OkCancelButtons.h"
#include "preview/wizard/zones/CVLExtractionZoneDlg.h"
#include "preview/wizard/zones/CVLSpaceDetectOptsDlg.h"
#include "preview/wizard/zones/DialogSupport.h"
#include "preview/wizard/zones/TestVLPresRegexDlg.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

using zonedlg::named;
using Rules = PresetExtrRules;

namespace {

// Qt makes push buttons in a dialog auto-default, so Enter in a text field could click one of
// these. Switching that off keeps Enter away from them.
QPushButton* button(const char* text, int id)
{
    auto* b = named(new QPushButton(QString::fromLatin1(text)), id);
    b->setAutoDefault(false);
    return b;
}

} // namespace

// The widgets start without a parent and get one when the layouts are installed, after which Qt
// deletes them with the dialog. fill() has to stay last: calling setVisible(true) on a widget that
// has no parent yet would open it as a window of its own.
CfgPresetExtrDlg::CfgPresetExtrDlg(QWidget* parent, const Cfg::ExtractPreset& preset, bool clone,
                                   QStringList mailingPresets)
    : QDialog(parent), rules_(preset, clone, std::move(mailingPresets)), shown_(Rules::shown(zonedlg::showCtrls())),
      name_(named(new QLineEdit, ID_NAME)), description_(named(new QLineEdit, ID_DESCRIPTION)),
      match_(named(new QLineEdit, ID_MATCH)), mailingPreset_(named(new QComboBox, ID_MAILING_PRESET)),
      mixedTemplates_(named(new QCheckBox(QStringLiteral("Mixed templates")), ID_MIXED_TEMPLATES)),
      addressOnly_(named(new QCheckBox(QStringLiteral("Use Address Only")), ID_ADDRESS_ONLY)),
      skipFirstPage_(named(new QCheckBox(QStringLiteral("Don't Print 1st Page")), ID_SKIP_FIRST_PAGE)),
      spacing_(button("Spacing", ID_SPACING)),
      autogenLabel_(named(new QLabel(QStringLiteral("Autogen Date")), ID_AUTOGEN_LABEL)),
      autogenDate_(named(new QLineEdit, ID_AUTOGEN_DATE)),
      letterSize_(named(new QGroupBox(QStringLiteral("Letter Size")), ID_LETTER_SIZE)),
      variable_(named(new QRadioButton(QStringLiteral("Variable")), ID_VARIABLE)),
      single_(named(new QRadioButton(QStringLiteral("Single Letter")), ID_SINGLE)),
      fixed_(named(new QRadioButton(QStringLiteral("Fixed")), ID_FIXED)), pages_(named(new QLineEdit, ID_PAGES)),
      pagesLabel_(named(new QLabel(QStringLiteral("pages")), ID_PAGES_LABEL)),
      zonesLabel_(named(new QLabel(QStringLiteral("Zones")), ID_ZONES_LABEL)), zones_(named(new QTreeWidget, ID_ZONES)),
      add_(button("Add", ID_ADD)), remove_(button("Remove", ID_REMOVE)), edit_(button("Edit", ID_EDIT))
{
    setObjectName(QString::number(DIALOG_ID));
    setWindowTitle(QStringLiteral("Document Preset"));
    mailingPreset_->setEditable(true); // shows a name that is not in the list
    autogenDate_->setReadOnly(true);
    pages_->setMaximumWidth(pages_->fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 12);
    zones_->setRootIsDecorated(false);
    zones_->setSelectionBehavior(QAbstractItemView::SelectRows);
    zones_->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Location"), QStringLiteral("Field Names")});

    auto* texts = new QGridLayout;
    texts->addWidget(new QLabel(QStringLiteral("Name")), 0, 0);
    texts->addWidget(name_, 0, 1, 1, 2);
    texts->addWidget(new QLabel(QStringLiteral("Description")), 1, 0);
    texts->addWidget(description_, 1, 1, 1, 2);
    texts->addWidget(new QLabel(QStringLiteral("Match")), 2, 0);
    texts->addWidget(match_, 2, 1);
    // No member keeps this button; the connection below finds it again by its ID.
    texts->addWidget(button("Test", ID_TEST), 2, 2);
    texts->addWidget(new QLabel(QStringLiteral("Mailing Preset")), 3, 0);
    texts->addWidget(mailingPreset_, 3, 1, 1, 2);

    auto* checks = new QGridLayout;
    checks->addWidget(mixedTemplates_, 0, 0);
    checks->addWidget(addressOnly_, 1, 0);
    checks->addWidget(skipFirstPage_, 2, 0);
    checks->addWidget(spacing_, 0, 1, Qt::AlignLeft);
    checks->addWidget(autogenLabel_, 1, 1);
    checks->addWidget(autogenDate_, 1, 2);

    // The three radio buttons become children of the group box, and sharing a parent is what makes
    // them exclude each other.
    auto* sizeRow = new QHBoxLayout(letterSize_);
    sizeRow->addWidget(variable_);
    sizeRow->addWidget(single_);
    sizeRow->addWidget(fixed_);
    sizeRow->addWidget(pages_);
    sizeRow->addWidget(pagesLabel_);
    sizeRow->addStretch();

    auto* zoneButtons = new QHBoxLayout;
    zoneButtons->addWidget(zonesLabel_);
    zoneButtons->addStretch();
    zoneButtons->addWidget(add_);
    zoneButtons->addWidget(remove_);
    zoneButtons->addWidget(edit_);

    QDialogButtonBox* buttons = okCancelButtons(*this, [this] { onOk(); });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(texts);
    layout->addLayout(checks);
    layout->addWidget(letterSize_);
    layout->addLayout(zoneButtons);
    layout->addWidget(zones_, 1);
    layout->addWidget(buttons);

    // findChild() sees only children of the dialog, so this must come after the layouts have given
    // the button its parent.
    connect(findChild<QPushButton*>(QString::number(ID_TEST)), &QPushButton::clicked, this, [this] { onTest(); });
    // The spacing dialog gets a pointer to the working preset itself, so its result doesn't pass
    // through read().
    connect(spacing_, &QPushButton::clicked, this, [this] {
        CVLSpaceDetectOptsDlg(this, &rules_.preset()).DoModal();
    });
    // Going from Variable to Fixed toggles two buttons and so calls showPages() twice; it only
    // looks at the current state, so the last call settles it.
    for (QRadioButton* radio : {variable_, single_, fixed_})
        connect(radio, &QRadioButton::toggled, this, [this] { showPages(); });
    connect(add_, &QPushButton::clicked, this, [this] { onAdd(); });
    connect(edit_, &QPushButton::clicked, this, [this] { onEdit(); });
    connect(remove_, &QPushButton::clicked, this, [this] { onRemove(); });
    // Opens the selected row; onEdit() returns at once when nothing is selected.
    connect(zones_, &QTreeWidget::itemDoubleClicked, this, [this] { onEdit(); });
    connect(zones_, &QTreeWidget::itemSelectionChanged, this, [this] { updateZoneButtons(); });

    fill();
}

CfgPresetExtrDlg::~CfgPresetExtrDlg() = default;

int CfgPresetExtrDlg::DoModal() { return exec() == QDialog::Accepted ? qtmfc::IDOK : qtmfc::IDCANCEL; }

void CfgPresetExtrDlg::fill()
{
    const Rules::Form& form = rules_.opening();
    name_->setText(form.name);
    description_->setText(form.description);
    match_->setText(form.match);
    // Filling an empty combo selects its first entry, so the preset's own name has to be set
    // afterwards. A name missing from the list goes into the edit text and isn't lost, as read()
    // takes the current text in both cases.
    mailingPreset_->addItems(rules_.mailingPresets());
    if (const int item = rules_.mailingPresets().indexOf(form.mailingPreset); item >= 0)
        mailingPreset_->setCurrentIndex(item);
    else
        mailingPreset_->setEditText(form.mailingPreset);
    mixedTemplates_->setChecked(form.mixedTemplates);
    addressOnly_->setChecked(form.addressOnly);
    skipFirstPage_->setChecked(form.skipFirstPage);
    autogenDate_->setText(Rules::autogenDateText(rules_.preset().lastUsedAt()));
    (form.letterSize == Rules::LetterSize::Variable ? variable_
     : form.letterSize == Rules::LetterSize::Single ? single_
                                                    : fixed_)
        ->setChecked(true);
    // Any letter size other than Variable and Single has ticked Fixed above. The page count is
    // filled in whichever size is chosen.
    pages_->setText(form.pages);

    // Hiding comes after filling and changes no value: a hidden control still gives its opening
    // value to read(), so OK passes it on as it was.
    mixedTemplates_->setVisible(shown_.mixedTemplates);
    addressOnly_->setVisible(shown_.addressOnly);
    skipFirstPage_->setVisible(shown_.skipFirstPage);
    autogenLabel_->setVisible(shown_.autogenDate);
    autogenDate_->setVisible(shown_.autogenDate);
    spacing_->setVisible(shown_.spacing);
    letterSize_->setVisible(shown_.letterSize);
    // The radio buttons call this only when one of them toggles, so the first state is set
    // explicitly.
    showPages();
    for (QWidget* w : std::initializer_list<QWidget*>{zonesLabel_, zones_, add_, remove_, edit_})
        w->setVisible(shown_.zones);
    fillZones();
}

// The field needs both the letter size group and the Fixed choice. Its text stays while hidden, so
// going from Fixed to Variable and back shows the same number again.
void CfgPresetExtrDlg::showPages()
{
    const bool on = shown_.letterSize && fixed_->isChecked();
    pages_->setVisible(on);
    pagesLabel_->setVisible(on);
}

// Clearing the list also drops the selection, so after an add, edit or remove no row is selected
// and Edit and Remove are off until the user picks one.
void CfgPresetExtrDlg::fillZones()
{
    zones_->clear();
    // zoneRows() must give the zones in the order of rules_.zones(), since selectedZone() uses the
    // row as an index. The tree owns the items.
    for (const Rules::ZoneRow& row : rules_.zoneRows())
        zones_->addTopLevelItem(new QTreeWidgetItem({row.name, row.location, row.fieldNames}));
    for (int column = 0; column < zones_->columnCount(); ++column)
        zones_->resizeColumnToContents(column);
    // Called directly because a list that had no selection before sends no selection signal.
    updateZoneButtons();
}

void CfgPresetExtrDlg::updateZoneButtons()
{
    const bool selected = selectedZone().has_value();
    remove_->setEnabled(selected);
    edit_->setEnabled(selected);
}

// Turns the selected row into an index that is within rules_.zones(). With three zones, rows 0 to
// 2 pass; no selection, -1 or 3 gives no value, which the callers take as nothing to do.
std::optional<std::size_t> CfgPresetExtrDlg::selectedZone() const
{
    const QList<QTreeWidgetItem*> items = zones_->selectedItems();
    if (items.isEmpty())
        return std::nullopt;
    const int row = zones_->indexOfTopLevelItem(items.front());
    if (row < 0 || static_cast<std::size_t>(row) >= rules_.zones().size())
        return std::nullopt;
    return static_cast<std::size_t>(row);
}

// Runs the zone dialog and returns the accepted zone, or no value on Cancel. It doesn't change
// rules_ itself, so onAdd() and onEdit() can share it and each store the result in its own way.
std::optional<Cfg::ExtractZone> CfgPresetExtrDlg::editZone(const Cfg::ExtractZone& zone)
{
    // The check asks rules_ as it stands while the zone dialog is open, when an edited zone is
    // still there in its old form. Capturing this is fine because the zone dialog ends before this
    // method does.
    FieldConflictCheck check = [this](const Cfg::ExtractField& field, const std::string& zoneName) {
        return rules_.checkFieldConflict(field, zoneName);
    };
    CVLExtractionZoneDlg dialog(this, zone, std::move(check), this);
    if (dialog.DoModal() != qtmfc::IDOK)
        return std::nullopt;
    return dialog.zone();
}

void CfgPresetExtrDlg::onAdd()
{
    if (std::optional<Cfg::ExtractZone> zone = editZone(Cfg::ExtractZone())) {
        rules_.addZone(std::move(*zone));
        fillZones();
    }
}

void CfgPresetExtrDlg::onEdit()
{
    const std::optional<std::size_t> row = selectedZone();
    if (!row)
        return;
    // The row stays valid across the dialog, which is modal and keeps the list from changing. The
    // zone is replaced only after editZone() has returned, so the reference passed to it isn't
    // overwritten while in use.
    if (std::optional<Cfg::ExtractZone> zone = editZone(rules_.zones()[*row])) {
        rules_.replaceZone(*row, std::move(*zone));
        fillZones();
    }
}

void CfgPresetExtrDlg::onRemove()
{
    if (const std::optional<std::size_t> row = selectedZone()) {
        // There is no question first; the zone is back only if the whole dialog is cancelled.
        // Removing row 1 of 3 turns the old row 2 into index 1, so the list must be rebuilt.
        rules_.removeZone(*row);
        fillZones();
    }
}

void CfgPresetExtrDlg::onTest()
{
    // The test dialog works from a constant copy, so nothing done there changes the Match field.
    const QString pattern = match_->text();
    TestVLPresRegexDlg(this, &pattern).DoModal();
}

// Takes the widgets' state as it is, without judging it: the page count stays text, and checking
// is left to rules_.apply(). Fixed is the answer when neither other button is checked, the
// counterpart of the choice in fill().
Rules::Form CfgPresetExtrDlg::read() const
{
    Rules::Form form;
    form.name = name_->text();
    form.description = description_->text();
    form.match = match_->text();
    form.mailingPreset = mailingPreset_->currentText();
    form.mixedTemplates = mixedTemplates_->isChecked();
    form.addressOnly = addressOnly_->isChecked();
    form.skipFirstPage = skipFirstPage_->isChecked();
    form.letterSize = variable_->isChecked() ? Rules::LetterSize::Variable
                      : single_->isChecked() ? Rules::LetterSize::Single
                                             : Rules::LetterSize::Fixed;
    form.pages = pages_->text();
    return form;
}

// A refusal converts to true when there is something to report. The dialog closes only when
// apply() raises none; otherwise it stays open with the input as typed, and the cursor goes to the
// page count if that was the reason.
void CfgPresetExtrDlg::onOk()
{
    const Rules::Refusal refusal = rules_.apply(read());
    if (!refusal) {
        accept();
        return;
    }
    zonedlg::prompts().show({refusal.caption, refusal.text, qtmfc::PromptIcon::Warning}, this);
    if (refusal.pages)
        zonedlg::focusControl(*this, ID_PAGES);
}
