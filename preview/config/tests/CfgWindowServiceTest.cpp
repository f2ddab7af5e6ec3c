// The configuration window against the real service (VLService in its test mode on the
// database server) seeded with a tree of three levels, with a relay in front that counts
// the App requests and cuts a move's subtree load; and against a scripted service for
// the replies the real one never gives.
#include "preview/config/tests/CfgTreeFixture.h"
#include "preview/config/tests/CfgWindowSupport.h"
#include "preview/config/window/CfgTreeBuild.h"
#include "preview/config/window/CfgTreeItems.h"
#include "preview/config/window/NodeNameDlgs.h"
#include "preview/shell/ProgressDlgAsync.h"
#include "servicelib/commands/CfgCmds.h"
#include "servicelib/commands/PartCmds.h"

#include "shared/foundation/JsonStream.h"
#include "tests/support/gui/GuiWait.h"
#include "tests/support/svcstub/ScriptedSvc.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

namespace {

using cfgtreetest::RunningUser;
using Answer = vltest::ScriptedSvc::Answer;

const std::string kAnn = "u=ann/o=sales/a=acme";

std::string fixture()
{
    // Six nodes counting the root. The user ann has no description of her own, which lets a test
    // tell own values from inherited ones; the 7 hours and the e-mail address are looked for again
    // in the clones after a rename.
    return R"({"svc_registered": true, "nodes": {
  "": {"app": {"descr": "Root"}},
  "a=acme": {"app": {"descr": "Acme Ltd"}, "inet": {"help_url": "http://acme/help"}},
  "o=sales/a=acme": {"app": {"descr": "Sales"}, "inet": {"lodged_alarm_hours": 7}},
  "u=ann/o=sales/a=acme": {"app": {"retention_days": 9}, "reg": {"email": "ann@example.com"}},
  "u=bob/o=sales/a=acme": {"app": {"retention_days": 4}},
  "o=hr/a=acme": {"app": {"descr": "People"}}}})";
}

// Clicks the progress dialog's button once its work has ended.
std::shared_ptr<bool> closeProgressWhenDone()
{
    // Modal windows other than the progress dialog are left alone. The returned flag comes from
    // whenModal.
    return vltest::whenModal([](QWidget& window) {
        auto* dialog = qobject_cast<ProgressDlgAsync*>(&window);
        if (!dialog)
            return;
        // The timer belongs to the dialog and so stops with it. It looks every 20 ms and clicks
        // only once the work is done, because the same button pressed earlier cancels the work, as
        // the cancelled case of the scripted rename test does on purpose.
        auto* poll = new QTimer(dialog);
        QObject::connect(poll, &QTimer::timeout, dialog, [dialog] {
            if (dialog->reports().done())
                if (auto* button = dialog->findChild<QPushButton*>(QString::number(ProgressDlgAsync::BUTTON_ID)))
                    button->click();
        });
        poll->start(20);
    });
}

class CfgWindowService : public cfgtreetest::CfgWindowTestBase {
protected:
    // Opens the window as the user settings command does and waits for the load.
    void openAndLoad()
    {
        open();
        // loadTree returns before the tree is there. The wait ends when loading() drops, and
        // draining the events then lets what was queued behind the load run before the root is
        // checked.
        doc->loadTree();
        ASSERT_TRUE(vltest::waitUntil([&] { return !doc->loading(); }));
        vltest::drainEvents();
        ASSERT_TRUE(doc->root());
    }
};

TEST_F(CfgWindowService, TheTreeLoadsWithItsAppPartsAndShowsTheRunningNode)
{
    // Without arguments no page or feature is switched off.
    RunningUser user;
    cfgtreetest::SeededService service(fixture());
    useService(service.relay().port());
    openAndLoad();
    EXPECT_TRUE(prompts->shown().empty());
    ASSERT_EQ(tree().topLevelItemCount(), 1);
    EXPECT_EQ(tree().topLevelItem(0)->text(0).toStdString(), "acme - Acme Ltd");
    CfgPartInfNode* sales = cfgtree::findNode(*doc->root(), Cfg::Id("o=sales/a=acme", false));
    ASSERT_NE(sales, nullptr);
    EXPECT_EQ(sales->children.size(), 2u);
    EXPECT_EQ(sales->app->part->getDescription(), "Sales");
    EXPECT_EQ(doc->root()->app->part->getDescription(), "Root");
    // Own values only: the user's description is inherited.
    CfgPartInfNode* ann = cfgtree::findNode(*doc->root(), Cfg::Id(kAnn, false));
    ASSERT_NE(ann, nullptr);
    EXPECT_TRUE(ann->app->part->field<Cfg::AppFieldIdxs::DESCR>().value.inherited);
    // Root and five nodes, one request each.
    EXPECT_EQ(service.relay().seen(Ipc::GetAppCfg::TAG), 6);
    // The window was opened without a key, so it starts on the App page of the running user, and
    // that item is selected some time after the load.
    ASSERT_TRUE(vltest::waitUntil([&] { return doc->currentItem() != nullptr; }));
    EXPECT_EQ(doc->currentItem().get(), ann->app.get());
    EXPECT_TRUE(doc->currentTreeItem() && doc->currentTreeItem()->isSelected());
}

