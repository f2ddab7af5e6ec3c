/*
 * Shows the configuration tree with its save buttons and carries out the commands on its lines.
 * Selecting a line hands its object to the frame, which shows the matching form. A right click
 * stores the line in contextItem and builds a menu whose entries go through runCommand(), and the
 * handlers read contextItem to find their node. Changes to nodes go through the document or the
 * node's own marks, while the impersonation commands write configuration files. Tree lines hold
 * plain pointers to the objects, so an object must outlive its line.
 */
#include "preview/config/window/CfgTreeForm.h"

#include "preview/app/registration/NewRegCodeDlg.h"
#include "preview/config/CfgIdDisplay.h"
#include "preview/config/JsonCfgFile.h"
#include "preview/config/widgets/ChooseDestinationNodeDlg.h"
#include "preview/config/window/CfgTreeBuild.h"
#include "preview/config/window/CfgTreeItems.h"
#include "preview/config/window/ConfigFrame.h"
#include "preview/config/window/ConfigMFCDoc.h"
#include "preview/config/window/NodeNameDlgs.h"
#include "preview/qtmfc/AppBase.h"
#include "preview/qtmfc/DialogResult.h"
#include "preview/qtmfc/Prompts.h"
#include "preview/shell/StringConv.h"

#include "outside/libVLMeta/procs/Proxies.h"

#include <QCoreApplication>
#include <QCursor>
#include <QMenu>
#include <QPushButton>
#include <QScrollBar>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QAction* addCommand(QMenu& menu, const char* text, int id)
{
    QAction* action = menu.addAction(QString::fromUtf8(text));
    // The id serves twice: as the action's name and as the number by which removeCommand() and the
    // menu's wiring find it.
    action->setObjectName(QString::number(id));
    action->setData(id);
    return action;
}

void removeCommand(QMenu& menu, int id)
{
    // Looks at the menu's own entries and not into submenus. An entry that opens a submenu is
    // passed over even if its number matches.
    for (QAction* action : menu.actions())
        if (action->data().toInt() == id && !action->menu()) {
            menu.removeAction(action);
            delete action;
            return;
        }
}

} // namespace

CfgTreeForm::CfgTreeForm(ConfigMFCDoc& doc, ConfigFrame& frame, QWidget* parent)
    : QWidget(parent), doc_(doc), frame_(frame), tree_(new QTreeWidget(this)),
      save_(new QPushButton(QStringLiteral("Save"), this)),
      saveServer_(new QPushButton(QStringLiteral("Save Server"), this))
{
    setObjectName(QString::number(FORM_ID));
    tree_->setObjectName(QString::number(TREE_ID));
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    tree_->setContextMenuPolicy(Qt::CustomContextMenu);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    save_->setObjectName(QString::number(ConfigMFCDoc::ID_SAVE));
    // Both save buttons start disabled, and the server one hidden as well; nothing in this class
    // turns them on again.
    save_->setEnabled(false);
    saveServer_->setObjectName(QString::number(ConfigMFCDoc::ID_SAVE_SERVER));
    saveServer_->setEnabled(false);
    saveServer_->hide();
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 4, 0, 4);
    layout->addWidget(save_, 0, Qt::AlignLeft);
    layout->addWidget(saveServer_, 0, Qt::AlignLeft);
    layout->addWidget(tree_, 1);
    // Connected at the end, when the widgets the two handlers use are set up.
    connect(tree_, &QWidget::customContextMenuRequested, this, &CfgTreeForm::onContextMenu);
    connect(tree_, &QTreeWidget::itemSelectionChanged, this, &CfgTreeForm::onSelectionChanged);
}

CfgTreeForm::~CfgTreeForm() = default;

void CfgTreeForm::prompt(const QString& text, int icon)
{
    qtmfc::Prompt box;
    box.caption = QCoreApplication::applicationName();
    box.text = text;
    box.icon = static_cast<qtmfc::PromptIcon>(icon);
    qtmfc::AppBase::inst()->prompts().show(box, this);
}

