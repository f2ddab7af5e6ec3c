/*
 * Tests copyPages, which walks a mailing, requests each page from a loader and hands the answer to
 * a saver. The loaders here differ in when they answer: after the walk, during it on the same
 * thread, or during it from another thread. The saver records what arrives and in which order. In
 * each case the loader's done() must come exactly once, after the last page is saved. The
 * remaining tests send pages through a container file and check which binary ids a mailing
 * reports.
 */
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/tests/JobBuilders.h"

#include "servicelib/container/PackWrapper.h"

#include <gtest/gtest.h>

#include <boost/filesystem.hpp>

#include <map>
#include <thread>

using namespace vltest;

namespace {

using PageKey = std::pair<std::string, std::string>;

// Answers later, as a database connection does: requests are recorded by the base and
// served by serveAll.
class LaterLoader : public PageLoaderI {
public:
    void requestPageData(const std::string& docId, const std::string& pageId, PageFunc func) override
    {
        requested.emplace_back(docId, pageId);
        PageLoaderI::requestPageData(docId, pageId, std::move(func));
    }
    void done() override { ++doneCalls; }
    // Answers in request order; a key that the store lacks gets an empty buffer, which stands for
    // a failed fetch. The loop holds iterators into requested, so no new request may arrive while
    // it runs.
    void serveAll(const std::map<PageKey, SharedMemBuffer>& store)
    {
        for (const PageKey& key : requested) {
            auto found = store.find(key);
            callPgFunc(key.first, key.second, found == store.end() ? SharedMemBuffer() : found->second);
        }
    }

    std::vector<PageKey> requested;
    int doneCalls = 0;
};

// Keeps the sequence apart from the data: a page saved twice would show twice in order, while the
// map would fold it into one entry.
class CollectingSaver : public PageSaverI {
public:
    CollectingSaver() : PageSaverI(kJobId) {}
    void savePage(const std::string& docId, const std::string& pageId, SharedMemBuffer data) override
    {
        order.emplace_back(docId, pageId);
        saved[{docId, pageId}] = data;
    }
    std::vector<PageKey> order;
    std::map<PageKey, SharedMemBuffer> saved;
};

std::unique_ptr<CVLJob> jobWithDeletedSharedPage()
{
    auto job = withAttachmentsAndLetterheads();
    // Delete Page: the page leaves its section but other pages may still use its records.
    job->doc(0)->sect(0)->removePage(1);
    job->doc(0)->SetSharedPages({"DDT320002.TDD", "DDT320001.TDD"});
    return job;
}

// The text of each page contains its own key, so data delivered under the wrong key would be
// noticed. zipDbData brings it into the form in which page data is stored.
std::map<PageKey, SharedMemBuffer> storeFor(const std::vector<PageKey>& keys)
{
    std::map<PageKey, SharedMemBuffer> store;
    for (const PageKey& key : keys) {
        const std::string raw = "EMF bytes of " + key.first + "/" + key.second + std::string(200, 'x');
        store[key] = PageSaverI::zipDbData(raw.data(), raw.size());
    }
    return store;
}

} // namespace

TEST(VlmetaCopyPages, EveryPageOnceBytesUnchangedDoneOnce)
{
    auto job = jobWithDeletedSharedPage();
    LaterLoader loader;
    CollectingSaver saver;
    job->copyPages(loader, saver);
    // The order is part of the expectation: pages still in the section, then the shared page that
    // has left it, then the attachments, then the letterhead.
    const std::vector<PageKey> expected{
        {kJobId, "DDT320001.TDD"}, {kJobId, "DDT320003.TDD"},  {kJobId, "DDT320002.TDD"},
        {"ATTTERMS", "DDT330001.TDD"}, {"ATTTERMS", "DDT330002.TDD"}, {"ATTPRICES", "DDT340001.TDD"},
        {"LHMAIN", "DDT350001.TDD"},
    };
    EXPECT_EQ(loader.requested, expected);
    EXPECT_EQ(loader.doneCalls, 0) << "nothing answered yet";

    auto store = storeFor(expected);
    store.erase({"ATTPRICES", "DDT340001.TDD"}); // a failed fetch gives an empty buffer, passed on
    loader.serveAll(store);
    EXPECT_EQ(loader.doneCalls, 1);
    EXPECT_EQ(saver.order, expected);
    for (const auto& [key, data] : store)
        EXPECT_EQ(saver.saved[key].data(), data.data()) << "the very bytes, not a copy";
    // The comparison of saver.order has already shown that this page was saved; operator[] alone
    // would give an empty buffer for an absent key as well.
    EXPECT_TRUE((saver.saved[{"ATTPRICES", "DDT340001.TDD"}].empty()));
}

// Answers each request before the walk makes the next one: at once on the walk's own
// thread (a source that has the data at hand), or from another thread while the walk
// waits (a connection's I/O thread, faster than the walk). Records what was saved when
// done() came.
class PromptLoader : public PageLoaderI {
public:
    // Store and saver are held by reference and must outlive the loader.
    PromptLoader(bool otherThread, const std::map<PageKey, SharedMemBuffer>& store, const CollectingSaver& saver)
        : otherThread_(otherThread), store_(store), saver_(saver)
    {
    }
    void requestPageData(const std::string& docId, const std::string& pageId, PageFunc func) override
    {
        // The base has to hold the callback before callPgFunc can run it, so registering comes
        // before serving.
        PageLoaderI::requestPageData(docId, pageId, std::move(func));
        auto serve = [this, docId, pageId] { callPgFunc(docId, pageId, store_.at({docId, pageId})); };
        if (otherThread_)
            std::thread(serve).join();
        else
            serve();
    }
    // Notes how many pages were saved at each call, so the vector shows both how often done() came
    // and whether it came too early.
    void done() override { savedAtDone.push_back(saver_.order.size()); }

