#pragma once

#include "preview/config/tree/CfgPartInfNode.h"

#include "shared/foundation/JsonObject.h"

#include <cstddef>
#include <string>

// Switches of the running user's own App part that shape the configuration window.
namespace cfgpages {
inline constexpr std::size_t TREE = 0;
inline constexpr std::size_t MODIFY_TREE = 5;
inline constexpr std::size_t APP = 7;
inline constexpr std::size_t REG = 8;
inline constexpr std::size_t PRESETS = 9;
inline constexpr std::size_t INET = 10;
inline constexpr std::size_t PROFILES = 11;
inline constexpr std::size_t DEPARTMENTS = 12;
inline constexpr std::size_t PO = 74;

// The switch is on (false while no running user's part is known).
bool shown(std::size_t bit);
// One of the App to Departments pages is shown: a tree can be loaded.
bool anyPartPage();
} // namespace cfgpages

// Building and searching the configuration tree of the editor.
namespace cfgtree {

// A member name of the service's id tree is a node id's part the editor can use: at the
// top level a whole id of typed tokens, below it one typed token. Anything else would
// alias another node ("o=y/evil" below "a=acme" names "evil/a=acme").
bool isUsableMemberName(const std::string& name, bool topLevel);

// Gives the node its part items as the shown pages ask: App, Profiles and Departments
// always, Reg, Presets, Inet and PO by their switches.
void addPartInfs(CfgPartInfNode& node);

// Adds the nodes of the service's id tree below node (with their part items). With
// pathOnly, only the ancestors of current and current itself are made. Members with
// unusable names are skipped with a log line.
void buildTree(CfgPartInfNode& node, const json::Object& tree, bool pathOnly, const Cfg::Id& current);

// Looks the id up along the branch that leads to it; null when it is not in the tree.
CfgPartInfNode* findCfgNode(CfgPartInfNode& root, const Cfg::Id& id);
// Searches the whole subtree, pre-order.
CfgPartInfNode* findNode(CfgPartInfNode& node, const Cfg::Id& id);
// The node's item of the part named (PART_NAME); null for another name or a missing item.
CfgPartInfI* partByName(CfgPartInfNode& node, const std::string& name);
// The item of a path text ("<part>/<id>") in the subtree; null when none.
CfgPartInfI* findPart(CfgPartInfNode& node, const std::string& pathText);

// The path text of a subtree item re-rooted from oldRoot to newRoot. Throws
// std::runtime_error when the text does not end with oldRoot at a token boundary.
CfgPartKey rebaseCfgPartKey(const std::string& pathText, const Cfg::Id& newRoot, const Cfg::Id& oldRoot);

// A copy of the subtree under newParent with ids re-rooted from oldRoot to newRoot:
// every node created, every part item a loaded copy marked changed (the Presets one
// without snapshot, so a save sends all its presets). Throws std::runtime_error when a
// part item is missing or not loaded; the tree is unchanged then.
std::shared_ptr<CfgPartInfNode> cloneTo(CfgPartInfNode& node, CfgPartInfNode& newParent, const Cfg::Id& oldRoot,
                                        const Cfg::Id& newRoot);
// The clone of the node under newParent with newId, and the node's subtree marked erased.
std::shared_ptr<CfgPartInfNode> moveTo(CfgPartInfNode& node, CfgPartInfNode& newParent, const Cfg::Id& newId);

// A node made by the editor: created and changed, its ancestors changed.
std::shared_ptr<CfgPartInfNode> makeCreatedNode(const Cfg::Id& id, CfgPartInfNode& parent);

} // namespace cfgtree
