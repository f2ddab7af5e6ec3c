// Replies that arrive after the window moved on: a folder switch, a reset or a quit
// while replies wait or while a reply handler pumps messages. Late replies change
// nothing and no listing follows them. The database is a stand-in that answers every
// listing with a full batch, so that every reply asks for a next one.
#include "preview/mailings/AllPacksProcs.h"
#include "preview/mailings/PackFolders.h"
#include "preview/mailings/tests/AllPacksTestSupport.h"
#include "preview/shell/GuiDispatchWnd.h"

#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLJobSearch.h"
#include "tests/support/gui/GuiWait.h"
#include "tests/support/svcstub/TestWait.h"


#include <gtest/gtest.h>


#include <atomic>

namespace allpackstest {
namespace {

class LateReplies : public AllPacksDocBase {
protected:
    void SetUp() override
    {
        AllPacksDocBase::SetUp();
        useDatabase(db.address());
    }
    std::size_t listings()
    {
        std::size_t count = 0;
        for (const auto& request : db.stub().requests())
            count += request.tag == Ipc::DB::GetPackInfos::TAG;
        return count;
    }

    // "attach" is answered as the whole folder; the other words always have more.
    // "letterhead" gives the same summaries every time, the third time as the last.
    std::atomic<int> made{0};
    std::atomic<int> letterheadListings{0};
    procstest::DbStub db{"", [this](Ipc::CmdI& cmd) {
        if (auto* list = dynamic_cast<Ipc::DB::GetPackInfos*>(&cmd)) {
            const bool same = list->folder() == "letterhead";
            const bool last = same && ++letterheadListings == 3;
            std::vector<Ipc::PackInfo> infos;
            for (std::uint64_t i = 0; i < list->maxCount(); ++i) {
                const int n = same ? static_cast<int>(i) + 1 : ++made;
                infos.emplace_back(list->folder() + std::to_string(n), list->folder(), 102L, 0L, 0L, 1L,
                                   std::int64_t{100000 - n}, std::int64_t{0}, std::int64_t{0}, "t", "", Ipc::UseInfos{},
                                   "u=ann");
            }
            list->setResp(std::move(infos), list->folder() != "attach" && !last);
        }
        return vltest::ScriptedStub::Action::Answer;
    }};
};

TEST_F(LateReplies, AfterAFolderSwitchAResetOrTheCloseTheWaitingRepliesAreIgnored)
{
    enum Leave { SWITCH, RESET, CLOSE };
    for (const Leave leave : {SWITCH, RESET, CLOSE}) {
        SCOPED_TRACE(leave);
        const std::size_t before = listings();
        window.updates.clear();
        const std::size_t requests = db.stub().requests().size();
        show(FOLDER_DRAFTS);
        // Both answers wait for the GUI thread, which has not looked at them yet.
        ASSERT_TRUE(db.stub().waitForRequests(requests + 2));
        ASSERT_TRUE(vltest::eventually([] { return GuiDispatchWnd::inst()->waitingCount() >= 2; }));
        if (leave == SWITCH) {
            show(FOLDER_ATTACHMENTS);
        } else if (leave == RESET) {
            window.folder = FOLDER_NONE;
            doc->reset();
        } else {
            // The window closes: the document goes, its replies still waiting.
            doc->onCloseDocument();
            doc.reset();
        }
        ASSERT_TRUE(!doc || settled());
        vltest::drainEvents();

        EXPECT_EQ(listings(), before + (leave == SWITCH ? 3 : 2));
        for (const ListUpdate& u : window.updates)
            for (const std::string& id : u.added)
                EXPECT_EQ(id.rfind("attach", 0), 0u) << id;
        if (doc) {
            EXPECT_EQ(doc->items().size(), leave == SWITCH ? 99u : 0u);
        }
    }
}

TEST_F(LateReplies, ASwitchOrAQuitWhileAReplyPumpsSendsNothingMore)
{
    // The switch runs inside the pump of the first reply's handler.
    window.onUpdate = [&](const ListUpdate&) {
        if (window.updates.size() == 1)
            asUserAction([&] { show(FOLDER_ATTACHMENTS); });
    };
    show(FOLDER_DRAFTS);
    ASSERT_TRUE(vltest::waitUntil([&] { return window.folder == FOLDER_ATTACHMENTS && !doc->isLoading(); }));
    vltest::drainEvents();
    EXPECT_EQ(listings(), 3u);
    EXPECT_EQ(doc->items().size(), 99u);
    EXPECT_EQ(app.exitCode(), 1);

    // A quit consumed by the pump: the program ends with 100 and the chain stops.
    window.onUpdate = [&](const ListUpdate&) {
        if (app.exitCode() == 1)
            asUserAction([&] { app.quit(0); });
    };
    show(FOLDER_COMPLETED);
    ASSERT_TRUE(vltest::waitUntil([&] { return app.exitCode() == qtmfc::AppBase::EXIT_QUIT_WHILE_PUMPING; }));
    vltest::drainEvents();
    EXPECT_LE(listings(), 3u + 2u);
    const std::size_t after = listings();
    vltest::drainEvents();
    EXPECT_EQ(listings(), after);
}

TEST_F(LateReplies, ABatchThatChangesNothingWhileLoadingLeavesTheViewAlone)
{
    show(FOLDER_LETTERHEADS);
    ASSERT_TRUE(settled());
    EXPECT_EQ(listings(), 3u);
    // The first batch, then the last one, which ends the load: the repeat between them
    // changed nothing and the view did not hear of it.
    ASSERT_EQ(window.updates.size(), 2u);
    EXPECT_EQ(window.updates[0].added.size(), 99u);
    EXPECT_TRUE(window.updates[1].added.empty());
    EXPECT_TRUE(window.updates[1].updated.empty());
    EXPECT_EQ(doc->items().size(), 99u);
}

TEST_F(LateReplies, AQuitWhileASearchPumpsEndsTheSearch)
{
    auto criteria = std::make_shared<CVLJobSearch>();
    criteria->addFolderId("draft");
    dialogs->criteria.push_back(criteria);
    window.onUpdate = [&](const ListUpdate&) {
        if (app.exitCode() == 1)
            asUserAction([&] { app.quit(0); });
    };
    show(FOLDER_SEARCH);
    ASSERT_TRUE(vltest::waitUntil([&] { return doc->search() && doc->search()->ended(); }));
    EXPECT_EQ(app.exitCode(), qtmfc::AppBase::EXIT_QUIT_WHILE_PUMPING);
    const std::size_t after = listings();
    EXPECT_LE(after, 2u);
    vltest::drainEvents();
    EXPECT_EQ(listings(), after);
    EXPECT_FALSE(doc->isSearching());
}

} // namespace
} // namespace allpackstest
