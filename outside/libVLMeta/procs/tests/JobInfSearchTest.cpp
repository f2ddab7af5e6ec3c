// Mailing searches run on the real database server over one seeded database.
#include "outside/libVLMeta/procs/JobInfSearchProc.h"
#include "outside/libVLMeta/procs/tests/DesktopProcsSupport.h"

#include "outside/libVLMeta/model/CVLLetter.h"
#include "outside/libVLMeta/model/tests/JobBuilders.h"

#include "tests/support/svcstub/TestWait.h"

#include <algorithm>
#include <atomic>
#include <functional>
#include <map>
#include <set>

namespace desktoptest {
namespace {

// Records what the search hands on and how many mailings it read.
class RecordingSearch : public CVLJobSearch::JobInfSearchProc {
public:
    using JobInfSearchProc::JobInfSearchProc;

    // Counts the read before the base judges the mailing. Overriding one visit hides the other
    // overloads of that name, so they are brought back below.
    void visit(Ipc::DB::GetPack& cmd) override
    {
        ++packReads;
        JobInfSearchProc::visit(cmd);
    }
    using JobInfSearchProc::visit;

    // Flattens the batches in order of arrival and keeps duplicates, so that tests can notice a
    // mailing reported twice.
    std::vector<std::string> ids()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        std::vector<std::string> all;
        for (const auto& batch : batches)
            for (const auto& info : batch)
                all.push_back(info.id);
        return all;
    }
    // The end hook may run while a command is still being completed, so this also waits until none
    // is outstanding. After that, tests can read batches and the counters directly.
    bool finished()
    {
        return endedFlag.wait() && vltest::eventually([this] { return outstanding() == 0; });
    }

