// Export to mailing files and import from them against the real database server: files
// written and read back into another database, the question before an overwrite,
// damaged files, cancels and a server that goes away.
#include "preview/mailings/bulk/ExportProc.h"
#include "preview/mailings/bulk/ImportProc.h"
#include "preview/mailings/bulk/tests/BulkWorld.h"

#include "outside/libVLMeta/model/CVLJob.h"
#include "shared/foundation/tests/ChildRun.h"
#include "tests/support/svcstub/TestWait.h"
#include "tools/vldemo/Mailings.h"

#include <boost/filesystem/operations.hpp>

#include <atomic>
#include <csignal>
#include <fstream>

namespace bulktest {
namespace {

namespace fs = boost::filesystem;

// Gives the tests short ways to export, import and rename. The files lie in files_, and both
// directions use the procedures' connections.
class MailingFiles : public BulkWorld {
protected:
    // Exports the mailings of "ann" into the test's folder; the files by id.
    std::vector<std::string> exportAll(const std::vector<std::string>& ids)
    {
        // The export reports to a dialog of its own, so its texts do not mix with those a test
        // records for the import.
        RecordedProgress progress;
        auto proc = std::make_shared<bulk::ExportProc>(work(), progress.handle, gui_, files_.path().string(), ids);
        proc->start();
        // This has to be EXPECT: the ASSERT macros return without a value, which a function with a
        // result does not allow.
        EXPECT_EQ(progress.waitEnded(), ProgressReports::CLOSE_NOW) << progress.lastText();
        std::vector<std::string> paths;
        // The paths are built from the ids and not read from the folder, so they keep the order of
        // the ids.
        for (const std::string& id : ids)
            paths.push_back((files_.path() / (id + ".vlm")).string());
        return paths;
    }
    // Returns as soon as the import has started. The caller must wait for the end on progress, and
    // must keep progress alive until then.
    std::shared_ptr<bulk::ImportProc> importInto(const std::string& dbName, const std::vector<std::string>& paths,
                                                 RecordedProgress& progress)
    {
        auto proc = std::make_shared<bulk::ImportProc>(work(dbName), progress.handle, gui_,
                                                       std::deque<std::string>(paths.begin(), paths.end()));
        proc->start();
        return proc;
    }
    // The iterator gives the names in no fixed order, so a caller that compares lists has to sort
    // them.
    std::vector<std::string> folderFiles() const
    {
        std::vector<std::string> names;
        for (fs::directory_iterator it(files_.path().string()), end; it != end; ++it)
            names.push_back(it->path().filename().string());
        return names;
    }
    // Changes only the title in the database, so that the stored mailing and its exported file can
    // be told apart. An empty text from run() means success. A failed ASSERT leaves this helper
    // but not the calling test.
    void rename(const std::string& id, const std::string& title, const std::string& dbName = "ann")
    {
        ASSERT_EQ(run(db(dbName), std::make_shared<Ipc::DB::UpdatePackInfo>(
                                      exchange_, Ipc::PackInfo(id, Ipc::PackInfoPartial::STR_INVALID, title))),
                  "");
    }
};

TEST_F(MailingFiles, ThreeExportedMailingsImportIntoAnotherDatabaseWithTheirPages)
{
    // The page counts are 2, 3 and 1, which gives the 6 page steps expected below and 3 + 6 = 9
    // steps in all.
    const std::vector<std::string> ids = {store({"Spring letters"}), store({"Summer letters", "new", 100, 3}),
                                          store({"Autumn letters", "draft", 102, 1})};
    RecordedProgress exported;
    auto proc = std::make_shared<bulk::ExportProc>(work(), exported.handle, gui_, files_.path().string(), ids);
    proc->start();
    ASSERT_EQ(exported.waitEnded(), ProgressReports::CLOSE_NOW) << exported.lastText();
    // One step per mailing and one per page.
    EXPECT_EQ(proc->totalSteps(), 3 + 6);
    // The last report still belongs to the third mailing: the export closes without a report of
    // its own for the end.
    EXPECT_EQ(exported.lastText().rfind("Exporting " + ids[2] + "\nOverall ", 0), 0u) << exported.lastText();
    std::vector<std::string> expectedFiles;
    for (const std::string& id : ids)
        expectedFiles.push_back(id + ".vlm");
    std::vector<std::string> written = folderFiles();
    std::sort(written.begin(), written.end());
    std::sort(expectedFiles.begin(), expectedFiles.end());
    // The whole folder is compared, so a leftover file under any other name would fail the test as
    // well.
    EXPECT_EQ(written, expectedFiles) << "one file per mailing, no part file left";

    RecordedProgress imported;
    std::vector<std::string> paths;
    for (const std::string& id : ids)
        paths.push_back((files_.path() / (id + ".vlm")).string());
    auto import = importInto("bob", paths, imported);
    ASSERT_EQ(imported.waitEnded(), ProgressReports::CLOSE_NOW) << imported.lastText();
    EXPECT_TRUE(gui_->questions().empty()) << "nothing to overwrite";
    // Equal vectors mean that the files were imported in the order they were given.
    EXPECT_EQ(import->importedIds(), ids);
    for (const std::string& id : ids) {
        const auto original = mailing(id);
        const auto copy = mailing(id, "bob");
        ASSERT_TRUE(copy) << id;
        EXPECT_EQ(copy->title, original->title);
        EXPECT_EQ(copy->folder, original->folder);
        for (const auto& [doc, page] : vldemo::pageKeys(*original)) {
            const std::string bytes = pageBytes(doc, page);
            // pageBytes answers "" for a missing page, so without this check two missing pages
            // would pass as equal.
            EXPECT_FALSE(bytes.empty());
            EXPECT_EQ(pageBytes(doc, page, "bob"), bytes) << id << " " << page;
        }
    }
    import->runFinishAction();
    // The windows of all the imported mailings are closed in one call, and one folder is selected
    // for the whole import, although the second mailing lies in "new".
    EXPECT_EQ(gui_->calls(),
              (std::vector<std::string>{"close " + ids[0] + " " + ids[1] + " " + ids[2], "select draft"}));
}

TEST_F(MailingFiles, AnExistingMailingIsOverwrittenOnlyWhenTheUserSaysOk)
{
    const std::vector<std::string> ids = {store({"First"}), store({"Second"})};
    const std::vector<std::string> paths = exportAll(ids);
    // The renames come after the export: the files still hold "First" and "Second", so a title
    // shows whether the stored mailing was replaced.
    rename(ids[0], "Renamed first");
    rename(ids[1], "Renamed second");

    // The answers are used in the order they are queued, first Cancel and then OK. They must be
    // there before the import starts, because an empty queue answers OK.
    gui_->answerNext(false);
    gui_->answerNext(true);
    RecordedProgress progress;
    auto import = importInto("ann", paths, progress);
    ASSERT_EQ(progress.waitEnded(), ProgressReports::CLOSE_NOW) << progress.lastText();

    // The question names the title from the database ("Renamed first"), not the one in the file,
    // so the user sees what would be lost.
    EXPECT_EQ(gui_->questions(),
              (std::vector<std::string>{
                  "Mailing " + ids[0] +
                      "-\"Renamed first\" already exisits. \nThe import will completely overwrite the exisiting mailing!",
                  "Mailing " + ids[1] +
                      "-\"Renamed second\" already exisits. \nThe import will completely overwrite the exisiting "
                      "mailing!"}));
    EXPECT_EQ(summary(ids[0])->title, "Renamed first") << "Cancel skipped the file";
    const auto second = summary(ids[1]);
    // The title from the file is back. Status and folder must be the final ones too, since a
    // mailing shows as being created while its pages are imported.
    EXPECT_EQ(second->title, "Second");
    EXPECT_EQ(second->status, 102);
    EXPECT_EQ(second->folder, "draft");
    // A skipped file does not count as imported, but it does not stop the files after it.
    EXPECT_EQ(import->importedIds(), std::vector<std::string>{ids[1]});
}

TEST_F(MailingFiles, TheQuestionNamesAnotherProgramThatHoldsTheMailing)
{
    const std::string id = store({"Held letters"});
    const std::vector<std::string> paths = exportAll({id});
    // A second plain client opens the mailing for processing.
    auto other = testdb::dbProxy(server().port(), "ann");
    // Only the use mark carries a value; the INVALID constants stand for fields that are not
    // given. The title is still "Held letters" in the question below.
    Ipc::PackInfo lock(id, Ipc::UseInfos{Ipc::UseInfo(Ipc::UseInfo::OPEN_PROCESSING, "pc7", "anna", 4711)},
                       Ipc::PackInfoPartial::LONG_INVALID, Ipc::PackInfoPartial::STR_INVALID,
                       Ipc::PackInfoPartial::STR_INVALID);
    ASSERT_EQ(run(*other, std::make_shared<Ipc::DB::UpdatePackInfo>(exchange_, lock)), "");
    const auto held = summary(id);
    // The phrase is built with a host and user other than "pc7" and "anna", so the mark counts as
    // someone else's. If it were empty, the comparison below would prove nothing about the holder.
    const std::string holders = held->users.strUI("this-host", "me", 1, false);
    ASSERT_NE(holders, "");

    gui_->answerNext(false);
    RecordedProgress progress;
    auto import = importInto("ann", paths, progress);
    // Declining the only file is no failure: the import ends like a successful one.
    ASSERT_EQ(progress.waitEnded(), ProgressReports::CLOSE_NOW);
    ASSERT_EQ(gui_->questions().size(), 1u);
    EXPECT_EQ(gui_->questions()[0], "Mailing " + id + "-\"Held letters\" already exisits. and it is " + holders +
                                        "\nThe import will overwrite the mailing in the store,\nbut other "
                                        "processing may override it later!");
}

TEST_F(MailingFiles, AMailingQueuedForUploadIsImportedAsSubmitted)
{
    const std::string id = store({"Queued letters", "upload", -2});
    RecordedProgress progress;
    // exportAll has finished before importInto starts, as its result is an argument. "bob" does
    // not have the mailing, so no question comes up.
    auto import = importInto("bob", exportAll({id}), progress);
    ASSERT_EQ(progress.waitEnded(), ProgressReports::CLOSE_NOW);
    const auto stored = summary(id, "bob");
    ASSERT_TRUE(stored);
    // The file carries status -2 from the upload queue; the import stores -1 and says so in the
    // status text.
    EXPECT_EQ(stored->status, -1);
    EXPECT_EQ(stored->statusText, "Imported pack. Status reset to submitted");
}

// A file that is no complete mailing file ends the import before anything is sent for
// it, and the files after it are not started.
TEST_F(MailingFiles, AFileThatCannotBeReadEndsTheImportBeforeAnythingIsSent)
{
    const std::vector<std::string> good = exportAll({store({"Good letters"})});
    const std::string bytes = testchild::readFile(good[0]);
    struct Case {
        const char* name;
        std::string content;
    };
    std::string damaged = bytes;
    // Flips bits in the middle third and keeps the length: of 900 bytes, those at 300 to 599
    // change. XOR with a value other than 0 changes each byte it touches. Start and end stay
    // intact, so the damage lies inside the file.
    for (std::size_t i = damaged.size() / 3; i < damaged.size() * 2 / 3; ++i)
        damaged[i] = static_cast<char>(damaged[i] ^ 0x5A);
    const Case cases[] = {
        {"truncated.vlm", bytes.substr(0, bytes.size() / 2)},
        {"damaged.vlm", damaged},
        {"letter.txt", "Dear Sir or Madam,\nthis is no mailing file.\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = (files_.path() / c.name).string();
        // The temporary stream is closed at the end of this statement, so the file is complete
        // before the import opens it.
        std::ofstream(path, std::ios::binary) << c.content;
        RecordedProgress progress;
        // The good file stands behind the bad one: if the import went on after the failure, "bob"
        // would not stay empty.
        auto import = importInto("bob", {path, good[0]}, progress);
        ASSERT_EQ(progress.waitEnded(), ProgressReports::FINISHED);
        EXPECT_EQ(progress.lastText(), "Import failed!\nError reading import file \"" + path + "\"");
        // Anything the import had sent would be answered by now, so an empty database means that
        // nothing was sent.
        flush(work("bob"));
        EXPECT_TRUE(all("bob").empty()) << "nothing stored, the good file not started";
        EXPECT_TRUE(import->importedIds().empty());
    }
}

TEST_F(MailingFiles, ACancelledOverwriteGivesTheMailingItsSummaryBack)
{
    const std::string id = store({"Kept letters", "attach", 101});
    const std::vector<std::string> paths = exportAll({id});
    rename(id, "Renamed letters");
    RecordedProgress progress;
    // The first page of the file is about to go: the mailing already shows as being
    // created.
    progress.onText = [&](std::size_t, const std::string& text) {
        // The page reports give the file by name without its folder, which is what this prefix
        // matches. Cancelling earlier would leave no changed summary to put back.
        if (text.rfind("Importing \"" + id + ".vlm\" into", 0) == 0)
            progress.cancel();
    };
    // No answer is queued, so the question about the existing mailing is answered with OK and the
    // overwrite begins.
    auto import = importInto("ann", paths, progress);
    ASSERT_EQ(progress.waitEnded(), ProgressReports::CLOSE_NOW);
    // The summary goes back after the dialog was told to close.
    EXPECT_TRUE(vltest::eventually([&] { return import->outstanding() == 0; }));
    // What comes back is the summary as it was just before the import, with the new title, and not
    // the one in the file.
    const auto back = summary(id);
    EXPECT_EQ(back->title, "Renamed letters");
    EXPECT_EQ(back->folder, "attach");
    EXPECT_EQ(back->status, 101);
    EXPECT_TRUE(import->importedIds().empty());
}

TEST_F(MailingFiles, ACancelledExportLeavesNoFile)
{
    const std::vector<std::string> ids = {store({"One", "draft", 102, 3}), store({"Two"}), store({"Three"})};
    RecordedProgress progress;
    // The cancel comes with the first export report, while two more mailings are still waiting.
    progress.onText = [&](std::size_t, const std::string& text) {
        if (text.rfind("Exporting ", 0) == 0)
            progress.cancel();
    };
    auto proc = std::make_shared<bulk::ExportProc>(work(), progress.handle, gui_, files_.path().string(), ids);
    proc->start();
    ASSERT_EQ(progress.waitEnded(), ProgressReports::CLOSE_NOW);
    // Replies still under way are handled first, so a late page cannot add a file after the folder
    // was checked.
    flush(work());
    EXPECT_TRUE(folderFiles().empty());
}

TEST_F(MailingFiles, AServerKilledDuringAnExportEndsItWithTheFailureAndNoPartFile)
{
    // With 30 pages in the first mailing, the server dies long before the export could be
    // complete.
    const std::vector<std::string> ids = {store({"Long letters", "draft", 102, 30}), store({"Two"})};
    RecordedProgress progress;
    std::atomic<bool> killed{false};
    progress.onText = [&](std::size_t, const std::string& text) {
        // The text is tested first, so other reports do not use up the flag. exchange returns the
        // old value, so only the first matching report sends the signal.
        if (text.rfind("Exporting ", 0) == 0 && !killed.exchange(true))
            ::kill(server().pid(), SIGKILL);
    };
    auto proc = std::make_shared<bulk::ExportProc>(work(), progress.handle, gui_, files_.path().string(), ids);
    proc->start();
    ASSERT_EQ(progress.waitEnded(), ProgressReports::FINISHED);
    EXPECT_EQ(progress.lastText().rfind("Export failed!\n", 0), 0u) << progress.lastText();
    server().reap();
    // The part file may be removed after the dialog has ended, so the folder is polled instead of
    // read once.
    EXPECT_TRUE(vltest::eventually([&] { return folderFiles().empty(); }));
}

TEST_F(MailingFiles, AServerKilledDuringAnImportEndsItWithTheFailure)
{
    // The export runs to its end before the callback is set up, so the kill can only hit the
    // import.
    const std::vector<std::string> paths = exportAll({store({"Long letters", "draft", 102, 30}), store({"Two"})});
    RecordedProgress progress;
    std::atomic<bool> killed{false};
    // The first page of the first file is on its way.
    progress.onText = [&](std::size_t, const std::string& text) {
        // A text that begins with a full path (Importing "/...) is not yet a page report and is
        // passed over. Page reports carry the bare file name.
        if (text.find(".vlm\" into") != std::string::npos && text.rfind("Importing \"/", 0) != 0 &&
            !killed.exchange(true))
            ::kill(server().pid(), SIGKILL);
    };
    auto import = importInto("bob", paths, progress);
    ASSERT_EQ(progress.waitEnded(), ProgressReports::FINISHED);
    // Shows that the callback really killed the server, so the failure is not one from an earlier
    // step.
    EXPECT_TRUE(killed);
    EXPECT_EQ(progress.lastText().rfind("Import failed!\n", 0), 0u) << progress.lastText();
    server().reap();
}

} // namespace
} // namespace bulktest
