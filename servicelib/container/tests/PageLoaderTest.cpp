/*
 * Drives PageLoaderI without a database: a test registers callbacks with requestPageData and then
 * plays the source by calling callPgFunc with the bytes. An answer goes to the oldest request
 * waiting for the same document and page, and done follows when the last waiting request has been
 * served.
 */
#include "servicelib/container/PageLoaderI.h"
#include "servicelib/container/tests/LogCapture.h"
#include "servicelib/container/tests/TestFiles.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// A loader whose fetches are answered by the test.
class ManualLoader : public PageLoaderI {
public:
    using PageLoaderI::callPgFunc;
    // Counts the calls, so that a missing and a repeated notification both show.
    void done() override { ++doneCalls; }
    int doneCalls = 0;
};

TEST(PageLoader, ServesWaitingRequestsOldestFirstAndCallsDoneOnceAtTheEnd)
{
    ManualLoader loader;
    std::vector<std::string> served;
    auto record = [&served](std::string tag) {
        // The tag is captured by value because the returned callback outlives the parameter;
        // served lives as long as the test.
        return [&served, tag](SharedMemBuffer data) { served.push_back(tag + "=" + textOf(data)); };
    };
    EXPECT_TRUE(loader.nothingPening());
    loader.requestPageData("doc1", "p1", record("first"));
    loader.requestPageData("doc1", "p1", record("second"));
    loader.requestPageData("doc2", "p1", record("other doc"));
    EXPECT_FALSE(loader.nothingPening());

    loader.callPgFunc("doc1", "p1", bufferOf("A"));
    loader.callPgFunc("doc2", "p1", bufferOf("B"));
    // One answer serves one request: "A" went to the first, so the second still waits for doc1 and
    // done must not come yet.
    EXPECT_EQ(loader.doneCalls, 0);
    EXPECT_FALSE(loader.nothingPening());

    loader.callPgFunc("doc1", "p1", bufferOf("C"));
    EXPECT_TRUE(loader.nothingPening());
    EXPECT_EQ(loader.doneCalls, 1);
    // The extra parentheses keep the commas in the braces from splitting the macro's arguments.
    EXPECT_EQ(served, (std::vector<std::string>{"first=A", "other doc=B", "second=C"}));
}

TEST(PageLoader, DataNobodyWaitsForIsLoggedAndDropped)
{
    ManualLoader loader;
    int calls = 0;
    loader.requestPageData("doc", "p1", [&calls](SharedMemBuffer) { ++calls; });
    LogCapture log;
    // Each of these two answers matches the waiting request in one half of the key only, page or
    // document, which must not be enough.
    loader.callPgFunc("doc", "p2", bufferOf("x"));
    loader.callPgFunc("other", "p1", bufferOf("x"));
    EXPECT_EQ(calls, 0);
    EXPECT_EQ(loader.doneCalls, 0);
    EXPECT_FALSE(loader.nothingPening());
    EXPECT_TRUE(log.contains("Page data arrived without a waiting request. Doc other, page p1")) << log.text();

    loader.callPgFunc("doc", "p1", bufferOf("x"));
    EXPECT_EQ(calls, 1);
    // A second answer for a page already served calls nobody.
    loader.callPgFunc("doc", "p1", bufferOf("x"));
    EXPECT_EQ(calls, 1);
    // The late answer found nothing waiting, yet it must not trigger done again.
    EXPECT_EQ(loader.doneCalls, 1);
}

TEST(PageLoader, CallbackThatFetchesTheSamePageAgainIsNotServedTwice)
{
    // A synchronous source answers inside the callback; the answer must reach the new
    // request, not the callback that is still running.
    ManualLoader loader;
    std::vector<std::string> served;
    loader.requestPageData("doc", "p", [&](SharedMemBuffer data) {
        served.push_back("outer=" + textOf(data));
        loader.requestPageData("doc", "p", [&](SharedMemBuffer inner) { served.push_back("inner=" + textOf(inner)); });
        loader.callPgFunc("doc", "p", bufferOf("2"));
    });
    // The outer request has to leave the waiting list before its callback runs, or "2" would reach
    // it again. The nested answer empties the list, and done must still come once, not once per
    // level.
    loader.callPgFunc("doc", "p", bufferOf("1"));
    EXPECT_EQ(served, (std::vector<std::string>{"outer=1", "inner=2"}));
    EXPECT_TRUE(loader.nothingPening());
    EXPECT_EQ(loader.doneCalls, 1);
}

TEST(PageLoader, CopiesKeepTheirOwnWaitingRequests)
{
    ManualLoader original;
    int calls = 0;
    original.requestPageData("doc", "p", [&calls](SharedMemBuffer) { ++calls; });
    ManualLoader copy(original);
    copy.callPgFunc("doc", "p", SharedMemBuffer());
    EXPECT_TRUE(copy.nothingPening());
    EXPECT_FALSE(original.nothingPening());
    original.callPgFunc("doc", "p", SharedMemBuffer());
    // Both loaders hold a callback that increments the same counter, hence 2. An empty buffer
    // counts as an answer too.
    EXPECT_EQ(calls, 2);
}

} // namespace
