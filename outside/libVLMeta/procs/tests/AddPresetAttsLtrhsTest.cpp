// Completing a mailing with its preset's attachments and letterheads read from the real
// database server: what is read, where it goes, and what the caller sees after the start
// and after each reply.
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/tests/JobBuilders.h"
#include "outside/libVLMeta/procs/AddPresetAttsLtrhsProc.h"

#include "outside/libVLDB/PackCmds.h"
#include "tests/support/dbserver/DBExchange.h"
#include "tests/support/dbserver/DBServerProcess.h"
#include "tests/support/svcstub/TestWait.h"

#include <gtest/gtest.h>

#include <climits>
#include <mutex>
#include <utility>

namespace procstest {
namespace {

constexpr std::int32_t kNoPos = Cfg::PackPreset::Attachment::POS_NOT_SET;

// A stored mailing with the given status and folder (101 "attach" and 105 "letterhead"
// make mailings that others use) and `documents` documents of two pages.
std::unique_ptr<CVLJob> complementary(const std::string& id, std::int32_t status, const std::string& folder,
                                      const std::string& title, const std::string& pagePrefix, int documents = 1)
{
    auto job = std::make_unique<CVLJob>(title);
    job->id = id;
    job->timeStamp = 1700000200;
    job->setStatusFolderCfgId(status, folder, false);
    for (int i = 0; i < documents; ++i)
        job->addLettersDoc(vltest::makeDoc(i == 0 ? "" : id + "X", title + ".pdf", {2}, pagePrefix));
    return job;
}

// The mailing to complete: one letter of four pages, and the attachment "ATTBACK"
// (one page, no preferred position) already in it. "ATTBACK" is not in the database, so
// reading it would fail the procedure.
std::shared_ptr<CVLJob> lettersJob()
{
    std::shared_ptr<CVLJob> job = vltest::captureFresh();
    job->addAttach(vltest::makeDoc("ATTBACK", "Back", {1}, "DDT38"));
    return job;
}

// Records what a caller reads after each reply, as the procedure's users do; the
// replies can be held back until the caller has read the state after start.
class Recorder : public AddPresetAttsLtrhsProc {
public:
    struct State {
        std::int64_t pending;
        bool failed;
        bool operator==(const State&) const = default;
    };

    using AddPresetAttsLtrhsProc::AddPresetAttsLtrhsProc;
    using AddPresetAttsLtrhsProc::visit;

    void visit(Ipc::DB::GetPack& cmd) override
    {
        if (holdReplies_)
            release_.wait();
        AddPresetAttsLtrhsProc::visit(cmd);
        record();
    }
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override
    {
        const bool handled = AddPresetAttsLtrhsProc::errorInTransit(cmd, text);
        record();
        return handled;
    }

    void holdReplies() { holdReplies_ = true; }
    void releaseReplies() { release_.set(); }
    // Until nothing is pending; true when that happened within the bound.
    bool waitDone() { return pending() == 0 || done_.wait(); }
    std::vector<State> afterReplies()
    {
        std::lock_guard<std::mutex> lock(mutex_);
        return states_;
    }

private:
    void record()
    {
        const State now{pending(), failed()};
        {
            std::lock_guard<std::mutex> lock(mutex_);
            states_.push_back(now);
        }
        if (now.pending == 0)
            done_.set();
    }

    bool holdReplies_ = false;
    vltest::Flag release_;
    vltest::Flag done_;
    std::mutex mutex_;
    std::vector<State> states_;
};

std::ostream& operator<<(std::ostream& out, const Recorder::State& s)
{
    return out << "{pending " << s.pending << (s.failed ? ", failed}" : "}");
}

class PresetAttsLtrhs : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(server_.process().listening());
        store(*complementary("ATTFRONT", 101, "attach", "Front page", "DDT40"));
        store(*complementary("LHMAIN", 105, "letterhead", "Letterhead", "DDT41"));
        store(*complementary("ATTTWO", 101, "attach", "Two documents", "DDT42", 2));
        store(*complementary("PLAIN", 102, "draft", "Plain", "DDT43"));
    }
    void store(const CVLJob& job)
    {
        ASSERT_EQ(exchange_->run(*proxy_, std::make_shared<Ipc::DB::SavePack>(exchange_, job.fullPackInf(),
                                                                              job.serialize())),
                  "")
            << server_.log();
    }
    std::shared_ptr<Recorder> recorder(std::shared_ptr<CVLJob> job)
    {
        return std::make_shared<Recorder>(*proxy_, std::move(job));
    }

    testdb::ScratchDBServer server_;
    std::unique_ptr<Ipc::SvcProxy> proxy_ = testdb::dbProxy(server_.port(), "ann");
    std::shared_ptr<testdb::DBExchange> exchange_ = std::make_shared<testdb::DBExchange>();
};

