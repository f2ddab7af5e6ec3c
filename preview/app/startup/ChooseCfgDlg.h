#pragma once

#include "servicelib/commands/CfgCmds.h"

#include <QDialog>
#include <QSize>

#include <cstddef>
#include <vector>

class QListWidget;
class QListWidgetItem;
class QRadioButton;
class QTreeWidget;
class QTreeWidgetItem;

// Lets the user choose one of the configuration nodes offered: a list of the selectable
// nodes while there are at most seven of them, a tree of every node (the disabled ones
// greyed) from eight on. A mouse choice ends the dialog at once; the keyboard moves
// first and chooses with Enter, so a bare Enter never takes the preselected node.
class ChooseCfgDlg : public QDialog {
    Q_OBJECT
public:
    using Entries = std::vector<Ipc::CfgIdsForUser::IdData>;

    static constexpr int MAX_LIST_ITEMS = 7;
    static constexpr int ID_LIST = 1126;
    static constexpr int ID_TREE = 1547;
    static constexpr int ID_SHOW_LIST = 1574;
    static constexpr int ID_SHOW_TREE = 1575;

    // Keyboard navigation: nothing yet, after a move, moving backwards, forwards.
    enum NavMode : int { NAV_NONE = 0, NAV_MOVED = 1, NAV_BACK = 2, NAV_FORWARD = 3 };

    ChooseCfgDlg(const QString& title, const Entries* entries, QWidget* parent = nullptr);

    // IDOK: the user chose; IDYES: a single node to choose, taken without the dialog;
    // IDCANCEL: cancelled, or nothing to choose (the reason shown in a box). After IDOK
    // and IDYES the choice is the entry at selIdx.
    int DoModal();
    std::size_t selIdx() const noexcept { return selIdx_; }

    int navMode() const noexcept { return navMode_; }
    QListWidget* listCtrl() const { return list_; }
    QTreeWidget* treeCtrl() const { return tree_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void initDialog();
    QSize fillListCtrl();
    QSize fillTreeCtrl();
    void showHideResizeList(bool showList, QSize itemsSize);
    void onSelectionChanged(int entryIndex, bool enabled);
    void choose(int entryIndex);

    QString title_;
    const Entries* entries_;
    std::size_t selIdx_ = 0;
    int navMode_ = NAV_NONE;
    bool refilling_ = false;

    QListWidget* list_;
    QTreeWidget* tree_;
    QRadioButton* showList_;
    QRadioButton* showTree_;
};