void CfgTreeForm::onSelectionChanged()
{
    const QList<QTreeWidgetItem*> selected = tree_->selectedItems();
    // A cleared selection leaves the form on display as it is.
    if (selected.isEmpty())
        return;
    QTreeWidgetItem* item = selected.front();
    CfgPartInfI* object = cfgtreectrl::data(item);
    if (!object)
        return;
    // Qt does not support exceptions that leave a signal handler, so a form that fails to show
    // ends in a message here.
    try {
        frame_.showItem(*object, item);
    } catch (const std::exception& e) {
        prompt(fromUtf8(e.what()), static_cast<int>(qtmfc::PromptIcon::Error));
    }
}

CfgPartInfNode* CfgTreeForm::contextNode() const
{
    CfgPartInfI* object = cfgtreectrl::data(contextItem);
    if (!object)
        return nullptr;
    // A part's line stands for the node that owns it. The cast relies on isPart() telling the two
    // kinds of object apart.
    return static_cast<CfgPartInfNode*>(object->isPart() ? object->parent : object);
}

CfgPartInfNode* CfgTreeForm::firstRootNode() const
{
    // Null for an empty tree, and also when the first top line shows a part instead of a node.
    CfgPartInfI* object = tree_->topLevelItemCount() ? cfgtreectrl::data(tree_->topLevelItem(0)) : nullptr;
    return object && !object->isPart() ? static_cast<CfgPartInfNode*>(object) : nullptr;
}

std::unique_ptr<QMenu> CfgTreeForm::makeContextMenu(QTreeWidgetItem* hit)
{
    // Kept in a member because the chosen command runs later and takes only its id.
    contextItem = hit;
    auto menu = std::make_unique<QMenu>(this);
    menu->setObjectName(QStringLiteral("CfgNode"));
    // Stays visible but disabled; runCommand() has no case for it.
    addCommand(*menu, "&Find Node", ID_FIND)->setEnabled(false);
    QMenu* create = menu->addMenu(QStringLiteral("&Create Child Node"));
    addCommand(*create, "For &Account", ID_NEW_ACCOUNT);
    addCommand(*create, "For &Organizational Unit", ID_NEW_UNIT);
    addCommand(*create, "For &User", ID_NEW_USER);
    QMenu* edit = menu->addMenu(QStringLiteral("&Edit Node Id"));
    addCommand(*edit, "&Rename", ID_RENAME);
    addCommand(*edit, "&Move Entire Subtree", ID_MOVE);
    addCommand(*menu, "&Delete Node", ID_DELETE);
    menu->addSeparator();
    addCommand(*menu, "&Service Registration", ID_SERVICE_REGISTRATION);
    menu->addSeparator();
    addCommand(*menu, "&Impersonate", ID_IMPERSONATE);
    addCommand(*menu, "Default Impersonation", ID_DEFAULT_IMPERSONATION);

    // The node commands other than Delete are not offered from the menu.
    menu->removeAction(edit->menuAction());
    // Taking a submenu's entry out does not delete the submenu, which remains a child of the menu
    // and goes with it.
    menu->removeAction(create->menuAction());
    for (int id : {ID_IMPERSONATE, ID_SERVICE_REGISTRATION, ID_DEFAULT_IMPERSONATION})
        removeCommand(*menu, id);
    CfgPartInfI* object = cfgtreectrl::data(hit);
    auto* node = object && !object->isPart() ? static_cast<CfgPartInfNode*>(object) : nullptr;
    // Delete is for a node's own line, not for a part's. It needs the switch for changing the tree
    // and a node that is not yet erased, and the node under which the program itself runs cannot
    // be deleted.
    const bool deletable = node && !node->erased && cfgpages::shown(cfgpages::MODIFY_TREE) &&
                           node->id() != Proxies::inst().cfgId() && !node->id().isParentId();
    if (!deletable)
        removeCommand(*menu, ID_DELETE);
    // Wired after the removals, so just the remaining entries are connected. Separators carry no
    // number, read as 0, and are skipped.
    for (QAction* action : menu->actions())
        if (const int id = action->data().toInt())
            connect(action, &QAction::triggered, this, [this, id] { runCommand(id); });
    return menu;
}

void CfgTreeForm::onContextMenu(const QPoint& pos)
{
    // Beside the lines itemAt() gives null, so the menu comes up without Delete.
    std::unique_ptr<QMenu> menu = makeContextMenu(tree_->itemAt(pos));
    // The position is relative to the viewport, not to the tree widget. exec() returns after the
    // menu has closed, so the menu outlives the command it starts.
    menu->exec(tree_->viewport()->mapToGlobal(pos));
}

