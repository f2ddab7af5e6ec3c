// The configuration window offscreen: the document's opening key, filling the tree
// control, the single-account view, the tree form's context menu and node commands, the
// reload and close questions, and the impersonation files.
#include "preview/config/JsonCfgFile.h"
#include "preview/config/tests/CfgTreeFixture.h"
#include "preview/config/tests/CfgWindowSupport.h"
#include "preview/config/widgets/ChooseDestinationNodeDlg.h"
#include "preview/config/window/CfgTreeBuild.h"
#include "preview/config/window/CfgTreeItems.h"
#include "preview/config/window/NodeNameDlgs.h"
#include "preview/qtmfc/DialogResult.h"
#include "preview/shell/CVLYesNoCancelDlg.h"

#include "outside/libVLMeta/procs/Proxies.h"
#include "servicelib/commands/CfgCmds.h"
#include "shared/foundation/JsonStream.h"
#include "tests/support/gui/GuiWait.h"
#include "tests/support/svcstub/ScriptedSvc.h"

#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

using cfgtreetest::addChild;
using cfgtreetest::loadPart;
using cfgtreetest::makeLoadedTree;
using cfgtreetest::RunningUser;

const std::string kAnn = "u=ann/o=sales/a=acme";

CfgPartInfNode& nodeAt(CfgPartInfNode& root, const std::string& id)
{
    // A missing node throws with its id, so a mistyped id ends the test with a clear message
    // instead of a null pointer later on.
    CfgPartInfNode* node = cfgtree::findNode(root, Cfg::Id(id, false));
    if (!node)
        throw std::runtime_error("no node " + id);
    return *node;
}

// The visible entries of a menu: texts, and ">" before a submenu's.
std::vector<std::string> entries(const QMenu& menu)
{
    // Separators become "-", and the "&" of a mnemonic is kept, so expected texts have to include
    // it, as in "&Find Node".
    std::vector<std::string> out;
    for (const QAction* action : menu.actions())
        out.push_back(action->isSeparator() ? "-" : (action->menu() ? ">" : "") + action->text().toStdString());
    return out;
}

// Fills the next modal dialog's line edits in order and accepts it.
std::shared_ptr<bool> answerNameDialog(std::vector<QString> texts)
{
    // The texts are captured by value because the handler runs later, inside the command that
    // opens the dialog. Fewer texts than line edits leave the remaining edits as they are, and
    // surplus texts are ignored. The returned flag tells the caller whether the dialog came up.
    return vltest::whenModal([texts](QWidget& dialog) {
        const auto edits = dialog.findChildren<QLineEdit*>();
        for (std::size_t i = 0; i < texts.size() && i < static_cast<std::size_t>(edits.size()); ++i)
            edits[static_cast<qsizetype>(i)]->setText(texts[i]);
        static_cast<QDialog&>(dialog).accept();
    });
}

class CfgWindow : public cfgtreetest::CfgWindowTestBase {
protected:
    void SetUp() override
    {
        CfgWindowTestBase::SetUp();
        // The stub has to be running before its port can be handed out. Most tests pass their tree
        // in directly and use the stub just to have a service to talk to or to count requests.
        svc.emplace();
        useService(svc->port());
    }
    // Opens the window on the loaded tree.
    void openLoaded(const QString& key = QString())
    {
        open(key);
        // The fixture shares ownership of the tree, so node references taken by a test stay valid
        // even when the document lets go of its root.
        root = makeLoadedTree();
        doc->onTreeLoaded(root);
        vltest::drainEvents();
    }
public:
    // Public, unlike the helpers above, because the lambdas in the context menu test reach it
    // through a CfgWindow reference, and protected members cannot be used that way from a derived
    // test class.
    QTreeWidgetItem* itemOfNode(const std::string& id) { return itemOf(&nodeAt(*root, id)); }

    RunningUser user;
    std::optional<vltest::ScriptedSvc> svc;
    std::shared_ptr<CfgPartInfNode> root;
};

