/*
 * Lets the user edit one departments part: the selection mode, the list itself and the validation
 * texts. showPart copies the mode and the list from the part into pendingMode_ and work_, the
 * handlers change those copies together with the tree widget, and updateInfImpl writes them back,
 * so the part keeps its list and mode until then. Row n of the tree stands for work_[n], so each
 * change of order or count has to be made on both sides. listInherited_ blocks the row handlers,
 * while listModeShown_ decides which half of the controls is visible.
 */
#include "preview/config/forms/CfgDepsForm.h"

#include "preview/config/deps/DepsCsv.h"
#include "preview/config/dialogs/CfgEditDepDlg.h"
#include "preview/config/forms/DepsListCtrl.h"
#include "preview/config/forms/FormWarning.h"
#include "preview/config/forms/RunningShowCtrls.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/qtmfc/DialogResult.h"
#include "preview/shell/CVLYesNoCancelDlg.h"
#include "preview/shell/StringConv.h"
#include "preview/wizard/zones/CVLTestValidationRegExprDlg.h"

#include <QCheckBox>
#include <QCursor>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using Idx = Cfg::DepFieldIdxs;

// The id doubles as the object name in decimal, so id 1344 gives a button that can be looked up as
// "1344".
QPushButton* makeButton(QWidget* page, int id, const char* text)
{
    auto* button = new QPushButton(QString::fromLatin1(text), page);
    button->setObjectName(QString::number(id));
    return button;
}

} // namespace

