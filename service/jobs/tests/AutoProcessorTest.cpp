// The automatic processor against the real database server: captured mailings whose pages
// carry the recipients' addresses are read, extracted and stored by their presets' rules;
// every failure is logged, mailed to the operator simulator's SMTP sink, unlocked, and the
// queue goes on.
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/page/tests/LetterMailing.h"
#include "service/core/tests/OwnLog.h"
#include "service/jobs/AutoProcessor.h"
#include "service/jobs/tests/AutoWorld.h"
#include "service/jobs/tests/PushWorld.h"
#include "shared/foundation/Platform.h"
#include "outside/libVLDB/DataCmds.h"
#include "tests/support/capture/FrameRelay.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace std::chrono_literals;

using autotest::Captured;
using autotest::PresetFlags;
using autotest::waitUntil;

// A bit for the process mode, the first member of PresetFlags. The two SILENT bits below go into
// the second member, the client's process mode, where one preset may carry both.
constexpr std::uint32_t DELAY = 0x08;
constexpr std::uint32_t SILENT_EXTRACT = 0x01;
constexpr std::uint32_t SILENT_SEND = 0x02;

// The limit is inclusive: with a limit of 2, a mailing of 2 letters is still delayed and one of 3
// goes straight to upload.
Cfg::DelayInfo maxLetters(std::uint32_t max)
{
    Cfg::DelayInfo delay;
    delay.setMaxLetters(max);
    return delay;
}

// True when the record holds a processing lock of this host.
bool lockedHere(const Ipc::PackInfo& rec)
{
    // State and host must match in the same entry, so a lock held by pc7.example.test does not
    // count here and survives unnoticed by this check.
    for (const Ipc::UseInfo& use : rec.users)
        if (use.state == Ipc::UseInfo::OPEN_PROCESSING && use.host == Platform::inst().fullHostName())
            return true;
    return false;
}

// Runs one processor against a world of its own. The links capture this fixture and write to
// members declared after proc_, which are destroyed before it, so the destructor has to stop the
// processor while everything is still alive.
class AutoProcessorTest : public testing::Test, private OwnLog {
protected:
    AutoProcessorTest()
    {
        // The links only record what was asked for; no uploader or delay component runs, so a
        // mailing stays in the state the processor gave it.
        VLSvc::AutoProcessor::Links links;
        links.uploadCheck = [this](const std::string& address, const std::string& db) { note(uploads_, address, db); };
        links.delayCheck = [this](const std::string& address, const std::string& db) { note(delays_, address, db); };
        proc_ = std::make_shared<VLSvc::AutoProcessor>(world_.cfg, world_.proxies, links);
    }
    ~AutoProcessorTest() override
    {
        // The stop test has already made both calls when it gets here, so a repeated stop and wait
        // must be harmless.
        proc_->requestStop();
        proc_->waitStopped();
    }

    void note(std::vector<std::string>& list, const std::string& address, const std::string& db)
    {
        // The processor may call the links from its own threads while the test thread reads the
        // lists.
        std::lock_guard lock(mutex_);
        list.push_back(address + "/" + db);
    }
    std::vector<std::string> uploads()
    {
        // Returns a copy made under the lock, so the caller can compare it while new entries
        // arrive.
        std::lock_guard lock(mutex_);
        return uploads_;
    }
    std::vector<std::string> delays()
    {
        std::lock_guard lock(mutex_);
        return delays_;
    }
    bool waitIdle() { return waitUntil([this] { return proc_->queued() == 0; }); }
    // Processes the mailing through the request path and waits until the queue is empty.
    void process(const std::string& id, const std::string& db = "ann")
    {
        proc_->processPack(world_.address(), db, id);
        // A failed ASSERT leaves only this helper; the calling test goes on to its own checks.
        ASSERT_TRUE(waitIdle());
    }

    // Members are built in this order, so the log is fresh before the world and the processor can
    // write to it, and it goes away after both.
    pushtest::FreshLog freshLog_;
    autotest::AutoWorld world_;
    std::shared_ptr<VLSvc::AutoProcessor> proc_;
    std::mutex mutex_;
    std::vector<std::string> uploads_;
    std::vector<std::string> delays_;
};