TEST_F(CfgWindow, OpeningWithoutAKeyTakesTheFirstShownPageOfTheOwnNode)
{
    // A key is the page name, a slash and the node id. With App off the next page in order is Reg,
    // although Profiles is shown as well. The last case leaves PO on and still ends with an empty
    // key.
    struct Case {
        std::initializer_list<std::size_t> off;
        std::string key;
    } cases[] = {
        {{}, "app/" + kAnn},
        {{cfgpages::APP, cfgpages::PRESETS, cfgpages::INET, cfgpages::DEPARTMENTS}, "reg/" + kAnn},
        {{cfgpages::APP, cfgpages::REG, cfgpages::PRESETS, cfgpages::INET, cfgpages::PROFILES, cfgpages::DEPARTMENTS},
         ""},
    };
    for (const Case& c : cases) {
        RunningUser pages(c.off);
        ConfigMFCDoc opened;
        // Opening succeeds even when no page is left to show; the empty key is the only sign of it
        // at this point.
        EXPECT_TRUE(opened.onOpenDocument(QString()));
        EXPECT_EQ(opened.currentKey().str(), c.key);
        EXPECT_EQ(opened.title().toStdString(), "Configuration");
    }
    ConfigMFCDoc named;
    named.onOpenDocument(QStringLiteral("inet/o=sales/a=acme"));
    // The node id is what follows the page name, with the slashes inside the id kept.
    EXPECT_EQ(named.currentNodeId().str(), "o=sales/a=acme");
}

TEST_F(CfgWindow, TheTreeShowsNodesWithTheirShownPartsAndSelectsTheCurrentKey)
{
    // Declared in the test, so it replaces the fixture's settings before the window is opened.
    RunningUser pages({cfgpages::PO, cfgpages::DEPARTMENTS});
    openLoaded(QString::fromStdString("inet/" + kAnn));
    ASSERT_EQ(tree().topLevelItemCount(), 1);
    QTreeWidgetItem* acme = tree().topLevelItem(0);
    EXPECT_EQ(acme->text(0).toStdString(), "acme - Acme Ltd");
    // Reg only under users, Departments and PO hidden by their switches.
    EXPECT_EQ(childTexts(*acme), (std::vector<std::string>{"app", "presets", "inet", "profiles", "sales, acme",
                                                           "hr, acme"}));
    QTreeWidgetItem* ann = itemOfNode(kAnn);
    EXPECT_EQ(childTexts(*ann), (std::vector<std::string>{"app", "reg", "presets", "inet", "profiles"}));
    // Users have a picture of their own; an account shows the general one.
    EXPECT_EQ(cfgtreectrl::image(*ann), cfgtreectrl::USER);
    EXPECT_EQ(cfgtreectrl::image(*acme), cfgtreectrl::NODE);
    // The way down to the current node is open, while hr, which is not on it, stays closed.
    EXPECT_TRUE(acme->isExpanded() && ann->parent()->isExpanded());
    EXPECT_FALSE(itemOfNode("o=hr/a=acme")->isExpanded());
    // The selection of the key's item shows its form.
    ASSERT_TRUE(vltest::waitUntil([&] { return doc->currentItem() != nullptr; }));
    EXPECT_EQ(doc->currentItem().get(), nodeAt(*root, kAnn).inet.get());
    EXPECT_EQ(frame->shownForm(), frame->partForms[ConfigFrame::INET]);
    // Below a user the parts are app, reg, presets and inet, so Inet is the child at index 3. For
    // a unit it would be at 2, since Reg is missing there.
    EXPECT_EQ(doc->currentTreeItem(), ann->child(3));
}

TEST_F(CfgWindow, BeforeTheFirstSelectionTheDepartmentsFormShows)
{
    // No tree is handed over here, so nothing can be selected and the frame shows what it starts
    // with.
    open(QStringLiteral("inet/a=nowhere"));
    EXPECT_EQ(frame->shownForm(), frame->partForms[ConfigFrame::DEPARTMENTS]);
}

TEST_F(CfgWindow, WithoutTheTreeSwitchOnlyTheCurrentNodeShows)
{
    RunningUser pages({cfgpages::TREE});
    // The unit becomes the single top item without its parents. Its six children are the parts
    // app, presets, inet, profiles, po and departments; the users ann and bob are not listed below
    // it.
    openLoaded(QString::fromStdString("app/o=sales/a=acme"));
    ASSERT_EQ(tree().topLevelItemCount(), 1);
    EXPECT_EQ(tree().topLevelItem(0)->text(0).toStdString(), "sales, acme");
    // A unit has no Reg item.
    EXPECT_EQ(tree().topLevelItem(0)->childCount(), 6);

    // A key whose node does not exist in the tree leaves the control empty and tells the user
    // once.
    open(QStringLiteral("app/a=gone"));
    doc->onTreeLoaded(makeLoadedTree());
    EXPECT_EQ(tree().topLevelItemCount(), 0);
    ASSERT_EQ(prompts->shown().size(), 1u);
    EXPECT_EQ(prompts->shown()[0].text.toStdString(), ConfigMFCDoc::NO_NODE);
}

