// Building the editor's tree from the service's id tree, finding nodes and parts in it,
// re-rooting paths, and the clones a rename or move makes.
#include "preview/config/tests/CfgTreeFixture.h"
#include "preview/config/tests/RunningUser.h"
#include "preview/config/window/CfgTreeBuild.h"

#include "shared/foundation/JsonStream.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

using cfgtreetest::addChild;
using cfgtreetest::loadPart;
using cfgtreetest::makeRoot;
using cfgtreetest::RunningUser;

// Unlike makeRoot, this root gets no part items, which is enough for tests that compare only node
// ids.
std::shared_ptr<CfgPartInfNode> bareRoot()
{
    return std::make_shared<CfgPartInfNode>(CfgItemPath(Cfg::App::PART_NAME, Cfg::Id(std::string(), false)), nullptr);
}

// The ids of the subtree below node, pre-order.
void collectIds(CfgPartInfNode& node, std::vector<std::string>& out)
{
    for (const auto& child : node.children) {
        out.push_back(child->id().str());
        collectIds(*child, out);
    }
}

// The root's own id is left out, so an empty list means that nothing was built below it.
std::vector<std::string> idsOf(CfgPartInfNode& root)
{
    std::vector<std::string> ids;
    collectIds(root, ids);
    return ids;
}

// A member name becomes the front of the child's id, as in name + "/" + parent id. Below the top,
// a slash inside a name would therefore fake an extra level: "o=y/evil" under a=acme would read as
// o=y below a node evil/a=acme. At the top a joined id such as "o=sales/a=acme" is accepted, but
// each token still needs a kind, a "=" and a value.
TEST(CfgTreeBuild, MemberNamesThatWouldAliasAnotherNodeAreNotNodes)
{
    struct Case {
        const char* name;
        bool topLevel;
        bool usable;
    } cases[] = {
        {"a=acme", true, true},         {"o=sales/a=acme", true, true}, {"u=ann", false, true},
        {"o=sales", false, true},       {"o=y/evil", false, false},     {"o=y/evil", true, false},
        {"nameless", false, false},     {"nameless", true, false},      {"/", true, false},
        {"/", false, false},            {"", true, false},              {"a=", false, false},
        {"x=odd", false, false},        {"a=acme/", true, false},       {"u=a=b", false, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(cfgtree::isUsableMemberName(c.name, c.topLevel), c.usable) << c.name << " top " << c.topLevel;
}

// Refused names appear on both levels here, some with good members below them. Those members must
// vanish too: u=eve sits under a refused unit and u=bob under "/", and neither may be attached to
// a higher node instead.
TEST(CfgTreeBuild, BadMembersAreSkippedWithTheirSubtreesAndNothingAliases)
{
    RunningUser user;
    auto root = bareRoot();
    const json::Object tree = json::strToObject(R"({
        "a=acme": {"o=y/evil": {"u=eve": {}}, "nameless": {}, "o=sales": {"u=ann": {}}},
        "/": {"u=bob": {}}, "nameless": {}, "a=beta": {}})");
    cfgtree::buildTree(*root, tree, false, Cfg::Id(std::string(), false));
    // Nested names are joined leaf first, so u=ann inside o=sales inside a=acme becomes
    // "u=ann/o=sales/a=acme". The good sibling o=sales and the later a=beta show that a refused
    // member does not end the walk.
    EXPECT_EQ(idsOf(*root), (std::vector<std::string>{"a=acme", "o=sales/a=acme", "u=ann/o=sales/a=acme", "a=beta"}));
    EXPECT_EQ(cfgtree::findNode(*root, Cfg::Id("evil/a=acme", false)), nullptr);
}

// The tree holds a node of each sort that has to go: a sibling on every level (u=bob, o=hr,
// a=beta) and a child of the current node (u=deeper). A current id that matches nothing, a=none,
// leaves the root without children.
TEST(CfgTreeBuild, PathOnlyKeepsTheCurrentNodesAncestorsAndItself)
{
    RunningUser user;
    const json::Object tree = json::strToObject(R"({
        "a=acme": {"o=sales": {"u=ann": {"u=deeper": {}}, "u=bob": {}}, "o=hr": {}}, "a=beta": {}})");
    struct Case {
        const char* current;
        std::vector<std::string> ids;
    } cases[] = {
        {"u=ann/o=sales/a=acme", {"a=acme", "o=sales/a=acme", "u=ann/o=sales/a=acme"}},
        {"a=acme", {"a=acme"}},
        {"a=none", {}},
    };
    for (const Case& c : cases) {
        // Each case needs a fresh root, or nodes built for the previous case could show up in the
        // list.
        auto root = bareRoot();
        cfgtree::buildTree(*root, tree, true, Cfg::Id(c.current, false));
        EXPECT_EQ(idsOf(*root), c.ids) << c.current;
    }
}

