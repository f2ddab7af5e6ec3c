// The outstanding-command count and the stop mark of the database procedures, the
// document an attachment or letterhead mailing yields, and the preset procedure's
// failures in transit.
#include "outside/libVLMeta/model/tests/JobBuilders.h"
#include "outside/libVLMeta/procs/AddPresetAttsLtrhsProc.h"
#include "outside/libVLMeta/procs/PacksAndInfsProc.h"
#include "outside/libVLMeta/procs/tests/ProcsTestSupport.h"

#include "outside/libVLDB/PackCmds.h"
#include "tests/support/svcstub/TestWait.h"

#include <atomic>

namespace procstest {
namespace {

// Listings of this folder are dropped by the stub below, which turns them into failures in
// transit; other folders are answered.
const std::string kFailingFolder = "fail";

class CountingProc : public PacksAndInfsProc {
public:
    using PacksAndInfsProc::PacksAndInfsProc;
    void visit(Ipc::DB::GetPackInfos& cmd) override
    {
        // The base goes first, so that once a test sees the reply counted, the outstanding count
        // has already been lowered.
        PacksAndInfsProc::visit(cmd);
        ++replies;
    }
    bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override
    {
        const bool handled = PacksAndInfsProc::errorInTransit(cmd, text);
        // Stored before the atomic counter is raised: a test that has seen the new count can then
        // read this plain pointer without a race.
        failed = cmd;
        ++failures;
        return handled;
    }
    std::atomic<int> replies{0};
    std::atomic<int> failures{0};
    std::shared_ptr<Ipc::CmdI> failed;
};

std::shared_ptr<Ipc::DB::GetPackInfos> listing(const std::shared_ptr<Ipc::CmdProcessorI>& proc, const std::string& folder)
{
    Ipc::DB::GetPackInfos::ConstrArgs args;
    args.processor = proc;
    // Holds the address of the caller's string. For a literal argument that is a temporary, which
    // lives until the end of the full sendCmd() statement.
    args.folder = &folder;
    return std::make_shared<Ipc::DB::GetPackInfos>(args);
}

class PacksAndInfs : public ProxiesTestBase {
protected:
    DbStub db{"", [](Ipc::CmdI& cmd) {
                  // The cast is to a reference, so a command of another type would throw
                  // std::bad_cast instead of being answered by mistake.
                  auto& list = dynamic_cast<Ipc::DB::GetPackInfos&>(cmd);
                  return list.folder() == kFailingFolder ? vltest::ScriptedStub::Action::Drop
                                                         : vltest::ScriptedStub::Action::Answer;
              }};
    // Must stay below db: members are initialised in order of declaration, and the port is known
    // only once the stub exists. The proxy is also destroyed first.
    std::unique_ptr<Ipc::SvcProxy> proxy = std::make_unique<Ipc::SvcProxy>(
        Ipc::HostPort("127.0.0.1", std::to_string(db.stub().port())), Ipc::Timeouts());
};

TEST_F(PacksAndInfs, RepliesAndFailuresLowerTheCountOnceEachAndNeverBelowZero)
{
    auto proc = std::make_shared<CountingProc>(*proxy);
    proc->sendCmd(listing(proc, "new"));
    proc->sendCmd(listing(proc, "draft"));
    // Replies may already have arrived, so the count can be anything from 0 to 2 here and only the
    // lower bound can be checked.
    EXPECT_GE(proc->outstanding(), 0);
    ASSERT_TRUE(vltest::eventually([&] { return proc->replies == 2; }));
    EXPECT_EQ(proc->outstanding(), 0);

    proc->sendCmd(listing(proc, kFailingFolder));
    ASSERT_TRUE(vltest::eventually([&] { return proc->failures == 1; }));
    EXPECT_EQ(proc->outstanding(), 0);
    // The same failure offered again (a subclass passing it on twice) counts nothing.
    EXPECT_FALSE(proc->errorInTransit(proc->failed, "again"));
    // A reply reported with nothing outstanding must leave the count at 0, not take it to -1.
    proc->replyDone();
    EXPECT_EQ(proc->outstanding(), 0);
    // Not a command of ours: nothing to count.
    EXPECT_FALSE(proc->errorInTransit(nullptr, "no command"));
    EXPECT_EQ(proc->outstanding(), 0);
}

TEST_F(PacksAndInfs, AfterTheStopMarkFailuresAreHandledByTheBase)
{
    auto proc = std::make_shared<CountingProc>(*proxy);
    proc->sendCmd(listing(proc, "new"));
    proc->sendCmd(listing(proc, "draft"));
    proc->stop();
    EXPECT_TRUE(proc->stopped());
    proc->sendCmd(listing(proc, kFailingFolder));
    // The two earlier listings may be answered or fail, depending on when the stop takes effect.
    // Only the dropped folder is sure to fail, hence "at least one".
    ASSERT_TRUE(vltest::eventually([&] { return proc->failures >= 1 && proc->outstanding() == 0; }));
    // The return value is what the stop mark changes: true here, where the same call on a running
    // procedure gives false.
    EXPECT_TRUE(proc->errorInTransit(proc->failed, "late"));
}

struct DocFromPackCase {
    const char* name;
    std::int32_t status;
    const char* folder;
    int documents;
    bool yieldsDocument;
};

TEST(GetAttOrLtrhdDocFromPack, OnlyASingleDocumentOfAnAttachmentOrLetterheadMailing)
{
    // Either the status or the folder is enough: 102 in "attach" and 105 in "draft" both yield a
    // document, while 102 in "draft" does not. There must also be exactly one document, so 0 and 2
    // are refused.
    const DocFromPackCase cases[] = {
        {"attachment", 101, "attach", 1, true},
        {"letterhead", 105, "letterhead", 1, true},
        {"attachment folder, other status", 102, "attach", 1, true},
        {"letterhead status, other folder", 105, "draft", 1, true},
        {"ordinary mailing", 102, "draft", 1, false},
        {"attachment of two documents", 101, "attach", 2, false},
        {"attachment without a document", 101, "attach", 0, false},
    };
    for (const DocFromPackCase& c : cases) {
        SCOPED_TRACE(c.name);
        CVLJob job("Terms");
        job.id = "ATTSTORED";
        job.setStatusFolderCfgId(c.status, c.folder, false);
        for (int i = 0; i < c.documents; ++i)
            job.addLettersDoc(vltest::makeDoc("DOC" + std::to_string(i), "terms.pdf", {2, 1}));
        if (c.documents == 1)
            job.doc(0)->SetSharedPages({"DDT320009.TDD"});
        // The title differs from the job's "Terms", so the checks below can tell which of the two
        // the document took it from.
        const Ipc::PackInfo rec("ATTSTORED", c.status, c.folder, "Terms and conditions", 1700000500);

        const std::shared_ptr<CVLDocument> d = PacksAndInfsProc::getAttOrLtrhdDocFromPack(job, rec);
        ASSERT_EQ(d != nullptr, c.yieldsDocument);
        // Cases that yield nothing end here, before the pointer is used.
        if (!d)
            continue;
        // Its pages are stored under the mailing's id; the list shows the record's title.
        EXPECT_EQ(d->id, "ATTSTORED");
        EXPECT_EQ(d->title, "Terms and conditions");
        EXPECT_EQ(d->time, 1700000500);
        // The document was made with {2, 1}: two sections, and 2 + 1 = 3 pages in total.
        EXPECT_EQ(d->sectionCount(), 2u);
        EXPECT_EQ(d->GetTotalPageCount(false, true), 3u);
        EXPECT_EQ(d->sharedPages(), std::vector<std::string>{"DDT320009.TDD"});
        // A copy: the mailing read keeps its own document.
        EXPECT_NE(d.get(), job.doc(0));
        // The new id is set on the copy alone; the source document still has the one it was made
        // with.
        EXPECT_EQ(job.doc(0)->id, "DOC0");
    }
}

class PresetReadFailures : public ProxiesTestBase {
protected:
    // One preset attachment and one preset letterhead give the procedure something to read of each
    // kind, and both reads fail because the stub drops every command.
    std::shared_ptr<CVLJob> job()
    {
        std::shared_ptr<CVLJob> job = vltest::captureFresh();
        job->packPreset.attachments().emplace_back("ATTONE", 0, json::Value());
        job->packPreset.letterheads().emplace_back("LHONE", false, false, false, false, false);
        return job;
    }

