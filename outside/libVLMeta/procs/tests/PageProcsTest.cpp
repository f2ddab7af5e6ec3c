// The page procedures against the real database server program: a mailing's pages read
// from the server's page data and cut into letters, a render hook that stops the run, a
// subclass that ends the run itself on a failure, and pages that cannot be read.
#include "outside/libVLMeta/model/CVLDocument.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/CVLPage.h"
#include "outside/libVLMeta/model/CVLSection.h"
#include "outside/libVLMeta/page/PageNumber.h"
#include "outside/libVLMeta/procs/PageExtractProc.h"
#include "outside/libVLMeta/procs/tests/HandOffThread.h"
#include "outside/libVLMeta/page/tests/LetterMailing.h"

#include "outside/libVLDB/DataCmds.h"
#include "servicelib/cfg/ExtractPreset.h"
#include "servicelib/cfg/ExtractZone.h"
#include "servicelib/cfg/ExtractedField.h"
#include "servicelib/cfg/LetterheadInf.h"
#include "servicelib/container/PageLoaderI.h"
#include "tests/support/dbserver/DBExchange.h"
#include "tests/support/dbserver/DBServerProcess.h"
#include "shared/ipc/SvcProxy.h"
#include "tests/support/svcstub/TestWait.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <stdexcept>
#include <utility>
#include <memory>
#include <string>
#include <vector>

namespace {

using pagetest::StoredPage;

// Counts what the library calls, and can stop the run or end it on a failure itself.
class WatchedExtraction : public PageExtractProc {
public:
    using PageExtractProc::PageExtractProc;

    int stopAtRender = 0;        // answer false at this render (1-based); 0: never
    bool endOnFailure = false;   // end the run from errorInTransit, as a caller may

    std::atomic<int> renders{0};
    std::atomic<int> replies{0};
    std::atomic<int> failures{0};
    std::atomic<int> finalizes{0};
    std::atomic<int> stateAtFinalize{-1};
    std::atomic<int> repliesAtStop{-1};
    vltest::Flag finished;

    using PageExtractProc::visit;
    void visit(Ipc::DB::GetData& cmd) override
    {
        ++replies;
        PageExtractProc::visit(cmd);
    }
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override
    {
        ++failures;
        if (!endOnFailure)
            return PageExtractProc::errorInTransit(cmd, text);
        renderFailed(false);
        endOnce();
        return false;
    }

protected:
    bool renderPage(const PageRef& page) override
    {
        if (++renders == stopAtRender) {
            repliesAtStop = replies.load();
            return false;
        }
        return PageExtractProc::renderPage(page);
    }
    void finalize() override
    {
        stateAtFinalize = renderState();
        ++finalizes;
        PageExtractProc::finalize();
        finished.set();
    }
};

class PageProcs : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server_.process().listening()); }

    std::unique_ptr<Ipc::SvcProxy> proxy(const std::string& dbName = "ann")
    {
        return testdb::dbProxy(server_.port(), dbName);
    }
    // Stores the pages under the mailing's letters document; `skip` names one left out.
    void store(Ipc::SvcProxy& proxy, CVLJob& job, const std::vector<StoredPage>& pages,
               const std::string& skip = {})
    {
        const std::string docId = job.doc(0)->id;
        for (const StoredPage& page : pages) {
            if (page.name == skip)
                continue;
            ASSERT_EQ(exchange_->run(proxy, std::make_shared<Ipc::DB::SetData>(exchange_, docId, page.name, page.data)),
                      "")
                << server_.log();
        }
    }
    // A mailing of the letters (two pages each) whose pages are all in the database.
    std::shared_ptr<CVLJob> storedMailing(Ipc::SvcProxy& proxy, std::size_t letters)
    {
        const std::vector<StoredPage> pages = pagetest::letterPages(letters, 2);
        auto job = pagetest::letterMailing(pages);
        store(proxy, *job, pages);
        return job;
    }
    std::shared_ptr<WatchedExtraction> extraction(Ipc::SvcProxy& proxy, std::shared_ptr<CVLJob> job)
    {
        return std::make_shared<WatchedExtraction>(proxy, std::move(job));
    }

    static bool anyPageLoaded(CVLJob& job)
    {
        CVLDocument* doc = job.doc(0);
        for (size_t s = 0; s < doc->sectionCount(); ++s)
            for (const auto& page : doc->sect(s)->pages)
                if (page->loaded())
                    return true;
        return false;
    }

    testdb::ScratchDBServer server_;
    std::shared_ptr<testdb::DBExchange> exchange_ = std::make_shared<testdb::DBExchange>();
};

