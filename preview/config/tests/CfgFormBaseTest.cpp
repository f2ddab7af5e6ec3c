// The form base on the Internet form: Loading and Showing on the real service's replies,
// an item replaced while its replies are held back by a scripted service, a closed
// window, the root's item and the modified state.
#include "preview/config/forms/CfgInetForm.h"
#include "preview/config/tests/CfgLoadSupport.h"
#include "preview/config/tests/CfgTreeFixture.h"
#include "preview/config/tests/RunningUser.h"

#include "shared/foundation/JsonStream.h"
#include "tests/support/gui/GuiWait.h"
#include "tests/support/svcstub/ScriptedSvc.h"

#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include <gtest/gtest.h>

namespace {

using cfgtreetest::addChild;
using cfgtreetest::makeRoot;

// An id lists the node first and then its ancestors up to the account, and the root's id is the
// empty string. ann and bob differ only in the first step, so loading one also loads every
// ancestor the other needs.
const std::string kAnn = "u=ann/o=sales/a=acme";
const std::string kBob = "u=bob/o=sales/a=acme";

// Each seeded field sits on a different level (acme, sales, ann), so a value shown for ann tells
// which node it was taken from. The root and bob have nothing seeded.
std::string fixture()
{
    return R"({"svc_registered": true, "nodes": {
  "a=acme": {"inet": {"help_url": "http://acme/help", "status_update_hours": 2}},
  "o=sales/a=acme": {"inet": {"contact_url": "http://sales/contact"}},
  "u=ann/o=sales/a=acme": {"inet": {"live_help_url": "http://ann/live"}}}})";
}

class CfgFormBase : public cfgtreetest::LoaderTestBase {
protected:
    void SetUp() override
    {
        LoaderTestBase::SetUp();
        root = tree.root;
        sales = tree.sales;
        ann = tree.ann;
        bob = &addChild(*sales, kBob);
        form = std::make_unique<CfgInetForm>();
        form->resize(520, 260);
        // The window must be up before the tests look at it: Qt reports a child widget as visible
        // only while its window is shown, so without this both predicates below would be false.
        form->show();
    }
    void TearDown() override
    {
        // The form goes before the base class tears down. A test may already have destroyed it,
        // and resetting an empty pointer does nothing.
        form.reset();
        LoaderTestBase::TearDown();
    }
    // Only "Loading ..." shows, or only the controls.
    bool onlyLoadingShown() const
    {
        return form->loadingLabel()->isVisible() && !form->helpUrl->isVisible() &&
               !form->page()->findChild<QLabel*>(QStringLiteral("1506"))->isVisible();
    }
    // Not the plain opposite of onlyLoadingShown(): a page that has switched only some of its
    // widgets fails both, so a wait on either one ends only at a complete switch.
    bool controlsShown() const
    {
        return !form->loadingLabel()->isVisible() && form->helpUrl->isVisible() && form->lodgedAlarm->isVisible() &&
               form->page()->findChild<QLabel*>(QStringLiteral("1506"))->isVisible();
    }

    cfgtreetest::RunningUser user;
    cfgtreetest::SalesTree tree;
    // Shares ownership of the tree with tree.root, so the nodes go only when both are reset. The
    // raw pointers below point into that tree and are valid no longer than it.
    std::shared_ptr<CfgPartInfNode> root;
    CfgPartInfNode *sales, *ann, *bob;
    std::unique_ptr<CfgInetForm> form;
};

TEST_F(CfgFormBase, LoadingThenShowingOnTheServicesReplies)
{
    cfgtreetest::SeededService service(fixture());
    useService(service.relay().port());

    // Nothing shown: never modified, whatever the controls hold.
    form->helpUrl->markChanged();
    EXPECT_FALSE(form->isModified());

    form->setCfgInf(*ann->inet);
    EXPECT_EQ(form->cfgInf, ann->inet.get());
    // The replies arrive through the event loop, which has not run since setCfgInf(), so the
    // loading state can be checked here without a race.
    EXPECT_TRUE(onlyLoadingShown());
    form->statusUpdate->markChanged();
    EXPECT_FALSE(form->isModified()); // still loading
    ASSERT_TRUE(vltest::waitUntil([&] { return controlsShown(); }));
    // One request for each unloaded level: ann, sales, acme and the root.
    EXPECT_EQ(service.relay().seen(Ipc::GetInetCfg::TAG), 4);
    EXPECT_EQ(form->liveHelpUrl->currentText(), QStringLiteral("http://ann/live"));
    EXPECT_EQ(form->helpUrl->currentText(), QStringLiteral("http://acme/help"));
    EXPECT_EQ(form->contactUrl->currentText(), QStringLiteral("http://sales/contact"));
    EXPECT_EQ(form->statusUpdate->currentText(), QStringLiteral("2"));
    // The mark put on statusUpdate while loading has not survived the arrival of the values.
    EXPECT_FALSE(form->isModified());
    EXPECT_EQ(form->proc, nullptr);

    // A loaded item (sales, loaded as ann's ancestor) shows at once, with no request.
    form->setCfgInf(*sales->inet);
    EXPECT_TRUE(controlsShown());
    EXPECT_EQ(form->contactUrl->currentText(), QStringLiteral("http://sales/contact"));
    // Inheritance runs downwards only: the live help address is ann's own, so her parent shows
    // none.
    EXPECT_EQ(form->liveHelpUrl->currentText(), QStringLiteral(""));
    EXPECT_EQ(service.relay().seen(Ipc::GetInetCfg::TAG), 4);
    form->helpUrl->markChanged();
    EXPECT_TRUE(form->isModified());

    // bob needs only its own part now.
    form->setCfgInf(*bob->inet);
    EXPECT_TRUE(onlyLoadingShown());
    ASSERT_TRUE(vltest::waitUntil([&] { return controlsShown(); }));
    // The four requests from ann's load plus one for bob, whose ancestors are all loaded by now.
    EXPECT_EQ(service.relay().seen(Ipc::GetInetCfg::TAG), 5);
    EXPECT_TRUE(prompts->shown().empty());
}

