// Database clean-up against the real database server: backup, erasing deleted
// mailings with their page data, keeping what live mailings use.
#include "outside/libVLMeta/procs/CleanDBProc.h"
#include "outside/libVLMeta/procs/tests/DesktopProcsSupport.h"

#include "outside/libVLMeta/model/tests/JobBuilders.h"

#include "tests/support/TempDir.h"
#include "tests/support/svcstub/TestWait.h"

#include <cstdlib>
#include <filesystem>

namespace desktoptest {
namespace {

namespace fs = std::filesystem;

// Counts the progress reports and the ends of a clean-up, and can cancel it by answering a report
// with false.
class Cleaner : public CleanDBProc {
public:
    using CleanDBProc::CleanDBProc;
    // The end callback may come while a command is still outstanding, so both conditions are
    // awaited.
    bool finished() { return ended.wait() && vltest::eventually([this] { return outstanding() == 0; }); }

    int reports = 0;
    // Large enough to act as no limit.
    int allowReports = 1 << 30;
    // A count and not a flag, so that a second end shows up in the test.
    std::atomic<int> ends{0};
    vltest::Flag ended;

protected:
    // With allowReports 0 the first report raises reports to 1, and 1 <= 0 is false: the clean-up
    // is told to cancel at once.
    bool onProgress(int, const std::string&) override { return ++reports <= allowReports; }
    void onEnd() override
    {
        ++ends;
        ended.set();
    }
};

class CleanDB : public SeededDB {
protected:
    std::shared_ptr<Cleaner> clean(bool backup, int allowReports = 1 << 30)
    {
        // Stored an hour ago, as far as the server's guard for fresh data can tell.
        const auto past = fs::file_time_type::clock::now() - std::chrono::hours(1);
        // Only files present now are dated back, so a test must store its mailings before it calls
        // clean.
        for (const auto& entry : fs::recursive_directory_iterator(serverData_.path()))
            fs::last_write_time(entry.path(), past);
        auto proc = std::make_shared<Cleaner>(*proxy_);
        proc->allowReports = allowReports;
        proc->start(backup);
        EXPECT_TRUE(proc->finished());
        EXPECT_EQ(proc->ends.load(), 1);
        return proc;
    }
    static std::unique_ptr<CVLJob> deletedMailing()
    {
        auto job = std::make_unique<CVLJob>("Gone");
        job->id = "DELETED1";
        job->addLettersDoc(vltest::makeDoc("DOCGONE", "Gone.pdf", {2}));
        job->setStatusFolderCfgId(11, "deleted", false);
        return job;
    }

};

TEST_F(CleanDB, BacksUpErasesDeletedMailingsWithTheirPagesAndKeepsLiveOnes)
{
    const auto live = vltest::withAttachmentsAndLetterheads();
    const auto gone = deletedMailing();
    store(*proxy_, *live, true);
    store(*proxy_, *gone, true);
    const std::vector<PageKey> livePages = pagesOf(*live);
    const std::vector<PageKey> gonePages = pagesOf(*gone);
    // Makes sure the page data was there to begin with; otherwise the check for empty pages after
    // the clean-up would prove nothing.
    ASSERT_FALSE(pageData(*proxy_, gonePages.front()).empty());

    auto proc = clean(true);
    EXPECT_EQ(proc->errorText(), "");
    EXPECT_TRUE(proc->dataCleaned());

    std::vector<fs::path> archives;
    for (const auto& entry : fs::recursive_directory_iterator(serverData_.path()))
        if (entry.path().extension() == ".vlbak")
            archives.push_back(entry.path());
    // Exactly one archive is expected, and front() below relies on there being one.
    ASSERT_EQ(archives.size(), 1u) << server_->log();
    // unzip -t checks the archive's contents without extracting them, and its exit status is 0
    // only when they are intact.
    EXPECT_EQ(std::system(("unzip -tq '" + archives.front().string() + "' >/dev/null").c_str()), 0);

    EXPECT_FALSE(stored(*proxy_, gone->id));
    for (const PageKey& page : gonePages)
        EXPECT_EQ(pageData(*proxy_, page), "") << page.second;
    EXPECT_TRUE(stored(*proxy_, live->id));
    // Compares the bytes, so a live page that was kept but altered fails too.
    for (const PageKey& page : livePages)
        EXPECT_EQ(pageData(*proxy_, page), vltest::asText(pageBytes(page))) << page.first << "/" << page.second;
}

TEST_F(CleanDB, AnEmptyDatabaseAndACancelAtTheFirstReportEndOnce)
{
    auto empty = clean(false);
    EXPECT_TRUE(empty->dataCleaned());

    const auto gone = deletedMailing();
    store(*proxy_, *gone, true);
    // A backup is requested, but the cancel at the first report must leave the deleted mailing in
    // place.
    auto cancelled = clean(true, 0);
    EXPECT_FALSE(cancelled->dataCleaned());
    EXPECT_EQ(cancelled->reports, 1);
    EXPECT_TRUE(stored(*proxy_, gone->id));
}

// Metadata that cannot be read cannot tell which pages it uses, so no page may be treated as
// unused, not even those of a deleted mailing.
TEST_F(CleanDB, AMailingThatCannotBeReadLeavesThePageDataAlone)
{
    const auto live = vltest::extracted3Letters();
    store(*proxy_, *live, true);
    // A record whose metadata is no mailing.
    auto broken = live->fullPackInf();
    // An id of its own keeps this record apart from the live mailing, which stays readable.
    broken->id = "BROKEN1";
    ASSERT_EQ(run(*proxy_, std::make_shared<Ipc::DB::SavePack>(exchange_, broken, vltest::asBuffer("{not json"))), "");
    const auto gone = deletedMailing();
    store(*proxy_, *gone, true);

    auto proc = clean(false);
    EXPECT_FALSE(proc->dataCleaned());
    EXPECT_NE(proc->errorText(), "");
    // Only the page data is checked here; whether the deleted mailing's record survives is left
    // open.
    for (const PageKey& page : pagesOf(*gone))
        EXPECT_FALSE(pageData(*proxy_, page).empty()) << page.second;
}

} // namespace
} // namespace desktoptest