TEST_F(AutoProcessorTest, PresetsRouteTheExtractedMailingAndTheLockEnds)
{
    struct Case {
        const char* name;
        std::uint32_t mode;
        std::uint32_t clientMode;
        std::size_t letters;
        std::int32_t status;
        const char* folder;
        const char* statusText;
        bool autoSubmit;
        int uploadCalls;
        int delayCalls;
    };
    // All presets share a letter limit of 2, which matters only with DELAY set. The third case
    // shows that a delay wins over a silent send. Status -2 in "upload" is one the uploader picks
    // up, while -4 is not, so each row expects either the upload call, the delay call, or neither
    // for a draft.
    const Case cases[] = {
        {"as many letters as max_letters: delayed", DELAY, 0, 2, -4, "upload", "Delayed", false, 0, 1},
        {"one letter more: straight to upload", DELAY, 0, 3, -2, "upload", "", true, 1, 0},
        {"delay and silent send: delayed", DELAY, SILENT_SEND | SILENT_EXTRACT, 2, -4, "upload", "Delayed", false, 0, 1},
        {"silent send: queued for upload", 0, SILENT_SEND | SILENT_EXTRACT, 1, -2, "upload", "", true, 1, 0},
        {"neither: draft", 0, SILENT_EXTRACT, 2, 102, "draft", "", false, 0, 0},
    };
    const std::string address = world_.address();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The lists grow from case to case, so each case compares the growth and not the size.
        const auto before = std::make_pair(uploads().size(), delays().size());
        // Taken before the mailing is stored; the submit time may fall within the same second,
        // hence "not less" below.
        const std::int64_t start = pushtest::serviceSeconds();
        const std::string id =
            world_.store("ann", Captured{c.letters, 2, PresetFlags{c.mode, c.clientMode, maxLetters(2), {}}});
        process(id);

        // The result is read back from the database, so it shows what was really saved and not
        // what the processor holds in memory.
        const auto rec = world_.record("ann", id);
        ASSERT_TRUE(rec);
        EXPECT_EQ(rec->status, c.status);
        EXPECT_EQ(rec->folder, c.folder);
        EXPECT_EQ(rec->statusText, c.statusText);
        EXPECT_FALSE(lockedHere(*rec));
        const auto job = world_.mailing("ann", id);
        ASSERT_TRUE(job);
        EXPECT_EQ(job->autoSubmit, c.autoSubmit);
        if (c.autoSubmit) {
            EXPECT_GE(job->submitTime, start);
        }
        // Must hold before the loop, which asks for letters by index.
        ASSERT_EQ(job->getLetterCount(), c.letters);
        for (std::size_t l = 0; l < c.letters; ++l) {
            ASSERT_FALSE(job->letter(l)->fields.empty());
            // The first field of letter l has to carry the address printed on that letter's page,
            // which proves that extraction ran and kept the letters in order.
            EXPECT_EQ(job->letter(l)->fields.begin()->second.strVal(), pagetest::recipientAddress(l));
        }
        EXPECT_EQ(uploads().size() - before.first, static_cast<std::size_t>(c.uploadCalls));
        EXPECT_EQ(delays().size() - before.second, static_cast<std::size_t>(c.delayCalls));
    }
    // The second and fourth cases each ask for one upload check, which makes two equal entries.
    EXPECT_EQ(uploads(), std::vector<std::string>(2, address + "/ann"));
    // Only the second case exceeds its limit with DELAY set, 3 letters against 2; the silent send
    // reaches the upload without this line.
    EXPECT_EQ(world_.logged("too many letters, directly submitting."), 1u);
    EXPECT_TRUE(world_.mails().empty());
}

