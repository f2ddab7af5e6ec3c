// The select-document page when the database fails it: a listing or a GetPack cut in
// transit, a GetPack answered without the mailing, and the sheet closed while replies are
// still on their way.
#include "outside/libVLDB/PackCmds.h"
#include "preview/qtmfc/PropertySheet.h"
#include "preview/shell/GuiDispatchWnd.h"
#include "preview/wizard/zonetest/SelectJobListModel.h"
#include "preview/wizard/zonetest/WizSelectJobPage.h"
#include "preview/wizard/zonetest/tests/ZoneTestWorld.h"
#include "tests/support/gui/GuiWait.h"
#include "tests/support/gui/ScriptedPrompts.h"
#include "tests/support/svcstub/TestWait.h"

#include <gtest/gtest.h>

using qtmfc::PropertySheet;

namespace zonetesttest {
namespace {

TEST(SelectJobFailures, EachFailureShowsOneBoxAndLeavesAnEmptyList)
{
    struct Case {
        const char* what;
        std::uint8_t cutTag;      // 0: nothing cut
        bool eraseBeforeNext;     // the mailing is gone when Next asks for it
        const char* logged;
    };
    for (const Case& c : {Case{"listing cut", Ipc::DB::GetPackInfos::TAG, false, ""},
                          Case{"GetPack cut", Ipc::DB::GetPack::TAG, false, ""},
                          Case{"GetPack without the mailing", 0, true, WizSelectJobPage::LOAD_FAILED}}) {
        SCOPED_TRACE(c.what);
        ZoneTestWorld world;
        world.connect();
        const std::vector<std::string> ids = world.seed({mailing("Beta", "new", 100, 1700000000)});
        if (c.cutTag)
            world.connectThroughRelay().cutAt(c.cutTag, 1);
        vltest::LogTail log;
        WizExtrZoneSheet& sheet = world.showSheet();
        WizSelectJobPage& page = sheet.selectPage();
        ASSERT_TRUE(waitLoaded(page)) << world.serverLog();
        if (c.cutTag != Ipc::DB::GetPackInfos::TAG) {
            ASSERT_EQ(shownTitles(page), QStringList{"Beta"});
            if (c.eraseBeforeNext)
                world.erase(ids[0]);
            selectRow(page, 0);
            clickButton(sheet, PropertySheet::ID_WIZNEXT);
            ASSERT_TRUE(page.loading());
            EXPECT_TRUE(shownTitles(page).isEmpty());
            ASSERT_TRUE(waitLoaded(page)) << world.serverLog();
        }
        vltest::drainEvents();
        ASSERT_EQ(world.prompts().shown().size(), 1u);
        EXPECT_EQ(world.prompts().shown()[0].text, QString::fromLatin1(WizSelectJobPage::DB_ERROR));
        EXPECT_TRUE(log.contains(std::string(WizSelectJobPage::FAILED_LOG) + c.logged)) << log.text();
        EXPECT_TRUE(shownTitles(page).isEmpty());
        EXPECT_TRUE(page.packs().empty());
        EXPECT_EQ(sheet.activePage(), &page);
        EXPECT_EQ(sheet.job(), nullptr);
    }
}

// The sheet goes while the list's replies or the chosen mailing are on their way: their
// handling touches nothing of the page that is gone (an ASan build sees it) and shows
// nothing.
TEST(SelectJobFailures, RepliesAfterTheSheetClosedTouchNothing)
{
    for (const bool chosenMailing : {false, true}) {
        SCOPED_TRACE(chosenMailing ? "GetPack" : "listings");
        ZoneTestWorld world;
        world.connect();
        world.seed({mailing("Beta", "new", 100, 1700000000), mailing("Uploaded", "upload", -3, 1700000000)});
        WizExtrZoneSheet& sheet = world.showSheet();
        WizSelectJobPage& page = sheet.selectPage();
        ASSERT_TRUE(waitLoaded(page)) << world.serverLog();
        const std::size_t waiting = GuiDispatchWnd::inst()->waitingCount();
        std::size_t expected = 1;
        if (chosenMailing) {
            selectRow(page, 0);
            clickButton(sheet, PropertySheet::ID_WIZNEXT);
        } else {
            chooseEntry(page, WizSelectJobPage::COMPLETED_ALL);
            expected = 3;
        }
        ASSERT_TRUE(page.loading());
        world.closeSheet();
        ASSERT_TRUE(vltest::eventually([&] { return GuiDispatchWnd::inst()->waitingCount() >= waiting + expected; }));
        vltest::drainEvents();
        EXPECT_EQ(GuiDispatchWnd::inst()->waitingCount(), waiting);
        EXPECT_TRUE(world.prompts().shown().empty());
    }
}

} // namespace
} // namespace zonetesttest