// Switching off REG, PRESETS, INET and PO takes those items away from the node. Switching off APP,
// PROFILES and DEPARTMENTS takes nothing away, so code working on a node may not read a missing
// item from those three switches.
TEST(CfgTreeBuild, PartItemsFollowThePageSwitches)
{
    struct Case {
        std::initializer_list<std::size_t> off;
        const char* items; // A R S I F D P: App Reg preSets Inet proFiles Departments PO
    } cases[] = {
        {{}, "ARSIFDP"},
        {{cfgpages::REG, cfgpages::PRESETS, cfgpages::INET, cfgpages::PO}, "A---FD-"},
        {{cfgpages::APP, cfgpages::PROFILES, cfgpages::DEPARTMENTS}, "ARSIFDP"},
    };
    for (const Case& c : cases) {
        // The switches have to be in place before addPartInfs runs, because it reads them from the
        // running user.
        RunningUser user(c.off);
        CfgPartInfNode node(CfgItemPath(Cfg::App::PART_NAME, Cfg::Id("a=acme", false)), nullptr);
        cfgtree::addPartInfs(node);
        // One character per item in the order of the table's legend, so a failure shows at once
        // which items differ.
        std::string got;
        got += node.app ? 'A' : '-';
        got += node.reg ? 'R' : '-';
        got += node.presets ? 'S' : '-';
        got += node.inet ? 'I' : '-';
        got += node.profiles ? 'F' : '-';
        got += node.deps ? 'D' : '-';
        got += node.po ? 'P' : '-';
        EXPECT_EQ(got, c.items);
        // An item's key is its part name, a slash and the node's id. Where the case has no Inet
        // item the comparison is met by the constant.
        EXPECT_EQ(node.inet ? node.inet->path.key.str() : "inet/a=acme", "inet/a=acme");
    }
}

// A node is looked up by id, a part by its key "part/id". In both, a miss answers null and not the
// nearest ancestor.
TEST(CfgTreeBuild, LookUps)
{
    cfgtreetest::SalesTree t;
    CfgPartInfNode& bob = addChild(*t.sales, "u=bob/o=sales/a=acme");
    CfgPartInfNode& beta = addChild(*t.root, "a=beta");
    // findCfgNode only descends the branch toward the id: a node placed where its id
    // does not belong is not found by it, while findNode searches everything.
    CfgPartInfNode& stray = addChild(beta, "u=stray/a=acme");
    EXPECT_EQ(cfgtree::findCfgNode(*t.root, Cfg::Id("u=bob/o=sales/a=acme", false)), &bob);
    // The empty id is the root's own, so the search ends where it starts.
    EXPECT_EQ(cfgtree::findCfgNode(*t.root, Cfg::Id(std::string(), false)), t.root.get());
    EXPECT_EQ(cfgtree::findCfgNode(*t.root, Cfg::Id("u=stray/a=acme", false)), nullptr);
    EXPECT_EQ(cfgtree::findNode(*t.root, Cfg::Id("u=stray/a=acme", false)), &stray);
    // The branch down to o=sales exists and only the last step is missing.
    EXPECT_EQ(cfgtree::findCfgNode(*t.root, Cfg::Id("u=zed/o=sales/a=acme", false)), nullptr);

    EXPECT_EQ(cfgtree::findPart(*t.root, "inet/u=ann/o=sales/a=acme"), t.ann->inet.get());
    EXPECT_EQ(cfgtree::findPart(*t.root, "deps/a=acme"), t.acme->deps.get());
    // The root's id is empty, so its keys end right after the slash.
    EXPECT_EQ(cfgtree::findPart(*t.root, "app/"), t.root->app.get());
    EXPECT_EQ(cfgtree::findPart(*t.root, "purchase/a=acme"), nullptr);
    EXPECT_EQ(cfgtree::partByName(*t.ann, "po"), t.ann->po.get());
    // The name must be the one used in keys, "deps"; the longer word is unknown.
    EXPECT_EQ(cfgtree::partByName(*t.ann, "departments"), nullptr);
}

// The old root has to be the end of the path. What stands before it is kept, so "inet/u=ann/"
// stays in front while o=sales/a=acme becomes o=east/a=acme. An empty old root is refused,
// although any path could be said to end with it.
TEST(CfgTreeBuild, RebaseReplacesTheOldRootAtATokenBoundaryOnly)
{
    struct Case {
        const char* path;
        const char* oldRoot;
        const char* newRoot;
        const char* rebased; // null: refused
    } cases[] = {
        {"inet/u=ann/o=sales/a=acme", "o=sales/a=acme", "o=east/a=acme", "inet/u=ann/o=east/a=acme"},
        {"app/o=sales/a=acme", "o=sales/a=acme", "o=sales/a=beta", "app/o=sales/a=beta"},
        {"app/u=ann/a=acme", "u=ann/a=acme", "u=anna/a=acme", "app/u=anna/a=acme"},
        {"app/o=bigsales/a=acme", "o=sales/a=acme", "o=east/a=acme", nullptr},
        {"app/o=sales/a=acme", "a=beta", "a=gamma", nullptr},
        {"app/a=acme", "", "a=gamma", nullptr},
    };
    for (const Case& c : cases) {
        // The call takes the new root before the old one, the reverse of the table's columns.
        if (c.rebased)
            EXPECT_EQ(cfgtree::rebaseCfgPartKey(c.path, Cfg::Id(c.newRoot, false), Cfg::Id(c.oldRoot, false)).str(),
                      c.rebased);
        else
            EXPECT_THROW(cfgtree::rebaseCfgPartKey(c.path, Cfg::Id(c.newRoot, false), Cfg::Id(c.oldRoot, false)),
                         std::runtime_error)
                << c.path;
    }
}

