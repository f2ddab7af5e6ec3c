/*
 * Builds configuration trees by hand, so that tests need no reply from the service. Nodes are
 * owned by their parent's list of children, and callers get plain references or pointers that last
 * only as long as the root. Ids are written leaf first, and no check is made that a child's id
 * fits its parent.
 */
#include "preview/config/tests/CfgTreeFixture.h"

namespace cfgtreetest {

void addAllItems(CfgPartInfNode& node)
{
    node.addItem<AppItem>();
    node.addItem<RegItem>();
    node.addItem<PresetsItem>();
    node.addItem<InetItem>();
    node.addItem<ProfilesItem>();
    node.addItem<POItem>();
    node.addItem<DepsItem>();
}

std::shared_ptr<CfgPartInfNode> makeRoot()
{
    auto root = std::make_shared<CfgPartInfNode>(CfgItemPath(Cfg::App::PART_NAME, Cfg::Id(std::string(), false)),
                                                 nullptr);
    addAllItems(*root);
    return root;
}

CfgPartInfNode& addChild(CfgPartInfNode& parent, const std::string& id, bool bare)
{
    auto child = std::make_shared<CfgPartInfNode>(CfgItemPath(Cfg::App::PART_NAME, id), &parent);
    parent.children.push_back(child);
    if (!bare)
        addAllItems(*child);
    return *child;
}

SalesTree::SalesTree() : root(makeRoot())
{
    acme = &addChild(*root, "a=acme");
    sales = &addChild(*acme, "o=sales/a=acme");
    ann = &addChild(*sales, "u=ann/o=sales/a=acme");
}

CfgPartInfNode& addChain(CfgPartInfNode& root, int depth)
{
    std::string id = "a=acme";
    CfgPartInfNode* node = &addChild(root, id);
    // The account and the user take two of the depth: depth 4 adds l1 and l2 and ends at
    // u=ann/o=l2/o=l1/a=acme.
    for (int level = 1; level < depth - 1; ++level) {
        id = "o=l" + std::to_string(level) + "/" + id;
        node = &addChild(*node, id);
    }
    return addChild(*node, "u=ann/" + id);
}

} // namespace cfgtreetest