CfgDepsForm::CfgDepsForm(QWidget* parent)
    : CfgFormViewTmpl(FORM_ID, parent), modes_(std::make_shared<CfgUI::Impl_::RadioGroup>())
{
    QWidget* p = page();
    auto* grid = new QGridLayout(p);
    grid->setContentsMargins(12, 12, 12, 12);

    modes_->showCtrlsBit = MODE_SWITCH;
    freeTextMode = new CfgUI::Impl_::RadBtn<bool>(modes_, false, QStringLiteral("Enter Free Text"), p);
    listMode = new CfgUI::Impl_::RadBtn<bool>(modes_, true, QStringLiteral("Select From List"), p);
    inheritedMode = new CfgUI::Impl_::RadBtn<bool>(modes_, true, QStringLiteral("Use Inherited Mode"), p);
    auto* modeRow = new QHBoxLayout;
    // Two of the three buttons carry the value true, so the value alone can't tell which is
    // chosen; the id passed to chooseMode does.
    for (auto [button, id] : {std::pair{freeTextMode, FREE_TEXT_ID}, std::pair{listMode, LIST_MODE_ID},
                              std::pair{inheritedMode, INHERITED_MODE_ID}}) {
        button->setObjectName(QString::number(id));
        // Room for the text behind the radio glyph; the inherited mode's longest text.
        const QString longest = id == INHERITED_MODE_ID ? QStringLiteral("Use Inherited Mode (Free Text)") : button->text();
        button->setMinimumWidth(button->fontMetrics().horizontalAdvance(longest) + 30);
        modeRow->addWidget(button);
        // The init capture gives each lambda its own copy of id; before C++20 a structured binding
        // can't be captured by its plain name.
        connect(button, &QPushButton::clicked, this, [this, id = id] { chooseMode(id); });
    }
    modeRow->addStretch();
    grid->addLayout(modeRow, 0, 0, 1, 2);

    inheritButton = makeButton(p, INHERIT_ID, "Use Inherited List");
    grid->addWidget(inheritButton, 1, 0, Qt::AlignLeft);
    // The callback ignores the row because inheritance applies to the whole list. It reads
    // listInherited_ at the time of the call, so a later toggle is seen without telling the list.
    list = new DepsListCtrl([this](int) { return listInherited_; }, p);
    list->setObjectName(QString::number(LIST_ID));
    list->setHeaderLabels({QStringLiteral("Name"), QStringLiteral("Description")});
    list->setColumnWidth(0, 100);
    list->setColumnWidth(1, 100);
    // Double click is left out of the triggers because it opens the edit dialog through
    // itemDoubleClicked below.
    list->setEditTriggers(QAbstractItemView::EditKeyPressed | QAbstractItemView::SelectedClicked);
    list->setMinimumSize(320, 200);
    list->beginEdit = [this](int row) { return beginLabelEdit(row); };
    grid->addWidget(list, 2, 0);

    auto* rowButtons = new QVBoxLayout;
    addButton = makeButton(p, ADD_ID, "Add");
    editButton = makeButton(p, EDIT_ID, "Edit");
    deleteButton = makeButton(p, DELETE_ID, "Delete");
    moveUpButton = makeButton(p, MOVE_UP_ID, "Move Up");
    moveDownButton = makeButton(p, MOVE_DOWN_ID, "Move Down");
    for (QPushButton* button : {addButton, editButton, deleteButton, moveUpButton, moveDownButton})
        rowButtons->addWidget(button);
    rowButtons->addStretch();
    grid->addLayout(rowButtons, 2, 1);

    importGroup = new QGroupBox(QStringLiteral("Import From File"), p);
    importGroup->setObjectName(QString::number(IMPORT_GROUP_ID));
    auto* importRow = new QHBoxLayout(importGroup);
    browseButton = makeButton(importGroup, BROWSE_ID, "Browse");
    headings = new QCheckBox(QStringLiteral("Column Headings"), importGroup);
    headings->setObjectName(QString::number(HEADINGS_ID));
    headings->setChecked(true);
    importRow->addWidget(browseButton);
    importRow->addWidget(headings);
    importRow->addStretch();
    grid->addWidget(importGroup, 3, 0, 1, 2);

    auto* regexText = new QLabel(QStringLiteral("Validation Expression"), p);
    regexText->setObjectName(QStringLiteral("1575"));
    auto* alertText = new QLabel(QStringLiteral("Alert Message"), p);
    alertText->setObjectName(QStringLiteral("1576"));
    regexLabel_ = regexText;
    alertLabel_ = alertText;
    regex = new CfgUI::ValUI<std::string>(VALIDATION_SWITCH, regexText, p);
    regex->setObjectName(QString::number(REGEX_ID));
    alert = new CfgUI::ValUI<std::string>(VALIDATION_SWITCH, alertText, p);
    alert->setObjectName(QString::number(ALERT_ID));
    testButton = makeButton(p, TEST_ID, "Test...");
    auto* validation = new QGridLayout;
    validation->addWidget(regexText, 0, 0);
    validation->addWidget(regex, 0, 1);
    validation->addWidget(testButton, 0, 2);
    validation->addWidget(alertText, 1, 0);
    validation->addWidget(alert, 1, 1);
    validation->setColumnStretch(1, 1);
    grid->addLayout(validation, 4, 0, 1, 2);
    grid->setRowStretch(5, 1);
    grid->setColumnStretch(0, 1);

    connect(addButton, &QPushButton::clicked, this, &CfgDepsForm::onAdd);
    connect(editButton, &QPushButton::clicked, this, &CfgDepsForm::onEdit);
    connect(deleteButton, &QPushButton::clicked, this, &CfgDepsForm::onDelete);
    connect(moveUpButton, &QPushButton::clicked, this, [this] { onMove(true); });
    connect(moveDownButton, &QPushButton::clicked, this, [this] { onMove(false); });
    connect(inheritButton, &QPushButton::clicked, this, &CfgDepsForm::onToggleInherited);
    connect(browseButton, &QPushButton::clicked, this, &CfgDepsForm::onBrowse);
    connect(testButton, &QPushButton::clicked, this, &CfgDepsForm::onTest);
    // While the list is inherited, fillList has switched the row buttons off, and a selection
    // change must not switch them on again.
    connect(list, &QTreeWidget::itemSelectionChanged, this, [this] {
        if (!listInherited_)
            updateRowButtons();
    });
    connect(list, &QTreeWidget::itemDoubleClicked, this, [this] { onEdit(); });
    // In-place renames: the editor's text on a commit, the end of the edit on closing.
    QAbstractItemDelegate* delegate = list->itemDelegate();
    // Qt emits commitData before closeEditor when an edit is accepted and leaves it out when the
    // edit is cancelled with Escape. The text is therefore only stored here, and closeEditor
    // decides what happens to the row.
    connect(delegate, &QAbstractItemDelegate::commitData, this, [this](QWidget* editor) {
        if (auto* line = qobject_cast<QLineEdit*>(editor); line && editingRow_ >= 0)
            editedText_ = line->text();
    });
    connect(delegate, &QAbstractItemDelegate::closeEditor, this, [this] {
        // A moved-from optional still counts as holding a value, hence the reset: without it a
        // later cancelled edit could look like a commit. Taking the text out first also means
        // endLabelEdit starts with clean state.
        const std::optional<QString> text = std::move(editedText_);
        editedText_.reset();
        endLabelEdit(text);
    });
}

