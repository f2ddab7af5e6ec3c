#pragma once

#include "preview/config/tree/CfgPartInfNode.h"
#include "preview/qtmfc/Document.h"

#include <QPointer>

#include <memory>

class ConfigFrame;
class QTreeWidget;
class QTreeWidgetItem;
namespace CfgUI {
class CfgFormViewBase;
}

// The configuration editor's document: the copy of the service's configuration tree
// (a hidden global root whose descendants are the nodes, each with its part items), the
// item the user looks at, the load from the service, node creation, moves and the
// questions before the window closes with unsaved edits. Its name is the key of the
// item to show ("<part>/<node id>"), which survives the program's re-initialisations.
class ConfigMFCDoc : public qtmfc::Document {
    Q_OBJECT
public:
    class ResetCfgProc;

    static constexpr int ID_RELOAD = 440;
    static constexpr int ID_SAVE = 443;
    static constexpr int ID_SAVE_SERVER = 444;
    static constexpr int ID_CFG_UPDATE = 466;
    static constexpr const char* TITLE = "Configuration";
    static constexpr const char* LOADING = "Currently loading from database";
    static constexpr const char* DISCARD = "Discard all current changes?";
    static constexpr const char* PAGES_HIDDEN = "All configuration pages are hidden";
    static constexpr const char* NO_NODE = "Cannot find configuration node";
    static constexpr const char* LOAD_FAILED_LOG = "Failed to load cfg tree. ";
    static constexpr const char* LOAD_FAILED_BOX = "Failed to get user configuration.\n\n";
    static constexpr const char* NO_FORM = "Unexpected and unspecified Error!!! Please contact custom support";
    static constexpr const char* NO_NEW_PARENT = "New parent node not found";
    static constexpr const char* SAVING = "Saving configuration";
    static constexpr const char* SAVING_WARNING =
        "Configuration parts can contain related/inherited information.\r\nPartial save may have undesired results. "
        "If you are not sure,\r\nplease cancel this dialog and wait for the save operation to finish.";

    ConfigMFCDoc();
    ~ConfigMFCDoc() override;

    // An empty name: the first shown page of the program's own node; else the key.
    bool onOpenDocument(const QString& name) override;
    void attachFrame(ConfigFrame* frame);
    ConfigFrame* frame() const noexcept;

    // Shows the current item again and, unless edits wait or a load runs, loads anew.
    void loadTree();
    // Drops the tree and loads it anew, edits or not.
    void reload();
    // Replies of a running load are ignored from now on.
    void abandonLoad();
    bool loading() const noexcept { return loadProc_ != nullptr; }
    // The loaded tree goes in and fills the tree control.
    void onTreeLoaded(std::shared_ptr<CfgPartInfNode> newRoot);

    // A node the user created below parent (whose tree item is parentItem).
    CfgPartInfNode* createNode(const Cfg::Id& id, CfgPartInfNode& parent, QTreeWidgetItem* parentItem);
    // Loads every part of the item's subtree, then clones it under newId and erases it.
    void moveSubTree(QTreeWidgetItem* item, const Cfg::Id& newId);
    // The clone of the item's (loaded) subtree under newParent with newId goes into the
    // tree and the tree control; the old subtree is erased and greyed.
    void finishMove(QTreeWidgetItem* item, const Cfg::Id& newId, CfgPartInfNode& newParent);

    void setCurrentKey(const CfgPartKey& key);
    void setCurrentItem(std::shared_ptr<CfgPartInfI> object, QTreeWidgetItem* treeItem);
    // The part form the frame shows; throws std::runtime_error NO_FORM without one.
    CfgUI::CfgFormViewBase* currentForm() const;
    static CfgPartInfI* itemData(const QTreeWidgetItem* item);

    // The "*" of the item's node follows its changed marks and the form's edits.
    void refreshMark(QTreeWidgetItem* item);
    // refreshMark for the item and every descendant that has children.
    void refreshMarks(QTreeWidgetItem* item);

    // Stores the edits on the service under the "Saving configuration" dialog; false when
    // the checks refused the tree and nothing was sent. With closing, true only when the
    // save stored everything (a failed one keeps the window and its edits).
    bool saveImpl(bool closing);

    // The tree or the shown form holds unsaved edits.
    bool IsModified() const;
    // Asks about unsaved edits; false keeps the window.
    bool canCloseFrame();

    QTreeWidgetItem* addTreeCtrlNode(CfgPartInfNode& node, QTreeWidgetItem* parent, QTreeWidgetItem* after);
    void addTreeChildren(CfgPartInfNode& node, QTreeWidgetItem* nodeItem);
    // The item whose data is the node, searched from start and its following siblings.
    static QTreeWidgetItem* findTreeItem(QTreeWidgetItem* start, const CfgPartInfI* node);
    // Ends the single-account view when node is the top node.
    void leaveSingleAccountView(CfgPartInfNode& node);

    const std::shared_ptr<CfgPartInfNode>& root() const noexcept { return root_; }
    const CfgPartKey& currentKey() const noexcept { return currentKey_; }
    const Cfg::Id& currentNodeId() const noexcept { return currentNodeId_; }
    const std::shared_ptr<CfgPartInfI>& currentItem() const noexcept { return currentItem_; }
    QTreeWidgetItem* currentTreeItem() const noexcept { return currentTreeItem_; }
    bool singleAccountView() const noexcept { return singleAccountView_; }

    // The load processor's failure: the window closes and the user is told.
    void onLoadFailed(const std::string& error);

signals:
    // A load ended: its tree is in (and in the tree control when there is one).
    void treeLoaded();

private:
    void startLoad();
    void onReloadCommand();
    void addPartItems(CfgPartInfNode& node, QTreeWidgetItem* nodeItem);
    template <class Item>
    void addPartItem(CfgPartInfNode& node, QTreeWidgetItem* nodeItem, const char* text, std::size_t page,
                     bool usersOnly = false);
    QTreeWidget* tree() const;

    std::shared_ptr<ResetCfgProc> loadProc_;
    std::shared_ptr<CfgPartInfNode> root_;
    std::shared_ptr<CfgPartInfI> currentItem_;
    CfgPartKey currentKey_;
    Cfg::Id currentNodeId_;
    QTreeWidgetItem* currentTreeItem_ = nullptr;
    bool singleAccountView_ = false;
    QPointer<ConfigFrame> frame_;
};
