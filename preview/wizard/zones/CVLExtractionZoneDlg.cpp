/*
 * Edits one extraction zone with its location, its text options and its ordered list of fields.
 * The widgets are built and connected in the constructor, but the rules object that holds the
 * working state is created only when the dialog is opened, which is why several slots check for
 * it. Actions on the field list go to the rules at once and the list is then refilled from them,
 * while name, coordinates and combo boxes are read only on OK or Test. Both of these commit the
 * rules, and a refusal moves the focus to the control concerned.
 */
#include "preview/wizard/zones/CVLExtractionZoneDlg.h"

#include "preview/qtmfc/DialogResult.h"
#include "preview/shell/controls/OkCancelButtons.h"
#include "preview/wizard/zones/CVLExtractionFieldDlg.h"
#include "preview/wizard/zones/CVLExtractionFieldTemplate.h"
#include "preview/wizard/zones/DialogSupport.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTreeWidget>
#include <QVBoxLayout>

using zonedlg::named;
using R = ExtractionZoneRules;

// One opener is shared by all zone dialogs of the process and is empty until it is set. The
// function-local static is created on first use, so it can be set without depending on the order
// of static initialization.
CVLExtractionZoneDlg::ZoneTestOpener& CVLExtractionZoneDlg::zoneTestOpener()
{
    static ZoneTestOpener opener;
    return opener;
}

void CVLExtractionZoneDlg::setZoneTestOpener(ZoneTestOpener opener) { zoneTestOpener() = std::move(opener); }

CVLExtractionZoneDlg::CVLExtractionZoneDlg(QWidget* parent, const Cfg::ExtractZone& zone,
                                           FieldConflictCheck outerCheck, void* openerContext)
    : QDialog(parent), initialZone_(zone), outerCheck_(std::move(outerCheck)), openerContext_(openerContext),
      name_(named(new QLineEdit, R::ID_NAME)), tabs_(named(new QTabBar, R::ID_TABS)),
      top_(named(new QLineEdit, R::ID_TOP)), left_(named(new QLineEdit, R::ID_LEFT)),
      right_(named(new QLineEdit, R::ID_RIGHT)), bottom_(named(new QLineEdit, R::ID_BOTTOM)),
      combine_(named(new QComboBox, R::ID_COMBINE)), cut_(named(new QComboBox, R::ID_CUT)),
      test_(named(new QPushButton(QStringLiteral("Preview/Test...")), R::ID_TEST)),
      add_(named(new QPushButton(QStringLiteral("Add")), R::ID_ADD)),
      edit_(named(new QPushButton(QStringLiteral("Edit")), R::ID_EDIT)),
      delete_(named(new QPushButton(QStringLiteral("Delete")), R::ID_DELETE)),
      up_(named(new QPushButton(QStringLiteral("Move up")), R::ID_UP)),
      down_(named(new QPushButton(QStringLiteral("Move down")), R::ID_DOWN)),
      fields_(named(new QTreeWidget, R::ID_FIELDS))
{
    setObjectName(QString::number(DIALOG_ID));
    setWindowTitle(QStringLiteral("Extraction Zone"));
    build();
}

CVLExtractionZoneDlg::~CVLExtractionZoneDlg() = default;

// Until the dialog has been opened there are no rules, so the zone passed in is returned.
const Cfg::ExtractZone& CVLExtractionZoneDlg::zone() const { return rules_ ? rules_->zone() : initialZone_; }