CfgDepsForm::~CfgDepsForm() = default;

// Needs cfgInf and its part to be set, as setCfgInf ensures before calling. It reloads everything
// from the part, so edits not yet written by updateInfImpl are dropped.
void CfgDepsForm::showPart()
{
    Cfg::Departments& part = *cfgInf->part;
    // 1. The mode.
    partListMode_ = &part.field<Idx::LIST_MODE>().value;
    // The radio group is bound to this copy and not to the part, so a click on a mode leaves the
    // part alone until updateInfImpl.
    pendingMode_ = *partListMode_;
    // The inherited flag is tested first: a mode that is inherited with the value true selects the
    // inherited button, not the list button.
    selectedMode_ = partListMode_->inherited ? INHERITED_MODE_ID : partListMode_->value ? LIST_MODE_ID : FREE_TEXT_ID;
    modes_->bind(&pendingMode_);
    modes_->checked = static_cast<const CfgUI::Impl_::RadBtn<bool>*>(
        selectedMode_ == INHERITED_MODE_ID ? inheritedMode : selectedMode_ == LIST_MODE_ID ? listMode : freeTextMode);
    modes_->repaint();
    // 2. The list.
    const auto& vals = part.field<Idx::VALS>().value;
    listInherited_ = vals.inherited;
    work_ = vals.value;
    // 3. The validation texts.
    const bool hasParent = hasParentPart();
    regex->setHasParent(hasParent);
    alert->setHasParent(hasParent);
    regex->bind(&part.field<Idx::REGEX>().value);
    alert->bind(&part.field<Idx::ALERT>().value);
    // 4.
    fillList();
    // The caption names what inheriting would give even when the node has its own mode: with a
    // parent in list mode it reads "Use Inherited Mode (List)".
    const bool parentListMode = parentPart().field<Idx::LIST_MODE>().value.value;
    inheritedMode->setText(QStringLiteral("Use Inherited Mode (%1)")
                               .arg(parentListMode ? QStringLiteral("List") : QStringLiteral("Free Text")));
    // 5.
    listModeShown_ = partListMode_->value;
    layOut();
}

QTreeWidgetItem* CfgDepsForm::rowItem(int row) const { return list->topLevelItem(row); }

// Rows come out in ascending order because the tree is walked from the top; onDelete relies on
// that when it goes through them backwards.
std::vector<int> CfgDepsForm::selectedRows() const
{
    std::vector<int> rows;
    for (int row = 0; row < list->topLevelItemCount(); ++row)
        if (rowItem(row)->isSelected())
            rows.push_back(row);
    return rows;
}

// Each column is first fitted to its contents and then widened, so repeated calls don't add up the
// extra 12 pixels.
void CfgDepsForm::sizeColumns()
{
    // A selected own row draws its texts 6 pixels in from each side.
    for (int column : {0, 1}) {
        list->resizeColumnToContents(column);
        list->setColumnWidth(column, list->columnWidth(column) + 12);
    }
}

// Rebuilds the tree from work_, which discards the selection. Call it after work_ or
// listInherited_ is replaced as a whole; the single-row handlers patch the tree instead and so
// keep their selection.
void CfgDepsForm::fillList()
{
    list->clear();
    for (const Cfg::Department& department : work_) {
        auto* item = new QTreeWidgetItem(list, {fromUtf8(department.name()), fromUtf8(department.description())});
        item->setFlags(item->flags() | Qt::ItemIsEditable);
    }
    sizeColumns();
    // No row is selected after a rebuild, so these four stay off until updateRowButtons sees a
    // selection.
    for (QPushButton* button : {deleteButton, editButton, moveDownButton, moveUpButton})
        button->setEnabled(false);
    inheritButton->setText(listInherited_ ? QStringLiteral("Don't Use Inherited List")
                                          : QStringLiteral("Use Inherited List"));
    for (QWidget* control : std::initializer_list<QWidget*>{list, addButton, headings, browseButton})
        control->setEnabled(!listInherited_);
}