TEST_F(PageProcs, AMailingOf200PagesIsCutIntoLettersByTheAddressOnEachFirstPage)
{
    const auto db = proxy();
    const auto job = storedMailing(*db, 100);

    const auto run = extraction(*db, job);
    run->start();
    ASSERT_TRUE(run->finished.wait()) << server_.log();
    EXPECT_EQ(run->errorText(), "");
    EXPECT_EQ(run->stateAtFinalize, PageRenderProc::FINISHED);
    EXPECT_EQ(run->renders, 200);
    EXPECT_EQ(run->failures, 0);
    // Page 1 is fetched once more for the pages that reuse its logo after it was let go.
    EXPECT_EQ(run->replies, 201);

    ASSERT_EQ(job->getLetterCount(), 100u);
    for (size_t l : {size_t{0}, size_t{1}, size_t{57}, size_t{99}}) {
        SCOPED_TRACE("letter " + std::to_string(l));
        CVLLetter* letter = job->letter(l);
        EXPECT_EQ(letter->pageCount(false, true), 2u);
        ASSERT_EQ(letter->fields.size(), 1u);
        EXPECT_EQ(letter->fields.begin()->second.strVal(), pagetest::recipientAddress(l));
        EXPECT_TRUE(letter->fieldsValid);
    }
    EXPECT_FALSE(anyPageLoaded(*job));
    EXPECT_EQ(run->finalizes, 1);
}

// Extraction reads the pages' own text: their letterhead, here one whose page the database
// does not even hold, is neither fetched nor missed.
TEST_F(PageProcs, ExtractionLeavesTheLetterheadOfThePagesAlone)
{
    const auto db = proxy();
    const auto job = storedMailing(*db, 2);
    auto letterhead = std::make_shared<CVLDocument>("letterhead.pdf");
    letterhead->SetDocGUID("LHDOC");
    letterhead->getSection(0)->addPage(CVLPage::create(vlmeta::pageDataName(1)), false);
    job->addLetterhead(Cfg::LetterheadInf("LHDOC", false, false, false, false, false), letterhead);
    for (const auto& page : job->doc(0)->sect(0)->pages)
        page->letterhead = CVLPage::Overlay{"LHDOC", vlmeta::pageDataName(1), false};

    const auto run = extraction(*db, job);
    run->start();
    ASSERT_TRUE(run->finished.wait()) << server_.log();
    EXPECT_EQ(run->errorText(), "");
    EXPECT_EQ(run->renders, 4);
    EXPECT_EQ(job->getLetterCount(), 2u);
}

TEST_F(PageProcs, ARenderHookAnsweringFalseStopsTheRequestsAndEndsOnce)
{
    const auto db = proxy();
    const auto job = storedMailing(*db, 20);

    const auto run = extraction(*db, job);
    run->stopAtRender = 3;
    run->start();
    ASSERT_TRUE(run->finished.wait()) << server_.log();
    // What was already in flight is answered but neither rendered nor followed by more.
    ASSERT_GE(run->repliesAtStop, 3);
    EXPECT_LE(run->replies, run->repliesAtStop + static_cast<int>(PageRenderProc::MAX_IN_FLIGHT));
    EXPECT_LT(run->replies, 40);
    EXPECT_EQ(run->renders, 3);
    EXPECT_EQ(run->stateAtFinalize, PageRenderProc::FAILED);
    EXPECT_EQ(run->renderState(), PageRenderProc::FAILED);
    // Stopped by its caller: no page failed, so there is no reason to give, and the
    // mailing keeps its letters.
    EXPECT_EQ(run->errorText(), "");
    EXPECT_EQ(job->getLetterCount(), 1u);
    EXPECT_FALSE(anyPageLoaded(*job));

    // Nothing more ends it again.
    run->renderFailed(true);
    run->endOnce();
    EXPECT_EQ(run->finalizes, 1);
}