void CfgTreeForm::runCommand(int id)
{
    // One handler for the commands: an exception from cloning, file access or the document becomes
    // a message and does not reach Qt's event loop.
    try {
        switch (id) {
        case ID_DELETE:
            return onDelete();
        case ID_NEW_ACCOUNT:
            return createChildNode(Cfg::Id::ACCOUNT_PREFIX, NodeNameDlg::ACCOUNT);
        case ID_NEW_UNIT:
            return createChildNode(Cfg::Id::ORG_OU_PREFIX, NodeNameDlg::UNIT);
        case ID_NEW_USER:
            return createChildNode(Cfg::Id::USER_PREFIX, NodeNameDlg::USER);
        case ID_RENAME:
            return onRename();
        case ID_MOVE:
            return onMove();
        case ID_SERVICE_REGISTRATION:
            return onServiceRegistration();
        case ID_IMPERSONATE:
            return onImpersonate();
        case ID_DEFAULT_IMPERSONATION:
            return onDefaultImpersonation();
        default:
            return;
        }
    } catch (const std::exception& e) {
        prompt(fromUtf8(e.what()), static_cast<int>(qtmfc::PromptIcon::Error));
    }
}

void CfgTreeForm::onDelete()
{
    // Delete is offered on node lines only, so contextItem is the node's own line and the steps
    // below can treat its children as the node's subtree.
    CfgPartInfNode* node = contextNode();
    if (!node)
        return;
    QString text = QStringLiteral("Are you sure you want to delete \"") +
                   fromUtf8(vlconfig::FormatCfgIdForDisplay(node->id(), 0)) + QStringLiteral("\" and all its data?");
    if (node->id().isForAccount())
        text += QStringLiteral("\n\nFor account nodes only configuration values are cleared. Accounts can truly be "
                               "removed only in LDAP / billing system.");
    qtmfc::Prompt box;
    box.caption = QCoreApplication::applicationName();
    box.text = text;
    box.buttons = qtmfc::PromptButtons::OkCancel;
    // Nothing has been changed up to here, so any answer but OK leaves the tree as it was.
    if (qtmfc::AppBase::inst()->prompts().show(box, this) != qtmfc::IDOK)
        return;
    // The node stays in the tree, marked; the service hears of the removal with the next save.
    node->markErased();
    // The line above takes over the selection, as the erased one is about to be disabled.
    QTreeWidgetItem* shown = contextItem->parent();
    if (!shown) {
        // The root went: a placeholder stands in for the tree until the next load.
        static const auto placeholder = std::make_shared<CfgPartInfNode>();
        shown = new QTreeWidgetItem;
        QString label;
        placeholder->label(label, false);
        shown->setText(0, label);
        cfgtreectrl::setData(*shown, placeholder.get());
        tree_->addTopLevelItem(shown);
    }
    // Needs contextItem, as do the mark updates below, so the member is cleared after them.
    disableSubtree(contextItem);
    // The erased subtree and the nodes above it show their "*" at once.
    doc_.refreshMarks(contextItem);
    for (QTreeWidgetItem* up = contextItem->parent(); up; up = up->parent())
        doc_.refreshMark(up);
    contextItem = nullptr;
    {
        // Without the blocker the change of line would call onSelectionChanged() and show the form
        // a second time. The explicit call below shows it once, and its exceptions reach
        // runCommand().
        const QSignalBlocker quiet(tree_);
        tree_->setCurrentItem(shown);
    }
    frame_.showItem(*cfgtreectrl::data(shown), shown);
    frame_.onCfgFormChanged();
}

bool CfgTreeForm::refuseDuplicate(const CfgPartInfNode& parent, const Cfg::Id& id)
{
    // Erased children remain in the list until they are dropped from the tree, so they block the
    // id too, with a message of their own. Two nodes with one id would also make findNode() return
    // just the first.
    for (const auto& child : parent.children)
        if (child->id() == id) {
            prompt(QString::fromLatin1(child->erased ? EXISTS_ERASED : EXISTS),
                   static_cast<int>(qtmfc::PromptIcon::Error));
            return true;
        }
    return false;
}

