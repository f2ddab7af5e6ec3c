/*
 * Holds the loaded configuration tree, fills the tree control from it and keeps track of the
 * current part. A load runs through a ResetCfgProc, which reports back to onTreeLoaded or
 * onLoadFailed; the old tree stays in place until then. The current key survives a reload and
 * decides which nodes are expanded and which part is selected again. Tree items hold plain
 * pointers into the tree, so the control is cleared and the shown form released before a tree is
 * dropped.
 */
#include "preview/config/window/ConfigMFCDoc.h"

#include "preview/config/forms/CfgFormViewBase.h"
#include "preview/config/window/CfgTreeBuild.h"
#include "preview/config/window/CfgTreeForm.h"
#include "preview/config/window/CfgTreeItems.h"
#include "preview/config/window/ConfigFrame.h"
#include "preview/config/window/ResetCfgProc.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/qtmfc/DialogResult.h"
#include "preview/qtmfc/Prompts.h"
#include "preview/shell/CVLYesNoCancelDlg.h"
#include "preview/shell/StringConv.h"

#include "outside/libVLMeta/procs/Proxies.h"
#include "shared/foundation/Log.h"

#include <QCoreApplication>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <stdexcept>

namespace {

int prompt(const QString& text, qtmfc::PromptIcon icon, qtmfc::PromptButtons buttons, QWidget* parent)
{
    qtmfc::Prompt box;
    box.caption = QCoreApplication::applicationName();
    box.text = text;
    box.icon = icon;
    box.buttons = buttons;
    return qtmfc::AppBase::inst()->prompts().show(box, parent);
}

// The part name of an item's path text (before the first '/').
std::string partNameOf(const CfgPartInfI& item)
{
    const std::string& text = item.path.key.str();
    return text.substr(0, text.find('/'));
}

CfgPartInfNode* nodeOf(CfgPartInfI* object)
{
    if (!object)
        return nullptr;
    // A part item's parent is the node that owns it, so both kinds of object lead to a node.
    return static_cast<CfgPartInfNode*>(object->isPart() ? object->parent : object);
}

// The item's node item (the item itself or its parent for a part item).
QTreeWidgetItem* nodeItemOf(QTreeWidgetItem* item)
{
    CfgPartInfI* object = cfgtreectrl::data(item);
    return object && object->isPart() ? item->parent() : item;
}

} // namespace

ConfigMFCDoc::ConfigMFCDoc()
{
    setTitle(QString::fromLatin1(TITLE));
    addCommandHandler(ID_RELOAD, [this] { onReloadCommand(); });
    addCommandHandler(ID_SAVE, [this] {
        if (frame_ && frame_->treeForm()) {
            frame_->treeForm()->saveButton()->setEnabled(false);
            frame_->treeForm()->saveServerButton()->setEnabled(true);
        }
        saveImpl(false);
    });
    addUpdateHandler(ID_SAVE, [this](qtmfc::CommandUI& ui) { ui.enabled = IsModified(); });
}

ConfigMFCDoc::~ConfigMFCDoc()
{
    // A load still running must not call back into a document that is gone.
    abandonLoad();
}

// A name given is itself the text of the part key. Without one, the first page in the list below
// that is shown supplies the part, combined with the program's own configuration id. With APP
// hidden and REG shown, for example, the key starts on the registration part. If none is shown,
// the key stays unchanged.
bool ConfigMFCDoc::onOpenDocument(const QString& name)
{
    if (!name.isEmpty()) {
        setPathName(name);
        setCurrentKey(CfgPartKey(toUtf8(name)));
        return true;
    }
    struct Page {
        std::size_t bit;
        const std::string& part;
    };
    for (const Page& page : {Page{cfgpages::APP, Cfg::App::PART_NAME}, Page{cfgpages::REG, Cfg::Reg::PART_NAME},
                             Page{cfgpages::PRESETS, Cfg::Presets::PART_NAME},
                             Page{cfgpages::INET, Cfg::Inet::PART_NAME},
                             Page{cfgpages::PROFILES, Cfg::Profiles::PART_NAME},
                             Page{cfgpages::DEPARTMENTS, Cfg::Departments::PART_NAME}})
        if (cfgpages::shown(page.bit)) {
            setCurrentKey(CfgPartKey(page.part, Proxies::inst().cfgId()));
            break;
        }
    return true;
}

void ConfigMFCDoc::attachFrame(ConfigFrame* frame)
{
    frame_ = frame;
}