// Every part of every node below (and including) node gets an own value.
void loadAll(CfgPartInfNode& node)
{
    // The description carries the id of the node it was loaded for, so a cloned part can be traced
    // to its source.
    loadPart(*node.app, R"({"descr": "d )" + node.id().str() + R"("})");
    loadPart(*node.reg, R"({"email": "x@example.com"})");
    loadPart(*node.presets, R"({"pack_presets": [{"name": "P", "title": "t"}]})");
    loadPart(*node.inet, R"({"help_url": "h"})");
    loadPart(*node.profiles, R"({})");
    loadPart(*node.po, R"({"code": "C"})");
    loadPart(*node.deps, R"({})");
    for (const auto& child : node.children)
        loadAll(*child);
}

TEST(CfgTreeBuild, AMoveClonesEveryPartMarkedChangedAndErasesTheOldSubtree)
{
    cfgtreetest::SalesTree t;
    CfgPartInfNode& beta = addChild(*t.root, "a=beta");
    loadAll(*t.root);
    // The source's presets count as unchanged from here on, so a preset in the clone's delta below
    // can only be there because the clone is new.
    t.sales->presets->clearChanged();
    // The id given is the moved node's new one; ids further down are rebased from it, which turns
    // u=ann/o=sales/a=acme into u=ann/o=sales/a=beta.
    auto clone = cfgtree::moveTo(*t.sales, beta, Cfg::Id("o=sales/a=beta", false));
    ASSERT_EQ(clone->children.size(), 1u);
    CfgPartInfNode& annClone = *clone->children.front();
    EXPECT_EQ(annClone.id().str(), "u=ann/o=sales/a=beta");
    EXPECT_EQ(annClone.parentNode(), clone.get());
    EXPECT_EQ(clone->parentNode(), &beta);
    for (CfgPartInfNode* node : {clone.get(), &annClone}) {
        EXPECT_TRUE(node->created && node->changed && !node->erased);
        // The items have different types, so each is cast to the common base to fit in one list.
        for (CfgPartInfI* item : {static_cast<CfgPartInfI*>(node->app.get()), static_cast<CfgPartInfI*>(node->reg.get()),
                                  static_cast<CfgPartInfI*>(node->presets.get()),
                                  static_cast<CfgPartInfI*>(node->inet.get()),
                                  static_cast<CfgPartInfI*>(node->profiles.get()),
                                  static_cast<CfgPartInfI*>(node->po.get()),
                                  static_cast<CfgPartInfI*>(node->deps.get())}) {
            EXPECT_TRUE(item->changed);
            EXPECT_EQ(item->parent, node);
            EXPECT_EQ(idFromPath(item->path), node->id());
        }
    }
    // Only paths are rebased. The values are copied as they were, so the text still names the old
    // id.
    EXPECT_EQ(annClone.app->part->getDescription(), "d u=ann/o=sales/a=acme");
    // The clone's presets have no snapshot: a save sends all of them.
    EXPECT_EQ(clone->presets->makeSaveDelta().packPresets().size(), 1u);
    // Both old nodes are erased, and the change marks reach the ancestors on the old side as well
    // as the new parent.
    EXPECT_TRUE(t.sales->erased && t.ann->erased && t.acme->changed && t.root->changed && beta.changed);
}

TEST(CfgTreeBuild, ACloneOfAnIncompleteSubtreeThrowsAndChangesNothing)
{
    struct Case {
        const char* name;
        std::function<void(cfgtreetest::SalesTree&)> spoil;
        const char* error;
    } cases[] = {
        {"missing", [](cfgtreetest::SalesTree& t) { t.ann->reg.reset(); }, "Attempt to clone node with missing parts"},
        {"unloaded", [](cfgtreetest::SalesTree& t) { t.ann->po->part.reset(); },
         "Attempt to clone node with not loaded part"},
    };
    for (const Case& c : cases) {
        cfgtreetest::SalesTree t;
        CfgPartInfNode& beta = addChild(*t.root, "a=beta");
        loadAll(*t.root);
        // Spoiling comes after loadAll, which dereferences every item and would crash on the one
        // taken away.
        c.spoil(t);
        try {
            cfgtree::moveTo(*t.sales, beta, Cfg::Id("o=sales/a=beta", false));
            ADD_FAILURE() << c.name;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), c.error);
        }
        // The spoiled item belongs to ann, the child of the moved node. The old subtree may
        // therefore be marked only after the whole clone has succeeded.
        EXPECT_FALSE(t.sales->erased || t.ann->erased || beta.changed || t.root->changed) << c.name;
        EXPECT_TRUE(beta.children.empty());
    }
}

} // namespace