TEST_F(CfgWindowService, WithoutTheTreeSwitchOnlyTheRunningNodesAncestorsAreAsked)
{
    RunningUser user({cfgpages::TREE});
    cfgtreetest::SeededService service(fixture());
    useService(service.relay().port());
    openAndLoad();
    // The four are the root, acme, sales and ann; bob and hr are not on the way from the root to
    // the running node and are not asked for.
    EXPECT_EQ(service.relay().seen(Ipc::GetAppCfg::TAG), 4);
    ASSERT_EQ(tree().topLevelItemCount(), 1);
    EXPECT_EQ(tree().topLevelItem(0)->text(0).toStdString(), "ann, sales, acme");
}

TEST_F(CfgWindowService, AMoveWhoseSubtreeLoadIsCutChangesNothing)
{
    RunningUser user;
    cfgtreetest::SeededService service(fixture());
    useService(service.relay().port());
    openAndLoad();
    CfgPartInfNode* sales = cfgtree::findNode(*doc->root(), Cfg::Id("o=sales/a=acme", false));
    CfgPartInfNode* acme = sales->parentNode();
    // Renaming needs the Inet parts of the subtree, which the first load did not fetch. Set after
    // that load, the cut hits the request made by the rename.
    service.relay().cutAt(Ipc::GetInetCfg::TAG, 1);
    frame->treeForm()->contextItem = itemOf(sales);
    // Must be installed before runCommand, which blocks in the modal dialog until something
    // answers it.
    vltest::whenModal([](QWidget& dialog) {
        dialog.findChild<QLineEdit*>(QString::number(EditNodeNameDlg::NAME_ID))->setText(QStringLiteral("east"));
        static_cast<QDialog&>(dialog).accept();
    });
    // The name dialog is modal first; the progress dialog follows inside the command.
    QTimer::singleShot(0, [] { closeProgressWhenDone(); });
    // The command works on contextItem, which the test sets itself because no context menu was
    // opened.
    frame->treeForm()->runCommand(CfgTreeForm::ID_RENAME);
    vltest::drainEvents();
    // Confirms that the cut took place; otherwise the unchanged tree below could just mean that
    // the command stopped earlier. Afterwards acme still has sales and hr, sales is neither erased
    // nor greyed, and no east exists.
    EXPECT_EQ(service.relay().cuts(), 1);
    EXPECT_EQ(acme->children.size(), 2u);
    EXPECT_FALSE(sales->erased);
    EXPECT_FALSE(cfgtreectrl::isDisabled(*itemOf(sales)));
    EXPECT_EQ(cfgtree::findNode(*doc->root(), Cfg::Id("o=east/a=acme", false)), nullptr);
    EXPECT_FALSE(doc->root()->changed);
}

TEST_F(CfgWindowService, ARenameLoadsTheSubtreesPartsAndClonesThem)
{
    RunningUser user;
    cfgtreetest::SeededService service(fixture());
    useService(service.relay().port());
    openAndLoad();
    CfgPartInfNode* sales = cfgtree::findNode(*doc->root(), Cfg::Id("o=sales/a=acme", false));
    // The command takes its node from here, so it has to be set before runCommand.
    frame->treeForm()->contextItem = itemOf(sales);
    vltest::whenModal([](QWidget& dialog) {
        dialog.findChild<QLineEdit*>(QString::number(EditNodeNameDlg::NAME_ID))->setText(QStringLiteral("east"));
        static_cast<QDialog&>(dialog).accept();
    });
    frame->treeForm()->runCommand(CfgTreeForm::ID_RENAME);
    vltest::drainEvents();
    EXPECT_TRUE(prompts->shown().empty());
    CfgPartInfNode* east = cfgtree::findNode(*doc->root(), Cfg::Id("o=east/a=acme", false));
    ASSERT_NE(east, nullptr);
    // The old node stays in the tree marked as erased while the clone carries the new name. That
    // is why sales is still a usable pointer after the rename.
    EXPECT_TRUE(sales->erased);
    ASSERT_EQ(east->children.size(), 2u);
    // These two values come from the seeded service, not from the test, so finding them in the
    // clone shows that the parts were fetched before they were copied.
    EXPECT_EQ(east->inet->part->field<Cfg::InetFieldIdxs::LODGED_ALARM_HOURS>().value.value, 7);
    EXPECT_EQ(east->children.front()->reg->part->field<Cfg::RegFieldIdxs::EMAIL>().value.value, "ann@example.com");
    // The parts of the new parent and above were loaded too, each once.
    EXPECT_TRUE(doc->root()->inet->part && sales->parentNode()->inet->part);
    // One request each for the root, acme, sales, ann and bob. The sibling hr is neither in the
    // subtree nor above it, so it is not asked for.
    EXPECT_EQ(service.relay().seen(Ipc::GetInetCfg::TAG), 5);
}

