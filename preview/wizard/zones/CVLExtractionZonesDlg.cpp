/*
 * Shows a preset's extraction zones as a modal list. The rules object holds the zones and the
 * selected row, while the list widget is only a view that is cleared and refilled from it. Edit,
 * Add and Remove go the same way: the widget's selection is copied into the rules, the rules act,
 * and the list is rebuilt. For Edit and Add the rules get a callback that opens the single-zone
 * dialog and answers with the changed zone, or with nothing on cancel.
 */
#include "preview/wizard/zones/CVLExtractionZonesDlg.h"

#include "preview/qtmfc/DialogResult.h"
#include "preview/shell/controls/OkCancelButtons.h"
#include "preview/wizard/zones/CVLExtractionZoneDlg.h"
#include "preview/wizard/zones/DialogSupport.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

using zonedlg::named;
using R = ExtractionZonesRules;

CVLExtractionZonesDlg::CVLExtractionZonesDlg(QWidget* parent)
    : QDialog(parent), rules_(Cfg::ExtractZones{}), list_(named(new QListWidget, R::ID_LIST))
{
    setObjectName(QString::number(DIALOG_ID));
    setWindowTitle(QStringLiteral("Extraction Zones"));
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* edit = named(new QPushButton(QStringLiteral("Edit")), R::ID_EDIT);
    auto* add = named(new QPushButton(QStringLiteral("Add")), R::ID_ADD);
    auto* remove = named(new QPushButton(QStringLiteral("Remove")), R::ID_REMOVE);
    auto* actions = new QVBoxLayout;
    for (QPushButton* button : {edit, add, remove}) {
        // Qt makes push buttons in a dialog auto-default, so without this Enter could press one of
        // these instead of the dialog's default button.
        button->setAutoDefault(false);
        actions->addWidget(button);
    }
    actions->addStretch();
    auto* upper = new QHBoxLayout;
    upper->addWidget(list_, 1);
    upper->addLayout(actions);
    QDialogButtonBox* buttons = okCancelButtons(*this, [this] { accept(); });
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(upper);
    layout->addWidget(buttons);
    resize(420, 240);

    auto editor = [this](const Cfg::ExtractZone& zone, FieldConflictCheck check, bool soleZone) {
        return editZone(zone, std::move(check), soleZone);
    };
    // The editor is captured by copy because the click handlers run long after the constructor's
    // locals are gone.
    auto editSelected = [this, editor] {
        readSelection();
        rules_.editSelected(editor);
        fillList();
    };
    connect(edit, &QPushButton::clicked, this, editSelected);
    connect(list_, &QListWidget::itemDoubleClicked, this, editSelected);
    connect(add, &QPushButton::clicked, this, [this, editor] {
        readSelection();
        rules_.add(editor);
        fillList();
    });
    connect(remove, &QPushButton::clicked, this, [this] {
        readSelection();
        rules_.removeSelected(zonedlg::prompts(), this);
        fillList();
    });
}

CVLExtractionZonesDlg::~CVLExtractionZonesDlg() = default;

int CVLExtractionZonesDlg::DoModal()
{
    // The zones arrive after construction, when the rules still hold an empty set, so the
    // constructor is too early to fill the list.
    fillList();
    return exec() == QDialog::Accepted ? qtmfc::IDOK : qtmfc::IDCANCEL;
}

void CVLExtractionZonesDlg::readSelection()
{
    // Qt keeps the current item apart from the selected one, and an item can stay current after it
    // is deselected. Both are required here: row 2 current but not selected gives no selection,
    // and so does an empty list, whose current row is -1.
    const int row = list_->currentRow();
    rules_.select(row < 0 || !list_->currentItem() || !list_->currentItem()->isSelected()
                      ? std::nullopt
                      : std::optional<std::size_t>(static_cast<std::size_t>(row)));
}

void CVLExtractionZonesDlg::fillList()
{
    // Has to come before clear(), which drops the widget's current row.
    readSelection();
    rules_.fillList();
    list_->clear();
    list_->addItems(rules_.names());
    if (const std::optional<std::size_t> row = rules_.selected())
        list_->setCurrentRow(static_cast<int>(*row));
}

std::optional<Cfg::ExtractZone> CVLExtractionZonesDlg::editZone(const Cfg::ExtractZone& zone,
                                                                FieldConflictCheck check, bool soleZone)
{
    CVLExtractionZoneDlg dialog(this, zone, std::move(check));
    dialog.setSoleZone(soleZone);
    if (dialog.DoModal() != qtmfc::IDOK)
        return std::nullopt;
    // zone() refers to data inside the local dialog, so the return makes a copy before the dialog
    // is destroyed.
    return dialog.zone();
}
