// Saving the configuration window's tree against a scripted service: what goes out in
// which order, which marks the replies clear, and a save whose connection is cut.
#include "preview/config/tests/CfgTreeFixture.h"
#include "preview/config/tests/CfgWindowSupport.h"
#include "preview/config/window/CfgSaveProc.h"
#include "preview/config/window/CfgTreeBuild.h"
#include "preview/shell/ProgressDlgAsync.h"
#include "servicelib/commands/CfgCmds.h"
#include "servicelib/commands/PartCmds.h"

#include "shared/foundation/JsonStream.h"
#include "tests/support/gui/GuiWait.h"
#include "tests/support/svcstub/ScriptedSvc.h"

#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include <gtest/gtest.h>

#include <optional>

namespace {

using Answer = vltest::ScriptedSvc::Answer;

// "<tag name> <id>" of each request but the tree's, in order.
std::string described(const vltest::ScriptedStub::Request& request)
{
    // A push has no id in its line and is told by its suspend type instead. An unexpected kind of
    // request is still listed, by its tag number, so comparisons with the full list notice it.
    const json::Object req = json::strToObject(request.json);
    switch (request.tag) {
    case Ipc::RemoveCfgNode::TAG:
        return "remove " + req["id"].asString();
    case Ipc::CreateCfgNode::TAG:
        return "create " + req["id"].asString();
    case Ipc::ControlSrvChanger::TAG:
        return "push " + std::to_string(req["susp_type"].asInt());
    case Ipc::SetAppCfg::TAG:
        return "set app " + req["id"].asString();
    case Ipc::SetInetCfg::TAG:
        return "set inet " + req["id"].asString();
    default:
        return "tag " + std::to_string(request.tag);
    }
}

class CfgSaveScripted : public cfgtreetest::CfgWindowTestBase {
protected:
    void SetUp() override
    {
        CfgWindowTestBase::SetUp();
        svc.emplace();
        useService(svc->port());
        open(QStringLiteral("app/a=none"));
        root = cfgtreetest::makeLoadedTree();
        // The document gets a finished tree directly, so the tests do not depend on a tree reply
        // from the scripted service.
        doc->onTreeLoaded(root);
        vltest::drainEvents();
    }
    // The id must exist in the tree, as the result is dereferenced without a check.
    CfgPartInfNode& node(const std::string& id) { return *cfgtree::findNode(*root, Cfg::Id(id, false)); }
    std::vector<std::string> sent() const
    {
        std::vector<std::string> out;
        for (const auto& request : svc->requests())
            out.push_back(described(request));
        return out;
    }
    // Saves; a dialog left with a final message is closed and its text kept.
    bool save()
    {
        // The watcher is set up before the save, which keeps control while its dialog is open. A
        // save that leaves no final message does not touch finalText, and the text is not cleared
        // between saves either.
        vltest::whenModal([this](QWidget& window) {
            auto* dialog = qobject_cast<ProgressDlgAsync*>(&window);
            if (!dialog)
                return;
            // The final message comes some time after the dialog opens, so a timer looks for it
            // every 20 ms. As a child of the dialog it goes away together with it.
            auto* poll = new QTimer(dialog);
            QObject::connect(poll, &QTimer::timeout, dialog, [this, dialog] {
                if (!dialog->reports().done())
                    return;
                // The text is read before the click, which closes the dialog.
                if (auto* text = dialog->findChild<QLabel*>(QString::number(ProgressDlgAsync::TEXT_ID)))
                    finalText = text->text().toStdString();
                if (auto* button = dialog->findChild<QPushButton*>(QString::number(ProgressDlgAsync::BUTTON_ID)))
                    button->click();
            });
            poll->start(20);
        });
        const bool result = doc->saveImpl(false);
        vltest::drainEvents();
        return result;
    }

