// Consolidation and clone against the real database server: what is read, merged,
// saved and moved, what the progress dialog shows, and what is left when the user
// cancels or a mailing is missing.
#include "preview/mailings/bulk/CloneProc.h"
#include "preview/mailings/bulk/ConsolidateProc.h"
#include "preview/mailings/bulk/ExportProc.h"
#include "preview/mailings/bulk/tests/BulkWorld.h"

#include "outside/libVLMeta/model/CVLJob.h"
#include "tests/support/net/LoopbackPorts.h"
#include "tests/support/svcstub/TestWait.h"
#include "tools/vldemo/Mailings.h"

#include <algorithm>
#include <csignal>
#include <atomic>
#include <set>

namespace bulktest {
namespace {

class Consolidation : public BulkWorld {};

// Follows one consolidation from the first report to the finish action. Order is checked through
// the server's log, contents through the stored mailings.
TEST_F(Consolidation, ThreeDraftsBecomeOneNewMailingThatOpensWhenTheDialogCloses)
{
    // The sources differ in folder, status and page count (2, 1 and 3 pages), so the merge is not
    // tried on equal mailings only.
    const std::vector<std::string> ids = {store({"Spring letters"}), store({"Summer letters", "new", 100, 1}),
                                          store({"Autumn letters", "draft", 102, 3})};
    // The document ids are taken before the run and compared with those of the merged mailing at
    // the end.
    std::set<std::string> sourceDocs;
    for (const std::string& id : ids)
        sourceDocs.insert(mailing(id)->doc(0)->id);
    auto proc = std::make_shared<bulk::ConsolidateProc>(work(), progress_.handle, gui_, ids);
    // The first reply comes when the server has read the first mailing and marked it.
    std::atomic<bool> firstMarked{false};
    // This runs on the reporting thread, so it must be set before start(). The flag is atomic
    // because the test's thread reads it later. The summary must not be read over work() here, as
    // that would block the thread that handles its replies.
    progress_.onText = [&](std::size_t index, const std::string&) {
        if (index == 0)
            firstMarked = markedByUs(*summary(ids[0]));
    };
    proc->start();
    ASSERT_EQ(progress_.waitEnded(), ProgressReports::CLOSE_NOW) << progress_.lastText();

    EXPECT_TRUE(firstMarked);
    const std::vector<std::string> texts = progress_.texts();
    // Three sources give 3 + 3 + 1 = 7 steps. Indexes 0 to 2 collect, index 3 is the first move at
    // step 4 (400 / 7 = 57 percent), and index 6 opens the result at step 7.
    ASSERT_EQ(texts.size(), 7u);
    // rfind with position 0 tests for a prefix, so the counts that follow "Overall" are left open
    // here.
    for (std::size_t i = 0; i < 3; ++i)
        EXPECT_EQ(texts[i].rfind("Collecting metadata\nOverall ", 0), 0u) << texts[i];
    EXPECT_EQ(texts[3], "Moving to Deleted\nOverall 57% complete (4/7)");
    EXPECT_EQ(texts[6], "Opening Mailing\nOverall 100% complete (7/7)");
    const std::vector<int> percents = progress_.percents();
    // is_sorted accepts equal neighbours: a percentage may repeat but must not go back.
    EXPECT_TRUE(std::is_sorted(percents.begin(), percents.end()));

    const std::string merged = proc->mergedId();
    // The result must be a mailing with an id of its own, not one of the sources reused.
    EXPECT_EQ(std::count(ids.begin(), ids.end(), merged), 0);
    // Each read took a processing mark; the sources moved only after the merged mailing
    // was stored.
    const std::string log = server().log();
    // The log grows at its end, so a larger offset means a later event. That is how the loop below
    // proves that no source moved before the save.
    const std::size_t saved = log.find("Stored pack metadata for " + merged);
    ASSERT_NE(saved, std::string::npos);
    for (const std::string& id : ids) {
        EXPECT_NE(log.find("Returning pack metadata for " + id + ". Pack use updated"), std::string::npos) << id;
        const std::size_t moved = log.find("Info for " + id + " updated");
        ASSERT_NE(moved, std::string::npos) << id;
        EXPECT_GT(moved, saved) << id;
    }
    const std::shared_ptr<CVLJob> job = mailing(merged);
    ASSERT_TRUE(job);
    EXPECT_EQ(job->title, "Merged - Spring letters");
    std::set<std::string> mergedDocs;
    for (std::size_t d = 0; d < job->docCount(); ++d)
        mergedDocs.insert(job->doc(d)->id);
    // Both sides are sets, so the order of the letters in the merged mailing is not checked.
    EXPECT_EQ(mergedDocs, sourceDocs) << "every source's letters are in the merged mailing";
    // Moving a source must also take off the mark that its read had set, or other programs would
    // still see it in use.
    for (const std::string& id : ids) {
        const auto source = summary(id);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->folder, "deleted") << id;
        EXPECT_FALSE(markedByUs(*source)) << id;
    }

