// The change monitor against the database server program: what another program changes
// reaches the list of the folder shown, and changes elsewhere are not read.
#include "preview/mailings/PackFolders.h"
#include "preview/mailings/tests/AllPacksTestSupport.h"

#include "outside/libVLDB/PackCmds.h"
#include "tests/support/dbserver/DBExchange.h"
#include "tests/support/gui/GuiWait.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace allpackstest {
namespace {

class Monitoring : public AllPacksDocTest {
protected:
    // Another program changes the mailing's folder or title.
    void change(const std::string& id, const std::string& folder, const std::string& title)
    {
        auto exchange = std::make_shared<testdb::DBExchange>();
        Ipc::PackInfo update(id, Ipc::PackInfoPartial::LONG_INVALID, folder, title, Ipc::PackInfoPartial::TIME_INVALID);
        ASSERT_EQ(runOther(std::make_shared<Ipc::DB::UpdatePackInfo>(exchange, update)), "");
    }
    bool listed(const std::string& id) const
    {
        return std::any_of(doc->items().begin(), doc->items().end(), [&](const auto& i) { return i->id == id; });
    }
    const Ipc::PackInfo* item(const std::string& id) const
    {
        for (const auto& i : doc->items())
            if (i->id == id)
                return i.get();
        return nullptr;
    }
    // The monitor listens once a change of the sentinel draft reaches the list; the
    // server may take the monitor's request after the first changes.
    bool monitorListens(const std::string& sentinel)
    {
        for (int attempt = 0; attempt < 50; ++attempt) {
            const std::string title = "sentinel " + std::to_string(attempt);
            change(sentinel, Ipc::PackInfoPartial::STR_INVALID, title);
            if (vltest::waitUntil([&] { return item(sentinel) && item(sentinel)->title == title; }))
                return true;
        }
        return false;
    }
};

TEST_F(Monitoring, ADraftMovedByAnotherProgramLeavesTheDraftsAndDeletedChangesAreNotRead)
{
    const std::vector<std::string> drafts = seed({"draft", 102, 1700000000}, 3);
    const std::string deleted = seed({"deleted", 102, 1700000000}).front();
    show(FOLDER_DRAFTS);
    ASSERT_TRUE(settled());
    ASSERT_EQ(doc->items().size(), 3u);
    ASSERT_TRUE(doc->isMonitoring());
    ASSERT_TRUE(monitorListens(drafts[2]));

    change(drafts[0], "upload", Ipc::PackInfoPartial::STR_INVALID);
    ASSERT_TRUE(vltest::waitUntil([&] { return !listed(drafts[0]); }));
    EXPECT_EQ(window.updates.back().removed, (std::set<std::string>{drafts[0]}));
    const std::size_t afterMove = window.updates.size();

    // A change that names only "deleted", then one of a draft: the draft's update comes
    // next, with nothing read for the deleted mailing before it.
    change(deleted, Ipc::PackInfoPartial::STR_INVALID, "gone for good");
    change(drafts[1], Ipc::PackInfoPartial::STR_INVALID, "Renamed elsewhere");
    ASSERT_TRUE(vltest::waitUntil([&] { return item(drafts[1]) && item(drafts[1])->title == "Renamed elsewhere"; }));
    ASSERT_EQ(window.updates.size(), afterMove + 1);
    EXPECT_EQ(window.updates.back().updated, (std::set<std::string>{drafts[1]}));

    // A mailing moved into the folder shown appears.
    change(deleted, "draft", Ipc::PackInfoPartial::STR_INVALID);
    ASSERT_TRUE(vltest::waitUntil([&] { return listed(deleted); }));
    EXPECT_EQ(window.updates.back().added, (std::set<std::string>{deleted}));

    // Stopped with the window's deactivation: changes no longer arrive.
    doc->stopLoading();
    EXPECT_FALSE(doc->isMonitoring());
    change(drafts[2], "upload", Ipc::PackInfoPartial::STR_INVALID);
    vltest::drainEvents();
    EXPECT_TRUE(listed(drafts[2]));
}

} // namespace
} // namespace allpackstest
