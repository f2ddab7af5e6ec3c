/*
 * Edits a set of switches through two lists, with set_ as the single state behind both. The
 * constructor copies the given set and fills the lists; a move changes bits in set_, rebuilds both
 * lists from it and then restores the selection. The list items carry their bit number, so rows
 * map back to switches without relying on their position or text.
 */
#include "preview/config/dialogs/CfgShowUIDlg.h"

#include "preview/shell/ShowCtrlsLabels.h"

#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

QPushButton* addButton(QWidget& dialog, QLayout& layout, int id, const QString& text)
{
    auto* button = new QPushButton(text, &dialog);
    button->setObjectName(QString::number(id));
    // An auto-default button would become the default on gaining focus. Turning that off leaves
    // Enter with Cancel, which the constructor makes the default.
    button->setAutoDefault(false);
    layout.addWidget(button);
    return button;
}

QListWidget* makeList(QWidget& dialog, int id)
{
    auto* list = new QListWidget(&dialog);
    list->setObjectName(QString::number(id));
    list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    list->setMinimumSize(230, 320);
    return list;
}

} // namespace

CfgShowUIDlg::CfgShowUIDlg(QWidget* parent, const Cfg::ShowCtrls& showCtrls)
    : QDialog(parent), set_(showCtrls), visible_(makeList(*this, VISIBLE_ID)), hidden_(makeList(*this, HIDDEN_ID))
{
    setObjectName(QString::number(DIALOG_ID));
    setWindowTitle(QStringLiteral("UI Elements Visibility"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Visible/Enabled"), this), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Hidden/Disabled"), this), 0, 2);
    grid->addWidget(visible_, 1, 0);
    grid->addWidget(hidden_, 1, 2);
    auto* arrows = new QVBoxLayout;
    arrows->addStretch();
    connect(addButton(*this, *arrows, SHOW_ID, QStringLiteral("<<")), &QPushButton::clicked, this,
            &CfgShowUIDlg::showSelected);
    connect(addButton(*this, *arrows, HIDE_ID, QStringLiteral(">>")), &QPushButton::clicked, this,
            &CfgShowUIDlg::hideSelected);
    arrows->addStretch();
    grid->addLayout(arrows, 1, 1);
    auto* row = new QHBoxLayout;
    row->addStretch();
    connect(addButton(*this, *row, SET_ID, QStringLiteral("Set")), &QPushButton::clicked, this,
            [this] { done(SET_ID); });
    connect(addButton(*this, *row, USE_PARENT_ID, QStringLiteral("Use Parent Values")), &QPushButton::clicked, this,
            [this] { done(USE_PARENT_ID); });
    QPushButton* cancel = addButton(*this, *row, CANCEL_ID, QStringLiteral("Cancel"));
    cancel->setDefault(true);
    connect(cancel, &QPushButton::clicked, this, [this] { done(CANCEL_ID); });
    grid->addLayout(row, 2, 0, 1, 3);
    // Filling comes last because it needs both lists and the copied set in place.
    fill();
}

int CfgShowUIDlg::DoModal()
{
    const int result = exec();
    // Escape ends exec() with 0, which is none of the button codes, so it is reported as CANCEL_ID
    // (2).
    return result == SET_ID || result == USE_PARENT_ID ? result : CANCEL_ID;
}

void CfgShowUIDlg::fill()
{
    visible_->clear();
    hidden_->clear();
    // Walking the label table keeps its order in both lists, so a row moved across and back
    // returns to its old place.
    for (const ShowCtrlLabel& row : ShowCtrlsLabels) {
        auto* item = new QListWidgetItem(QString::fromUtf16(row.label));
        item->setData(Qt::UserRole, row.bit);
        (set_.test(static_cast<std::size_t>(row.bit)) ? visible_ : hidden_)->addItem(item);
    }
}

void CfgShowUIDlg::move(QListWidget& from, bool show)
{
    // The bits are copied out first because fill() clears both lists and so deletes the items that
    // selectedItems() points to.
    std::vector<int> moved;
    for (QListWidgetItem* item : from.selectedItems())
        moved.push_back(item->data(Qt::UserRole).toInt());
    if (moved.empty())
        return;
    // With rows for bits 14 and 20 selected in the visible list and show false, both bits are
    // cleared in set_ and the other bits keep their values.
    for (int bit : moved)
        set_.set(static_cast<std::size_t>(bit), show);
    fill();
    QListWidget& to = show ? *visible_ : *hidden_;
    // The rebuilt items are new objects, so the moved rows are recognised by bit number and
    // selected again. Pressing the opposite arrow then moves the same rows back.
    for (int row = 0; row < to.count(); ++row) {
        QListWidgetItem* item = to.item(row);
        const int bit = item->data(Qt::UserRole).toInt();
        item->setSelected(std::find(moved.begin(), moved.end(), bit) != moved.end());
    }
}
