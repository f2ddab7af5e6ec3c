/*
 * Fills a tree widget from the configuration nodes once, in the constructor, then sizes the dialog
 * to the rows and waits for a selection. Each row carries a pointer to its node, which the
 * selection handler reads back before it accepts the dialog. The rows are not refreshed later, so
 * the nodes must outlive the dialog's use.
 */
#include "preview/config/widgets/ChooseDestinationNodeDlg.h"

#include "preview/config/CfgIdDisplay.h"
#include "preview/config/tree/CfgPartInfNode.h"
#include "preview/shell/StringConv.h"

#include <QCursor>
#include <QHeaderView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

constexpr int NODE_ROLE = Qt::UserRole;

// A part item's parent is its node, which makes the cast from the base type valid.
CfgPartInfNode& nodeOf(CfgPartInfI& item)
{
    return item.isPart() ? static_cast<CfgPartInfNode&>(*item.parent) : static_cast<CfgPartInfNode&>(item);
}

int visibleRows(const QTreeWidget& tree)
{
    int rows = 0;
    // itemBelow steps to the next row on view, so children of collapsed rows are not counted.
    for (QTreeWidgetItem* item = tree.topLevelItemCount() ? tree.topLevelItem(0) : nullptr; item;
         item = tree.itemBelow(item))
        ++rows;
    return rows;
}

} // namespace

ChooseDestinationNodeDlg::ChooseDestinationNodeDlg(CfgPartInfI& root, QWidget* parent, NodePredicate skip,
                                                   NodePredicate disable)
    : QDialog(parent), skip_(std::move(skip)), disable_(std::move(disable)), tree_(new QTreeWidget(this))
{
    setObjectName(QString::number(DIALOG_ID));
    setWindowTitle(QStringLiteral("Select Preset Destination"));
    tree_->setObjectName(QString::number(TREE_ID));
    tree_->setHeaderHidden(true);
    tree_->setColumnCount(1);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(6, 6, 6, 6);
    layout->addWidget(tree_);

    // Selection changes during the fill must not end the dialog; the connection is also made only
    // afterwards.
    filling_ = true;
    fill(nodeOf(root), nullptr);
    // Sorted after the fill, when every row has its text, and before the rows are measured.
    tree_->sortItems(0, Qt::AscendingOrder);
    fitToItems();
    filling_ = false;
    connect(tree_, &QTreeWidget::itemSelectionChanged, this, &ChooseDestinationNodeDlg::onSelection);
}

void ChooseDestinationNodeDlg::fill(CfgPartInfNode& node, QTreeWidgetItem* under)
{
    if (node.erased || (skip_ && skip_(node)))
        return;
    // The root has no parent and gets no row, so its children receive null here and become
    // top-level rows.
    QTreeWidgetItem* shown = under;
    if (node.parent) {
        shown = under ? new QTreeWidgetItem(under) : new QTreeWidgetItem(tree_);
        shown->setText(0, fromUtf8(vlconfig::FormatCfgIdForDisplay(node.id(), 0)));
        // Stored as void pointer from exactly this type; onSelection must cast back to the same
        // type.
        shown->setData(0, NODE_ROLE, QVariant::fromValue(static_cast<void*>(&node)));
        if (disable_ && disable_(node)) {
            // Not setDisabled: that would disable the children too.
            shown->setFlags(shown->flags() & ~Qt::ItemIsSelectable);
            shown->setForeground(0, tree_->palette().brush(QPalette::Disabled, QPalette::Text));
        }
    }
    for (const auto& child : node.children)
        fill(*child, shown);
    if (shown) {
        // The empty test matters because all_of is true for an empty list. The children are tested
        // as they stand in the node, including those that got no row.
        const bool allUsers = !node.children.empty() &&
                              std::all_of(node.children.begin(), node.children.end(),
                                          [](const auto& child) { return child->id().isForUser(); });
        shown->setExpanded(!allUsers);
    }
}

void ChooseDestinationNodeDlg::fitToItems()
{
    tree_->resizeColumnToContents(0);
    const int rows = visibleRows(*tree_);
    const int rowHeight = rows ? tree_->sizeHintForRow(0) : 0;
    const int width = tree_->header()->sectionSize(0) + 40;
    // With rows 18 high, 10 rows give 200, while 30 rows would give 560 and are cut to 420,
    // leaving the tree to scroll.
    const int height = std::min(rows * rowHeight + 20, MAX_TREE_HEIGHT);
    // Wide enough for the caption to show whole beside the window manager's buttons.
    const int captionWidth = fontMetrics().horizontalAdvance(windowTitle()) + 120;
    tree_->setFixedSize(std::max(width, captionWidth), height);
    adjustSize();
    move(QCursor::pos());
}

bool ChooseDestinationNodeDlg::isDisabledItem(const QTreeWidgetItem& item)
{
    return !(item.flags() & Qt::ItemIsSelectable);
}

void ChooseDestinationNodeDlg::onSelection()
{
    if (filling_)
        return;
    const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
    // Clearing the selection also raises the signal, hence the test for an empty list.
    if (selected.isEmpty() || isDisabledItem(*selected.front()))
        return;
    // Set before accept, so the choice is in place when the caller sees the dialog end.
    chosen_ = static_cast<CfgPartInfNode*>(selected.front()->data(0, NODE_ROLE).value<void*>());
    accept();
}