class CfgWindowScripted : public cfgtreetest::CfgWindowTestBase {
protected:
    void SetUp() override
    {
        CfgWindowTestBase::SetUp();
        svc.emplace();
        useService(svc->port());
    }
    static Answer appReply(const std::vector<std::string>& ids, const std::string& descr)
    {
        // Builds a reply that says which nodes it is for. The ids can be none or several, which
        // lets a test send replies that match no single node.
        json::Array list;
        for (const std::string& id : ids)
            list.push_back(json::Value(id));
        json::Object resp;
        resp["ids"] = list;
        // The description goes into the JSON text as it is, so it must not contain quotes or
        // backslashes.
        resp["app"] = json::strToObject(R"({"descr": ")" + descr + R"("})");
        return Answer::reply(resp);
    }
    std::optional<vltest::ScriptedSvc> svc;
};

TEST_F(CfgWindowScripted, BadMembersAndAppRepliesNamingNoNodeOrTwoLoadNothing)
{
    RunningUser user;
    svc->script(Ipc::CfgIdsTree::TAG, Answer::reply(json::strToObject(
                                          R"({"a=acme": {"o=y/evil": {}, "nameless": {}, "o=sales": {}}, "/": {}})")));
    // Three nodes are left after the bad members are dropped: the root, acme and sales. Each gets
    // one of the three replies below, and only the one that names exactly one node may fill a
    // part. A reply with no id or with two ids loads nothing, not even for the nodes it names.
    svc->scriptOnce(Ipc::GetAppCfg::TAG, appReply({""}, "Root"));
    svc->scriptOnce(Ipc::GetAppCfg::TAG, appReply({}, "None"));
    svc->scriptOnce(Ipc::GetAppCfg::TAG, appReply({"o=sales/a=acme", "a=acme"}, "Two"));
    // A key of no node: nothing is selected, so no form asks for a part of its own.
    open(QStringLiteral("app/a=none"));
    doc->loadTree();
    ASSERT_TRUE(vltest::waitUntil([&] { return !doc->loading(); }));
    vltest::drainEvents();
    ASSERT_TRUE(doc->root());
    ASSERT_EQ(doc->root()->children.size(), 1u);
    // Of acme's three members, the one with a slash in its name and the one without a type are
    // dropped, which leaves o=sales. The "/" beside acme is dropped too, so the root has one
    // child.
    CfgPartInfNode& acme = *doc->root()->children.front();
    ASSERT_EQ(acme.children.size(), 1u);
    EXPECT_EQ(acme.children.front()->id().str(), "o=sales/a=acme");
    EXPECT_EQ(doc->root()->app->part->getDescription(), "Root");
    EXPECT_FALSE(acme.app->part);
    EXPECT_FALSE(acme.children.front()->app->part);
    EXPECT_TRUE(prompts->shown().empty());
}

TEST_F(CfgWindowScripted, AllPagesHiddenCloseTheWindowWithTheirBox)
{
    // PO is not in this list, and the window still counts its pages as all hidden.
    RunningUser user({cfgpages::APP, cfgpages::REG, cfgpages::PRESETS, cfgpages::INET, cfgpages::PROFILES,
                      cfgpages::DEPARTMENTS});
    open();
    // With no page to open, the key stays empty even though there is a running user.
    EXPECT_TRUE(doc->currentKey().str().empty());
    doc->loadTree();
    ASSERT_TRUE(vltest::waitUntil([&] { return !prompts->shown().empty(); }));
    EXPECT_EQ(prompts->shown()[0].text.toStdString(),
              "Failed to get user configuration.\n\nAll configuration pages are hidden");
    EXPECT_FALSE(doc->loading());
    // frame is a QPointer and turns null once the window has been deleted, which happens some time
    // after the box was answered.
    ASSERT_TRUE(vltest::waitUntil([&] { return frame.isNull(); }));
}