// Has to run after showControls(true), which makes all controls of the page visible, including
// those of the mode that isn't shown. setCfgInf keeps that order by calling showPart last.
void CfgDepsForm::layOut()
{
    for (QWidget* control : std::initializer_list<QWidget*>{inheritButton, list, addButton, deleteButton, editButton,
                                                             moveDownButton, moveUpButton, importGroup})
        control->setVisible(listModeShown_);
    // Without this switch the validation fields and labels are left as they are, and only the Test
    // button is hidden explicitly.
    const bool validation = runningUserShows(VALIDATION_SWITCH);
    if (validation)
        for (QWidget* control : std::initializer_list<QWidget*>{regex, alert, regexLabel_, alertLabel_})
            control->setVisible(!listModeShown_);
    testButton->setVisible(validation && !listModeShown_);
}

// Turns a button id into a pending value. Under a parent in list mode, the inherited button gives
// {true, true} and the list button {true, false}: the same controls are shown, but the two differ
// in hasChanges and in what is written back.
void CfgDepsForm::chooseMode(int buttonId)
{
    if (!cfgInf || !cfgInf->part)
        return;
    if (buttonId == selectedMode_) {
        // The button's own click took the inherited look away: put it back.
        modes_->shownInherited = pendingMode_.inherited;
        modes_->repaint();
        return;
    }
    selectedMode_ = buttonId;
    if (buttonId == INHERITED_MODE_ID)
        pendingMode_ = {parentPart().field<Idx::LIST_MODE>().value.value, true};
    else
        pendingMode_ = {buttonId == LIST_MODE_ID, false};
    modes_->checked = static_cast<const CfgUI::Impl_::RadBtn<bool>*>(
        buttonId == INHERITED_MODE_ID ? inheritedMode : buttonId == LIST_MODE_ID ? listMode : freeTextMode);
    modes_->shownInherited = pendingMode_.inherited;
    modes_->repaint();
    // Switching between inherited and own mode with the same value needs no new layout, so the
    // controls are rearranged only when the value differs.
    if (pendingMode_.value != listModeShown_) {
        listModeShown_ = pendingMode_.value;
        layOut();
    }
    // The mode is an edit even when the controls stay as they are.
    onCfgFormChanged();
}

// Turning inheritance on takes a copy of the parent's departments; turning it off starts the
// node's own list empty. In both directions the previous contents of work_ are gone.
void CfgDepsForm::setInherited(bool inherited)
{
    listInherited_ = inherited;
    if (inherited)
        work_ = parentPart().field<Idx::VALS>().value.value;
    else
        work_.clear();
    fillList();
    onCfgFormChanged();
}

void CfgDepsForm::onToggleInherited()
{
    if (!cfgInf || !cfgInf->part)
        return;
    setInherited(!listInherited_);
}

// Appends a row under a placeholder name and opens its editor. The method returns while the editor
// is still open; endLabelEdit later keeps the row under its new name or removes it.
void CfgDepsForm::onAdd()
{
    if (!cfgInf || !cfgInf->part || listInherited_)
        return;
    // Both the vector and the tree append at the end, which keeps the row numbers equal.
    work_.emplace_back(NEW_DEPARTMENT, std::string());
    auto* item = new QTreeWidgetItem(list, {QString::fromLatin1(NEW_DEPARTMENT), QString()});
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    list->setFocus();
    // NoUpdate makes the row current without selecting it, so the row buttons don't come on for a
    // department that has no name yet.
    list->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    list->editItem(item, 0);
    onCfgFormChanged();
}