void CVLExtractionZoneDlg::build()
{
    auto* location = named(new QGroupBox(QStringLiteral("Location")), R::ID_LOCATION_GROUP);
    auto* coordinates = new QGridLayout;
    const std::pair<int, const char*> labels[] = {{R::ID_TOP_LABEL, "Top:"},
                                                  {R::ID_LEFT_LABEL, "Left:"},
                                                  {R::ID_RIGHT_LABEL, "Right:"},
                                                  {R::ID_BOTTOM_LABEL, "Bottom:"}};
    // Must list the edits in the same order as the labels above. Index 2, for example, puts
    // "Right:" at row 1, column 0 and its edit at column 1.
    QLineEdit* edits[] = {top_, left_, right_, bottom_};
    for (int i = 0; i < 4; ++i) {
        coordinates->addWidget(named(new QLabel(QString::fromLatin1(labels[i].second)), labels[i].first), i / 2,
                               (i % 2) * 2);
        edits[i]->setMaximumWidth(90);
        coordinates->addWidget(edits[i], i / 2, (i % 2) * 2 + 1);
    }
    auto* locationLayout = new QVBoxLayout(location);
    locationLayout->addWidget(tabs_);
    locationLayout->addLayout(coordinates);

    // The order matters, as the index is stored as the cut value. The combine list is filled
    // later, in applyShown(), because its items come from the rules.
    cut_->addItems({QStringLiteral("None"), QStringLiteral("External Fragments"), QStringLiteral("All External Text")});
    auto* options = new QGridLayout;
    options->addWidget(named(new QLabel(QStringLiteral("Combine text")), R::ID_COMBINE_LABEL), 0, 0);
    options->addWidget(combine_, 0, 1);
    options->addWidget(named(new QLabel(QStringLiteral("Cut external text")), R::ID_CUT_LABEL), 1, 0);
    options->addWidget(cut_, 1, 1);
    options->addWidget(test_, 2, 1, Qt::AlignRight);

    auto* upper = new QHBoxLayout;
    auto* nameColumn = new QVBoxLayout;
    nameColumn->addWidget(new QLabel(QStringLiteral("Zone Name")));
    nameColumn->addWidget(name_);
    nameColumn->addLayout(options);
    nameColumn->addStretch();
    upper->addLayout(nameColumn);
    upper->addWidget(location);

    fields_->setRootIsDecorated(false);
    fields_->setSelectionMode(QAbstractItemView::SingleSelection);
    fields_->setMinimumHeight(140);
    auto* fieldButtons = new QVBoxLayout;
    fieldButtons->addWidget(named(new QLabel(QStringLiteral("Extraction Fields\nlisted in extraction order")),
                                  R::ID_FIELDS_LABEL));
    for (QPushButton* button : {add_, edit_, delete_, up_, down_}) {
        // Keeps Enter in one of the edits from pressing a list button.
        button->setAutoDefault(false);
        fieldButtons->addWidget(button);
    }
    fieldButtons->addStretch();
    auto* lower = new QHBoxLayout;
    lower->addLayout(fieldButtons);
    lower->addWidget(fields_, 1);

    QDialogButtonBox* buttons = okCancelButtons(*this, [this] { onOk(); });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(upper);
    layout->addLayout(lower, 1);
    layout->addWidget(buttons);
    resize(900, 470);

    // Only a tab change made by the user gets here, since the code that fills or selects tabs
    // blocks this signal.
    connect(tabs_, &QTabBar::currentChanged, this, [this](int index) {
        if (rules_)
            rules_->values().tab = index;
        showBoxControls();
    });
    // activated is not emitted when showValues() sets the index, so the flag records a choice by
    // the user and not the initial display. The cut list below works in the same way.
    connect(combine_, &QComboBox::activated, this, [this] {
        if (rules_)
            rules_->values().combineChanged = true;
    });
    connect(cut_, &QComboBox::activated, this, [this] {
        if (rules_)
            rules_->values().cutChanged = true;
    });
    connect(fields_, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (!rules_)
            return;
        rules_->select(selectedRow());
        updateButtons();
    });
    // Captures only the dialog, and the slots below keep their own copy, because this local
    // variable is gone when build() returns.
    auto editor = [this](const Cfg::ExtractField& field, bool isNew, FieldConflictCheck check) {
        return editField(field, isNew, std::move(check));
    };
    // The list is refilled whether or not the edit was accepted, so the slot needs no result from
    // the rules.
    auto edit = [this, editor] {
        rules_->editSelected(editor);
        fillFields();
    };
    connect(fields_, &QTreeWidget::itemDoubleClicked, this, edit);
    connect(edit_, &QPushButton::clicked, this, edit);
    connect(add_, &QPushButton::clicked, this, [this, editor] {
        // The rules receive two callbacks: the first asks for a template and gives nothing on
        // cancel, the second opens the field editor. The rules thus control the sequence without
        // knowing the dialogs.
        rules_->add(
            [this]() -> std::optional<int> {
                CVLExtractionFieldTemplate chooser(this);
                if (chooser.DoModal() != qtmfc::IDOK)
                    return std::nullopt;
                return chooser.choice();
            },
            editor);
        fillFields();
    });
    connect(delete_, &QPushButton::clicked, this, [this] {
        rules_->deleteSelected();
        fillFields();
    });
    connect(up_, &QPushButton::clicked, this, [this] {
        rules_->moveUp();
        fillFields();
    });
    connect(down_, &QPushButton::clicked, this, [this] {
        rules_->moveDown();
        fillFields();
    });
    connect(test_, &QPushButton::clicked, this, [this] { onTest(); });
}

// Returns null on cancel; otherwise the new field passes to the caller. The conflict check moves
// into the nested dialog, which ends with this function.
std::unique_ptr<Cfg::ExtractField> CVLExtractionZoneDlg::editField(const Cfg::ExtractField& field, bool isNew,
                                                                   FieldConflictCheck check)
{
    CVLExtractionFieldDlg dialog(field, isNew, std::move(check), this);
    if (dialog.DoModal() != qtmfc::IDOK)
        return nullptr;
    return dialog.takeResult();
}