TEST_F(CfgWindow, ASingleAccountOfTheTopNodesNameIsShownGreyedUntilANodeIsCreatedUnderTheTop)
{
    open(QStringLiteral("inet/o=acme"));
    auto single = cfgtreetest::makeRoot();
    // The top unit and the one account below it are both named acme, which is what brings up the
    // single-account view.
    CfgPartInfNode& top = addChild(*single, "o=acme");
    CfgPartInfNode& account = addChild(top, "a=acme/o=acme");
    loadPart(*top.app, "{}");
    loadPart(*account.app, "{}");
    doc->onTreeLoaded(single);
    vltest::drainEvents();
    EXPECT_TRUE(doc->singleAccountView());
    // The window was opened on the top unit's Inet page; the view keeps the page but moves the key
    // down to the account.
    EXPECT_EQ(doc->currentKey().str(), "inet/a=acme/o=acme");
    QTreeWidgetItem* topItem = tree().topLevelItem(0);
    // One character per child of the top item, "x" for greyed, so one comparison covers them all
    // and a failure shows which child differs.
    std::string greyed;
    for (int i = 0; i < topItem->childCount(); ++i)
        greyed += cfgtreectrl::isDisabled(*topItem->child(i)) ? 'x' : '.';
    // app, reg is not shown for a unit, presets, inet, profiles, po, departments; then the account.
    EXPECT_EQ(greyed, ".xxxxx.");
    EXPECT_TRUE(cfgtreectrl::isDisabled(*topItem));

    // A second node below the top means it no longer holds just the account, so the view ends and
    // the top item and its parts are enabled again.
    doc->createNode(Cfg::Id("u=new/o=acme", false), top, topItem);
    EXPECT_FALSE(doc->singleAccountView());
    EXPECT_FALSE(cfgtreectrl::isDisabled(*topItem));
    // Index 1 is the presets part, which was greyed a moment ago.
    EXPECT_FALSE(cfgtreectrl::isDisabled(*topItem->child(1)));
}

TEST_F(CfgWindow, TheContextMenuOffersDeleteOnlyForOtherLiveUserNodes)
{
    struct Case {
        const char* name;
        // A function and not an item, because the items exist only after openLoaded has built the
        // window for the case.
        std::function<QTreeWidgetItem*(CfgWindow&)> hit;
        std::initializer_list<std::size_t> off;
        bool withDelete;
    } cases[] = {
        {"empty space", [](CfgWindow&) { return nullptr; }, {}, false},
        {"another user", [](CfgWindow& t) { return t.itemOfNode("u=bob/o=sales/a=acme"); }, {}, true},
        {"a part item", [](CfgWindow& t) { return t.itemOfNode("u=bob/o=sales/a=acme")->child(0); }, {}, false},
        {"the running user", [](CfgWindow& t) { return t.itemOfNode(kAnn); }, {}, false},
        {"an account", [](CfgWindow& t) { return t.itemOfNode("a=acme"); }, {}, false},
        {"a unit", [](CfgWindow& t) { return t.itemOfNode("o=sales/a=acme"); }, {}, false},
        {"tree changes switched off", [](CfgWindow& t) { return t.itemOfNode("u=bob/o=sales/a=acme"); },
         {cfgpages::MODIFY_TREE}, false},
        {"an erased user",
         [](CfgWindow& t) {
             // Each case opens a new tree, so erasing bob here does not affect the others.
             nodeAt(*t.root, "u=bob/o=sales/a=acme").markErased();
             return t.itemOfNode("u=bob/o=sales/a=acme");
         },
         {}, false},
    };
    for (const Case& c : cases) {
        RunningUser pages(c.off);
        // Comes after the switches are set, so that the window is opened with them in force.
        openLoaded();
        QTreeWidgetItem* hit = c.hit(*this);
        std::unique_ptr<QMenu> menu = frame->treeForm()->makeContextMenu(hit);
        // Find is offered in each case, and Delete goes between it and the separators.
        std::vector<std::string> expected{"&Find Node"};
        if (c.withDelete)
            expected.push_back("&Delete Node");
        expected.insert(expected.end(), {"-", "-"});
        EXPECT_EQ(entries(*menu), expected) << c.name;
        // Making the menu also records the item it was opened on, null for empty space. The
        // commands later work on that item.
        EXPECT_EQ(frame->treeForm()->contextItem, hit) << c.name;
    }
}

