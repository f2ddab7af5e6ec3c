// The configuration tree: the calls that read and change it.
#include "tools/vlopsim/Operator.h"
#include "tools/vlopsim/OperatorParams.h"

#include <boost/json.hpp>

#include <set>

namespace vlopsim {

namespace json = boost::json;
using namespace params;

namespace {

// The members that cfgChange() copies into a node. Others, such as "create" or "nodes", are not
// copied, so a change cannot replace a node's children.
const std::set<std::string> kPartNames = {"app", "reg", "inet", "presets", "profiles", "po", "deps"};

// Searches depth first and compares the whole id value, so ["a=demo"] does not match
// ["u=demo","a=demo"]. On a match, holder receives the array that directly contains the node,
// which erasing needs; without one it is left untouched. Both pointers can dangle once the tree is
// changed.
json::object* findNode(json::array& nodes, const json::value& id, json::array** holder = nullptr)
{
    for (json::value& entry : nodes) {
        if (!entry.is_object())
            continue;
        json::object& node = entry.as_object();
        if (const auto* nodeId = node.if_contains("id"); nodeId && *nodeId == id) {
            if (holder)
                *holder = &nodes;
            return &node;
        }
        if (auto* children = node.if_contains("nodes"); children && children->is_array())
            if (json::object* found = findNode(children->as_array(), id, holder))
                return found;
    }
    return nullptr;
}

// Lists a parent before its children; the demo tree gives ["a=demo"] and then ["u=demo","a=demo"].
// An entry without an id is skipped, but its children are still visited.
void collectIds(const json::array& nodes, json::array& ids)
{
    for (const json::value& entry : nodes) {
        if (!entry.is_object())
            continue;
        if (const auto* id = entry.as_object().if_contains("id"))
            ids.push_back(*id);
        if (const auto* children = entry.as_object().if_contains("nodes"); children && children->is_array())
            collectIds(children->as_array(), ids);
    }
}

} // namespace

// An id starts with the node's own part, followed by its parent's id. cfgChange() relies on this
// form to find the parent of a new node.
json::array Operator::demoTree()
{
    json::object user{{"id", json::array{"u=demo", "a=demo"}}};
    json::object account{{"id", json::array{"a=demo"}}, {"nodes", json::array{user}}};
    return json::array{account};
}

json::value Operator::defaultCfgIds() const
{
    json::array ids;
    collectIds(tree_, ids);
    return json::object{{"ids", ids}};
}
json::value Operator::cfg(const json::object& params)
{
    const json::array& root = arrayMember(params, "root_id");
    json::object* node = findNode(tree_, root);
    if (!node)
        refuse(kRefused, "Unknown configuration id " + json::serialize(root));
    // Copies the node with everything below it, so the answer is independent of later changes to
    // the tree.
    return json::object{{"nodes", json::array{*node}}};
}

json::value Operator::cfgChange(int site, const json::object& params)
{
    const json::value& nodeValue = member(params, "node");
    if (!nodeValue.is_object() || !nodeValue.as_object().contains("id") || !nodeValue.as_object().at("id").is_array())
        refuse(kInvalidParams, "\"node\" is not an object with an \"id\" array");
    const json::object& change = nodeValue.as_object();
    // Recorded before the tree is searched, so configChanges() also shows well-formed changes that
    // are refused below.
    changes_.push_back({site, change, clockNow()});

    const json::array& id = change.at("id").as_array();
    json::array* holder = nullptr;
    json::object* node = findNode(tree_, id, &holder);
    // Tested before "create", so a change that carries both erases.
    if (const auto* erase = change.if_contains("erase_me"); erase && *erase == json::value(true)) {
        if (!node)
            refuse(kRefused, "Unknown configuration id " + json::serialize(id));
        // erase() needs an iterator, so the node is found again by its address. Its pointer is
        // dead afterwards, and the branch returns without using it.
        for (auto it = holder->begin(); it != holder->end(); ++it)
            if (it->is_object() && &it->as_object() == node) {
                holder->erase(it);
                break;
            }
        return json::object{{"ok", true}};
    }
    if (const auto* create = change.if_contains("create"); create && *create == json::value(true)) {
        if (node)
            refuse(kRefused, "Configuration id " + json::serialize(id) + " exists");
        // Dropping the first part gives the parent's id: ["u=demo","a=demo"] becomes ["a=demo"].
        // An empty id stays empty, since stepping past its end is not allowed.
        json::array parentId(id.begin() + (id.empty() ? 0 : 1), id.end());
        json::object* parent = findNode(tree_, parentId);
        // Without a matching parent the new node goes to the top level.
        json::array* siblings = &tree_;
        if (parent) {
            if (!parent->contains("nodes") || !parent->at("nodes").is_array())
                (*parent)["nodes"] = json::array();
            siblings = &(*parent)["nodes"].as_array();
        }
        siblings->push_back(json::object{{"id", id}});
        // Taken after push_back, which may move the array's elements. The loop below then fills in
        // the new node's parts.
        node = &siblings->back().as_object();
    }
    if (!node)
        refuse(kRefused, "Unknown configuration id " + json::serialize(id));
    // Each part replaces the old value whole rather than merging with it; parts that the change
    // does not name keep their values.
    for (const auto& field : change)
        if (kPartNames.count(std::string(field.key())))
            (*node)[field.key()] = field.value();
    return json::object{{"ok", true}};
}

} // namespace vlopsim