ConfigFrame* ConfigMFCDoc::frame() const noexcept
{
    return frame_;
}

QTreeWidget* ConfigMFCDoc::tree() const
{
    return frame_ && frame_->treeForm() ? frame_->treeForm()->tree() : nullptr;
}

void ConfigMFCDoc::setCurrentKey(const CfgPartKey& key)
{
    currentKey_ = key;
    const std::string& text = key.str();
    const auto slash = text.find('/');
    // Only the first slash separates the part name from the node id, so "p/a/b" gives the id
    // "a/b". A key without a slash gives an empty id.
    currentNodeId_ = slash == std::string::npos ? Cfg::Id() : Cfg::Id(text.substr(slash + 1), false);
    // The item belonged to the former key. A caller that knows the new item sets it afterwards, as
    // setCurrentItem does.
    currentTreeItem_ = nullptr;
}

void ConfigMFCDoc::setCurrentItem(std::shared_ptr<CfgPartInfI> object, QTreeWidgetItem* treeItem)
{
    // Comes first for two reasons: it clears currentTreeItem_, which is set below, and it reads
    // the key from object before the pointer is moved away.
    setCurrentKey(object->path.key);
    currentItem_ = std::move(object);
    currentTreeItem_ = treeItem;
}

// For callers that cannot go on without a form: it throws and does not return null.
CfgUI::CfgFormViewBase* ConfigMFCDoc::currentForm() const
{
    CfgUI::CfgFormViewBase* form = frame_ ? frame_->shownForm() : nullptr;
    if (!form)
        throw std::runtime_error(NO_FORM);
    return form;
}

CfgPartInfI* ConfigMFCDoc::itemData(const QTreeWidgetItem* item)
{
    return cfgtreectrl::data(item);
}

bool ConfigMFCDoc::IsModified() const
{
    if (root_ && root_->changed)
        return true;
    // Edits still in the form have not reached the tree, so its changed flag alone would miss
    // them.
    CfgUI::CfgFormViewBase* form = frame_ ? frame_->shownForm() : nullptr;
    return form && form->isModified();
}

// Called when the window is activated. The current item is shown again in either case, but a new
// load starts only when there are no changes to lose and no load is running.
void ConfigMFCDoc::loadTree()
{
    if (currentItem_ && frame_)
        currentItem_->showInFrame(*frame_);
    if (IsModified() || loading())
        return;
    startLoad();
}

void ConfigMFCDoc::startLoad()
{
    loadProc_ = std::make_shared<ResetCfgProc>(this);
    // The processor may fail at once and clear itself: keep it alive through start.
    const auto proc = loadProc_;
    proc->start();
}

void ConfigMFCDoc::reload()
{
    // The form lets go of its item first, because a finished load replaces the tree that the item
    // belongs to.
    if (frame_ && frame_->shownForm())
        frame_->shownForm()->release();
    abandonLoad();
    startLoad();
}

void ConfigMFCDoc::abandonLoad()
{
    if (loadProc_) {
        // Cleared before the reference is dropped, since the processor can outlive it: startLoad,
        // for one, holds a second reference while start runs.
        loadProc_->document = nullptr;
        loadProc_.reset();
    }
}

void ConfigMFCDoc::onReloadCommand()
{
    QWidget* parent = frame_;
    if (loading()) {
        prompt(QString::fromLatin1(LOADING), qtmfc::PromptIcon::None, qtmfc::PromptButtons::Ok, parent);
        return;
    }
    // The question appears only when there are changes, and any answer but OK keeps them and stops
    // the reload.
    if (IsModified() && prompt(QString::fromLatin1(DISCARD), qtmfc::PromptIcon::Question,
                               qtmfc::PromptButtons::OkCancel, parent) != qtmfc::IDOK)
        return;
    if (frame_ && frame_->treeForm())
        frame_->treeForm()->saveButton()->setEnabled(false);
    reload();
}

void ConfigMFCDoc::onLoadFailed(const std::string& error)
{
    loadProc_.reset();
    // The box goes over the main window, because the frame is closed before it is shown.
    QWidget* parent = qtmfc::AppBase::inst()->mainWindow();
    if (frame_) {
        if (frame_->shownForm())
            frame_->shownForm()->release();
        // Dropped after the form has released its item and before the frame closes, so the tree's
        // changed flag can no longer make the document count as modified.
        root_.reset();
        frame_->closeFrame();
    }
    prompt(QString::fromLatin1(LOAD_FAILED_BOX) + fromUtf8(error), qtmfc::PromptIcon::Error,
           qtmfc::PromptButtons::Ok, parent);
}