    EXPECT_TRUE(gui_->calls().empty()) << "nothing opens before the dialog's window goes";
    // The test itself plays the part of the closing dialog here: the procedure leaves the opening
    // to this separate call.
    proc->runFinishAction();
    EXPECT_EQ(gui_->calls(), std::vector<std::string>{"open " + merged});
}

TEST_F(Consolidation, CancelWhileCollectingChangesNothingAndLeavesNoMark)
{
    const std::vector<std::string> ids = {store({"One"}), store({"Two"}), store({"Three"})};
    auto proc = std::make_shared<bulk::ConsolidateProc>(work(), progress_.handle, gui_, ids);
    // The callback runs before the report's answer is decided, so the procedure learns of the
    // cancel from its very first report, when the first mailing is already read and marked.
    progress_.onText = [&](std::size_t index, const std::string&) {
        if (index == 0)
            progress_.cancel();
    };
    proc->start();
    ASSERT_EQ(progress_.waitEnded(), ProgressReports::CLOSE_NOW);
    // The marks go after the dialog was told to close.
    EXPECT_TRUE(vltest::eventually([&] { return proc->outstanding() == 0; }));

    // all() covers every folder and status, so a merged mailing would be counted wherever it had
    // been put. Only the three sources may be there.
    EXPECT_EQ(all().size(), 3u) << "no merged mailing was saved";
    for (const std::string& id : ids) {
        const auto source = summary(id);
        ASSERT_TRUE(source);
        EXPECT_EQ(source->folder, "draft") << id;
        EXPECT_FALSE(markedByUs(*source)) << id;
    }
    // The finish action is called after a cancel too, and must then open nothing.
    proc->runFinishAction();
    EXPECT_TRUE(gui_->calls().empty());
}

TEST_F(Consolidation, AFailedSaveLeavesTheSourcesWhereTheyWere)
{
    const std::vector<std::string> ids = {store({"One"}), store({"Two"})};
    auto proc = std::make_shared<bulk::ConsolidateProc>(work(), progress_.handle, gui_, ids);
    // Every mailing is read: the server goes before the merged mailing is saved.
    progress_.onText = [&](std::size_t index, const std::string&) {
        if (index == 1)
            ::kill(server().pid(), SIGKILL);
    };
    // With two sources, report index 1 belongs to the last read. The kill happens inside that
    // report, so the save that follows meets a dead server.
    proc->start();
    // FINISHED, unlike CLOSE_NOW, leaves the dialog on screen, so the user can read the failure
    // text.
    ASSERT_EQ(progress_.waitEnded(), ProgressReports::FINISHED);
    EXPECT_EQ(progress_.lastText().rfind("Consolidation failed!\n", 0), 0u) << progress_.lastText();
    // The killed process must be reaped before the restart. The new server runs on the same data,
    // so what it lists is what really reached the disk.
    server().reap();
    restartServer();
    EXPECT_EQ(all().size(), 2u) << "nothing was saved";
    for (const std::string& id : ids)
        EXPECT_EQ(summary(id)->folder, "draft") << id;
    proc->runFinishAction();
    EXPECT_TRUE(gui_->calls().empty());
}

// A mailing whose metadata the database lost ends each operation that reads mailings
// with its failure text; the dialog stays with it until the user closes it.
TEST_F(Consolidation, AMailingWithoutMetadataEndsEachOperationWithItsFailureText)
{
    const std::string present = store({"Present"});
    // The intact mailing comes first: the consolidation reads and marks it before it fails on the
    // second one, so there is a mark to take back. Clone and export get only the lost mailing.
    const std::vector<std::string> ids = {present, storeRecordOnly({"Lost"})};
    // Each start function creates a procedure, starts it and returns it as the common base. The
    // caller's pointer keeps it alive until its case has been checked.
    struct Case {
        const char* name;
        std::function<std::shared_ptr<bulk::BulkProc>(ProgressHandle)> start;
        std::string failure;
    };
    const Case cases[] = {
        {"consolidation",
         [&](ProgressHandle progress) {
             auto proc = std::make_shared<bulk::ConsolidateProc>(work(), progress, gui_, ids);
             proc->start();
             return proc;
         },
         "Consolidation failed!\nFailed to get metadata"},
        {"clone",
         [&](ProgressHandle progress) {
             auto proc = std::make_shared<bulk::CloneProc>(work(), progress, gui_, std::vector<std::string>{ids[1]});
             proc->start();
             return proc;
         },
         "Clone operation failed!\nDatabase error! Failed to get metadata"},
        {"export",
         [&](ProgressHandle progress) {
             auto proc = std::make_shared<bulk::ExportProc>(work(), progress, gui_, files_.path().string(),
                                                            std::vector<std::string>{ids[1]});
             proc->start();
             return proc;
         },
         "Export failed!\nDatabase integrity error! Failed to get metadata"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A handle whose dialog has ended cannot serve the next operation, so each case gets a new
        // one.
        RecordedProgress progress;
        auto proc = c.start(progress.handle);
        ASSERT_EQ(progress.waitEnded(), ProgressReports::FINISHED);
        EXPECT_EQ(progress.lastText(), c.failure);
        // The end of the dialog does not prove that the last commands were answered. Waiting for
        // the replies on the procedures' connection keeps the checks from reading too early.
        flush(work());
        for (const std::string& id : ids) {
            const auto kept = summary(id);
            ASSERT_TRUE(kept);
            EXPECT_EQ(kept->folder, "draft");
            EXPECT_FALSE(markedByUs(*kept));
        }
    }
    EXPECT_EQ(all().size(), 2u) << "nothing was saved";
}

class Clone : public BulkWorld {};

TEST_F(Clone, ASubmittedMailingIsCopiedAsADraftAndADraftAsItIs)
{
    // The expected folder, status and release time of the copy. A submitted source (status -1)
    // becomes a draft with status 102 and loses its release time, while a draft keeps 1900000000.
    struct Case {
        MailingSpec source;
        std::string folder;
        long status;
        std::int64_t releaseTime;
    };
    const Case cases[] = {
        {{"Sent letters", "submit", -1, 2, 1900000000}, "draft", 102, 0},
        {{"Draft letters", "draft", 102, 2, 1900000000}, "draft", 102, 1900000000},
        {{"Letterhead", "letterhead", 105, 1}, "letterhead", 105, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.source.title);
        const std::string source = store(c.source);
        RecordedProgress progress;
        // A new recorder per case, so that the calls compared at the end hold this case's folder
        // selection alone.
        gui_ = std::make_shared<RecordingGui>();
        auto proc = std::make_shared<bulk::CloneProc>(work(), progress.handle, gui_, std::vector<std::string>{source});
        proc->start();
        ASSERT_EQ(progress.waitEnded(), ProgressReports::CLOSE_NOW) << progress.lastText();
        // One report per mailing, sent before its copy is made: a single mailing shows 0/1, and no
        // report of 100% follows.
        EXPECT_EQ(progress.texts(), std::vector<std::string>{"Cloning " + source + "\nOverall 0% complete (0/1)"});

        // The copy is looked up by its title. The mailings of earlier cases stay in the database,
        // but the titles differ from case to case, so they cannot match.
        std::shared_ptr<CVLJob> copy;
        for (const Ipc::PackInfo& info : all())
            if (info.title == "Copy - " + c.source.title)
                copy = mailing(info.id);
        ASSERT_TRUE(copy);
        EXPECT_NE(copy->id, source);
        EXPECT_EQ(copy->folder, c.folder);
        EXPECT_EQ(copy->status, c.status);
        EXPECT_EQ(copy->opts.releaseTime, c.releaseTime);
        // Only the metadata is copied: the copy shows the source's pages.
        EXPECT_EQ(vldemo::pageKeys(*copy), vldemo::pageKeys(*mailing(source)));
        // The copy's changed folder must not reach the source: the submitted mailing is still in
        // "submit" afterwards.
        const auto original = summary(source);
        EXPECT_EQ(original->folder, c.source.folder) << "the source stays";

        proc->runFinishAction();
        EXPECT_EQ(gui_->calls(), std::vector<std::string>{"select " + c.folder});
    }
}

TEST_F(Clone, CancelAtTheFirstCopySavesNone)
{
    const std::vector<std::string> ids = {store({"One", "submit", -1}), store({"Two"}), store({"Three"})};
    auto proc = std::make_shared<bulk::CloneProc>(work(), progress_.handle, gui_, ids);
    progress_.onText = [&](std::size_t index, const std::string&) {
        if (index == 0)
            progress_.cancel();
    };
    proc->start();
    ASSERT_EQ(progress_.waitEnded(), ProgressReports::CLOSE_NOW);
    // If a save had been sent in spite of the cancel, its reply would be handled by now, so the
    // count below would show the copy.
    flush(work());
    EXPECT_EQ(all().size(), 3u) << "no copy was saved";
    proc->runFinishAction();
    EXPECT_TRUE(gui_->calls().empty());
}

TEST_F(Clone, AFailureInTransitShowsItsText)
{
    // Nothing listens on the port: the command fails in transit.
    auto nowhere = testdb::dbProxy(std::to_string(testnet::freeTcpPort()), "ann");
    // The id needs no mailing behind it, because no server is reached that could look it up.
    auto proc = std::make_shared<bulk::CloneProc>(*nowhere, progress_.handle, gui_, std::vector<std::string>{"ANY"});
    proc->start();
    ASSERT_EQ(progress_.waitEnded(), ProgressReports::FINISHED);
    const std::string last = progress_.lastText();
    EXPECT_EQ(last.rfind("Clone operation failed!\n", 0), 0u) << last;
    // The wording after the first line comes from the transport and may vary, so the test only
    // asks that there is some.
    EXPECT_GT(last.size(), std::string("Clone operation failed!\n").size()) << "the transport's text follows";
    proc->runFinishAction();
    EXPECT_TRUE(gui_->calls().empty());
}

} // namespace
} // namespace bulktest