TEST_F(CfgWindow, DeletingTheRootLeavesItDisabledBesideTheEmptyPlaceholder)
{
    open();
    // The user sits directly below the tree's root, so its item is the topmost one shown and
    // deleting it leaves no live node.
    auto solo = cfgtreetest::makeRoot();
    CfgPartInfNode& user = addChild(*solo, "u=solo");
    loadPart(*user.app, "{}");
    doc->onTreeLoaded(solo);
    QTreeWidgetItem* item = tree().topLevelItem(0);
    frame->treeForm()->contextItem = item;
    // The first round is cancelled: the question names the node, and nothing is erased.
    prompts->answerNext(qtmfc::IDCANCEL);
    frame->treeForm()->runCommand(CfgTreeForm::ID_DELETE);
    EXPECT_FALSE(user.erased);
    ASSERT_EQ(prompts->shown().size(), 1u);
    EXPECT_EQ(prompts->shown()[0].text.toStdString(), "Are you sure you want to delete \"solo\" and all its data?");

    // Set again for the second round, because the command takes its node from here.
    frame->treeForm()->contextItem = item;
    prompts->answerNext(qtmfc::IDOK);
    frame->treeForm()->runCommand(CfgTreeForm::ID_DELETE);
    EXPECT_TRUE(user.erased && solo->changed);
    // The deleted node's item stays, greyed and with the erased picture down to its parts, and the
    // placeholder is added behind it.
    ASSERT_EQ(tree().topLevelItemCount(), 2);
    EXPECT_TRUE(cfgtreectrl::isDisabled(*item));
    EXPECT_EQ(cfgtreectrl::image(*item), cfgtreectrl::ERASED);
    EXPECT_EQ(cfgtreectrl::image(*item->child(0)), cfgtreectrl::ERASED);
    QTreeWidgetItem* placeholder = tree().topLevelItem(1);
    EXPECT_EQ(placeholder->text(0).toStdString(), "<<Empty>>");
    ASSERT_TRUE(doc->currentItem());
    // The selection moves to the placeholder, which has a data object of its own, so the document
    // still has a current item to work with.
    EXPECT_EQ(doc->currentItem().get(), cfgtreectrl::data(placeholder));
    // Cleared after the deletion, so a later command cannot act on the deleted node by way of an
    // old menu. The change also enables Save and puts a star before the item's text.
    EXPECT_EQ(frame->treeForm()->contextItem, nullptr);
    EXPECT_TRUE(frame->treeForm()->saveButton()->isEnabled());
    EXPECT_TRUE(item->text(0).startsWith(QLatin1Char('*')));
}

TEST_F(CfgWindow, DeletingAnAccountsUserAsksWithTheAccountNoteOnlyForAccounts)
{
    openLoaded();
    frame->treeForm()->contextItem = itemOfNode("a=acme");
    // Cancelled, since the test is only about the wording of the question for an account.
    prompts->answerNext(qtmfc::IDCANCEL);
    frame->treeForm()->runCommand(CfgTreeForm::ID_DELETE);
    ASSERT_EQ(prompts->shown().size(), 1u);
    EXPECT_TRUE(prompts->shown()[0].text.endsWith(
        QStringLiteral("Accounts can truly be removed only in LDAP / billing system.")));
}

TEST_F(CfgWindow, ANewChildNamedLikeASiblingIsRefused)
{
    struct Case {
        const char* name;
        bool eraseSibling;
        const char* box;
    } cases[] = {
        {"live sibling", false, CfgTreeForm::EXISTS},
        {"erased sibling", true, CfgTreeForm::EXISTS_ERASED},
    };
    for (const Case& c : cases) {
        // A new tree for each case, as the second one erases a node in it.
        openLoaded();
        prompts = vltest::ScriptedPrompts::install();
        CfgPartInfNode& sales = nodeAt(*root, "o=sales/a=acme");
        if (c.eraseSibling)
            nodeAt(*root, "u=bob/o=sales/a=acme").markErased();
        // Erasing bob marks the tree as changed. The flag is cleared so that the last check of the
        // loop shows whether the refused creation changed anything.
        root->clearChanged();
        frame->treeForm()->contextItem = itemOfNode("o=sales/a=acme");
        const auto answered = answerNameDialog({QStringLiteral("bob")});
        frame->treeForm()->runCommand(CfgTreeForm::ID_NEW_USER);
        // Makes sure that the name dialog did open, so the refusal comes from the name check and
        // not from an earlier exit.
        EXPECT_TRUE(*answered) << c.name;
        // An erased sibling still counts as a child and still blocks its name; just the text of
        // the box differs, which is why both cases expect two children.
        EXPECT_EQ(sales.children.size(), 2u) << c.name;
        ASSERT_EQ(prompts->shown().size(), 1u) << c.name;
        EXPECT_EQ(prompts->shown()[0].text.toStdString(), c.box);
        EXPECT_FALSE(root->changed) << c.name;
    }
}