// Takes over a finished load: swaps the trees, fills the control again and announces the result
// with treeLoaded. Without a control only the swap and the signal remain.
void ConfigMFCDoc::onTreeLoaded(std::shared_ptr<CfgPartInfNode> newRoot)
{
    setModified(false);
    QTreeWidget* control = tree();
    if (!control) {
        root_ = std::move(newRoot);
        abandonLoad();
        emit treeLoaded();
        return;
    }
    CfgUI::RedrawPause pause(*control);
    control->clear();
    // clear() has deleted the tree items, so the pointer would dangle.
    currentTreeItem_ = nullptr;
    if (frame_->shownForm())
        frame_->shownForm()->release();
    // The old tree goes when this ends, after the control let go of its items.
    std::shared_ptr<CfgPartInfNode> old = std::exchange(root_, std::move(newRoot));
    if (cfgpages::shown(cfgpages::TREE)) {
        if (root_->children.size() == 1) {
            CfgPartInfNode& top = *root_->children.front();
            singleAccountView_ = top.soleChildIsSameNameAccount();
            // The top node will be disabled, so a key that names it moves on to its only child.
            // With the key "p/x" and a child id of "x/x", the new key is "p/x/x". This has to
            // happen before the items are made, because they compare themselves with the current
            // key for expansion and selection.
            if (singleAccountView_ && currentNodeId_ == top.id()) {
                const std::string& text = currentKey_.str();
                setCurrentKey(CfgPartKey(text.substr(0, text.find('/')) + '/' + top.children.front()->id().str()));
            }
        } else {
            // A tree of several top nodes, or none, has no single account to show.
            singleAccountView_ = false;
        }
        for (const auto& child : root_->children) {
            QTreeWidgetItem* item = addTreeCtrlNode(*child, nullptr, nullptr);
            addTreeChildren(*child, item);
        }
        if (singleAccountView_ && control->topLevelItemCount() > 0) {
            QTreeWidgetItem* top = control->topLevelItem(0);
            // Disables the top item alone, so the account below it can still be selected.
            cfgtreectrl::setDisabled(*top, true);
            // Part items come before child nodes, so the first child that is not a part ends the
            // loop. The top node's App part stays selectable.
            for (int i = 0; i < top->childCount(); ++i) {
                QTreeWidgetItem* child = top->child(i);
                CfgPartInfI* object = cfgtreectrl::data(child);
                if (!object || !object->isPart())
                    break;
                if (partNameOf(*object) != Cfg::App::PART_NAME)
                    cfgtreectrl::setDisabled(*child, true);
            }
        }
    } else if (CfgPartInfNode* node = cfgtree::findCfgNode(*root_, currentNodeId_)) {
        // Without the tree page only the current node is shown, with its parts but without its
        // child nodes.
        addTreeCtrlNode(*node, nullptr, nullptr);
    } else {
        {
            // The braces around this end the log lock before the box opens, so logging is not held
            // up while the user reads it.
            Log::Lock lock(LogPriority::Error);
            lock.logStreamLine() << "Failed to find cfg node for " << currentNodeId_.str() << std::endl;
        }
        prompt(QString::fromLatin1(NO_NODE), qtmfc::PromptIcon::None, qtmfc::PromptButtons::Ok, frame_);
    }
    // Only now does the load count as over. The processor is detached before listeners of
    // treeLoaded run, so they may start another load.
    abandonLoad();
    emit treeLoaded();
}

// Makes the item of one node together with its part items, but not those of its child nodes;
// addTreeChildren adds these. A null parent means the top level, and a null after means the end of
// the list.
QTreeWidgetItem* ConfigMFCDoc::addTreeCtrlNode(CfgPartInfNode& node, QTreeWidgetItem* parent, QTreeWidgetItem* after)
{
    QTreeWidget* control = tree();
    auto* item = new QTreeWidgetItem;
    QString text;
    node.label(text, false);
    item->setText(0, text);
    cfgtreectrl::setData(*item, &node);
    if (node.erased)
        cfgtreectrl::setImage(*item, cfgtreectrl::ERASED, cfgtreectrl::ERASED);
    else if (node.id().isForUser())
        cfgtreectrl::setImage(*item, cfgtreectrl::USER, cfgtreectrl::USER_SELECTED);
    else
        cfgtreectrl::setImage(*item, cfgtreectrl::NODE, cfgtreectrl::NODE_SELECTED);
    if (node.erased)
        cfgtreectrl::setDisabled(*item, true);
    // The item is complete before it enters the control, so that the control hears of it once.
    addPartItems(node, item);
    if (parent) {
        // With after at index 1 the new item goes to index 2.
        const int at = after ? parent->indexOfChild(after) + 1 : parent->childCount();
        parent->insertChild(at, item);
    } else {
        const int at = after ? control->indexOfTopLevelItem(after) + 1 : control->topLevelItemCount();
        control->insertTopLevelItem(at, item);
    }
    // Expansion is kept by the view, so it takes effect only once the item is in the control. This
    // opens the path down to the current node.
    if (node.id().isParentOrEqual(currentNodeId_))
        item->setExpanded(true);
    return item;
}