TEST_F(PageProcs, ASubclassEndingTheRunOnEveryFailureFinalizesOnce)
{
    const std::vector<StoredPage> pages = pagetest::letterPages(10, 2);
    const auto job = pagetest::letterMailing(pages);
    // The server refuses the database name: every page request fails in transit.
    const auto db = proxy("bad/name");

    const auto run = extraction(*db, job);
    run->endOnFailure = true;
    run->start();
    ASSERT_TRUE(run->finished.wait()) << server_.log();
    // Every request in flight fails; each failure ends the run again.
    ASSERT_TRUE(vltest::eventually([&] { return run->failures == static_cast<int>(PageRenderProc::MAX_IN_FLIGHT); }))
        << run->failures;
    EXPECT_EQ(run->finalizes, 1);
    EXPECT_EQ(run->renders, 0);
    EXPECT_EQ(run->stateAtFinalize, PageRenderProc::FAILED);
    EXPECT_EQ(job->getLetterCount(), 1u);
}

TEST_F(PageProcs, APageThatCannotBeReadFailsTheRunWithItsReason)
{
    enum Damage { MISSING, CHANGED_BYTE, STORED_SIZE_4_GIB };
    struct Case {
        const char* name;
        Damage damage;
        const char* reason;
    };
    const Case cases[] = {
        {"missing", MISSING, "Page DDT320003.TDD of document %s is missing"},
        {"damaged", CHANGED_BYTE, "Page DDT320003.TDD of document %s cannot be rendered: Page check failed"},
        {"huge", STORED_SIZE_4_GIB, "Page DDT320003.TDD of document %s cannot be decompressed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<StoredPage> pages = pagetest::letterPages(3, 2);
        const auto job = pagetest::letterMailing(pages);
        const auto db = proxy(std::string("db_") + c.name);
        SharedMemBuffer& data = pages[2].data;
        if (c.damage == CHANGED_BYTE) {
            // Stored uncompressed, so that the change reaches the page itself.
            const SharedMemBuffer plain = PageLoaderI::unzipDbData(data);
            data = SharedMemBuffer::copyOf(plain.data(), static_cast<size_t>(plain.size()));
            data.data()[data.size() / 2] ^= 0x01;
        } else if (c.damage == STORED_SIZE_4_GIB) {
            data = SharedMemBuffer::copyOf(data.data(), static_cast<size_t>(data.size()));
            const uint64_t size = 4ull << 30;
            for (int i = 0; i < 8; ++i)
                data.data()[3 + i] = static_cast<unsigned char>(size >> (8 * i));
        }
        store(*db, *job, pages, c.damage == MISSING ? pages[2].name : std::string());

        const auto run = extraction(*db, job);
        run->start();
        ASSERT_TRUE(run->finished.wait()) << server_.log();
        EXPECT_EQ(run->renderState(), PageRenderProc::FAILED);
        EXPECT_EQ(run->stateAtFinalize, PageRenderProc::FAILED);
        std::string reason = c.reason;
        reason.replace(reason.find("%s"), 2, job->doc(0)->id);
        EXPECT_EQ(run->errorText(), reason);
        EXPECT_EQ(run->finalizes, 1);
        EXPECT_EQ(job->getLetterCount(), 1u);
    }
}

// The service's automatic processing ends its extraction from errorInTransit too: when
// several page reads fail together, its end work (which moves its queue on) must still
// run once, whichever path gets there first.
class EndingOnEveryFailure : public PageExtractProc {
public:
    using PageExtractProc::PageExtractProc;

    std::atomic<int> failures{0};
    std::atomic<int> endWork{0};
    vltest::Flag procedureDone;

    bool errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string&) override
    {
        ++failures;
        renderFailed(false);
        finalize();
        return false;
    }

protected:
    void finalize() override
    {
        if (!firstFinalize())
            return;
        PageExtractProc::finalize();
        ++endWork;
    }
    void done() override
    {
        PageExtractProc::done();
        procedureDone.set();
    }
};