int CVLExtractionZoneDlg::DoModal()
{
    initDialog();
    return exec() == QDialog::Accepted ? qtmfc::IDOK : qtmfc::IDCANCEL;
}

// The order is fixed: the rules first, then the combo items and tabs that showValues() selects
// from, then the field list. New rules are made from the initial zone at each opening, so nothing
// is carried over from an earlier run.
void CVLExtractionZoneDlg::initDialog()
{
    rules_ = std::make_unique<ExtractionZoneRules>(initialZone_, outerCheck_, openerContext_ != nullptr, soleZone_,
                                                   zonedlg::showCtrls());
    applyShown();
    showValues();
    fillFields();
}

void CVLExtractionZoneDlg::applyShown()
{
    const R::Shown& shown = rules_->shown();
    {
        // Removing and adding tabs changes the current index. Without the blocker the slot would
        // overwrite the tab in the rules' values before showValues() has used it.
        const QSignalBlocker block(tabs_);
        while (tabs_->count() > 0)
            tabs_->removeTab(0);
        if (shown.location) {
            tabs_->addTab(QStringLiteral("Box"));
            tabs_->addTab(QStringLiteral("Point"));
        }
    }
    // The widgets are found by object name, so each id listed here must belong to a widget made in
    // build(). The same applies to the other loops of this kind.
    for (int id : {R::ID_TABS, R::ID_LOCATION_GROUP, R::ID_LEFT_LABEL, R::ID_LEFT, R::ID_TOP_LABEL, R::ID_TOP,
                   R::ID_RIGHT_LABEL, R::ID_RIGHT, R::ID_BOTTOM_LABEL, R::ID_BOTTOM})
        findChild<QWidget*>(QString::number(id))->setVisible(shown.location);

    // Cleared first because the dialog can be opened more than once.
    combine_->clear();
    combine_->addItems(shown.combineItems);
    combine_->setEnabled(shown.combineEnabled);
    for (int id : {R::ID_COMBINE_LABEL, R::ID_COMBINE})
        findChild<QWidget*>(QString::number(id))->setVisible(shown.combine);
    for (int id : {R::ID_CUT_LABEL, R::ID_CUT})
        findChild<QWidget*>(QString::number(id))->setVisible(shown.cut);

    const QStringList titles = R::columnTitles();
    fields_->setHeaderLabels(titles);
    // One entry per column: the table must be at least as long as the list of titles, and
    // fillFields() has a copy of it to keep in step.
    const Qt::Alignment alignments[] = {Qt::AlignRight, Qt::AlignHCenter, Qt::AlignHCenter,
                                        Qt::AlignLeft,  Qt::AlignHCenter, Qt::AlignHCenter};
    for (int column = 0; column < titles.size(); ++column)
        fields_->headerItem()->setTextAlignment(column, alignments[column] | Qt::AlignVCenter);
    for (int id : {R::ID_FIELDS, R::ID_FIELDS_LABEL, R::ID_ADD, R::ID_EDIT, R::ID_DELETE, R::ID_UP, R::ID_DOWN})
        findChild<QWidget*>(QString::number(id))->setVisible(shown.fields);

    // The opener is looked at when the dialog opens; setting one later does not enable the button
    // of a dialog already on screen.
    test_->setEnabled(static_cast<bool>(zoneTestOpener()));
}

void CVLExtractionZoneDlg::showValues()
{
    const R::Values& v = rules_->values();
    name_->setText(v.name);
    top_->setText(QString::number(v.top));
    left_->setText(QString::number(v.left));
    right_->setText(QString::number(v.right));
    bottom_->setText(QString::number(v.bottom));
    {
        // With the signal blocked, the slot does not run, so showBoxControls() is called
        // explicitly at the end.
        const QSignalBlocker block(tabs_);
        if (v.tab != R::NO_TAB)
            tabs_->setCurrentIndex(v.tab);
    }
    combine_->setCurrentIndex(v.combine);
    cut_->setCurrentIndex(v.cut);
    showBoxControls();
}

void CVLExtractionZoneDlg::showBoxControls()
{
    // Without this return, a zone whose location is hidden could get its right and bottom controls
    // back, as they would be made visible again below.
    if (!rules_ || !rules_->shown().location)
        return;
    const bool box = rules_->boxControlsShown();
    for (int id : {R::ID_RIGHT_LABEL, R::ID_RIGHT, R::ID_BOTTOM_LABEL, R::ID_BOTTOM})
        findChild<QWidget*>(QString::number(id))->setVisible(box);
}