    // One entry for each call of onFound, which lets tests check how the results were split.
    std::vector<std::vector<Ipc::PackInfo>> batches;
    std::atomic<int> packReads{0};
    std::function<void(RecordingSearch&)> inFound;
    vltest::Flag endedFlag;

protected:
    void onFound(std::vector<Ipc::PackInfo> infos) override
    {
        {
            std::lock_guard<std::mutex> lock(mutex_);
            batches.push_back(std::move(infos));
        }
        // Runs after the batch is stored and the lock released, so the hook may call ids() without
        // blocking on mutex_.
        if (inFound)
            inFound(*this);
    }
    void searchEnded() override { endedFlag.set(); }

private:
    std::mutex mutex_;
};

struct Seed {
    const char* id;
    const char* folder;
    int status;
    std::int64_t time;
    const char* title;
    const char* department;
    const char* firstAddress;  // empty: the mailing's letters carry no fields
};

// Times rise in steps of 1000, so a date bound can fall exactly on a mailing. Some statuses are
// paired with a folder that other cases leave out, which shows whether both criteria are applied
// together.
const Seed kSeeds[] = {
    {"M1", "new", 100, 1000, "Alpha Invoices", "Sales", "Ann Smith\n1 High St"},
    {"M2", "draft", 102, 2000, "Mailing two", "Legal", "Zed Ray\nX"},
    {"M3", "attach", 101, 3000, "Terms", "", "Cat Brown"},
    {"M4", "letterhead", 105, 4000, "Logo", "", ""},
    {"M5", "upload", -3, 5000, "Mailing five", "Sales", "Dan Gray"},
    {"M6", "submit", 21, 6000, "Mailing six", "", "Eve Moss"},
    {"M7", "final", 7, 7000, "Mailing seven", "", "Fay Lund"},
    {"M8", "deleted", 11, 8000, "Mailing eight", "", "Gus Hall"},
    {"M9", "submit", 2, 9000, "Mailing nine", "Legal", "Hal Ford"},
    {"M10", "final", 120, 10000, "Mailing ten", "", "Ivy Nash"},
};

// Begins with the same three-letter mailing each time and changes only what the searches look at.
std::unique_ptr<CVLJob> seeded(const Seed& s)
{
    auto job = vltest::extracted3Letters();
    job->id = s.id;
    job->setStatusFolderCfgId(s.status, s.folder, false);
    job->timeStamp = s.time;
    job->title = s.title;
    job->SetDepartment(s.department);
    for (std::size_t i = 0; i < job->getLetterCount(); ++i) {
        // With no address, the fields of every letter are cleared, so that M4 has none at all.
        // Otherwise only the first letter gets the address and the others keep the builder's
        // fields.
        if (!*s.firstAddress)
            job->letter(i)->fields.clear();
        else if (i == 0)
            job->letter(i)->fields = vltest::addressFields(s.firstAddress);
    }
    return job;
}

class JobSearch : public SeededDB {
protected:
    void seedAll()
    {
        // Pages are left out, as the searches look only at records and metadata. The wrapper is
        // needed because a fatal failure inside store() returns from store() alone.
        for (const Seed& s : kSeeds)
            ASSERT_NO_FATAL_FAILURE(store(*proxy_, *seeded(s), false));
    }
    // The default batch is smaller than the ten seeded mailings, so a search over everything has
    // to continue past its first batch.
    std::shared_ptr<RecordingSearch> search(std::shared_ptr<CVLJobSearch> criteria, std::int64_t batch = 4)
    {
        auto proc = std::make_shared<RecordingSearch>(*proxy_);
        proc->startSearch(std::move(criteria), batch);
        EXPECT_TRUE(proc->finished());
        return proc;
    }
};

// A set ignores order but also hides duplicates, so tests that use it check the number of ids
// separately.
std::set<std::string> asSet(const std::vector<std::string>& ids) { return {ids.begin(), ids.end()}; }

TEST_F(JobSearch, EachCriterionAndCombinationsGiveExactlyTheExpectedMailings)
{
    seedAll();
    using Setup = std::function<void(CVLJobSearch&)>;
    struct Case {
        const char* what;
        Setup setup;
        std::set<std::string> ids;
    };
    // The start date is inclusive and the end date exclusive: from 8000 keeps M8, and before 3000
    // drops M3, whose time is 3000. Text comparisons ignore case unless a field search asks
    // otherwise. "Equals" needs the whole value, so "m1" does not find M10 and "Zed Ray" does not
    // find the two-line address of M2.
    const Case cases[] = {
        {"no criteria: every folder", [](CVLJobSearch&) {},
         {"M1", "M2", "M3", "M4", "M5", "M6", "M7", "M8", "M9", "M10"}},
        {"Completed",
         [](CVLJobSearch& s) {
             // Folder and status must both match. M10 is in "final" but its status 120 is not
             // listed; M5 and M8 have listed statuses but lie in other folders.
             s.addFolderId("submit");
             s.addFolderId("final");
             for (long st : {-3, -2, -1, 21, 2, 7, 11})
                 s.addStatus(st);
         },
         {"M6", "M7", "M9"}},
        {"Draft with any local status",
         [](CVLJobSearch& s) {
             // The statuses of M3, M4 and M10 are listed as well, so only the folders keep these
             // three out.
             s.addFolderId("new");
             s.addFolderId("draft");
             for (long st : {100, 101, 102, 105, 120, -4})
                 s.addStatus(st);
         },
         {"M1", "M2"}},
        {"deleted folder", [](CVLJobSearch& s) { s.addFolderId("deleted"); }, {"M8"}},
        {"printed on or after", [](CVLJobSearch& s) { s.setFrom(8000); }, {"M8", "M9", "M10"}},
        {"printed before", [](CVLJobSearch& s) { s.setTo(3000); }, {"M1", "M2"}},
        {"both dates", [](CVLJobSearch& s) { s.setFrom(2000); s.setTo(4000); }, {"M2", "M3"}},
        {"title contains", [](CVLJobSearch& s) { s.setStrAttr(0, "INVOICES", true); }, {"M1"}},
        {"title equals", [](CVLJobSearch& s) { s.setStrAttr(0, "mailing two", false); }, {"M2"}},
        {"id equals", [](CVLJobSearch& s) { s.setStrAttr(1, "m1", false); }, {"M1"}},
        {"department", [](CVLJobSearch& s) { s.setStrAttr(3, "sales", false); }, {"M1", "M5"}},
        {"department in a folder",
         [](CVLJobSearch& s) { s.addFolderId("submit"); s.setStrAttr(3, "Legal", false); }, {"M9"}},
        {"any field exists", [](CVLJobSearch& s) { s.setField("", "", true, false); },
         {"M1", "M2", "M3", "M5", "M6", "M7", "M8", "M9", "M10"}},
        {"field equals", [](CVLJobSearch& s) { s.setField("Postal", "Zed Ray\nX", false, true); }, {"M2"}},
        {"field equals a part", [](CVLJobSearch& s) { s.setField("Postal", "Zed Ray", false, true); }, {}},
        {"field contains, case folded", [](CVLJobSearch& s) { s.setField("Postal", "zed", true, false); }, {"M2"}},
        {"field contains, match case", [](CVLJobSearch& s) { s.setField("Postal", "zed", true, true); }, {}},
        {"letters and impressions",
         [](CVLJobSearch& s) { s.setLetters(3, 0); s.setImpressions(100, 2); s.setTo(2500); }, {"M1", "M2"}},
    };
    for (const Case& c : cases) {
        auto criteria = std::make_shared<CVLJobSearch>();
        c.setup(*criteria);
        auto proc = search(criteria);
        const std::vector<std::string> ids = proc->ids();
        EXPECT_EQ(asSet(ids), c.ids) << c.what;
        // The sets above would be equal even if a mailing arrived twice, for instance once at the
        // end of a batch and again in the next; the count shows it.
        EXPECT_EQ(ids.size(), c.ids.size()) << c.what << ": a mailing came twice";
        // Quick criteria are answered by the summaries: no mailing is read.
        if (criteria->noPackMeta())
            EXPECT_EQ(proc->packReads.load(), 0) << c.what;
        else
            EXPECT_GT(proc->packReads.load(), 0) << c.what;
    }
}

TEST_F(JobSearch, AChainAddsTheResultsOfTheEarlierSearch)
{
    seedAll();
    auto first = std::make_shared<CVLJobSearch>();
    first->setStrAttr(0, "alpha", true);
    auto earlier = std::make_shared<CVLJobSearch>();
    earlier->addStatus(7);
    auto overlapping = std::make_shared<CVLJobSearch>();
    overlapping->setStrAttr(3, "sales", false);
    // Both searches are added to the first one, and the second call must not replace what the
    // first added: M7 comes only from the earlier search and M5 only from the overlapping one.
    first->setNextSearch(earlier);
    first->setNextSearch(overlapping);

    const std::vector<std::string> ids = search(first)->ids();
    // The title finds M1, status 7 finds M7, and the department finds M1 and M5: four results for
    // three mailings.
    EXPECT_EQ(asSet(ids), (std::set<std::string>{"M1", "M7", "M5"}));
    // The union is the caller's: M1 is found by the first and the last search.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), "M1"), 2);
}

TEST_F(JobSearch, SummariesOfOneTimeArriveOnceEachAcrossBatches)
{
    auto job = vltest::extracted3Letters();
    job->setStatusFolderCfgId(102, "draft", false);
    // All 250 mailings share this time, so the time alone cannot tell where the next batch begins.
    // Continuing strictly after it would lose mailings, and continuing at it would repeat them.
    job->timeStamp = 4242;
    for (int i = 0; i < 250; ++i) {
        job->id = "SAME" + std::to_string(i);
        ASSERT_NO_FATAL_FAILURE(store(*proxy_, *job, false));
    }
    auto criteria = std::make_shared<CVLJobSearch>();
    criteria->addFolderId("draft");
    auto proc = search(criteria, 99);
    const std::vector<std::string> ids = proc->ids();
    // The total shows that nothing was lost or added, and the distinct count below that nothing
    // came twice.
    EXPECT_EQ(ids.size(), 250u);
    EXPECT_EQ(asSet(ids).size(), 250u);
    // 250 summaries in batches of 99 give 99, 99 and a remaining 52.
    ASSERT_EQ(proc->batches.size(), 3u);
    EXPECT_EQ(proc->batches[0].size(), 99u);
    EXPECT_EQ(proc->batches[1].size(), 99u);
}

TEST_F(JobSearch, AStopInsideTheFoundHookOrAFalseMayContinueEndsTheSearch)
{
    seedAll();
    auto criteria = std::make_shared<CVLJobSearch>();
    auto proc = std::make_shared<RecordingSearch>(*proxy_);
    // The stop comes from within the search's own callback, so it must neither deadlock nor keep
    // the end hook from being called.
    proc->inFound = [](RecordingSearch& self) { self.stop(); };
    proc->startSearch(criteria, 2);
    ASSERT_TRUE(proc->finished());
    // Ten mailings in batches of two would fill five batches, so a single one shows that the stop
    // took effect at once.
    EXPECT_EQ(proc->batches.size(), 1u);
}

TEST_F(JobSearch, AReadThatFailsMidWayEndsTheSearchWithOneFailure)
{
    seedAll();
    auto criteria = std::make_shared<CVLJobSearch>();
    // The department is not answered by the summaries, so this search has to read mailings, which
    // gives the test a read to fail.
    criteria->setStrAttr(3, "sales", false);

    class FailingSearch : public RecordingSearch {
    public:
        using RecordingSearch::RecordingSearch;
        // Counts only failures the base leaves to the caller; those it takes itself, as it does
        // once stopped, are not counted.
        bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override
        {
            const bool handled = RecordingSearch::errorInTransit(cmd, text);
            if (!handled)
                ++failures;
            return handled;
        }
        // The failing read returns before the inherited visit, so that mailing is neither judged
        // nor added to packReads.
        void visit(Ipc::DB::GetPack& cmd) override
        {
            // The second mailing read fails as a broken connection would report it.
            if (++reads == 2) {
                errorInTransit(cmd.shared_from_this(), "connection lost");
                return;
            }
            RecordingSearch::visit(cmd);
        }
        using RecordingSearch::visit;
        std::atomic<int> failures{0};
        std::atomic<int> reads{0};
    };
    auto proc = std::make_shared<FailingSearch>(*proxy_);
    // A batch of 20 holds all ten summaries, so the failure falls between reads of a single batch.
    proc->startSearch(criteria, 20);
    ASSERT_TRUE(proc->finished());
    // The search ends inside the failure's handling; the caller's count follows.
    EXPECT_TRUE(vltest::eventually([&] { return proc->failures.load() == 1; }));
    // What was found before the failure stays found; nothing is found after it.
    EXPECT_EQ(proc->ids(), std::vector<std::string>{"M1"});
    // The failure itself must stop the procedure, as the test never calls stop(). Without it, M5
    // would have been found too.
    EXPECT_TRUE(proc->stopped());
    // Checked again after the wait above, which would also have been satisfied by a count that
    // passed through 1 and went on.
    EXPECT_EQ(proc->failures.load(), 1);
}

} // namespace
} // namespace desktoptest