TEST_F(CfgWindow, ANewUserGetsItsRegistrationEmailAndTheEmptyRegPartsAboveIt)
{
    openLoaded();
    CfgPartInfNode& sales = nodeAt(*root, "o=sales/a=acme");
    CfgPartInfNode& acme = nodeAt(*root, "a=acme");
    // With these two parts missing, the new user's Reg part has nothing loaded directly above it.
    // Creating the user has to fill the gap.
    sales.reg->part.reset();
    acme.reg->part.reset();
    QTreeWidgetItem* salesItem = itemOfNode("o=sales/a=acme");
    frame->treeForm()->contextItem = salesItem;
    answerNameDialog({QStringLiteral("carl"), QStringLiteral("carl@example.com")});
    frame->treeForm()->runCommand(CfgTreeForm::ID_NEW_USER);
    ASSERT_EQ(sales.children.size(), 3u);
    CfgPartInfNode& carl = *sales.children.back();
    // The new id is the kind's prefix and the typed name in front of the parent's id.
    EXPECT_EQ(carl.id().str(), "u=carl/o=sales/a=acme");
    // The node is marked as created and changed, and so are the two parts that were set up for it.
    EXPECT_TRUE(carl.created && carl.changed && carl.app->changed && carl.reg->changed);
    EXPECT_EQ(carl.reg->part->field<Cfg::RegFieldIdxs::EMAIL>().value.value, "carl@example.com");
    // The walk up stops at the root, whose Reg part is loaded.
    EXPECT_TRUE(sales.reg->part && acme.reg->part);
    // The change mark reaches the nodes above the new one up to the root, which is what the
    // document's question about unsaved changes depends on.
    EXPECT_TRUE(root->changed && acme.changed);
    EXPECT_EQ(salesItem->child(salesItem->childCount() - 1)->text(0).toStdString(), "*carl, sales, acme");

    frame->treeForm()->contextItem = salesItem;
    // For a unit the second field is the description, and it goes into the App part instead of
    // Reg.
    answerNameDialog({QStringLiteral("east"), QStringLiteral("Eastern office")});
    frame->treeForm()->runCommand(CfgTreeForm::ID_NEW_UNIT);
    CfgPartInfNode& east = *sales.children.back();
    EXPECT_EQ(east.app->part->getDescription(), "Eastern office");

    // Below a user nothing can be created.
    frame->treeForm()->contextItem = itemOfNode(kAnn);
    // The command returns without opening a dialog here, so no answer is prepared for it.
    frame->treeForm()->runCommand(CfgTreeForm::ID_NEW_ACCOUNT);
    EXPECT_TRUE(nodeAt(*root, kAnn).children.empty());
}

