#pragma once

#include "preview/config/tree/CfgPartInfNode.h"

#include "shared/foundation/JsonStream.h"

#include <memory>
#include <string>

namespace cfgtreetest {

// The global root node, with an item of every part.
std::shared_ptr<CfgPartInfNode> makeRoot();
// A child node of the given id (text as the service writes it), with an item of every
// part unless bare.
CfgPartInfNode& addChild(CfgPartInfNode& parent, const std::string& id, bool bare = false);
void addAllItems(CfgPartInfNode& node);

// The root, a=acme, o=sales/a=acme and u=ann below it, every part item present.
struct SalesTree {
    SalesTree();
    std::shared_ptr<CfgPartInfNode> root;
    CfgPartInfNode* acme;
    CfgPartInfNode* sales;
    CfgPartInfNode* ann;
};

// Puts a part of the item's kind, read from its JSON (own values), into the item.
template <class Item>
void loadPart(Item& item, const std::string& own)
{
    item.putPart(std::make_unique<typename Item::Part>(json::Value(json::strToObject(own)), false));
}

// The part's own values as compact JSON, "" when it sets none.
template <class Part>
std::string ownJson(const Part& part)
{
    std::string out;
    const json::Value value = part.serialize();
    if (!value.isEmpty())
        json::appendCompact(out, value.asObject());
    return out;
}

// A chain below the root: a=acme, then depth-2 units, then the user ann; answers the
// deepest node. depth counts the nodes below the root (at least 2).
CfgPartInfNode& addChain(CfgPartInfNode& root, int depth);

} // namespace cfgtreetest
