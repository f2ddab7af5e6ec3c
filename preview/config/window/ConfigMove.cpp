// Renaming and moving a subtree: its parts are loaded first, then a clone under the new
// id goes into the tree and the old subtree is erased.
#include "preview/config/forms/CfgFormViewBase.h"
#include "preview/config/window/CfgTreeBuild.h"
#include "preview/config/window/CfgTreeForm.h"
#include "preview/config/window/CfgTreeItems.h"
#include "preview/config/window/ConfigFrame.h"
#include "preview/config/window/ConfigMFCDoc.h"
#include "preview/config/window/LoadAllSubtreeProc.h"
#include "preview/shell/ProgressDlgAsync.h"

#include <QTreeWidget>

#include <stdexcept>

namespace {

CfgPartInfNode& nodeOfItem(QTreeWidgetItem* item)
{
    CfgPartInfI* object = cfgtreectrl::data(item);
    if (!object)
        throw std::runtime_error("No configuration node to move");
    return *static_cast<CfgPartInfNode*>(object->isPart() ? object->parent : object);
}

} // namespace

// The checks that can refuse the move run before any dialog exists: an unknown destination throws
// NO_NEW_PARENT, and an item without data throws in nodeOfItem. After that the work sits in two
// callbacks, requests in onShow and finishMove in onClose.
void ConfigMFCDoc::moveSubTree(QTreeWidgetItem* item, const Cfg::Id& newId)
{
    CfgPartInfNode* newParent = root_ ? cfgtree::findNode(*root_, newId.parent()) : nullptr;
    if (!newParent)
        throw std::runtime_error(NO_NEW_PARENT);
    CfgPartInfNode& node = nodeOfItem(item);
    ProgressDlgAsync* dialog = ProgressDlgAsync::create(QStringLiteral("Loading configuration"), frame_, QString());
    auto proc = std::make_shared<LoadAllSubtreeProc>(dialog->handle());
    dialog->onShow = [proc, &node, newParent] {
        proc->requestSubtree(node, true);
        // The destination and each node above it are asked for their own parts only; their other
        // children stay as they are.
        for (CfgPartInfNode* up = newParent; up; up = up->parentNode())
            proc->requestSubtree(*up, false);
        // Gives back the count held for the issuing phase. Without this call the load could not
        // reach zero and complete.
        proc->releaseIssuing();
    };
    QPointer<QTreeWidget> control = tree();
    dialog->onClose = [this, proc, item, newId, newParent, control] {
        // Only a load that completed moves anything; its parts go in here, on this thread.
        if (proc->storeReceived() && control)
            finishMove(item, newId, *newParent);
    };
    dialog->doModal();
}

void ConfigMFCDoc::finishMove(QTreeWidgetItem* item, const Cfg::Id& newId, CfgPartInfNode& newParent)
{
    CfgPartInfNode& node = nodeOfItem(item);
    QTreeWidgetItem* nodeItem = cfgtreectrl::data(item)->isPart() ? item->parent() : item;
    const Cfg::Id oldId = node.id();
    // Stays empty unless the shown item lies inside the subtree being moved, and then no new
    // current item is chosen below.
    std::string newCurrent;
    if (currentItem_ && oldId.isParentOrEqual(idFromPath(currentItem_->path))) {
        CfgUI::CfgFormViewBase* form = frame_ ? frame_->shownForm() : nullptr;
        // Edits still held by the form go into the item before moveTo builds the clone; later they
        // would only reach the old subtree.
        if (form && form->isModified()) {
            form->updateInfImpl();
            form->setChanged();
        }
        newCurrent = cfgtree::rebaseCfgPartKey(currentItem_->path.key.str(), newId, oldId).str();
    }
    std::shared_ptr<CfgPartInfNode> clone = cfgtree::moveTo(node, newParent, newId);
    const bool rename = &newParent == node.parentNode();
    QTreeWidgetItem* after = nullptr;
    if (rename) {
        // The clone takes the place just before the old node, so children A, B, C with B renamed
        // to D become A, D, B, C.
        auto& siblings = newParent.children;
        const auto at = std::find_if(siblings.begin(), siblings.end(), [&](const auto& c) { return c.get() == &node; });
        siblings.insert(at, clone);
        after = nodeItem;
    } else {
        newParent.children.push_back(clone);
    }
    // The matching part of the clone becomes current, without a tree item because the clone has
    // none until addTreeCtrlNode runs below. A key starting with '#' is not looked up.
    if (!newCurrent.empty() && newCurrent.front() != '#')
        if (CfgPartInfI* part = cfgtree::findPart(*clone, newCurrent))
            setCurrentItem(part->shared_from_this(), nullptr);
    QTreeWidget* control = tree();
    QTreeWidgetItem* parentItem =
        control && control->topLevelItemCount() ? findTreeItem(control->topLevelItem(0), &newParent) : nullptr;
    QTreeWidgetItem* cloneItem = addTreeCtrlNode(*clone, parentItem, after);
    addTreeChildren(*clone, cloneItem);
    CfgTreeForm::disableSubtree(nodeItem);
    if (frame_)
        frame_->onCfgFormChanged();
    // A rename keeps the parent, so only a real move can end the single-account view.
    if (!rename)
        leaveSingleAccountView(newParent);
}
