#pragma once

#include "preview/config/tree/CfgPartInfNode.h"

#include <memory>
#include <string>

namespace cfgtreetest {

// The global root node, with an item of every part.
std::shared_ptr<CfgPartInfNode> makeRoot();
// A child node of the given id (text as the service writes it), with an item of every
// part unless bare.
CfgPartInfNode& addChild(CfgPartInfNode& parent, const std::string& id, bool bare = false);
void addAllItems(CfgPartInfNode& node);

// A chain below the root: a=acme, then depth-2 units, then the user ann; answers the
// deepest node. depth counts the nodes below the root (at least 2).
CfgPartInfNode& addChain(CfgPartInfNode& root, int depth);

} // namespace cfgtreetest