TEST_F(PageProcs, AnEndReachedFromSeveralFailuresRunsItsWorkOnce)
{
    const std::vector<StoredPage> pages = pagetest::letterPages(10, 2);
    const auto job = pagetest::letterMailing(pages);
    const auto db = proxy("bad/name");

    const auto run = std::make_shared<EndingOnEveryFailure>(*db, job);
    run->start();
    ASSERT_TRUE(run->procedureDone.wait()) << server_.log();
    ASSERT_TRUE(vltest::eventually([&] { return run->failures == static_cast<int>(PageRenderProc::MAX_IN_FLIGHT); }))
        << run->failures;
    EXPECT_EQ(run->endWork, 1);
    EXPECT_EQ(run->renderState(), PageRenderProc::FAILED);
    EXPECT_EQ(job->getLetterCount(), 1u);
}

// A page view keeps one loader for the mailing's life, as the wizard and the page preview
// do: it hears of each page that fails and goes on loading the others.
class PageViewLoader : public PageRenderProc {
public:
    using PageRenderProc::PageRenderProc;

    bool errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string& text) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        answers.push_back("failed: " + text);
        answered->set();
        return false;
    }
    // The answers so far, forgetting them.
    std::vector<std::string> take()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        answered = std::make_unique<vltest::Flag>();
        return std::exchange(answers, {});
    }
    bool waitAnswer() { return current().wait(); }

protected:
    bool renderPage(const PageRef& page) override
    {
        std::lock_guard<std::mutex> lock(mutex_);
        answers.push_back("rendered: " + page.page->name());
        answered->set();
        return true;
    }

private:
    vltest::Flag& current()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return *answered;
    }

    std::mutex mutex_;
    std::vector<std::string> answers;
    std::unique_ptr<vltest::Flag> answered = std::make_unique<vltest::Flag>();
};

TEST_F(PageProcs, AFailedPageAnswersItsFailureAndLaterRequestsGoOn)
{
    std::vector<StoredPage> pages = pagetest::letterPages(2, 2);
    const auto job = pagetest::letterMailing(pages);
    const auto db = proxy();
    // Page 3 is not stored; page 4 is stored claiming 4 GiB when unpacked.
    SharedMemBuffer& bad = pages[3].data;
    bad = SharedMemBuffer::copyOf(bad.data(), static_cast<size_t>(bad.size()));
    for (int i = 0; i < 8; ++i)
        bad.data()[3 + i] = static_cast<unsigned char>((4ull << 30) >> (8 * i));
    store(*db, *job, pages, pages[2].name);

    const std::string docId = job->doc(0)->id;
    const auto& section = job->doc(0)->sect(0)->pages;
    const auto loader = std::make_shared<PageViewLoader>(*db, job);
    struct Step {
        std::size_t page;
        std::string answer;
    };
    const Step steps[] = {
        {0, "rendered: DDT320001.TDD"},
        {2, "failed: Page DDT320003.TDD of document " + docId + " is missing"},
        {3, "failed: Page DDT320004.TDD of document " + docId + " cannot be decompressed"},
        {1, "rendered: DDT320002.TDD"},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.answer);
        loader->requestPage(section[step.page], docId);
        ASSERT_TRUE(loader->waitAnswer()) << server_.log();
        EXPECT_EQ(loader->take(), std::vector<std::string>{step.answer});
        EXPECT_EQ(loader->renderState(), PageRenderProc::RUNNING);
    }
}

// The desktop program hands the replies to its GUI thread: what a hook of the procedure
// throws there must come back as a failure, never reach the program's last handler.
class GuiThreadLoader : public PageRenderProc {
public:
    enum Throw { FROM_RENDER, FROM_DONE };
    GuiThreadLoader(Ipc::SvcProxy& proxy, std::shared_ptr<CVLJob> job, procstest::HandOffThread& gui, Throw where)
        : PageRenderProc(proxy, std::move(job)), gui_(gui), where_(where)
    {
    }