TEST_F(AutoProcessorTest, FailuresAreLoggedMailedAndUnlockedAndTheQueueGoesOn)
{
    // Valid JSON that can be stored, but db_name is a number where a text belongs, so reading the
    // App part of owner "u=bad" fails.
    world_.seedCfg("app/u=bad", R"({"db_name":5})");
    // store() builds its pages from the same two numbers, so this name matches the page it is to
    // leave out.
    const std::string missingPage = pagetest::letterPages(2, 1)[1].name;
    const PresetFlags draft{0, SILENT_EXTRACT, {}, {}};
    struct Case {
        const char* name;
        Captured captured;
        bool lockElsewhere;
        std::string logLine;  // after the pack id, when it starts with a blank
    };
    // Each case spoils one thing in a mailing that is otherwise like the good one: the lock, the
    // preset's flag, the owner, an attachment or a page.
    std::vector<Case> cases = {
        {"open on another host", Captured{2, 1, draft}, true, " opened for processing by bob on pc7.example.test"},
        {"no automatic flag", Captured{2, 1, PresetFlags{}}, false, " is not set for auto processing"},
        {"unreadable App part", Captured{2, 1, draft, {}, "u=bad"}, false, "Auto processor failed to get cfg for "},
        {"missing attachment", Captured{2, 1, PresetFlags{0, SILENT_EXTRACT, {}, {"no-such-attachment"}}}, false,
         "Auto processor failed to add attachments/letterheads for "},
        {"page without data", Captured{2, 1, draft, missingPage}, false, "Auto processor failed extraction for "},
    };
    std::vector<std::string> ids;
    for (const Case& c : cases) {
        ids.push_back(world_.store("ann", c.captured));
        if (c.lockElsewhere)
            world_.lockElsewhere("ann", ids.back());
    }
    // Stored and queued behind the five failing ones, so it becomes a draft only if none of them
    // stops the queue.
    const std::string good = world_.store("ann", Captured{2, 1, draft});
    for (const std::string& id : ids)
        proc_->processPack(world_.address(), "ann", id);
    proc_->processPack(world_.address(), "ann", good);
    ASSERT_TRUE(waitIdle());

    for (std::size_t i = 0; i < cases.size(); ++i) {
        SCOPED_TRACE(cases[i].name);
        const std::string& id = ids[i];
        // A text starting with a blank follows the id, as in "<id> is not set for auto
        // processing"; the others end with the id.
        const std::string line = cases[i].logLine[0] == ' ' ? id + cases[i].logLine : cases[i].logLine + id;
        EXPECT_EQ(world_.logged(line), 1u) << line;
        EXPECT_EQ(world_.mailsWith("Failed automatic processing of mailing " + id + " from database ann at " +
                                   world_.address()),
                  1u);
        const auto rec = world_.record("ann", id);
        ASSERT_TRUE(rec);
        EXPECT_EQ(rec->status, 100);
        EXPECT_EQ(rec->folder, "new");
        EXPECT_FALSE(lockedHere(*rec));
        // Only the processor's own lock may go. The list of users must still show bob's lock in
        // the first case and be empty in the others.
        EXPECT_EQ(rec->users.strUI(Platform::inst().fullHostName(), "", 0, true).empty(), !cases[i].lockElsewhere);
    }
    // One mail for each failure, and none for the good mailing.
    EXPECT_EQ(world_.mails().size(), cases.size());
    const auto rec = world_.record("ann", good);
    ASSERT_TRUE(rec);
    EXPECT_EQ(rec->folder, "draft");
}

TEST_F(AutoProcessorTest, ChecksSkipMailingsNotMeantForItAndRunOneListingAfterTheOther)
{
    const PresetFlags draft{0, SILENT_EXTRACT, {}, {}};
    // Without an automatic flag, a mailing found by a check is skipped with a log line only; the
    // same mailing requested by processPack counts as a failure and is mailed.
    const std::string manual = world_.store("ann", Captured{1, 1, PresetFlags{}});
    const std::string first = world_.store("ann", Captured{1, 1, draft});
    const std::string second = world_.store("bob", Captured{1, 1, draft});
    // Not listed: a draft already.
    const std::string drafted = world_.store("bob", Captured{1, 1, draft, {}, "u=ann", 102, "draft"});
    proc_->checkDB(world_.address(), "ann");
    proc_->checkDB(world_.address(), "bob");
    // The mailing in "bob" is the last one expected, so its move to "draft" shows that both
    // listings have done their work; an empty queue alone would not show that.
    ASSERT_TRUE(waitUntil([&] {
        return world_.record("bob", second)->folder == "draft" && proc_->queued() == 0;
    }));
    ASSERT_TRUE(waitIdle());

    EXPECT_EQ(world_.logged("Auto processor skipping " + manual + ". It is not for auto processing."), 1u);
    EXPECT_TRUE(world_.mails().empty());
    const auto skipped = world_.record("ann", manual);
    EXPECT_EQ(skipped->folder, "new");
    EXPECT_FALSE(lockedHere(*skipped));
    EXPECT_EQ(world_.record("ann", first)->folder, "draft");
    EXPECT_EQ(world_.logged("Successfully auto-extracted " + drafted), 0u);
    const std::string log = world_.log();
    const auto at = [&](const std::string& text) { return log.find(text); };
    // find() gives npos, the largest value, for a missing text, and the last comparison below
    // would then pass without the line being there.
    ASSERT_NE(at("Successfully auto-extracted " + second), std::string::npos);
    EXPECT_LT(at("Checking for auto process packs in \"ann\""), at("Checking for auto process packs in \"bob\""));
    EXPECT_LT(at("Successfully auto-extracted " + first), at("Successfully auto-extracted " + second));
}

