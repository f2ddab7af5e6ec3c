// Loading list folders from the database server program: batches of three screens,
// every mailing once however many share a time, the chains of one folder side by side,
// and a server killed in the middle.
#include "preview/mailings/AllPacksProcs.h"
#include "preview/mailings/PackFolders.h"
#include "preview/mailings/tests/AllPacksTestSupport.h"

#include "outside/libVLMeta/procs/Proxies.h"
#include "tests/support/gui/GuiWait.h"
#include "tests/support/svcstub/TestWait.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <set>

namespace allpackstest {
namespace {

using LoadFromServer = AllPacksDocTest;

std::multiset<std::size_t> batchSizes(const std::vector<ListUpdate>& updates)
{
    std::multiset<std::size_t> sizes;
    for (const ListUpdate& u : updates)
        sizes.insert(u.added.size());
    return sizes;
}

TEST_F(LoadFromServer, ThreeScreensABatchEveryDraftOnceAndBothChainsSideBySide)
{
    // Far more drafts of one time than a batch holds, and new mailings that all carry
    // time 0 (the listing's "from the first").
    const std::vector<std::string> drafts = seed({"draft", 102, 1700000000}, 250);
    const std::vector<std::string> fresh = seed({"new", 100, 0}, 200);
    const std::set<std::string> draftIds(drafts.begin(), drafts.end()), newIds(fresh.begin(), fresh.end());

    const struct {
        int rows;
        std::int64_t batch;
        std::multiset<std::size_t> sizes;
    } cases[] = {
        {20, 99, {99, 99, 52, 99, 99, 2}},
        {40, 120, {120, 120, 10, 120, 80}},
        {10, 99, {99, 99, 52, 99, 99, 2}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.rows);
        window.rows = c.rows;
        window.updates.clear();
        EXPECT_EQ(doc->batchSize(), c.batch);
        show(FOLDER_DRAFTS);
        ASSERT_TRUE(settled());

        EXPECT_EQ(batchSizes(window.updates), c.sizes);
        EXPECT_EQ(window.addedCount(), 450u);
        const std::vector<std::string> ids = itemIds();
        EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 450u);
        EXPECT_TRUE(std::is_sorted(doc->items().begin(), doc->items().end(),
                                   [](const auto& a, const auto& b) { return a->time > b->time; }));
        // Both first listings were out before either answer came back: the first two
        // batches are one of each word. One chain after the other would fill the
        // first batches from one word only.
        ASSERT_GE(window.updates.size(), 2u);
        const auto ofWord = [](const ListUpdate& u, const std::set<std::string>& word) {
            return std::all_of(u.added.begin(), u.added.end(), [&](const std::string& id) { return word.count(id); });
        };
        EXPECT_TRUE((ofWord(window.updates[0], newIds) && ofWord(window.updates[1], draftIds)) ||
                    (ofWord(window.updates[0], draftIds) && ofWord(window.updates[1], newIds)));
        EXPECT_TRUE(window.updates[0].reset);
        EXPECT_TRUE(doc->isMonitoring());
    }

    // Another folder shows only its own mailings.
    const std::vector<std::string> outgoing = seed({"upload", -3, 1700000100}, 3);
    show(FOLDER_IN_PROGRESS);
    ASSERT_TRUE(settled());
    std::vector<std::string> ids = itemIds();
    std::sort(ids.begin(), ids.end());
    std::vector<std::string> expected = outgoing;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(ids, expected);
}

TEST_F(LoadFromServer, NewerMailingsAndMoreOfTimeZeroThanABatchLoadOnceEach)
{
    // The listing runs newest first: after the newer ones come those of time 0, across
    // several batches. The next listing after time 0 starts at 1, so time 1 comes again.
    const struct {
        const char* word;
        int folder;
        std::int64_t newerTime;
        std::size_t newer, zero;
        std::multiset<std::size_t> sizes;
    } cases[] = {
        {"attach", FOLDER_ATTACHMENTS, 1700000000, 150, 200, {99, 99, 99, 53}},
        {"letterhead", FOLDER_LETTERHEADS, 1, 120, 150, {99, 99, 72}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        seed({c.word, 101, c.newerTime}, c.newer);
        seed({c.word, 101, 0}, c.zero);
        // The last folder's monitor reported these changes; the GUI thread has not seen
        // them before the switch, and they are not read for the new folder.
        window.updates.clear();
        show(c.folder);
        ASSERT_TRUE(settled());
        EXPECT_EQ(window.addedCount(), c.newer + c.zero);
        EXPECT_EQ(batchSizes(window.updates), c.sizes);
        const std::vector<std::string> ids = itemIds();
        EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), c.newer + c.zero);
        EXPECT_EQ(doc->items().front()->time, c.newerTime);
        EXPECT_EQ(doc->items().back()->time, 0);
    }
}

TEST_F(LoadFromServer, AServerKilledMidLoadEndsTheLoadWithTheBox)
{
    seed({"draft", 102, 1700000000}, 250);
    // Killed once the first batch of drafts is in (the empty "new" listing may come
    // before it).
    std::size_t killedAt = 0;
    window.onUpdate = [&](const ListUpdate& update) {
        if (killedAt == 0 && !update.added.empty()) {
            killedAt = window.updates.size();
            ::kill(server_->process().pid(), SIGKILL);
            server_->process().reap();
        }
    };
    vltest::LogTail log;
    show(FOLDER_DRAFTS);
    ASSERT_TRUE(vltest::waitUntil([&] { return !doc->isLoading(); }));

    EXPECT_TRUE(log.contains("Failed packs view DB operation. ")) << log.text();
    ASSERT_EQ(prompts->shown().size(), 1u);
    const std::string connError = Proxies::inst().dbConnError();
    const QString expected = connError.empty()
                                 ? QString::fromLatin1(CAllPacksMFCDoc::GetPacksProc::DB_ERROR)
                                 : QString::fromStdString(connError + CAllPacksMFCDoc::GetPacksProc::CONTACT);
    EXPECT_EQ(prompts->shown()[0].text, expected);
    // The first batch stays; nothing more came or was asked for.
    vltest::drainEvents();
    EXPECT_EQ(window.updates.size(), killedAt);
    EXPECT_EQ(doc->items().size(), 99u);
    EXPECT_EQ(prompts->shown().size(), 1u);
}

} // namespace
} // namespace allpackstest
