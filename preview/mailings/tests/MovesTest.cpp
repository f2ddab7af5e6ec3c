// Moves and renames of mailings against the database server program: the folder a
// restore goes to, the replies counted, the search run again, and refusals while the
// list is still loading.
#include "preview/mailings/AllPacksProcs.h"
#include "preview/mailings/PackFolders.h"
#include "preview/mailings/tests/AllPacksTestSupport.h"

#include "outside/libVLDB/PackCmds.h"
#include "outside/libVLMeta/model/CVLJobSearch.h"
#include "tests/support/dbserver/DBExchange.h"
#include "tests/support/gui/GuiWait.h"

#include <gtest/gtest.h>

namespace allpackstest {
namespace {

TEST(RestoreFolder, AMailingIsRestoredToTheFolderOfItsStatus)
{
    // The statuses below 100, negative ones included, give "submit"; 100 and 120 share "new"; 103
    // and 121 end up in "draft" like 102.
    const struct {
        long status;
        const char* word;
    } cases[] = {{102, "draft"}, {101, "attach"}, {120, "new"}, {100, "new"},  {105, "letterhead"},
                 {-1, "submit"}, {3, "submit"},   {99, "submit"}, {103, "draft"}, {121, "draft"}};
    for (const auto& c : cases)
        EXPECT_EQ(CAllPacksMFCDoc::restoreFolderWord(c.status), c.word) << c.status;
}

class Moving : public AllPacksDocTest {
protected:
    // Asks the database afresh instead of looking at the document's list, so it shows what really
    // arrived there. Without a response it returns an empty summary, and the caller's comparisons
    // fail instead of crashing. EXPECT is used because ASSERT cannot stand in a function that
    // returns a value.
    Ipc::PackInfo stored(const std::string& id)
    {
        auto exchange = std::make_shared<testdb::DBExchange>();
        auto read = std::make_shared<Ipc::DB::GetPackInfo>(exchange, id);
        EXPECT_EQ(runOther(read), "");
        return read->resp() ? *read->resp() : Ipc::PackInfo();
    }
    // The pointers are borrowed from the document's items, so the selection is passed on at once
    // and not kept: a move can empty the list.
    std::vector<const Ipc::PackInfo*> all() const
    {
        std::vector<const Ipc::PackInfo*> selection;
        for (const auto& item : doc->items())
            selection.push_back(item.get());
        return selection;
    }
    bool searchEnded()
    {
        // The document may have no search yet, so the null check comes first and the wait simply
        // goes on.
        return vltest::waitUntil([&] { return doc->search() && doc->search()->ended(); });
    }
};

TEST_F(Moving, OutgoingMailingsGoBackToDraftsOneUpdateEach)
{
    const std::vector<std::string> ids = seed({"upload", -3, 1700000000}, 3);
    show(FOLDER_IN_PROGRESS);
    ASSERT_TRUE(settled());
    ASSERT_EQ(doc->items().size(), 3u);

    // The status is passed by address so that null can mean "leave it as it is", as in the restore
    // below. Here the stored -3 becomes 102.
    const int draft = 102;
    doc->movePacks(all(), "draft", &draft);
    const auto updater = doc->updater();
    ASSERT_TRUE(updater);
    // One reply is awaited for each mailing, and none has been counted right after the call. The
    // count falls to 0 as they come in, and by then the updater has let go of the document.
    EXPECT_EQ(updater->expected(), 3);
    EXPECT_FALSE(updater->refreshesSearch());
    ASSERT_TRUE(vltest::waitUntil([&] { return updater->expected() == 0; }));
    EXPECT_EQ(updater->doc(), nullptr);
    for (const std::string& id : ids) {
        const Ipc::PackInfo info = stored(id);
        EXPECT_EQ(info.folder, "draft") << id;
        EXPECT_EQ(info.status, 102) << id;
        EXPECT_EQ(info.title, "Letters") << id;
    }
    // The monitor takes them out of the list.
    EXPECT_TRUE(vltest::waitUntil([&] { return doc->items().empty(); }));
    EXPECT_TRUE(prompts->shown().empty());
}

TEST_F(Moving, ARestoreFromTheSearchResultsRunsTheSearchAgain)
{
    const std::string attachment = seed({"deleted", 101, 1700000000}).front();
    const std::string capturing = seed({"deleted", 120, 1700000001}).front();
    const std::string submitted = seed({"deleted", -1, 1700000002}).front();
    auto criteria = std::make_shared<CVLJobSearch>();
    criteria->addFolderId("deleted");
    dialogs->criteria.push_back(criteria);
    show(FOLDER_SEARCH);
    ASSERT_TRUE(searchEnded());
    ASSERT_EQ(doc->items().size(), 3u);
    const auto firstSearch = doc->search();

    window.updates.clear();
    // With an empty word each mailing goes to the folder of its own status: 101 to "attach", 120
    // to "new", -1 to "submit".
    doc->movePacks(all(), "", nullptr);
    // Emptied at once, until the search has run again.
    EXPECT_TRUE(doc->items().empty());
    ASSERT_TRUE(doc->updater());
    EXPECT_TRUE(doc->updater()->refreshesSearch());
    // Wait for a different search object first. The old search has already ended, so searchEnded()
    // alone would return at once, before the new one had started.
    ASSERT_TRUE(vltest::waitUntil([&] { return doc->search() != firstSearch; }));
    EXPECT_EQ(doc->search()->heldCriteria(), criteria);
    ASSERT_TRUE(searchEnded());
    // The criteria still ask for "deleted", and all three mailings have left it, so the second run
    // finds nothing.
    EXPECT_TRUE(doc->items().empty());
    EXPECT_EQ(stored(attachment).folder, "attach");
    EXPECT_EQ(stored(capturing).folder, "new");
    EXPECT_EQ(stored(submitted).folder, "submit");
    // No status was given: the stored ones stay.
    EXPECT_EQ(stored(attachment).status, 101);
    EXPECT_EQ(stored(submitted).status, -1);
}

TEST_F(Moving, WhileTheListLoadsOrASearchRunsNothingIsSent)
{
    const std::vector<std::string> ids = seed({"draft", 102, 1700000000}, 250);
    // Read from the database because the list is not filled yet; the calls below get this copy,
    // not a listed item.
    const Ipc::PackInfo first = stored(ids[0]);

    // Loading: the box, nothing sent.
    show(FOLDER_DRAFTS);
    ASSERT_TRUE(doc->isLoading());
    doc->movePacks({&first}, "deleted", nullptr);
    // A copy of its own, so that a title changed despite the refusal would show up in it.
    Ipc::PackInfo renamed = first;
    doc->renamePack(renamed, "Renamed");
    ASSERT_EQ(prompts->shown().size(), 2u);
    EXPECT_EQ(prompts->shown()[0].text, QString::fromLatin1(CAllPacksMFCDoc::LOADING_TEXT));
    EXPECT_EQ(prompts->shown()[1].text, QString::fromLatin1(CAllPacksMFCDoc::LOADING_TEXT));
    EXPECT_EQ(renamed.title, "Letters");
    EXPECT_FALSE(doc->updater());
    ASSERT_TRUE(settled());

    // Searching: refused too, and in the search folder the list is emptied all the same.
    auto criteria = std::make_shared<CVLJobSearch>();
    criteria->addFolderId("draft");
    dialogs->criteria.push_back(criteria);
    bool tried = false;
    window.onUpdate = [&](const ListUpdate&) {
        if (tried || !doc->isSearching())
            return;
        // Set before the move, because the move empties the list and a further update could
        // otherwise come back in here and try again.
        tried = true;
        doc->movePacks({&first}, "deleted", nullptr);
        EXPECT_TRUE(doc->items().empty());
    };
    show(FOLDER_SEARCH);
    ASSERT_TRUE(vltest::waitUntil([&] { return tried && doc->search()->ended(); }));
    // Two boxes from the loading part and one from this attempt.
    EXPECT_EQ(prompts->shown().size(), 3u);
    EXPECT_FALSE(doc->updater());
    vltest::drainEvents();
    EXPECT_EQ(stored(ids[0]).folder, "draft");
    EXPECT_EQ(stored(ids[0]).title, "Letters");

    // Once loaded, a rename shows at once and reaches the database.
    window.onUpdate = nullptr;
    show(FOLDER_DRAFTS);
    ASSERT_TRUE(settled());
    // A reference to the listed item itself, so the new title can be checked before any reply has
    // come.
    Ipc::PackInfo& row = *doc->items().front();
    const std::string id = row.id;
    doc->renamePack(row, "Quarterly \xC3\xA9tats");
    EXPECT_EQ(row.title, "Quarterly \xC3\xA9tats");
    ASSERT_TRUE(vltest::waitUntil([&] { return doc->updater()->expected() == 0; }));
    EXPECT_EQ(stored(id).title, "Quarterly \xC3\xA9tats");
    EXPECT_EQ(stored(id).folder, "draft");
}

} // namespace
} // namespace allpackstest