bool CVLExtractionZoneDlg::readControls()
{
    R::Values& v = rules_->values();
    std::optional<unsigned> numbers[4];
    QLineEdit* edits[] = {top_, left_, right_, bottom_};
    // The four numbers are read before anything is assigned, so a bad one leaves the rules' values
    // untouched. The test is on the optional, not on the number, so a coordinate of 0 is accepted.
    // Right and bottom are read even while they are hidden.
    for (int i = 0; i < 4; ++i)
        if (!(numbers[i] = zonedlg::readUnsigned(*edits[i], R::MAX_COORDINATE, *this)))
            return false;
    v.name = name_->text();
    v.top = *numbers[0];
    v.left = *numbers[1];
    v.right = *numbers[2];
    v.bottom = *numbers[3];
    // With the location hidden the tab bar has no tabs and no meaningful index, so the rules get
    // their own marker.
    v.tab = rules_->shown().location ? tabs_->currentIndex() : R::NO_TAB;
    v.combine = combine_->currentIndex();
    v.cut = cut_->currentIndex();
    return true;
}

// The list is flat and filled in the order of the rules' rows, so the position of an item is also
// the index of its field.
std::optional<std::size_t> CVLExtractionZoneDlg::selectedRow() const
{
    const QList<QTreeWidgetItem*> items = fields_->selectedItems();
    if (items.isEmpty())
        return std::nullopt;
    return static_cast<std::size_t>(fields_->indexOfTopLevelItem(items.front()));
}

void CVLExtractionZoneDlg::selectRow(std::optional<std::size_t> row)
{
    fields_->clearSelection();
    // A row past the end has no item, and the list is then left without a selection.
    if (row)
        if (QTreeWidgetItem* item = fields_->topLevelItem(static_cast<int>(*row))) {
            item->setSelected(true);
            fields_->setCurrentItem(item);
        }
}

void CVLExtractionZoneDlg::fillFields()
{
    // The selection is taken from the rules, which already know where a moved or new field ended
    // up; the widget loses its own in clear().
    const std::optional<std::size_t> selected = rules_->selected();
    {
        // clear() would otherwise report an empty selection, and the slot would pass it on to the
        // rules in the middle of the refill.
        const QSignalBlocker block(fields_);
        fields_->clear();
        const Qt::Alignment alignments[] = {Qt::AlignRight, Qt::AlignHCenter, Qt::AlignHCenter,
                                            Qt::AlignLeft,  Qt::AlignHCenter, Qt::AlignHCenter};
        for (const QStringList& row : rules_->fieldRows()) {
            auto* item = new QTreeWidgetItem(row);
            for (int column = 0; column < row.size(); ++column)
                item->setTextAlignment(column, alignments[column] | Qt::AlignVCenter);
            fields_->addTopLevelItem(item);
        }
        for (int column = 0; column < fields_->columnCount(); ++column)
            fields_->resizeColumnToContents(column);
        selectRow(selected);
    }
    // The rules are told the outcome because the signals were blocked. If row 2 was selected and
    // only two rows remain, nothing can be selected, and the rules then learn that too.
    rules_->select(selectedRow());
    updateButtons();
}

void CVLExtractionZoneDlg::updateButtons()
{
    const R::Buttons b = rules_->buttons();
    edit_->setEnabled(b.edit);
    delete_->setEnabled(b.remove);
    up_->setEnabled(b.up);
    down_->setEnabled(b.down);
}

void CVLExtractionZoneDlg::onOk()
{
    if (!readControls())
        return;
    // The field list needs no reading here, as its changes already went into the rules when they
    // were made.
    const R::Outcome outcome = rules_->commit(zonedlg::prompts(), this);
    if (outcome.ok) {
        accept();
        return;
    }
    zonedlg::focusControl(*this, outcome.focus);
}

void CVLExtractionZoneDlg::onTest()
{
    // The opener is checked first, so no message about a wrong number appears when there is
    // nothing to open.
    if (!zoneTestOpener() || !readControls())
        return;
    // The commit comes before the test so that the opener receives the zone with the values now on
    // the screen.
    const R::Outcome outcome = rules_->commit(zonedlg::prompts(), this);
    if (!outcome.ok) {
        zonedlg::focusControl(*this, outcome.focus);
        return;
    }
    // An empty result leaves the dialog as it is. A returned zone is taken over by the rules, and
    // both the controls and the field list are then filled again, since either may differ.
    if (std::optional<Cfg::ExtractZone> tested = zoneTestOpener()(this, rules_->zone())) {
        rules_->takeTestedZone(*tested);
        showValues();
        fillFields();
    }
}