TEST_F(AutoProcessorTest, AFailedListingEndsOnlyItsOwnCheck)
{
    const PresetFlags draft{0, SILENT_EXTRACT, {}, {}};
    const std::string skippedByTheCut = world_.store("ann", Captured{1, 1, draft});
    const std::string next = world_.store("bob", Captured{1, 1, draft});
    // The relay stands between the processor and the real server; the mailings above were stored
    // without it.
    capturetest::FrameRelay relay(static_cast<std::uint16_t>(std::stoi(world_.server.port())));
    // Cuts the connection at the first listing command. Only the check of "ann" goes through the
    // relay, so the one of "bob" is untouched.
    relay.cutAt(Ipc::DB::GetPackInfos::TAG, 1);
    proc_->checkDB("127.0.0.1:" + std::to_string(relay.port()), "ann");
    proc_->checkDB(world_.address(), "bob");
    ASSERT_TRUE(waitUntil([&] { return world_.record("bob", next)->folder == "draft"; }));

    EXPECT_EQ(relay.cuts(), 1);
    EXPECT_EQ(world_.logged("Auto processor failed to list new packs in \"ann\""), 1u);
    // A listing fails before any mailing is taken up, so it has its own log line, and there is no
    // mailing to report by mail.
    EXPECT_EQ(world_.logged("Auto processor - failed to process a pack"), 0u);
    EXPECT_EQ(world_.record("ann", skippedByTheCut)->folder, "new");
    EXPECT_TRUE(world_.mails().empty());
}

TEST_F(AutoProcessorTest, DuringAStopRequestsAreMailedAndChecksDropped)
{
    const std::string id = world_.store("ann", Captured{1, 1, PresetFlags{0, SILENT_EXTRACT, {}, {}}});
    // The stop comes first, so both calls below meet a processor that is already stopping.
    proc_->requestStop();
    proc_->processPack(world_.address(), "ann", id);
    proc_->checkDB(world_.address(), "ann");
    proc_->waitStopped();

    // The mail may arrive at the sink after waitStopped() has returned, so it is waited for.
    ASSERT_TRUE(waitUntil([&] { return world_.mails().size() == 1; }));
    EXPECT_EQ(world_.mailsWith("Service stop prevents automatic processing of mailing " + id + " from database ann at " +
                               world_.address()),
              1u);
    // The check is dropped before it lists anything. A request names a certain mailing and is
    // answered by mail instead.
    EXPECT_EQ(world_.logged("Checking for auto process packs"), 0u);
    EXPECT_EQ(world_.record("ann", id)->folder, "new");
}

TEST_F(AutoProcessorTest, CutsInTransitEndTheItemOnceAndMailed)
{
    const PresetFlags draft{0, SILENT_EXTRACT, {}, {}};
    // Several page reads are in flight when the connection is cut: each fails, the item
    // ends once. A cut save is the same failure one step later.
    struct Case {
        const char* name;
        std::uint8_t tag;
        int nth;
        std::string logLine;
    };
    const Case cases[] = {
        {"a page read", Ipc::DB::GetData::TAG, 3, "Auto processor failed extraction for "},
        {"the save", Ipc::DB::SavePack::TAG, 1, "Auto processor - failed to process a pack, "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new relay for each case, so cuts() counts from zero.
        capturetest::FrameRelay relay(static_cast<std::uint16_t>(std::stoi(world_.server.port())));
        // 6 letters of 2 pages leave more pages to read when the third read is cut.
        const std::string id = world_.store("ann", Captured{6, 2, draft});
        relay.cutAt(c.tag, c.nth);
        const std::size_t mailsBefore = world_.mails().size();
        proc_->processPack("127.0.0.1:" + std::to_string(relay.port()), "ann", id);
        ASSERT_TRUE(waitIdle());
        ASSERT_TRUE(waitUntil([&] { return world_.mails().size() == mailsBefore + 1; }));
        EXPECT_EQ(relay.cuts(), 1);
        // Each case has its own text, so the count over the whole log is not raised by the other
        // case.
        EXPECT_EQ(world_.logged(c.logLine), 1u);
        EXPECT_EQ(world_.mailsWith("Failed automatic processing of mailing " + id), 1u);
        // The unlock follows on a connection that was just cut; whether it arrives is not
        // asked here (its failure is ignored, and the lock then expires by age).
        EXPECT_EQ(world_.record("ann", id)->folder, "new");
        // Gives a wrong second mail time to arrive; without the wait the count could be taken too
        // early.
        std::this_thread::sleep_for(200ms);
        EXPECT_EQ(world_.mails().size(), mailsBefore + 1);
    }
    // Reads that fail together may each write this line, so only a lower bound is certain.
    EXPECT_GE(world_.logged("Auto processor error during extraction."), 1u);
}

} // namespace