// Called through list->beginEdit with the row about to be edited; the answer is false for an
// inherited list.
bool CfgDepsForm::beginLabelEdit(int row)
{
    if (listInherited_)
        return false;
    // Clearing the selection runs updateRowButtons, which turns off Delete, Edit and both Move
    // buttons while the name is being edited.
    list->clearSelection();
    editingRow_ = row;
    editedText_.reset();
    return true;
}

// Finishes an in-place edit in one of three ways. A usable text renames the row; a cancelled,
// empty or placeholder text puts the old name back; and if the old name is itself the placeholder,
// the row is removed. So "Sales" cleared to nothing stays "Sales", while a row just added and then
// cancelled disappears.
void CfgDepsForm::endLabelEdit(const std::optional<QString>& text)
{
    const int row = editingRow_;
    // Reset before any return, so a closing editor that had no matching beginLabelEdit finds -1
    // and does nothing.
    editingRow_ = -1;
    if (row < 0 || row >= static_cast<int>(work_.size()))
        return;
    Cfg::Department& department = work_[static_cast<std::size_t>(row)];
    if (text && !text->isEmpty() && *text != QString::fromLatin1(NEW_DEPARTMENT)) {
        department.changeName(toUtf8(*text));
        rowItem(row)->setText(0, *text);
        sizeColumns();
        onCfgFormChanged();
        return;
    }
    if (department.name() != NEW_DEPARTMENT) {
        rowItem(row)->setText(0, fromUtf8(department.name()));
        return;
    }
    work_.erase(work_.begin() + row);
    delete rowItem(row);
    onCfgFormChanged();
}

// Moving and editing need exactly one selected row, deleting at least one. With three rows,
// selecting row 0 turns Move Up off, and selecting row 2 turns Move Down off because 2 + 1 is not
// below 3.
void CfgDepsForm::updateRowButtons()
{
    const std::vector<int> rows = selectedRows();
    const bool one = rows.size() == 1;
    deleteButton->setEnabled(!rows.empty());
    editButton->setEnabled(one);
    moveUpButton->setEnabled(one && rows.front() > 0);
    moveDownButton->setEnabled(one && rows.front() + 1 < list->topLevelItemCount());
}

// Also reached by double click, where no disabled button stands in the way; editableSelection then
// does the checking. With several rows selected, the topmost one is edited.
void CfgDepsForm::onEdit()
{
    const std::vector<int> rows = editableSelection();
    if (rows.empty())
        return;
    const int row = rows.front();
    Cfg::Department& department = work_[static_cast<std::size_t>(row)];
    CfgEditDepDlg dialog(this, fromUtf8(department.name()), fromUtf8(department.description()));
    dialog.move(QCursor::pos());
    if (dialog.DoModal() != qtmfc::IDOK)
        return;
    // Name and description are replaced together in the working copy, then the same texts go into
    // the tree, as there is no rebuild here.
    department = Cfg::Department(toUtf8(dialog.name()), toUtf8(dialog.description()));
    rowItem(row)->setText(0, dialog.name());
    rowItem(row)->setText(1, dialog.description());
    sizeColumns();
    onCfgFormChanged();
}

std::vector<int> CfgDepsForm::editableSelection() const
{
    if (!cfgInf || !cfgInf->part || listInherited_)
        return {};
    return selectedRows();
}

void CfgDepsForm::onDelete()
{
    const std::vector<int> rows = editableSelection();
    if (rows.empty())
        return;
    // Goes from the last row to the first so the remaining numbers stay valid: for rows 1 and 3,
    // removing 3 first leaves 1 in place, whereas removing 1 first would turn 3 into 2. Deleting a
    // QTreeWidgetItem also takes it out of the tree.
    for (auto at = rows.rbegin(); at != rows.rend(); ++at) {
        work_.erase(work_.begin() + *at);
        delete rowItem(*at);
    }
    updateRowButtons();
    onCfgFormChanged();
}