TEST_F(CfgWindow, RenameKeepsThePlaceAndMoveAppendsBothLeavingTheOldSubtreeGreyed)
{
    openLoaded(QString::fromStdString("inet/" + kAnn));
    ASSERT_TRUE(vltest::waitUntil([&] { return doc->currentItem() != nullptr; }));
    CfgPartInfNode& acme = nodeAt(*root, "a=acme");
    QTreeWidgetItem* salesItem = itemOfNode("o=sales/a=acme");

    // A rename to the same name does nothing.
    frame->treeForm()->contextItem = salesItem;
    // The dialog is accepted with the old name; the tree must not be marked as changed and must
    // keep its two children.
    answerNameDialog({QStringLiteral("sales")});
    frame->treeForm()->runCommand(CfgTreeForm::ID_RENAME);
    EXPECT_FALSE(root->changed);
    EXPECT_EQ(acme.children.size(), 2u);

    frame->treeForm()->contextItem = salesItem;
    answerNameDialog({QStringLiteral("east")});
    frame->treeForm()->runCommand(CfgTreeForm::ID_RENAME);
    // Three children now: the clone at 0 takes the place of the old node, the erased sales follows
    // at 1, and hr comes last.
    ASSERT_EQ(acme.children.size(), 3u);
    EXPECT_EQ(acme.children[0]->id().str(), "o=east/a=acme");
    EXPECT_EQ(acme.children[1]->id().str(), "o=sales/a=acme");
    EXPECT_TRUE(acme.children[1]->erased && acme.children[0]->created);
    QTreeWidgetItem* acmeItem = tree().topLevelItem(0);
    // In the control the order is the other way round: the new item is inserted right behind the
    // old one. The position is looked up because acme's part items come first.
    const int salesAt = acmeItem->indexOfChild(salesItem);
    EXPECT_EQ(acmeItem->child(salesAt + 1)->text(0).toStdString(), "*east, acme");
    EXPECT_TRUE(cfgtreectrl::isDisabled(*salesItem));
    // The last child of the old item is one of its users, so the erased picture is shown to reach
    // the whole subtree and not just its top.
    EXPECT_EQ(cfgtreectrl::image(*salesItem->child(salesItem->childCount() - 1)), cfgtreectrl::ERASED);
    // The item shown moved with its subtree.
    EXPECT_EQ(doc->currentKey().str(), "inet/u=ann/o=east/a=acme");

    // Moving a user inside the account: units outside accounts would be disabled; hr is
    // offered and appends the clone.
    QTreeWidgetItem* bobItem = itemOfNode("u=bob/o=east/a=acme");
    ASSERT_NE(bobItem, nullptr);
    frame->treeForm()->contextItem = bobItem;
    // Setting the current item selects it, and that ends the dialog as a click would. If hr were
    // not offered, the dialog is rejected so that the test fails on its checks instead of hanging
    // in the modal loop.
    vltest::whenModal([](QWidget& dialog) {
        auto& chooser = static_cast<ChooseDestinationNodeDlg&>(dialog);
        const auto found = chooser.tree()->findItems(QStringLiteral("hr"), Qt::MatchContains | Qt::MatchRecursive);
        if (!found.isEmpty())
            chooser.tree()->setCurrentItem(found.front());
        else
            chooser.reject();
    });
    frame->treeForm()->runCommand(CfgTreeForm::ID_MOVE);
    CfgPartInfNode& hr = nodeAt(*root, "o=hr/a=acme");
    // hr was empty before, so the clone is its first child; the old item stays where it was,
    // greyed.
    ASSERT_EQ(hr.children.size(), 1u);
    EXPECT_EQ(hr.children.back()->id().str(), "u=bob/o=hr/a=acme");
    QTreeWidgetItem* hrItem = itemOfNode("o=hr/a=acme");
    EXPECT_EQ(hrItem->child(hrItem->childCount() - 1)->text(0).toStdString(), "*bob, hr, acme");
    EXPECT_TRUE(cfgtreectrl::isDisabled(*bobItem));
}

TEST_F(CfgWindow, ReloadWhileLoadingOnlySaysSoAndAReloadWithoutChangesAsksNothing)
{
    // The reply is held for 400 ms, so the load is still under way when the reload command is
    // given. The same script answers the later reload as well.
    svc->script(Ipc::CfgIdsTree::TAG,
                vltest::ScriptedSvc::Answer::reply(json::strToObject(R"({"a=acme": {}})"), std::chrono::milliseconds(400)));
    open();
    doc->loadTree();
    ASSERT_TRUE(doc->loading());
    (*doc->commandHandler(ConfigMFCDoc::ID_RELOAD))();
    // The command only shows the message; the running load goes on and delivers its tree.
    ASSERT_EQ(prompts->shown().size(), 1u);
    EXPECT_EQ(prompts->shown()[0].text.toStdString(), ConfigMFCDoc::LOADING);
    ASSERT_TRUE(vltest::waitUntil([&] { return !doc->loading(); }));
    ASSERT_TRUE(doc->root());
    EXPECT_EQ(doc->root()->children.size(), 1u);

    (*doc->commandHandler(ConfigMFCDoc::ID_RELOAD))();
    // Still the one box from before: without changes the reload starts at once.
    EXPECT_EQ(prompts->shown().size(), 1u);
    EXPECT_TRUE(doc->loading());
    ASSERT_TRUE(vltest::waitUntil([&] { return !doc->loading(); }));

    // With changes it asks first; Cancel keeps them.
    doc->root()->children.front()->markErased();
    prompts->answerNext(qtmfc::IDCANCEL);
    (*doc->commandHandler(ConfigMFCDoc::ID_RELOAD))();
    ASSERT_EQ(prompts->shown().size(), 2u);
    EXPECT_EQ(prompts->shown()[1].text.toStdString(), ConfigMFCDoc::DISCARD);
    // After Cancel no load was started and the change is still there.
    EXPECT_FALSE(doc->loading());
    EXPECT_TRUE(doc->IsModified());
}

