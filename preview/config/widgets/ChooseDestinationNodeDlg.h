#pragma once

#include <QDialog>

#include <functional>

class CfgPartInfI;
class CfgPartInfNode;
class QTreeWidget;
class QTreeWidgetItem;

// "Select Preset Destination": the nodes below the root in a tree, sorted among
// siblings by their display ids. Erased nodes and those the skip predicate accepts are
// left out with their subtrees; those the disable predicate accepts are shown greyed and
// cannot be chosen; a node whose children are all users starts collapsed. Choosing a node
// ends the dialog with OK at once. Opens at the mouse pointer, sized to its items.
class ChooseDestinationNodeDlg : public QDialog {
    Q_OBJECT
public:
    using NodePredicate = std::function<bool(CfgPartInfNode&)>;

    static constexpr int DIALOG_ID = 257;
    static constexpr int TREE_ID = 1547;
    // The tallest the tree grows.
    static constexpr int MAX_TREE_HEIGHT = 420;

    // root: a node, or a part item standing for its node. Either predicate may be empty.
    ChooseDestinationNodeDlg(CfgPartInfI& root, QWidget* parent, NodePredicate skip, NodePredicate disable);

    // The node chosen; null until one is.
    CfgPartInfNode* chosen() const noexcept { return chosen_; }
    QTreeWidget* tree() const noexcept { return tree_; }
    // Shown greyed and not selectable (its children stay choosable).
    static bool isDisabledItem(const QTreeWidgetItem& item);

private:
    void fill(CfgPartInfNode& node, QTreeWidgetItem* under);
    void onSelection();
    void fitToItems();

    NodePredicate skip_;
    NodePredicate disable_;
    QTreeWidget* tree_;
    bool filling_ = false;
    CfgPartInfNode* chosen_ = nullptr;
};