void CfgTreeForm::createChildNode(const std::string& prefix, int kind)
{
    CfgPartInfNode* parent = contextNode();
    // Users are the leaves of the tree, so nothing can be created below them.
    if (!parent || parent->id().isForUser())
        return;
    NodeNameDlg dialog(kind, this);
    if (dialog.exec() != QDialog::Accepted)
        return;
    // The typed name gets the prefix of its kind and goes in front of the parent's id: "o=" and
    // "y" below "a=acme" give "o=y/a=acme".
    const Cfg::Id id(prefix + toUtf8(dialog.name), parent->id());
    if (refuseDuplicate(*parent, id))
        return;
    CfgPartInfNode* node = doc_.createNode(id, *parent, contextItem);
    const std::string extra = toUtf8(dialog.extra);
    if (kind == NodeNameDlg::USER && !extra.empty()) {
        // The Reg item is missing when its page is switched off, yet the entered value needs a
        // place.
        if (!node->reg)
            node->addItem<RegItem>();
        if (!node->reg->part) {
            // The items above get an empty part, so the new one has something to inherit.
            for (CfgPartInfNode* up = parent; up; up = up->parentNode()) {
                // Stops at the first ancestor that has no Reg item or already has a part; from
                // there up nothing is filled in.
                if (!up->reg || up->reg->part)
                    break;
                up->reg->part = std::make_unique<Cfg::Reg>(json::Value(), false);
            }
        }
        node->reg->part = std::make_unique<Cfg::Reg>(extra);
        // Marked so that the next save sends the part; the empty ones made above get no mark here.
        node->reg->setChanged();
    } else if (kind == NodeNameDlg::UNIT && !extra.empty()) {
        // Relies on createNode() having given the node a loaded App part.
        auto& descr = node->app->part->field<Cfg::AppFieldIdxs::DESCR>();
        descr.value.value = extra;
        // Without this the text would still count as taken over from the parent, not as the unit's
        // own.
        descr.value.inherited = false;
    }
}

void CfgTreeForm::onRename()
{
    CfgPartInfNode* node = contextNode();
    // The root has no parent to hold the renamed node, so it cannot be renamed.
    if (!node || !node->parentNode())
        return;
    const std::string first = node->id().token(0);
    const auto [type, name] = Cfg::Id::parseToken(first);
    EditNodeNameDlg dialog(fromUtf8(name), this);
    if (dialog.exec() != QDialog::Accepted || dialog.result == name)
        return;
    // What is left of the token without its name is the type prefix: for "o=sales" that is 7 - 5 =
    // 2 characters, "o=". The node thus keeps its kind.
    const std::string prefix = first.substr(0, first.size() - name.size());
    // Just the first token changes; the rest of the id comes from the parent, so the node stays
    // where it is.
    const Cfg::Id id(prefix + dialog.result, node->id().parent());
    if (refuseDuplicate(*node->parentNode(), id))
        return;
    // A rename is a move under the same parent: ids further down contain this one and must change
    // with it.
    doc_.moveSubTree(contextItem, id);
}

void CfgTreeForm::onMove()
{
    CfgPartInfNode* node = contextNode();
    if (!node || !doc_.root())
        return;
    const Cfg::Id moved = node->id();
    // True for a node above the account level and for an account itself, the nodes that are not
    // inside an account.
    const bool outsideAccounts = !moved.accountLevelOrBelow() || moved.isForAccount();
    // The first test given to the dialog picks out the moved node itself and users, neither of
    // which can take it as a child.
    ChooseDestinationNodeDlg dialog(
        *doc_.root(), this,
        [moved](CfgPartInfNode& candidate) { return candidate.id() == moved || candidate.id().isForUser(); },
        [outsideAccounts](CfgPartInfNode& candidate) {
            // True for a candidate on the other side of the account level: for an account or a
            // node above one, candidates at or below an account; for a node inside an account,
            // candidates above it.
            return outsideAccounts == candidate.id().accountLevelOrBelow();
        });
    if (dialog.exec() != QDialog::Accepted || !dialog.chosen())
        return;
    CfgPartInfNode& destination = *dialog.chosen();
    // The node keeps its own token and gets the destination's id behind it: "o=y/a=acme" moved to
    // "a=beta" becomes "o=y/a=beta".
    const Cfg::Id id(moved.token(0), destination.id());
    if (refuseDuplicate(destination, id))
        return;
    doc_.moveSubTree(contextItem, id);
}