// Swaps the selected row with its neighbour; at either end of the list nothing happens.
void CfgDepsForm::onMove(bool up)
{
    const std::vector<int> rows = editableSelection();
    if (rows.empty())
        return;
    const int row = rows.front();
    const int other = up ? row - 1 : row + 1;
    if (other < 0 || other >= static_cast<int>(work_.size()))
        return;
    std::swap(work_[static_cast<std::size_t>(row)], work_[static_cast<std::size_t>(other)]);
    // Taking the item out hands its ownership to this method until it is inserted again. The
    // target index also holds for moving down: with row 1 taken, the old row 2 becomes row 1, and
    // inserting at 2 lands right behind it.
    QTreeWidgetItem* item = list->takeTopLevelItem(row);
    list->insertTopLevelItem(other, item);
    list->clearSelection();
    item->setSelected(true);
    list->setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    updateRowButtons();
    onCfgFormChanged();
}

// Imports departments from a file into the node's own list, so an inherited list is given up
// first.
void CfgDepsForm::onBrowse()
{
    if (!cfgInf || !cfgInf->part)
        return;
    if (listInherited_)
        setInherited(false);
    qtmfc::AppBase& app = *qtmfc::AppBase::inst();
    const std::optional<QString> path =
        app.fileDialogs().openFile(this, QStringLiteral("Open"), QString::fromLatin1(CSV_FILTER));
    if (!path)
        return;
    // The question is asked only when there is something to lose. Yes empties the list before the
    // import, No keeps it and puts the new rows behind it, and any other answer ends the import
    // without reading the file.
    if (!work_.empty()) {
        CVLYesNoCancelDlg question(this, QString::fromLatin1(IMPORT_TITLE), QString::fromLatin1(IMPORT_REPLACE),
                                   QString::fromLatin1(IMPORT_APPEND));
        const int answer = question.doModal();
        if (answer == CVLYesNoCancelDlg::YES_ID)
            work_.clear();
        else if (answer != CVLYesNoCancelDlg::NO_ID)
            return;
    }
    std::vector<Cfg::Department> read = readDepartmentsCsvFile(toUtf8(*path), headings->isChecked());
    // The departments are moved out of read, which isn't used afterwards.
    work_.insert(work_.end(), std::make_move_iterator(read.begin()), std::make_move_iterator(read.end()));
    fillList();
    onCfgFormChanged();
}

// Tries out the texts as they stand in the controls, before they are committed to the part. Both
// must be filled in, otherwise the user gets a warning and no test.
void CfgDepsForm::onTest()
{
    if (!cfgInf || !cfgInf->part)
        return;
    const QString expression = regex->currentText();
    const QString message = alert->currentText();
    if (expression.isEmpty() || message.isEmpty()) {
        warnUser(this, QString::fromLatin1(TEST_MISSING));
        return;
    }
    CVLTestValidationRegExprDlg dialog(this, message, toUtf8(expression));
    dialog.DoModal();
}

// Compares the copies with the part instead of keeping a flag, so moving a row down and back up
// counts as unchanged. The inherited flags are compared too: an own list equal to the parent's is
// still a change.
bool CfgDepsForm::hasChanges() const
{
    if (!cfgInf || !cfgInf->part)
        return false;
    const Cfg::Departments& part = *cfgInf->part;
    const auto& vals = part.field<Idx::VALS>().value;
    return listInherited_ != vals.inherited || work_ != vals.value ||
           pendingMode_ != part.field<Idx::LIST_MODE>().value || regex->changed() || alert->changed();
}

// Needs cfgInf and its part to be set. The list and mode are copied out together with their
// inherited flags, after which hasChanges finds them equal; the two validation controls commit
// themselves and are given the parent's values for it.
void CfgDepsForm::updateInfImpl()
{
    Cfg::Departments& part = *cfgInf->part;
    const Cfg::Departments& parent = parentPart();
    part.field<Idx::LIST_MODE>().value = pendingMode_;
    part.field<Idx::VALS>().value = {work_, listInherited_};
    regex->commitValue(parent.field<Idx::REGEX>().value.value);
    alert->commitValue(parent.field<Idx::ALERT>().value.value);
}

// release calls this after clearing cfgInf. The controls and partListMode_ must not keep pointers
// into a part that may be destroyed next; the handlers then return early on the null cfgInf.
void CfgDepsForm::unbindControls()
{
    regex->unbind();
    alert->unbind();
    modes_->value = nullptr;
    partListMode_ = nullptr;
}