TEST_F(CfgFormBase, AClosedWindowIgnoresItsLateReplies)
{
    cfgtreetest::SeededService service(fixture());
    useService(service.relay().port());
    form->setCfgInf(*ann->inet);
    // The weak pointer watches the loader without keeping it alive. Its expiry after the form is
    // gone is the sign that the outstanding commands are finished, so the checks below do not run
    // too early.
    std::weak_ptr<CfgInetForm::Loader> loader = form->proc;
    form.reset();
    ASSERT_TRUE(vltest::waitUntil([&] { return loader.expired(); }));
    vltest::drainEvents();
    EXPECT_FALSE(ann->inet->part);
    EXPECT_FALSE(root->inet->part);
    EXPECT_TRUE(prompts->shown().empty());
}

TEST_F(CfgFormBase, AnotherItemBeforeTheRepliesTheFirstLoadChangesNothing)
{
    vltest::ScriptedSvc svc;
    useService(svc.port());
    // Two full loads of four requests, each from the node up to the root. bob's load asks for
    // sales, acme and the root again, because no reply to ann's has arrived by then. The 100 ms
    // delay holds the replies back until the item has been replaced.
    for (const std::string& id : {kAnn, std::string("o=sales/a=acme"), std::string("a=acme"), std::string(""), kBob,
                                  std::string("o=sales/a=acme"), std::string("a=acme"), std::string("")}) {
        json::Object resp = json::strToObject(R"({"ids": [")" + id + R"("]})");
        resp["inet"] = json::strToObject(R"({"help_url": "h:)" + id + R"("})");
        svc.scriptOnce(Ipc::GetInetCfg::TAG, vltest::ScriptedSvc::Answer::reply(resp, std::chrono::milliseconds(100)));
    }
    form->setCfgInf(*ann->inet);
    form->setCfgInf(*bob->inet);
    EXPECT_EQ(form->cfgInf, bob->inet.get());
    ASSERT_TRUE(vltest::waitUntil([&] { return controlsShown(); }));
    // The controls may show before the last of the replies to ann's load is handled, so the test
    // makes sure all eight requests were read and then drains before it looks for late effects.
    ASSERT_TRUE(svc.waitForRequests(8));
    vltest::drainEvents();
    EXPECT_EQ(form->cfgInf, bob->inet.get());
    EXPECT_EQ(form->helpUrl->currentText(), QString::fromStdString("h:" + kBob));
    EXPECT_FALSE(ann->inet->part);
    EXPECT_TRUE(prompts->shown().empty());
}

TEST_F(CfgFormBase, TheRootsUnloadedItemIsRecordedWithoutAChangeOnScreen)
{
    vltest::ScriptedSvc svc;
    useService(svc.port());
    root->inet->putPart(std::make_unique<Cfg::Inet>(json::Value(json::strToObject(R"({"help_url": "r"})")), false));
    form->setCfgInf(*root->inet);
    // Asserted without a wait: the root's part was put in directly and the root has no ancestors
    // to load.
    ASSERT_TRUE(controlsShown());
    // The root's form offers no parent value: there is none.
    form->helpUrl->markChanged();
    EXPECT_EQ(form->helpUrl->findData(CfgUI::USE_PARENT_DATA), -1);

    // A second root whose item has no part. It is local to the test and dies before TearDown()
    // destroys the form, so the form has to let go of it through release() first.
    auto other = makeRoot();
    form->setCfgInf(*other->inet);
    EXPECT_EQ(form->cfgInf, other->inet.get());
    EXPECT_TRUE(controlsShown());
    // Still the value of the first root, although cfgInf already points at the other one.
    EXPECT_EQ(form->helpUrl->currentText(), QStringLiteral("r"));
    EXPECT_EQ(form->proc, nullptr);
    EXPECT_FALSE(form->isModified());
    vltest::drainEvents();
    EXPECT_TRUE(svc.requests().empty());

    form->release();
    EXPECT_EQ(form->cfgInf, nullptr);
    // The tree goes after a release; typing then touches none of its values.
    EXPECT_EQ(form->helpUrl->bound(), nullptr);
    EXPECT_EQ(form->statusUpdate->bound(), nullptr);
    root.reset();
    tree.root.reset();
    // With the old text selected the typed digit replaces it. The control then reports a change
    // while the form, having no item, does not count as modified.
    form->lodgedAlarm->lineEdit()->selectAll();
    QTest::keyClicks(form->lodgedAlarm->lineEdit(), "9");
    EXPECT_TRUE(form->lodgedAlarm->changed());
    EXPECT_FALSE(form->isModified());
}

} // namespace
