// How summaries enter the list: their order, changes in place, summaries that leave the
// folder shown, words no folder shows, and what the list view is told.
#include "preview/mailings/CAllPacksMFCDoc.h"
#include "preview/mailings/PackFolders.h"
#include "preview/mailings/tests/AllPacksTestSupport.h"

#include "outside/libVLDB/PackInfo.h"

#include <gtest/gtest.h>

namespace allpackstest {
namespace {

// Only id and time usually vary, so a case reads as its order alone. The 102 stays the same for
// every folder word: a summary given "upload" or "deleted" differs from a draft in that word and
// nothing else.
Ipc::PackInfo summary(const std::string& id, std::int64_t time, const std::string& folder = "draft",
                      const std::string& title = "Letters")
{
    return Ipc::PackInfo(id, folder, 102, 1, 1, 1, time, 0, 0, title, "", Ipc::UseInfos{}, "u=ann");
}

// Hands batches straight to the document, with no server and no load behind them, so each update
// recorded comes from the merge itself.
class MergeInto : public ::testing::Test {
protected:
    void SetUp() override
    {
        doc.setWindow(&window);
        // The folder is set on the window alone. The document is not told it separately, so the
        // merge has to go by the window to know which words belong.
        window.folder = FOLDER_DRAFTS;
    }
    std::vector<std::string> ids() const
    {
        std::vector<std::string> out;
        for (const auto& item : doc.items())
            out.push_back(item->id);
        return out;
    }
    void merge(std::vector<Ipc::PackInfo> batch) { doc.mergePackInfos(std::move(batch)); }

    // Declared before doc and so destroyed after it: the pointer given in SetUp stays good for the
    // document's whole life.
    RecordingWindow window;
    CAllPacksMFCDoc doc;
};

using Ids = std::vector<std::string>;
using IdSet = std::set<std::string>;

TEST_F(MergeInto, ABatchGoesInNewestFirstAfterTheListedSummariesOfItsTime)
{
    merge({summary("A", 300), summary("B", 200), summary("C", 100)});
    ASSERT_EQ(window.updates.size(), 1u);
    EXPECT_TRUE(window.updates[0].reset);
    EXPECT_EQ(window.updates[0].added, (IdSet{"A", "B", "C"}));

    // The batch comes unsorted on purpose. E (300) goes behind A, D and G (200) behind B in the
    // order given, and F (50) behind C, which makes A E B D G C F.
    merge({summary("D", 200), summary("E", 300), summary("F", 50), summary("G", 200)});
    EXPECT_EQ(ids(), (Ids{"A", "E", "B", "D", "G", "C", "F"}));
    ASSERT_EQ(window.updates.size(), 2u);
    EXPECT_FALSE(window.updates[1].reset);
    EXPECT_EQ(window.updates[1].added, (IdSet{"D", "E", "F", "G"}));
    EXPECT_TRUE(window.updates[1].updated.empty());

    // A summary listed again adds nothing; one given twice in a batch goes in once.
    merge({summary("A", 300), summary("H", 10), summary("H", 10)});
    EXPECT_EQ(ids(), (Ids{"A", "E", "B", "D", "G", "C", "F", "H"}));
    EXPECT_EQ(window.updates.back().added, (IdSet{"H"}));
}

TEST_F(MergeInto, AChangedSummaryIsUpdatedInPlaceOrLeavesTheFolderItNoLongerBelongsTo)
{
    // The new word is held against the folder shown: the drafts keep "draft" and "new", the search
    // keeps even "deleted", and case counts, so "final" stays among the completed while "Final"
    // leaves.
    const struct {
        int folder;
        std::string newFolder;
        bool stays;
    } cases[] = {
        {FOLDER_DRAFTS, "draft", true},  {FOLDER_DRAFTS, "new", true},       {FOLDER_DRAFTS, "upload", false},
        {FOLDER_DRAFTS, "deleted", false}, {FOLDER_SEARCH, "upload", true}, {FOLDER_SEARCH, "deleted", true},
        {FOLDER_COMPLETED, "final", true}, {FOLDER_COMPLETED, "Final", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.newFolder + " in " + std::to_string(c.folder));
        CAllPacksMFCDoc fresh;
        RecordingWindow list;
        list.folder = c.folder;
        fresh.setWindow(&list);
        // The first word must be one the folder shows. Otherwise the first merge would list
        // nothing and items()[1] below would reach past the end.
        const std::string start = c.folder == FOLDER_COMPLETED ? "submit" : "draft";
        fresh.mergePackInfos({summary("A", 300, start), summary("B", 200, start)});
        const Ipc::PackInfo* b = fresh.items()[1].get();

        // The time moves from 200 to 250, still below A's 300, so B is second whether or not the
        // order is worked out again.
        fresh.mergePackInfos({summary("B", 250, c.newFolder, "Renamed")});
        ASSERT_EQ(list.updates.size(), 2u);
        if (c.stays) {
            ASSERT_EQ(fresh.items().size(), 2u);
            // The same summary, changed: the list view's pointer stays good.
            EXPECT_EQ(fresh.items()[1].get(), b);
            EXPECT_EQ(b->title, "Renamed");
            EXPECT_EQ(b->folder, c.newFolder);
            EXPECT_EQ(list.updates[1].updated, (IdSet{"B"}));
            EXPECT_TRUE(list.updates[1].removed.empty());
        } else {
            ASSERT_EQ(fresh.items().size(), 1u);
            EXPECT_EQ(fresh.items()[0]->id, "A");
            EXPECT_EQ(list.updates[1].removed, (IdSet{"B"}));
            EXPECT_TRUE(list.updates[1].updated.empty());
        }
        // A known id is never reported as added, whether it stays or leaves.
        EXPECT_TRUE(list.updates[1].added.empty());
    }
}

TEST_F(MergeInto, WordsNoFolderShowsAndOddTitlesAndStatuses)
{
    // In the drafts only draft words go in; the search folder takes any word.
    Ipc::PackInfo odd = summary("X", 100, "draft", std::string("Caf\xC3\xA9 \xFF\xFE broken"));
    odd.status = 4242;
    merge({summary("A", 300, "archive"), summary("B", 200, ""), summary("C", 100, "attach"), odd});
    // The word alone decides: neither the bytes that are not valid UTF-8 nor the unusual status
    // keeps X out, and both are stored unchanged.
    EXPECT_EQ(ids(), (Ids{"X"}));
    EXPECT_EQ(doc.items()[0]->title, std::string("Caf\xC3\xA9 \xFF\xFE broken"));
    EXPECT_EQ(doc.items()[0]->status, 4242);

    RecordingWindow search;
    search.folder = FOLDER_SEARCH;
    CAllPacksMFCDoc found;
    found.setWindow(&search);
    found.mergePackInfos({summary("A", 300, "archive"), summary("B", 200, ""), summary("C", 100, "deleted")});
    EXPECT_EQ(found.items().size(), 3u);

    // Nothing new while nothing loads: the view is still told (with nothing).
    merge({odd});
    // The summary is listed already and nothing in it differs, so it counts neither as added nor
    // as updated.
    EXPECT_TRUE(window.updates.back().added.empty());
    EXPECT_TRUE(window.updates.back().updated.empty());
}

} // namespace
} // namespace allpackstest