TEST_F(CfgWindow, ClosingWithDiscardSendsNothingAndCancelKeepsTheWindow)
{
    openLoaded();
    nodeAt(*root, "u=bob/o=sales/a=acme").markErased();
    // Counted before closing, so that requests made while opening do not matter; the same number
    // afterwards means nothing was sent to save.
    const std::size_t before = svc->requests().size();
    // The order matters: Cancel has to leave the window usable for the second round, in which No
    // lets it close.
    struct Case {
        int button;
        bool closes;
    } cases[] = {{CVLYesNoCancelDlg::CANCEL_ID, false}, {CVLYesNoCancelDlg::NO_ID, true}};
    for (const Case& c : cases) {
        // If the button is not found the dialog is rejected, so canCloseFrame returns and the test
        // fails on its result instead of blocking.
        vltest::whenModal([button = c.button](QWidget& dialog) {
            EXPECT_EQ(dialog.windowTitle().toStdString(), "Save Configuration");
            if (auto* press = dialog.findChild<QPushButton*>(QString::number(button)))
                press->click();
            else
                static_cast<QDialog&>(dialog).reject();
        });
        EXPECT_EQ(frame->canCloseFrame(), c.closes);
    }
    // Once the changes are discarded the document no longer holds the tree.
    EXPECT_FALSE(doc->root());
    vltest::drainEvents();
    EXPECT_EQ(svc->requests().size(), before);
}

TEST_F(CfgWindow, ImpersonationWritesTheClientFileAndTheDefaultOneTheTestLiveFile)
{
    openLoaded();
    CfgTreeForm& form = *frame->treeForm();
    // A setting already in the file shows later that impersonating adds its field and keeps the
    // rest.
    vlconfig::saveCfgFile(Proxies::cfgFilePath(), json::strToObject(R"({"trace": 1})"));
    form.contextItem = itemOfNode("a=acme");
    // On an account the command does nothing and shows no box; it takes a user node.
    form.runCommand(CfgTreeForm::ID_IMPERSONATE);
    EXPECT_TRUE(prompts->shown().empty());
    form.contextItem = itemOfNode("u=bob/o=sales/a=acme");
    form.runCommand(CfgTreeForm::ID_IMPERSONATE);
    ASSERT_EQ(prompts->shown().size(), 1u);
    EXPECT_EQ(prompts->shown()[0].text.toStdString(), CfgTreeForm::IMPERSONATED);
    const json::Object client = vlconfig::readJsonFile(Proxies::cfgFilePath());
    EXPECT_EQ(client["impersonate_cfg_id"].asString(), "u=bob/o=sales/a=acme");
    EXPECT_EQ(client["trace"].asInt(), 1);

    // No test live file is set yet, so the command can only warn. The context item is still bob.
    form.runCommand(CfgTreeForm::ID_DEFAULT_IMPERSONATION);
    ASSERT_EQ(prompts->shown().size(), 2u);
    EXPECT_EQ(prompts->shown()[1].icon, qtmfc::PromptIcon::Warning);

    QTemporaryDir folder;
    const QString testLive = folder.filePath(QStringLiteral("test.json"));
    // The file already holds a default with an old id, a neighbour inside "opsdesk" and one
    // outside it. Both neighbours must survive, while the default gets the new id.
    vlconfig::saveCfgFile(testLive.toStdString(),
                          json::strToObject(R"({"opsdesk": {"keep": true, "default": {"id": "old"}}, "other": 2})"));
    form.testLiveCfgFile = testLive;
    form.runCommand(CfgTreeForm::ID_DEFAULT_IMPERSONATION);
    EXPECT_EQ(prompts->shown().size(), 2u);
    json::Object written = vlconfig::readJsonFile(testLive.toStdString());
    EXPECT_EQ(written["other"].asInt(), 2);
    const json::Object opsdesk = written["opsdesk"].asObject();
    EXPECT_TRUE(opsdesk["keep"].asBool());
    const json::Object chosen = opsdesk["default"].asObject();
    // The three fields are the user's id, the id of the top node above it and that node's
    // description.
    EXPECT_EQ(chosen.size(), 3u);
    EXPECT_EQ(chosen["id"].asString(), "u=bob/o=sales/a=acme");
    EXPECT_EQ(chosen["root_id"].asString(), "a=acme");
    EXPECT_EQ(chosen["root_descr"].asString(), "Acme Ltd");
    // A top node without its own description writes no root_descr.
    nodeAt(*root, "a=acme").app->part->field<Cfg::AppFieldIdxs::DESCR>().value.inherited = true;
    // The file already has a root_descr from the command before, so its absence now shows that the
    // default object is written anew and not merged into the old one.
    form.runCommand(CfgTreeForm::ID_DEFAULT_IMPERSONATION);
    written = vlconfig::readJsonFile(testLive.toStdString());
    EXPECT_FALSE(json::Object(written["opsdesk"].asObject()["default"].asObject()).hasField("root_descr"));
}