// Runs before child nodes are added, so parts always lead the children of a node item. The loops
// that stop at the first child that is not a part rely on this.
void ConfigMFCDoc::addPartItems(CfgPartInfNode& node, QTreeWidgetItem* nodeItem)
{
    addPartItem<AppItem>(node, nodeItem, "app", cfgpages::APP);
    addPartItem<RegItem>(node, nodeItem, "reg", cfgpages::REG, true);
    addPartItem<PresetsItem>(node, nodeItem, "presets", cfgpages::PRESETS);
    addPartItem<InetItem>(node, nodeItem, "inet", cfgpages::INET);
    addPartItem<ProfilesItem>(node, nodeItem, "profiles", cfgpages::PROFILES);
    addPartItem<POItem>(node, nodeItem, "purchase order", cfgpages::PO);
    addPartItem<DepsItem>(node, nodeItem, "departments", cfgpages::DEPARTMENTS);
}

template <class Item>
void ConfigMFCDoc::addPartItem(CfgPartInfNode& node, QTreeWidgetItem* nodeItem, const char* text, std::size_t page,
                               bool usersOnly)
{
    // A part gets no item if the node lacks it, if its page is hidden, or if it is for users only
    // and the node is not a user's.
    const std::shared_ptr<Item>& part = node.itemOf<Item>();
    if (!part || !cfgpages::shown(page) || (usersOnly && !node.id().isForUser()))
        return;
    auto* item = new QTreeWidgetItem(QStringList(QString::fromLatin1(text)));
    cfgtreectrl::setData(*item, part.get());
    if (node.erased) {
        cfgtreectrl::setImage(*item, cfgtreectrl::ERASED, cfgtreectrl::ERASED);
        cfgtreectrl::setDisabled(*item, true);
    } else {
        cfgtreectrl::setImage(*item, cfgtreectrl::PART, cfgtreectrl::PART_SELECTED);
    }
    nodeItem->addChild(item);
    if (part->path.key.str() == currentKey_.str()) {
        // Selected once the load's work is done, which shows its form.
        QPointer<QTreeWidget> control = tree();
        // Holding the part keeps its address from being reused before the timer fires. The item is
        // searched for again by that address, as the control may have been refilled by then; if
        // so, nothing is found and nothing is selected.
        const std::shared_ptr<Item> kept = part;
        QTimer::singleShot(0, control, [control, kept] {
            if (QTreeWidgetItem* found = control ? CfgTreeForm::findItemIn(*control, kept.get()) : nullptr) {
                control->setCurrentItem(found);
                control->setFocus();
            }
        });
    }
}

void ConfigMFCDoc::addTreeChildren(CfgPartInfNode& node, QTreeWidgetItem* nodeItem)
{
    for (const auto& child : node.children) {
        QTreeWidgetItem* item = addTreeCtrlNode(*child, nodeItem, nullptr);
        addTreeChildren(*child, item);
    }
}

// Searches start, its descendants and then the siblings after it, each with their descendants.
// Siblings before start and its ancestors are not visited. A null start gives null.
QTreeWidgetItem* ConfigMFCDoc::findTreeItem(QTreeWidgetItem* start, const CfgPartInfI* node)
{
    for (QTreeWidgetItem* at = start; at;) {
        if (cfgtreectrl::data(at) == node)
            return at;
        if (at->childCount() > 0)
            if (QTreeWidgetItem* found = findTreeItem(at->child(0), node))
                return found;
        QTreeWidgetItem* parent = at->parent();
        const int index = parent ? parent->indexOfChild(at) : at->treeWidget()->indexOfTopLevelItem(at);
        const int count = parent ? parent->childCount() : at->treeWidget()->topLevelItemCount();
        // Steps to the next sibling, or ends the loop after the last one: index 2 of 3 gives 3 <
        // 3, which is false.
        at = index + 1 < count ? (parent ? parent->child(index + 1) : at->treeWidget()->topLevelItem(index + 1))
                               : nullptr;
    }
    return nullptr;
}