    cfgtreetest::RunningUser user;
    std::optional<vltest::ScriptedSvc> svc;
    std::shared_ptr<CfgPartInfNode> root;
    std::string finalText;
};

TEST_F(CfgSaveScripted, ANewUserUnderANewUnitIsCreatedFirstAndItsReplyClearsBothCreatedMarks)
{
    CfgPartInfNode& acme = node("a=acme");
    CfgPartInfNode* east = doc->createNode(Cfg::Id("o=east/a=acme", false), acme, itemOf(&acme));
    CfgPartInfNode* carl = doc->createNode(Cfg::Id("u=carl/o=east/a=acme", false), *east, itemOf(east));
    EXPECT_TRUE(save());
    // One request creates both nodes, since carl's id contains the new unit, and no separate
    // create is sent for o=east. The unit's app part follows, and the push comes last.
    EXPECT_EQ(sent(), (std::vector<std::string>{"create u=carl/o=east/a=acme", "set app app/o=east/a=acme", "push 3"}));
    EXPECT_FALSE(carl->created || east->created);
    EXPECT_FALSE(root->changed || carl->changed || east->app->changed);
    EXPECT_TRUE(finalText.empty()) << finalText;
    EXPECT_FALSE(doc->IsModified());
}

TEST_F(CfgSaveScripted, AnErasedSubtreeIsRemovedDeepestFirstAndANodeMadeAndErasedSendsNothing)
{
    CfgPartInfNode& sales = node("o=sales/a=acme");
    CfgPartInfNode* temp = doc->createNode(Cfg::Id("u=temp/o=hr/a=acme", false), node("o=hr/a=acme"), nullptr);
    // The service has not heard of this node yet, so erasing it leaves nothing to create and
    // nothing to remove.
    temp->markErased();
    sales.markErased();
    EXPECT_TRUE(save());
    // Both users go before the unit that holds them.
    EXPECT_EQ(sent(), (std::vector<std::string>{"remove u=ann/o=sales/a=acme", "remove u=bob/o=sales/a=acme",
                                                "remove o=sales/a=acme", "push 3"}));
    // The save clears the changed mark at the root, but the erased node keeps its erased mark.
    EXPECT_TRUE(sales.erased);
    EXPECT_FALSE(root->changed);
}

TEST_F(CfgSaveScripted, ASaveWithNothingToSendCompletesAtOnce)
{
    EXPECT_TRUE(save());
    // The push goes out even when no node or part has changed.
    EXPECT_EQ(sent(), (std::vector<std::string>{"push 3"}));
}

TEST_F(CfgSaveScripted, ACutSaveKeepsTheMarksAndASecondOneStoresEverything)
{
    CfgPartInfNode& hr = node("o=hr/a=acme");
    hr.inet->part->field<Cfg::InetFieldIdxs::HELP_URL>().value = {"http://hr/help", false};
    // Assigning to the field does not mark anything, so the item is marked by hand; that also
    // marks the root.
    hr.inet->setChanged();
    // Only the first such request is cut. The second save gets the normal answer.
    svc->scriptOnce(Ipc::SetInetCfg::TAG, Answer::dropped());
    // The result is true even though the connection was cut. The failure shows in the final text
    // and in the marks that stay set.
    EXPECT_TRUE(save());
    // Searching backwards from position 0 tests for a prefix, so more text may follow the fixed
    // message.
    EXPECT_EQ(finalText.rfind(CfgSaveProc::FAILED, 0), 0u) << finalText;
    EXPECT_TRUE(hr.inet->changed && root->changed);
    EXPECT_TRUE(save());
    EXPECT_FALSE(hr.inet->changed || root->changed);
    const std::vector<std::string> all = sent();
    // Once for the request that was cut and once for the repeat, because the mark had stayed on.
    EXPECT_EQ(std::count(all.begin(), all.end(), "set inet inet/o=hr/a=acme"), 2);
    EXPECT_EQ(all.back(), "push 3");
}

TEST_F(CfgSaveScripted, PushErrorsEndTheSaveWithTheirMessage)
{
    json::Object refused;
    json::Array errors;
    errors.push_back(json::Value("no right"));
    refused["err"] = errors;
    svc->scriptOnce(Ipc::ControlSrvChanger::TAG, Answer::reply(refused));
    CfgPartInfNode& ann = node("u=ann/o=sales/a=acme");
    // The mark gives the save a part to send before it reaches the push.
    ann.inet->setChanged();
    EXPECT_TRUE(save());
    // The dialog shows the fixed message alone, without the service's own "no right".
    EXPECT_EQ(finalText, CfgSaveProc::PUSH_FAILED);
}

} // namespace