TEST_F(PresetAttsLtrhs, ReadsOnlyWhatIsMissingPlacesItAndLaysTheLetterhead)
{
    std::shared_ptr<CVLJob> job = lettersJob();
    job->packPreset.attachments().emplace_back("ATTFRONT", 0, json::Object{{"doc_name", json::Value("front.pdf")}});
    job->packPreset.attachments().emplace_back("ATTBACK", kNoPos, json::Value());
    job->packPreset.letterheads().emplace_back("LHMAIN", false, true, true, false, true);
    const CVLDocument* held = job->getDocument("ATTBACK");

    auto proc = recorder(job);
    proc->holdReplies();
    proc->start();
    EXPECT_EQ(proc->pending(), 2);
    proc->releaseReplies();
    ASSERT_TRUE(proc->waitDone());
    ASSERT_FALSE(proc->failed()) << server_.log();

    // The attachment with position 0 goes before the letters, the held one stays after.
    EXPECT_EQ(job->docOrder(), (std::vector<std::string>{"ATTFRONT", "*", "ATTBACK"}));
    EXPECT_EQ(job->getDocument("ATTBACK"), held);
    const CVLDocument* front = job->getDocument("ATTFRONT");
    ASSERT_NE(front, nullptr);
    EXPECT_EQ(front->kind, CVLDocument::ATTACHMENT);
    EXPECT_EQ(front->position, 0);
    EXPECT_EQ(front->title, "Front page");
    EXPECT_EQ(front->time, 1700000200);
    EXPECT_EQ(front->additional.dump(), R"({"doc_name":"front.pdf"})");
    EXPECT_EQ(front->GetTotalPageCount(false, true), 2u);

    // The letterhead: its options as the preset gives them, its two pages over the
    // letter's first two and its last page over the rest (repeat last page), none over
    // the attachments (skipped).
    ASSERT_TRUE(job->hasLetterheadDoc("LHMAIN"));
    ASSERT_EQ(job->letterheads().size(), 1u);
    EXPECT_EQ(job->letterheads()[0], Cfg::LetterheadInf("LHMAIN", false, true, true, false, true));
    const CVLDocument* letters = job->nextLttrDoc(nullptr);
    ASSERT_NE(letters, nullptr);
    ASSERT_EQ(letters->sect(0)->pages.size(), 4u);
    const char* const overlays[] = {"DDT410001.TDD", "DDT410002.TDD", "DDT410002.TDD", "DDT410002.TDD"};
    for (std::size_t i = 0; i < 4; ++i) {
        const CVLPage& page = *letters->sect(0)->pages[i];
        ASSERT_TRUE(page.letterhead.has_value()) << page.name();
        EXPECT_EQ(page.letterhead->docId, "LHMAIN");
        EXPECT_EQ(page.letterhead->page, overlays[i]) << page.name();
        EXPECT_TRUE(page.letterhead->onTop);
    }
    for (const char* id : {"ATTFRONT", "ATTBACK"}) {
        for (const auto& page : job->getDocument(id)->sect(0)->pages)
            EXPECT_FALSE(page->letterhead.has_value()) << id << " " << page->name();
    }
}

TEST_F(PresetAttsLtrhs, AMailingNotInTheDatabaseFailsTheProcedureAndTheOthersStillJoin)
{
    std::shared_ptr<CVLJob> job = lettersJob();
    job->packPreset.attachments().emplace_back("ATTGONE", 1, json::Value());
    job->packPreset.attachments().emplace_back("ATTFRONT", 2, json::Value());
    job->packPreset.letterheads().emplace_back("LHMAIN", false, false, false, false, false);

    auto proc = recorder(job);
    proc->start();
    ASSERT_TRUE(proc->waitDone());
    EXPECT_TRUE(proc->failed());
    EXPECT_EQ(proc->pending(), 0);
    EXPECT_EQ(job->getDocument("ATTGONE"), nullptr);
    EXPECT_EQ(job->docOrder(), (std::vector<std::string>{"*", "ATTFRONT", "ATTBACK"}));
    EXPECT_TRUE(job->hasLetterheadDoc("LHMAIN"));
    EXPECT_TRUE(job->nextLttrDoc(nullptr)->sect(0)->pages[0]->letterhead.has_value());
}

struct PendingCase {
    const char* name;
    std::vector<std::pair<std::string, std::int32_t>> attachments;
    std::vector<std::string> letterheads;
    std::int64_t afterStart;
    std::vector<Recorder::State> afterReplies;
    std::vector<std::string> docOrder;
};

TEST_F(PresetAttsLtrhs, PendingAndFailedAfterStartAndAfterEachReply)
{
    const PendingCase cases[] = {
        {"everything held", {{"ATTBACK", kNoPos}}, {}, 0, {}, {"*", "ATTBACK"}},
        {"attachment and letterhead", {{"ATTFRONT", 0}}, {"LHMAIN"}, 2, {{1, false}, {0, false}},
         {"ATTFRONT", "*", "ATTBACK"}},
        {"named twice, read once", {{"ATTFRONT", kNoPos}, {"ATTFRONT", kNoPos}}, {}, 1, {{0, false}},
         {"*", "ATTBACK", "ATTFRONT"}},
        {"missing first", {{"ATTGONE", 0}, {"ATTFRONT", kNoPos}}, {}, 2, {{1, true}, {0, true}},
         {"*", "ATTBACK", "ATTFRONT"}},
        {"missing last", {{"ATTFRONT", 0}}, {"LHGONE"}, 2, {{1, false}, {0, true}}, {"ATTFRONT", "*", "ATTBACK"}},
        {"attachment mailing of two documents", {{"ATTTWO", 0}}, {}, 1, {{0, true}}, {"*", "ATTBACK"}},
        {"ordinary mailing as letterhead", {}, {"PLAIN"}, 1, {{0, true}}, {"*", "ATTBACK"}},
    };
    for (const PendingCase& c : cases) {
        SCOPED_TRACE(c.name);
        std::shared_ptr<CVLJob> job = lettersJob();
        for (const auto& [id, pos] : c.attachments)
            job->packPreset.attachments().emplace_back(id, pos, json::Value());
        for (const std::string& id : c.letterheads)
            job->packPreset.letterheads().emplace_back(id, false, false, false, false, false);

        auto proc = recorder(job);
        proc->holdReplies();
        proc->start();
        EXPECT_EQ(proc->pending(), c.afterStart);
        EXPECT_FALSE(proc->failed());
        proc->releaseReplies();
        ASSERT_TRUE(proc->waitDone());
        EXPECT_EQ(proc->afterReplies(), c.afterReplies);
        EXPECT_EQ(job->docOrder(), c.docOrder);
    }
}

} // namespace
} // namespace procstest