TEST(CfgNodeNameDlgs, KindTextsNameChecksAndTheEmailQuestion)
{
    // This test runs without the window fixture and so makes the application object and installs
    // the prompts itself.
    qtmfc::AppBase app;
    vltest::ScriptedPrompts* prompts = vltest::ScriptedPrompts::install();
    struct KindCase {
        int kind;
        const char* nameLabel;
        const char* extraLabel; // null: hidden
    } kinds[] = {
        {NodeNameDlg::UNIT, "Organizational Unit Name", "Description"},
        {NodeNameDlg::ACCOUNT, "Account Name", nullptr},
        {NodeNameDlg::USER, "User Name", "Registration Email"},
    };
    for (const KindCase& c : kinds) {
        NodeNameDlg dialog(c.kind, nullptr);
        EXPECT_EQ(dialog.nameLabel()->text().toStdString(), c.nameLabel);
        // isHidden() and not isVisible(), because the dialog is never shown: its children all
        // count as not visible, while isHidden() tells which were hidden on purpose.
        EXPECT_EQ(dialog.extraLabel()->isHidden(), c.extraLabel == nullptr);
        EXPECT_EQ(dialog.extraEdit()->isHidden(), c.extraLabel == nullptr);
        if (c.extraLabel)
            EXPECT_EQ(dialog.extraLabel()->text().toStdString(), c.extraLabel);
    }
    // An answer of 0 means that no box is expected. Names that are empty or contain "/" or "=" are
    // refused, since those two characters separate the parts of a node id. An empty e-mail passes
    // without a question. "ann@example" has no dot after the "@", and "ann.example@com" has one
    // only before it, so both bring up the question: OK keeps the address, Cancel keeps the dialog
    // from being accepted.
    struct OkCase {
        const char* name;
        const char* email;
        int answer; // to a question, when one comes
        bool accepted;
        const char* box; // null: none
    } oks[] = {
        {"ann", "", 0, true, nullptr},
        {"ann", "ann@example.com", 0, true, nullptr},
        {"", "", 0, false, NodeNameDlg::INVALID_NAME},
        {"o/x", "", 0, false, NodeNameDlg::INVALID_NAME},
        {"a=b", "", 0, false, NodeNameDlg::INVALID_NAME},
        {"ann", "ann@example", qtmfc::IDOK, true, NodeNameDlg::EMAIL_QUESTION},
        {"ann", "ann.example@com", qtmfc::IDCANCEL, false, NodeNameDlg::EMAIL_QUESTION},
    };
    for (const OkCase& c : oks) {
        // New prompts per case, so that the number of boxes is that of this case.
        prompts = vltest::ScriptedPrompts::install();
        if (c.answer)
            prompts->answerNext(c.answer);
        NodeNameDlg dialog(NodeNameDlg::USER, nullptr);
        dialog.nameEdit()->setText(QString::fromUtf8(c.name));
        dialog.extraEdit()->setText(QString::fromUtf8(c.email));
        dialog.accept();
        EXPECT_EQ(dialog.result() == QDialog::Accepted, c.accepted) << c.name << " " << c.email;
        ASSERT_EQ(prompts->shown().size(), c.box ? 1u : 0u) << c.name << " " << c.email;
        if (c.box)
            EXPECT_EQ(prompts->shown()[0].text.toStdString(), c.box);
    }
    for (const char* name : {"", "x/y", "x=y"}) {
        prompts = vltest::ScriptedPrompts::install();
        EditNodeNameDlg dialog(QStringLiteral("sales"), nullptr);
        dialog.nameEdit()->setText(QString::fromUtf8(name));
        dialog.accept();
        // Qualified because EditNodeNameDlg has a member called result that hides QDialog's
        // function of the same name.
        EXPECT_NE(dialog.QDialog::result(), QDialog::Accepted) << name;
        ASSERT_EQ(prompts->shown().size(), 1u);
        EXPECT_EQ(prompts->shown()[0].text.toStdString(), EditNodeNameDlg::INVALID_NAME);
    }
    EditNodeNameDlg good(QStringLiteral("sales"), nullptr);
    // A letter outside ASCII is accepted and comes back unchanged.
    good.nameEdit()->setText(QStringLiteral("östlich"));
    good.accept();
    EXPECT_EQ(good.result, "östlich");
    EXPECT_EQ(good.QDialog::result(), QDialog::Accepted);
}

} // namespace
