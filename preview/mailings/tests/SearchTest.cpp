// Mailing searches against the database server program: results kept while another
// folder is shown, searches combined or run again, and the question closed.
#include "preview/mailings/AllPacksProcs.h"
#include "preview/mailings/PackFolders.h"
#include "preview/mailings/tests/AllPacksTestSupport.h"
#include "preview/qtmfc/DialogResult.h"

#include "outside/libVLMeta/model/CVLJobSearch.h"
#include "tests/support/gui/GuiWait.h"


#include <gtest/gtest.h>


#include <algorithm>
#include <set>

namespace allpackstest {
namespace {

std::shared_ptr<CVLJobSearch> inFolder(const std::string& word)
{
    auto criteria = std::make_shared<CVLJobSearch>();
    criteria->addFolderId(word);
    return criteria;
}

class Searching : public AllPacksDocTest {
protected:
    void SetUp() override
    {
        AllPacksDocTest::SetUp();
        // Five times, newest last in the database's order.
        for (int t = 0; t < 5; ++t) {
            const auto ids = seed({"draft", 102, 1700000000 + t}, 50);
            drafts.insert(ids.begin(), ids.end());
        }
        const auto ids = seed({"upload", -3, 1600000000}, 20);
        outgoing.insert(ids.begin(), ids.end());
    }
    bool searchEnded()
    {
        return vltest::waitUntil([&] { return doc->search() && doc->search()->ended() && !doc->isLoading(); });
    }
    void expectNewestFirstOnce(std::size_t count)
    {
        const std::vector<std::string> ids = itemIds();
        EXPECT_EQ(ids.size(), count);
        EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), ids.size());
        EXPECT_TRUE(std::is_sorted(doc->items().begin(), doc->items().end(),
                                   [](const auto& a, const auto& b) { return a->time > b->time; }));
    }

    std::set<std::string> drafts, outgoing;
};

TEST_F(Searching, ResultsFoundWhileAnotherFolderIsShownAreThereOnReturn)
{
    const auto criteria = inFolder("draft");
    dialogs->criteria.push_back(criteria);
    // The user leaves for the drafts as soon as the first results show.
    std::size_t parkedAtSwitch = 0;
    window.onUpdate = [&](const ListUpdate&) {
        if (window.folder == FOLDER_SEARCH && window.updates.size() == 1)
            asUserAction([&] {
                show(FOLDER_DRAFTS);
                parkedAtSwitch = doc->search()->parked().size();
            });
    };
    show(FOLDER_SEARCH);
    EXPECT_EQ(dialogs->uniteAsked, 0);
    ASSERT_TRUE(vltest::waitUntil([&] { return window.folder == FOLDER_DRAFTS; }));
    ASSERT_TRUE(searchEnded());
    // Left midway; the rest was found meanwhile.
    EXPECT_GT(parkedAtSwitch, 0u);
    EXPECT_LT(parkedAtSwitch, 250u);
    EXPECT_EQ(doc->search()->parked().size(), 250u);

    window.onUpdate = nullptr;
    window.updates.clear();
    show(FOLDER_SEARCH);
    expectNewestFirstOnce(250);
    ASSERT_EQ(window.updates.size(), 1u);
    EXPECT_TRUE(window.updates[0].reset);
    EXPECT_EQ(window.updates[0].added, drafts);
    EXPECT_EQ(dialogs->criteriaAsked, 1);

    // A refresh runs the same criteria again in a new search.
    const auto first = doc->search();
    window.updates.clear();
    window.folder = FOLDER_SEARCH;
    doc->reset();
    doc->loadFolder(FOLDER_SEARCH, true, false);
    ASSERT_TRUE(searchEnded());
    EXPECT_NE(doc->search(), first);
    EXPECT_EQ(doc->search()->heldCriteria(), criteria);
    expectNewestFirstOnce(250);
}

TEST_F(Searching, CombineChainsTheLastCriteriaAndClosingTheQuestionKeepsTheLastSearch)
{
    const auto drafted = inFolder("draft");
    dialogs->criteria.push_back(drafted);
    show(FOLDER_SEARCH);
    ASSERT_TRUE(searchEnded());
    expectNewestFirstOnce(250);

    // Closed question: nothing asked further, the search and its results stay.
    const auto kept = doc->search();
    show(FOLDER_SEARCH, true);
    EXPECT_EQ(dialogs->uniteAsked, 1);
    EXPECT_EQ(dialogs->criteriaAsked, 1);
    EXPECT_EQ(doc->search(), kept);
    show(FOLDER_SEARCH);
    expectNewestFirstOnce(250);

    // Cancel in the criteria dialog changes nothing either.
    dialogs->unite.push_back(qtmfc::IDYES);
    show(FOLDER_SEARCH, true);
    EXPECT_EQ(doc->search(), kept);

    // "Combine with previous": the new criteria run, then the last ones; the union.
    const auto outgoingOnly = inFolder("upload");
    dialogs->unite.push_back(qtmfc::IDNO);
    dialogs->criteria.push_back(outgoingOnly);
    show(FOLDER_SEARCH, true);
    ASSERT_TRUE(searchEnded());
    EXPECT_EQ(outgoingOnly->nextSearch(), drafted);
    expectNewestFirstOnce(270);

    // "New search" drops the last criteria.
    const auto again = inFolder("upload");
    dialogs->unite.push_back(qtmfc::IDYES);
    dialogs->criteria.push_back(again);
    show(FOLDER_SEARCH, true);
    ASSERT_TRUE(searchEnded());
    EXPECT_EQ(again->nextSearch(), nullptr);
    const std::vector<std::string> ids = itemIds();
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()), outgoing);
}

TEST_F(Searching, MoreMailingsOfTimeZeroThanABatchAreAllFound)
{
    const std::vector<std::string> fresh = seed({"new", 100, 0}, 200);
    dialogs->criteria.push_back(inFolder("new"));
    show(FOLDER_SEARCH);
    ASSERT_TRUE(searchEnded());
    expectNewestFirstOnce(200);
    const std::vector<std::string> ids = itemIds();
    EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()), std::set<std::string>(fresh.begin(), fresh.end()));
}

} // namespace
} // namespace allpackstest