TEST_F(CfgWindowScripted, ARenameWhoseSubtreeLoadGoesWrongChangesNothing)
{
    RunningUser user;
    // An empty id list selects the cancel case. A null text means that the dialog's last text is
    // not checked.
    struct Case {
        const char* name;
        std::vector<std::string> replyIds; // of the Inet replies; empty: cancelled
        const char* shown;                 // the dialog's last text
    } cases[] = {
        {"reply for a part not asked", {"u=zed/a=acme"}, "Error loading information from database"},
        {"reply naming two nodes", {"o=sales/a=acme", "a=acme"}, "Error loading information from database"},
        {"cancelled", {}, nullptr},
    };
    for (const Case& c : cases) {
        // A new stub per case starts with an empty request list, so the count of one below belongs
        // to this case alone. The new stub has its own port, which is why useService is called
        // again.
        svc.emplace();
        useService(svc->port());
        // Prompts recorded in an earlier case must not carry over into this one.
        prompts = vltest::ScriptedPrompts::install();
        json::Object inet;
        json::Array ids;
        for (const std::string& id : c.replyIds)
            ids.push_back(json::Value(id));
        inet["ids"] = ids;
        inet["inet"] = json::Object();
        // Held long enough for the cancel to come first.
        svc->script(Ipc::GetInetCfg::TAG, Answer::reply(inet, std::chrono::milliseconds(c.replyIds.empty() ? 300 : 0)));
        open();
        auto root = cfgtreetest::makeRoot();
        CfgPartInfNode& acme = cfgtreetest::addChild(*root, "a=acme");
        CfgPartInfNode& sales = cfgtreetest::addChild(acme, "o=sales/a=acme");
        // Everything loaded but the unit's Inet part: the one request is the case's.
        for (CfgPartInfNode* node : {root.get(), &acme, &sales}) {
            cfgtreetest::loadPart(*node->app, "{}");
            cfgtreetest::loadPart(*node->reg, "{}");
            cfgtreetest::loadPart(*node->presets, "{}");
            cfgtreetest::loadPart(*node->inet, "{}");
            cfgtreetest::loadPart(*node->profiles, "{}");
            cfgtreetest::loadPart(*node->po, "{}");
            cfgtreetest::loadPart(*node->deps, "{}");
        }
        // Takes away the one part the rename then has to ask for. With all parts present there
        // would be no request and no progress to go wrong.
        sales.inet->part.reset();
        doc->onTreeLoaded(root);
        frame->treeForm()->contextItem = itemOf(&sales);
        vltest::whenModal([](QWidget& dialog) {
            dialog.findChild<QLineEdit*>(QString::number(EditNodeNameDlg::NAME_ID))->setText(QStringLiteral("east"));
            static_cast<QDialog&>(dialog).accept();
        });
        // Filled through a reference by callbacks that run inside runCommand, so it must live
        // until the command has returned.
        std::string lastText;
        const bool cancel = c.replyIds.empty();
        // The timer fires when an event loop next runs, which is inside the command's modal
        // dialog. The handler for the progress dialog is therefore installed after the one for the
        // name dialog and does not compete with it here.
        QTimer::singleShot(0, [&lastText, cancel] {
            vltest::whenModal([&lastText, cancel](QWidget& window) {
                auto* dialog = qobject_cast<ProgressDlgAsync*>(&window);
                if (!dialog)
                    return;
                auto* button = dialog->findChild<QPushButton*>(QString::number(ProgressDlgAsync::BUTTON_ID));
                // Clicked at once, while the reply is still held back, so the button cancels
                // instead of closing.
                if (cancel) {
                    button->click();
                    return;
                }
                auto* poll = new QTimer(dialog);
                // The text is read before the click, because the click closes the dialog and the
                // label goes with it.
                QObject::connect(poll, &QTimer::timeout, dialog, [dialog, button, &lastText] {
                    if (!dialog->reports().done())
                        return;
                    if (auto* text = dialog->findChild<QLabel*>(QString::number(ProgressDlgAsync::TEXT_ID)))
                        lastText = text->text().toStdString();
                    button->click();
                });
                poll->start(20);
            });
        });
        frame->treeForm()->runCommand(CfgTreeForm::ID_RENAME);
        vltest::drainEvents();
        // One request was sent in each case, so the command did reach the load. After it, the unit
        // is still the only child, not erased, without its Inet part, and the tree is not marked
        // as changed.
        EXPECT_EQ(svc->requests().size(), 1u) << c.name;
        if (c.shown)
            EXPECT_EQ(lastText, c.shown) << c.name;
        EXPECT_EQ(acme.children.size(), 1u) << c.name;
        EXPECT_FALSE(sales.erased) << c.name;
        EXPECT_FALSE(sales.inet->part) << c.name;
        EXPECT_FALSE(root->changed) << c.name;
        // The next case opens a new window, so this one goes first, with the frame before the
        // document it was created on. frame then reads as null, and the delete in TearDown does
        // nothing after the last case.
        delete frame.data();
        doc.reset();
    }
}

} // namespace
