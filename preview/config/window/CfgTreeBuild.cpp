/*
 * Builds the editor's tree of configuration nodes from the service's id tree, searches it, and
 * makes the new nodes that creating, copying and moving need. An id reads from the node's own
 * token to its root, so a copy gets its new place by an exchange of the id's tail. Parents own
 * their children, while a child holds a plain pointer back. Cloned and newly made nodes are
 * returned with their parent pointer set but are not yet in the parent's list of children; the
 * caller adds them.
 */
#include "preview/config/window/CfgTreeBuild.h"

#include "preview/app/CfgApp.h"

#include "shared/foundation/Log.h"

#include <stdexcept>

namespace cfgpages {

bool shown(std::size_t bit)
{
    return g_cfgApp && g_cfgApp->field<Cfg::AppFieldIdxs::SHOW_CTRLS>().value.value.test(bit);
}

bool anyPartPage()
{
    // Runs over the adjoining switches 7 to 12. PO, at 74, lies outside, so that page alone does
    // not make a tree loadable.
    for (std::size_t bit = APP; bit <= DEPARTMENTS; ++bit)
        if (shown(bit))
            return true;
    return false;
}

} // namespace cfgpages

namespace cfgtree {

namespace {

bool isTypedToken(const std::string& token)
{
    // The size test refuses a bare prefix with no name behind it.
    for (const std::string* prefix : {&Cfg::Id::ACCOUNT_PREFIX, &Cfg::Id::ORG_OU_PREFIX, &Cfg::Id::USER_PREFIX})
        if (token.size() > prefix->size() && token.compare(0, prefix->size(), *prefix) == 0)
            return Cfg::Id::isValidTokenName(std::string_view(token).substr(prefix->size()));
    return false;
}

void logSkipped(const std::string& name, const Cfg::Id& parent)
{
    Log::Lock lock(LogPriority::Error);
    lock.logStreamLine() << "Skipped cfg tree member \"" << name << "\" below \"" << parent.str()
                         << "\": not a node name" << std::endl;
}

// Applies fn to each of the node's seven item slots, in the order App, Reg, Presets,
// Inet, Profiles, PO, Departments.
template <class Fn>
void forEachSlot(CfgPartInfNode& node, Fn&& fn)
{
    fn(node.app);
    fn(node.reg);
    fn(node.presets);
    fn(node.inet);
    fn(node.profiles);
    fn(node.po);
    fn(node.deps);
}

} // namespace

bool isUsableMemberName(const std::string& name, bool topLevel)
{
    // Below the top level a name is one token, so a delimiter inside it is not split but left to
    // the token check.
    if (!topLevel)
        return isTypedToken(name);
    if (name.empty())
        return false;
    std::size_t start = 0;
    while (true) {
        const std::size_t slash = name.find(Cfg::Id::CFG_ID_DELIM, start);
        // For "o=y/a=acme" the first round checks "o=y" and moves start to 4, the second checks
        // "a=acme" and ends. A leading, doubled or trailing delimiter yields an empty token, which
        // is refused.
        if (!isTypedToken(name.substr(start, slash == std::string::npos ? std::string::npos : slash - start)))
            return false;
        if (slash == std::string::npos)
            return true;
        start = slash + 1;
    }
}

void addPartInfs(CfgPartInfNode& node)
{
    // A slot whose switch is off stays null. That also bars the node from cloneTo(), which wants
    // all seven items.
    node.addItem<AppItem>();
    if (cfgpages::shown(cfgpages::REG))
        node.addItem<RegItem>();
    if (cfgpages::shown(cfgpages::PRESETS))
        node.addItem<PresetsItem>();
    if (cfgpages::shown(cfgpages::INET))
        node.addItem<InetItem>();
    node.addItem<ProfilesItem>();
    node.addItem<DepsItem>();
    if (cfgpages::shown(cfgpages::PO))
        node.addItem<POItem>();
}

void buildTree(CfgPartInfNode& node, const json::Object& tree, bool pathOnly, const Cfg::Id& current)
{
    addPartInfs(node);
    // The node without a parent is the tree's root, and the names directly below it are whole ids.
    const bool top = !node.parent;
    for (const auto& [name, value] : tree) {
        // A skipped member takes its whole subtree with it, as there is no node to hang the
        // children on.
        if (!isUsableMemberName(name, top)) {
            logSkipped(name, node.id());
            continue;
        }
        // At the top the name is the id itself; further down the name is put in front of the
        // parent's id, so "o=y" below "a=acme" becomes "o=y/a=acme".
        const Cfg::Id childId = top ? Cfg::Id(name, false) : Cfg::Id(name, node.id());
        if (pathOnly && !childId.isParentOrEqual(current))
            continue;
        auto child = std::make_shared<CfgPartInfNode>(CfgItemPath(Cfg::App::PART_NAME, childId), &node);
        node.children.push_back(child);
        // A value that is not an object counts as an empty one, so the node becomes a leaf but
        // still gets its part items.
        buildTree(*child, value.isObject() ? value.asObject() : json::Object(), pathOnly, current);
    }
}

CfgPartInfNode* findCfgNode(CfgPartInfNode& root, const Cfg::Id& id)
{
    if (root.id() == id)
        return &root;
    for (const auto& child : root.children) {
        if (child->id() == id)
            return child.get();
        // The search commits to the first child whose id lies above the wanted one and does not
        // come back to try its siblings.
        if (child->id().isParentOf(id))
            return findCfgNode(*child, id);
    }
    return nullptr;
}

CfgPartInfNode* findNode(CfgPartInfNode& node, const Cfg::Id& id)
{
    if (node.id() == id)
        return &node;
    for (const auto& child : node.children)
        if (CfgPartInfNode* found = findNode(*child, id))
            return found;
    return nullptr;
}

CfgPartInfI* partByName(CfgPartInfNode& node, const std::string& name)
{
    if (name == Cfg::App::PART_NAME)
        return node.app.get();
    if (name == Cfg::Reg::PART_NAME)
        return node.reg.get();
    if (name == Cfg::Presets::PART_NAME)
        return node.presets.get();
    if (name == Cfg::Inet::PART_NAME)
        return node.inet.get();
    if (name == Cfg::Profiles::PART_NAME)
        return node.profiles.get();
    if (name == Cfg::PO::PART_NAME)
        return node.po.get();
    if (name == Cfg::Departments::PART_NAME)
        return node.deps.get();
    return nullptr;
}

CfgPartInfI* findPart(CfgPartInfNode& node, const std::string& pathText)
{
    // The first slash ends the part's name; later ones belong to the id.
    const auto slash = pathText.find('/');
    if (slash == std::string::npos)
        return nullptr;
    // Once the id matches, the answer is final: a missing item gives null without a look at the
    // children.
    if (pathText.compare(slash + 1, std::string::npos, node.id().str()) == 0)
        return partByName(node, pathText.substr(0, slash));
    for (const auto& child : node.children)
        if (CfgPartInfI* found = findPart(*child, pathText))
            return found;
    return nullptr;
}

CfgPartKey rebaseCfgPartKey(const std::string& pathText, const Cfg::Id& newRoot, const Cfg::Id& oldRoot)
{
    const std::string& old = oldRoot.str();
    // The strict size comparison leaves at least one character before the tail, which the next
    // step reads.
    const bool endsWithOld = pathText.size() > old.size() &&
                             pathText.compare(pathText.size() - old.size(), old.size(), old) == 0;
    const char before = endsWithOld ? pathText[pathText.size() - old.size() - 1] : '\0';
    // An empty old root would match the end of any text, so it is refused. The character before
    // the tail must be a slash, or "a=acme" would also match inside a longer token.
    if (old.empty() || !endsWithOld || (before != '/'))
        throw std::runtime_error("Configuration path \"" + pathText + "\" does not lie below \"" + old + "\"");
    // With old root "a=acme" and new root "a=beta", a path ending in "/o=y/a=acme" comes to end in
    // "/o=y/a=beta"; the part name and the lower tokens stay.
    return CfgPartKey(pathText.substr(0, pathText.size() - old.size()) + newRoot.str());
}

namespace {

template <class Item>
void cloneItem(const std::shared_ptr<Item>& from, CfgPartInfNode& to)
{
    auto copy = std::make_shared<Item>(CfgItemPath(Item::Part::PART_NAME, to.id()), &to);
    // A copy of the part's own, so later edits of the clone do not reach the source. Needs a
    // loaded part, which checkCloneable() has made sure of.
    copy->part = std::make_unique<typename Item::Part>(*from->part);
    if constexpr (Item::IS_PRESETS)
        copy->resetSnapshot();
    // Set directly on the item, as the clone's setChanged() has already marked the nodes above.
    copy->changed = true;
    to.itemOf<Item>() = std::move(copy);
}

void checkCloneable(CfgPartInfNode& node)
{
    forEachSlot(node, [](const auto& item) {
        if (!item)
            throw std::runtime_error("Attempt to clone node with missing parts");
    });
    // A second pass, because it looks into the items and so needs the first to have found none
    // missing.
    forEachSlot(node, [](const auto& item) {
        if (!item->part)
            throw std::runtime_error("Attempt to clone node with not loaded part");
    });
    for (const auto& child : node.children)
        checkCloneable(*child);
}

std::shared_ptr<CfgPartInfNode> cloneChecked(CfgPartInfNode& node, CfgPartInfNode& newParent, const Cfg::Id& oldRoot,
                                             const Cfg::Id& newRoot)
{
    // Mind the order: here the new root comes before the old one, the reverse of this function's
    // own parameters.
    const CfgPartKey key = rebaseCfgPartKey(node.path.key.str(), newRoot, oldRoot);
    const std::string& text = key.str();
    auto clone = std::make_shared<CfgPartInfNode>(
        CfgItemPath(Cfg::App::PART_NAME, Cfg::Id(text.substr(text.find('/') + 1), false)), &newParent);
    clone->created = true;
    // A node erased in the source stays erased in the copy; being created as well, it is then left
    // out by a save.
    clone->erased = node.erased;
    clone->setChanged();
    cloneItem(node.app, *clone);
    cloneItem(node.reg, *clone);
    cloneItem(node.presets, *clone);
    cloneItem(node.inet, *clone);
    cloneItem(node.profiles, *clone);
    cloneItem(node.po, *clone);
    cloneItem(node.deps, *clone);
    for (const auto& child : node.children)
        clone->children.push_back(cloneChecked(*child, *clone, oldRoot, newRoot));
    return clone;
}

} // namespace

std::shared_ptr<CfgPartInfNode> cloneTo(CfgPartInfNode& node, CfgPartInfNode& newParent, const Cfg::Id& oldRoot,
                                        const Cfg::Id& newRoot)
{
    // Checked first, so that a failure leaves the new parent's marks as they were.
    checkCloneable(node);
    return cloneChecked(node, newParent, oldRoot, newRoot);
}

std::shared_ptr<CfgPartInfNode> moveTo(CfgPartInfNode& node, CfgPartInfNode& newParent, const Cfg::Id& newId)
{
    // Cloned before the source is marked, since the clone copies the erased marks and would
    // otherwise be born erased. If cloning throws, the source stays unmarked.
    auto clone = cloneTo(node, newParent, node.id(), newId);
    node.markErased();
    return clone;
}

std::shared_ptr<CfgPartInfNode> makeCreatedNode(const Cfg::Id& id, CfgPartInfNode& parent)
{
    // The node starts without part items.
    auto node = std::make_shared<CfgPartInfNode>(CfgItemPath(Cfg::App::PART_NAME, id), &parent);
    node->created = true;
    node->setChanged();
    return node;
}

} // namespace cfgtree