    DbStub db{"", [](Ipc::CmdI&) { return vltest::ScriptedStub::Action::Drop; }};
    std::unique_ptr<Ipc::SvcProxy> proxy = std::make_unique<Ipc::SvcProxy>(
        Ipc::HostPort("127.0.0.1", std::to_string(db.stub().port())), Ipc::Timeouts());
};

TEST_F(PresetReadFailures, AReadFailingInTransitFailsTheProcedureAndIsLeftToTheCaller)
{
    auto proc = std::make_shared<AddPresetAttsLtrhsProc>(*proxy, job());
    proc->start();
    // Failed reads must lower the pending count as well, or a caller waiting for zero would never
    // see the end.
    ASSERT_TRUE(vltest::eventually([&] { return proc->pending() == 0; }));
    EXPECT_TRUE(proc->failed());
    EXPECT_FALSE(proc->job()->hasAttachments());
    EXPECT_FALSE(proc->job()->hasLetterheads());
    // Not stopped: the caller must hear of it.
    auto again = std::make_shared<Ipc::DB::GetPack>(proc, Ipc::PackInfo("ATTONE", "", ""));
    // This command was never sent through the procedure. Its failure is still left to the caller,
    // and the pending count must stay at 0.
    EXPECT_FALSE(proc->errorInTransit(again, "Get Pack request failed. test"));
    EXPECT_EQ(proc->pending(), 0);
}

TEST_F(PresetReadFailures, AfterTheStopMarkTheProcedureHandlesItsFailures)
{
    auto proc = std::make_shared<AddPresetAttsLtrhsProc>(*proxy, job());
    // The mark is set before start(), so it already holds when the first failure could arrive.
    proc->stop();
    proc->start();
    ASSERT_TRUE(vltest::eventually([&] { return proc->pending() == 0; }));
    EXPECT_TRUE(proc->failed());
    auto late = std::make_shared<Ipc::DB::GetPack>(proc, Ipc::PackInfo("ATTONE", "", ""));
    EXPECT_TRUE(proc->errorInTransit(late, "Get Pack request failed. test"));
}

} // namespace
} // namespace procstest