void ConfigMFCDoc::refreshMark(QTreeWidgetItem* item)
{
    if (!item)
        return;
    CfgPartInfI* object = cfgtreectrl::data(item);
    CfgPartInfNode* node = nodeOf(object);
    if (!node)
        return;
    // The mark is shown on the node's item, even when item is one of its parts.
    QTreeWidgetItem* nodeItem = nodeItemOf(item);
    bool marked = node->changed || object->changed;
    if (!marked) {
        CfgUI::CfgFormViewBase* form = frame_ ? frame_->shownForm() : nullptr;
        marked = form && form->isModified();
    }
    // The text is set only when the mark has to change, which spares the control needless updates.
    if (nodeItem->text(0).startsWith(QLatin1Char('*')) == marked)
        return;
    QString text;
    node->label(text, marked);
    nodeItem->setText(0, text);
}

void ConfigMFCDoc::refreshMarks(QTreeWidgetItem* item)
{
    refreshMark(item);
    // Only children that have children of their own are visited. Part items have none, and their
    // state shows on their node's item. Unlike refreshMark, this needs an item that is not null.
    for (int i = 0; i < item->childCount(); ++i)
        if (item->child(i)->childCount() > 0)
            refreshMarks(item->child(i));
}

// Adds a node with a new, empty App part that is already marked as changed, so there is something
// to save. The returned pointer is not owned by the caller: the parent's list of children keeps
// the node alive.
CfgPartInfNode* ConfigMFCDoc::createNode(const Cfg::Id& id, CfgPartInfNode& parent, QTreeWidgetItem* parentItem)
{
    std::shared_ptr<CfgPartInfNode> node = cfgtree::makeCreatedNode(id, parent);
    parent.children.push_back(node);
    cfgtree::addPartInfs(*node);
    node->app->part = std::make_unique<Cfg::App>();
    node->app->setChanged();
    // Made current before its item exists, so that addTreeCtrlNode compares with the new key. The
    // tree item is therefore null for now, and the refresh of the mark below does nothing.
    setCurrentItem(node, nullptr);
    addTreeCtrlNode(*node, parentItem, nullptr);
    if (frame_)
        frame_->onCfgFormChanged();
    leaveSingleAccountView(parent);
    return node.get();
}

void ConfigMFCDoc::leaveSingleAccountView(CfgPartInfNode& node)
{
    // Only a child added to the top node itself ends the view, because the top node then no longer
    // has a single account below it.
    if (!singleAccountView_ || !root_ || root_->children.empty() || root_->children.front().get() != &node)
        return;
    if (QTreeWidget* control = tree(); control && control->topLevelItemCount() > 0) {
        QTreeWidgetItem* top = control->topLevelItem(0);
        cfgtreectrl::setDisabled(*top, false);
        for (int i = 0; i < top->childCount(); ++i) {
            QTreeWidgetItem* child = top->child(i);
            CfgPartInfI* object = cfgtreectrl::data(child);
            // Undoes what onTreeLoaded disabled, with the same stop at the first child that is not
            // a part. Enabling the App part again changes nothing.
            if (!object || !object->isPart())
                break;
            cfgtreectrl::setDisabled(*child, false);
        }
    }
    singleAccountView_ = false;
}

bool ConfigMFCDoc::canCloseFrame()
{
    if (!IsModified())
        return true;
    CVLYesNoCancelDlg question(frame_, QStringLiteral("Save ") + title(), QStringLiteral("Save changes"),
                               QStringLiteral("Discard changes"));
    const int choice = question.doModal();
    if (choice == CVLYesNoCancelDlg::NO_ID) {
        // Discarding drops the form's hold on its item and then the whole tree, so no changed flag
        // is left when the window closes.
        if (frame_ && frame_->shownForm())
            frame_->shownForm()->release();
        root_.reset();
        return true;
    }
    // Any answer other than yes or no, such as cancelling the dialog, keeps the window open.
    if (choice != CVLYesNoCancelDlg::YES_ID)
        return false;
    // Asked again because events were handled while the dialog was open, and the changes may be
    // gone by now. Otherwise the window closes only if the save succeeds.
    return !IsModified() || saveImpl(true);
}