void CfgTreeForm::onServiceRegistration()
{
    // Works on the tree's first root, whichever line was clicked.
    CfgPartInfNode* node = firstRootNode();
    if (!node)
        return;
    NewRegCodeDlg dialog(node->id(), this);
    dialog.DoModal();
}

void CfgTreeForm::onImpersonate()
{
    CfgPartInfNode* node = contextNode();
    // The client can run only as a user, so other nodes are ignored.
    if (!node || !node->id().isForUser())
        return;
    json::Object values;
    // The node's id is the one value handed over, under the key that Proxies names for it.
    values[Proxies::CFGID_FLD_NAME] = json::Value(node->id().str());
    const boost::filesystem::path file = Proxies::cfgFilePath();
    if (vlconfig::saveCfgFile(file, std::move(values)))
        prompt(QString::fromLatin1(IMPERSONATED), static_cast<int>(qtmfc::PromptIcon::None));
    else
        prompt(QString::fromLatin1(CLIENT_FILE_FAILED) + QString::fromStdString(file.string()),
               static_cast<int>(qtmfc::PromptIcon::Error));
}

void CfgTreeForm::onDefaultImpersonation()
{
    CfgPartInfNode* node = contextNode();
    CfgPartInfNode* top = firstRootNode();
    if (!node || !top)
        return;
    // The target file must be known first; without it nothing is read or written.
    if (testLiveCfgFile.isEmpty()) {
        prompt(QString::fromLatin1(NO_TEST_LIVE), static_cast<int>(qtmfc::PromptIcon::Warning));
        return;
    }
    const boost::filesystem::path file(toUtf8(testLiveCfgFile));
    const json::Object content = vlconfig::readJsonFile(file);
    // Starts from the object already in the file, so its other members survive and only "default"
    // is replaced. If there is none, or it is not an object, an empty one is used.
    json::Object opsdesk;
    if (const json::Value found = content["opsdesk"]; found.isObject())
        opsdesk = found.asObject();
    json::Object chosen;
    chosen["id"] = json::Value(node->id().str());
    chosen["root_id"] = json::Value(top->id().str());
    // The description needs the root's App part to be loaded. When it is missing or empty the key
    // is left out, not written as an empty text.
    const std::string description = top->app && top->app->part ? top->app->part->getDescription() : std::string();
    if (!description.empty())
        chosen["root_descr"] = json::Value(description);
    opsdesk["default"] = json::Value(std::move(chosen));
    json::Object values;
    values["opsdesk"] = json::Value(std::move(opsdesk));
    if (!vlconfig::saveCfgFile(file, std::move(values)))
        prompt(QString::fromLatin1(TEST_LIVE_FAILED) + testLiveCfgFile, static_cast<int>(qtmfc::PromptIcon::Error));
}

void CfgTreeForm::disableSubtree(QTreeWidgetItem* item)
{
    if (!item)
        return;
    cfgtreectrl::setImage(*item, cfgtreectrl::ERASED, cfgtreectrl::ERASED);
    cfgtreectrl::setDisabled(*item, true);
    // Goes through the tree's lines, not the nodes, so the lines of parts are disabled as well.
    for (int i = 0; i < item->childCount(); ++i)
        disableSubtree(item->child(i));
}

namespace {

QTreeWidgetItem* findBelow(QTreeWidgetItem* start, const void* object)
{
    // Compares addresses, not ids. The line's pointer is a CfgPartInfI one, so the caller should
    // pass the object's address as that type.
    if (cfgtreectrl::data(start) == object)
        return start;
    for (int i = 0; i < start->childCount(); ++i)
        if (QTreeWidgetItem* found = findBelow(start->child(i), object))
            return found;
    return nullptr;
}

} // namespace

QTreeWidgetItem* CfgTreeForm::findItemByData(QTreeWidgetItem* start, const void* object) const
{
    // With a start line the search covers that line and what lies below it, without falling back
    // to the rest of the tree.
    return start ? findBelow(start, object) : findItemIn(*tree_, object);
}

QTreeWidgetItem* CfgTreeForm::findItemIn(QTreeWidget& tree, const void* object)
{
    // Top lines are searched in order, each with its subtree before the next, and the first match
    // wins.
    for (int i = 0; i < tree.topLevelItemCount(); ++i)
        if (QTreeWidgetItem* found = findBelow(tree.topLevelItem(i), object))
            return found;
    return nullptr;
}