    void dispatch(std::shared_ptr<Ipc::CmdI> cmd) override
    {
        auto self = std::static_pointer_cast<GuiThreadLoader>(shared_from_this());
        gui_.post([self, cmd] {
            try {
                cmd->accept(*self);
            } catch (...) {
                self->escaped = true;
                self->answered.set();
            }
        });
    }
    bool errorInTransit(std::shared_ptr<Ipc::CmdI>, const std::string& text) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            failure_ = text;
        }
        answered.set();
        return false;
    }
    std::string failure()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return failure_;
    }

    std::atomic<bool> escaped{false};
    vltest::Flag answered;

protected:
    bool renderPage(const PageRef&) override
    {
        if (where_ == FROM_RENDER)
            throw 42;  // not even a std::exception
        return false;  // stops the procedure, so that it ends at once
    }
    void done() override
    {
        if (where_ == FROM_DONE)
            throw std::runtime_error("the view has gone");
    }

private:
    procstest::HandOffThread& gui_;
    Throw where_;
    std::mutex mutex_;
    std::string failure_;
};

TEST_F(PageProcs, WhatAHookThrowsOnTheGuiThreadComesBackAsAFailure)
{
    const std::vector<StoredPage> pages = pagetest::letterPages(1, 1);
    const auto job = pagetest::letterMailing(pages);
    const auto db = proxy();
    store(*db, *job, pages);
    struct Case {
        const char* name;
        GuiThreadLoader::Throw where;
        const char* failure;
    };
    const Case cases[] = {
        {"render hook", GuiThreadLoader::FROM_RENDER, "cannot be rendered: unknown error"},
        {"end hook", GuiThreadLoader::FROM_DONE, "the view has gone"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        job->doc(0)->sect(0)->pages[0]->release();
        procstest::HandOffThread gui;
        const auto loader = std::make_shared<GuiThreadLoader>(*db, job, gui, c.where);
        loader->requestPage(job->doc(0)->sect(0)->pages[0], job->doc(0)->id);
        ASSERT_TRUE(loader->answered.wait()) << server_.log();
        EXPECT_FALSE(loader->escaped);
        EXPECT_NE(loader->failure().find(c.failure), std::string::npos) << loader->failure();
    }
}

// Pages loaded before the run are read at once, without a request: the reasons a run
// that read every page still makes no letters.
TEST(PageExtraction, FinalizeTellsWhyNoLettersCameOut)
{
    struct Case {
        const char* what;
        std::size_t letters;
        const char* expression;  // of the address field; null: the built-in postal field
        const char* error;
    };
    const Case cases[] = {
        {"no pages", 0, nullptr, "No letters found"},
        {"a field that cannot search", 2, "To: (.+)", "Extraction failed: Regular expression missing named value group"},
    };
    // Nothing is requested, so nothing is ever sent to it.
    Ipc::SvcProxy idle(Ipc::HostPort("127.0.0.1", "9"), Ipc::Timeouts());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<StoredPage> pages = pagetest::letterPages(c.letters, 2);
        const auto job = pagetest::letterMailing(pages);
        if (c.expression) {
            json::Object field{{"name", "to"}, {"priority", 1}, {"value_extract", c.expression}};
            auto zones = std::make_shared<Cfg::ExtractZones>();
            zones->emplace_back("_Address", Cfg::ExtractZone::Fields{Cfg::ExtractField(field)});
            job->extractPreset() = Cfg::ExtractPreset(false, false, false, zones);
        }
        CVLSection* section = job->doc(0)->getSection(0);
        for (std::size_t i = 0; i < pages.size(); ++i)
            section->pages[i]->setData(PageLoaderI::unzipDbData(pages[i].data));

        const auto run = std::make_shared<WatchedExtraction>(idle, job);
        run->start();
        ASSERT_TRUE(run->finished.isSet());
        EXPECT_EQ(run->finalizes, 1);
        EXPECT_EQ(run->errorText(), c.error);
        EXPECT_EQ(run->replies, 0);
        // The mailing keeps the letters it had: one of all its pages.
        EXPECT_EQ(job->getLetterCount(), 1u);
        // Pages the caller had loaded stay loaded.
        for (const auto& page : section->pages)
            EXPECT_TRUE(page->loaded());
    }
}

} // namespace