    std::vector<std::size_t> savedAtDone;

private:
    bool otherThread_;
    const std::map<PageKey, SharedMemBuffer>& store_;
    const CollectingSaver& saver_;
};

TEST(VlmetaCopyPages, DoneComesOnceAfterTheLastPageHoweverPromptlyTheLoaderAnswers)
{
    const auto job = jobWithDeletedSharedPage();
    // The probe never answers; it only learns which pages the walk asks for, so that the store can
    // be filled before the real runs.
    LaterLoader probe;
    CollectingSaver unused;
    job->copyPages(probe, unused);
    const auto store = storeFor(probe.requested);
    for (const bool otherThread : {false, true}) {
        SCOPED_TRACE(otherThread ? "answers from another thread" : "answers at once");
        CollectingSaver saver;
        PromptLoader loader(otherThread, store, saver);
        job->copyPages(loader, saver);
        EXPECT_EQ(saver.order, probe.requested);
        // A single entry equal to the page count: a done() after the first answer would add an
        // entry of 1, and a repeated one would add a second entry.
        EXPECT_EQ(loader.savedAtDone, std::vector<std::size_t>{store.size()});
    }
}

TEST(VlmetaCopyPages, MailingWithoutPagesIsDoneAtOnce)
{
    CVLJob job("empty");
    job.addLettersDoc(std::make_shared<CVLDocument>("nothing"));
    LaterLoader loader;
    CollectingSaver saver;
    // With no request there is no answer that could trigger done(), so the walk itself has to call
    // it.
    job.copyPages(loader, saver);
    EXPECT_TRUE(loader.requested.empty());
    EXPECT_EQ(loader.doneCalls, 1);
}

// A container written through copyPages reads back with the same metadata and the same
// page bytes, and copying out of it (a synchronous loader) is done once.
TEST(VlmetaCopyPages, ContainerRoundTripThroughPackWrapper)
{
    const auto dir = boost::filesystem::temp_directory_path() /
                     boost::filesystem::unique_path("vlmeta-copy-%%%%-%%%%");
    boost::filesystem::create_directories(dir);
    const auto file = dir / (std::string(kJobId) + ".vlm");

    auto job = jobWithDeletedSharedPage();
    LaterLoader source;
    CollectingSaver probe;
    job->copyPages(source, probe);
    const auto store = storeFor(source.requested);
    {
        // The block closes the writer before the file is opened for reading. All pages must be
        // served before finalizeOutput, which adds the metadata.
        PackWrapper writer(file, PackWrapper::Export, job->id);
        LaterLoader loader;
        job->copyPages(loader, writer);
        loader.serveAll(store);
        ASSERT_TRUE(writer.finalizeOutput(job->serialize()));
    }

    PackWrapper reader(file, PackWrapper::Import, "");
    const CVLJob read(reader.inputFullMeta(), nullptr, false);
    EXPECT_EQ(asText(read.serialize()), asText(job->serialize()));

    CollectingSaver out;
    // PackWrapper is a loader as well as a saver; this one answers from the file during the walk
    // and counts the done() calls.
    struct DoneCounter : PackWrapper {
        using PackWrapper::PackWrapper;
        void done() override { ++calls; }
        int calls = 0;
    } syncReader(file, PackWrapper::Import, "");
    read.copyPages(syncReader, out);
    EXPECT_EQ(syncReader.calls, 1);
    ASSERT_EQ(out.saved.size(), store.size());
    for (const auto& [key, data] : store) {
        SCOPED_TRACE(key.first + "/" + key.second);
        // Compared by content, because these buffers were read from the file and can't be the ones
        // in store.
        EXPECT_EQ(asText(out.saved[key]), asText(data));
    }
    boost::filesystem::remove_all(dir);
}

TEST(VlmetaCopyPages, BinaryIdsByKind)
{
    auto job = withAttachmentsAndLetterheads();
    // Entries in the preset without a loaded document: their ids must be reported all the same.
    job->packPreset.attachments().emplace_back("NOTFETCHED", CVLDocument::POS_NOT_SET, json::Value());
    job->packPreset.letterheads().emplace_back("LHNOTFETCHED", false, false, false, false, false);
    using Ids = std::unordered_set<std::string>;
    struct Case {
        int which;
        Ids expected;
    };
    const Case cases[] = {
        {CVLJob::LETTER_DOCS, {kJobId}},
        {CVLJob::ATT_LTRHD_DOCS, {"ATTTERMS", "ATTPRICES", "LHMAIN", "NOTFETCHED", "LHNOTFETCHED"}},
        {CVLJob::ALL, {kJobId, "ATTTERMS", "ATTPRICES", "LHMAIN", "NOTFETCHED", "LHNOTFETCHED"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.which);
        // An id placed beforehand shows that GetBinaryIds adds to the set and doesn't clear it.
        Ids ids{"ALREADY"};
        job->GetBinaryIds(ids, c.which);
        Ids expected = c.expected;
        expected.insert("ALREADY");
        EXPECT_EQ(ids, expected);
    }
}
