// Mailing files: a mailing exported from one database and imported into another, and
// the files an import must refuse before it sends anything.
#include "outside/libVLMeta/procs/ExportPackProc.h"
#include "outside/libVLMeta/procs/ImportPackProc.h"
#include "outside/libVLMeta/procs/tests/DesktopProcsSupport.h"

#include "outside/libVLMeta/model/tests/JobBuilders.h"

#include "tests/support/TempDir.h"
#include "tests/support/svcstub/TestWait.h"

#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>

namespace desktoptest {
namespace {

namespace fs = std::filesystem;

// Lets a test block until the export has ended, however it ended: done() sets the flag, and the
// cases below that stop or fail still wait on it.
class Export : public ExportPackProc {
public:
    using ExportPackProc::ExportPackProc;
    void done() override
    {
        // The base runs first, so a thread woken by the flag sees its end work complete, including
        // the result and the files on disk.
        ExportPackProc::done();
        ended.set();
    }
    vltest::Flag ended;
};

std::string fileText(const fs::path& path)
{
    // Binary mode keeps the bytes free of newline translation, so the result can be compared
    // exactly. A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

void writeText(const fs::path& path, const std::string& text)
{
    // The stream is a temporary, so it is flushed and closed at the end of this statement and the
    // next reader sees the whole text.
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

class MailingFiles : public SeededDB {
protected:
    // Runs an export to its end and returns it whether it succeeded or not; callers check
    // outputFinalished(). A failed wait is reported with EXPECT because gtest's ASSERT macros need
    // a function returning void.
    std::shared_ptr<Export> exportTo(std::shared_ptr<CVLJob> job, const fs::path& path)
    {
        auto proc = std::make_shared<Export>(*proxy_, std::move(job), path.string());
        proc->start();
        EXPECT_TRUE(proc->ended.wait());
        return proc;
    }
    // A mailing with its pages stored in the first database.
    std::shared_ptr<CVLJob> storedMailing()
    {
        std::shared_ptr<CVLJob> job = vltest::withAttachmentsAndLetterheads();
        store(*proxy_, *job, true);
        return job;
    }

    // gtest builds a new fixture for each test, so file names such as existing.vlm can recur
    // between tests without meeting.
    testfs::TempDir temp_;
};

TEST_F(MailingFiles, ExportedThenImportedIntoAnotherDatabaseIsByteIdentical)
{
    const std::shared_ptr<CVLJob> job = storedMailing();
    const fs::path file = temp_.path() / (job->id + ".vlm");
    auto exported = exportTo(job, file);
    ASSERT_TRUE(exported->outputFinalished()) << exported->errorText();
    EXPECT_TRUE(fs::exists(file));
    // The pages are collected in a ".part" file beside the target, which must be gone once the
    // export has succeeded.
    EXPECT_FALSE(fs::exists(file.string() + ".part"));

    // A second database on the same server, so pages found under it can only have come through the
    // file.
    std::unique_ptr<Ipc::SvcProxy> other = testdb::dbProxy(server_->port(), "bob");
    auto imported = std::make_shared<ImportPackProc>(*other, file.string());
    ASSERT_TRUE(imported->initPack()) << imported->errorText();
    // The import procedure fills both roles copyPages() asks for. The call does not wait for the
    // replies, hence the wait on outstanding() below.
    imported->job()->copyPages(*imported, *imported);
    ASSERT_TRUE(vltest::eventually([&] { return imported->outstanding() == 0; }));
    // The metadata is saved only after the page commands are answered. run() gives back an error
    // text, empty on success.
    ASSERT_EQ(run(*other, std::make_shared<Ipc::DB::SavePack>(exchange_, imported->job()->fullPackInf(),
                                                              imported->job()->serialize())),
              "");

    auto back = load(*other, job->id);
    ASSERT_TRUE(back->respOK());
    EXPECT_EQ(vltest::asText(back->packData()), vltest::asText(job->serialize()));
    const std::vector<PageKey> pages = pagesOf(*job);
    // Without this check an empty page list would let the loop below pass without comparing
    // anything.
    ASSERT_FALSE(pages.empty());
    for (const PageKey& page : pages)
        EXPECT_EQ(pageData(*other, page), pageData(*proxy_, page)) << page.first << "/" << page.second;
}

TEST_F(MailingFiles, AnExportThatDoesNotCompleteLeavesTheExistingFileAsItWas)
{
    const std::shared_ptr<CVLJob> job = storedMailing();
    const fs::path file = temp_.path() / "existing.vlm";
    const std::string before = "an earlier export";

    struct Ending {
        const char* what;
        // Called between construction and start(), so the "stopped" case has its stop mark set
        // before any work begins and does not depend on timing.
        std::function<void(ExportPackProc&)> beforeStart;
        std::shared_ptr<CVLJob> mailing;
        const char* error;
    };
    auto pageless = std::make_shared<CVLJob>("Empty");
    const Ending endings[] = {
        {"stopped", [](ExportPackProc& p) { p.stop(); }, job, "was stopped"},
        {"no pages", [](ExportPackProc&) {}, pageless, "Mailing has no pages"},
    };
    for (const Ending& e : endings) {
        // Restored for each case, so that a file altered by one ending cannot affect the check of
        // the next.
        writeText(file, before);
        auto proc = std::make_shared<Export>(*proxy_, e.mailing, file.string());
        e.beforeStart(*proc);
        proc->start();
        ASSERT_TRUE(proc->ended.wait()) << e.what;
        EXPECT_FALSE(proc->outputFinalished()) << e.what;
        EXPECT_NE(proc->errorText().find(e.error), std::string::npos) << e.what << ": " << proc->errorText();
        EXPECT_EQ(fileText(file), before) << e.what;
        EXPECT_FALSE(fs::exists(file.string() + ".part")) << e.what;
    }

    // Dropped before its pages arrive: the part file goes with the procedure.
    writeText(file, before);
    {
        auto proc = std::make_shared<Export>(*proxy_, job, file.string());
        // The part file exists from construction on; start() is never called here. Leaving the
        // block releases the only reference, and the destructor has to remove the file.
        EXPECT_TRUE(fs::exists(file.string() + ".part"));
    }
    EXPECT_FALSE(fs::exists(file.string() + ".part"));
    EXPECT_EQ(fileText(file), before);
}

TEST_F(MailingFiles, AServerKilledDuringAnExportRemovesThePartFile)
{
    const std::shared_ptr<CVLJob> job = storedMailing();
    const fs::path file = temp_.path() / "existing.vlm";
    writeText(file, "kept");
    // The server is killed before the export starts, so none of its page reads can be answered.
    // The export must still reach done(), or exportTo() would report a failed wait.
    ASSERT_EQ(::kill(server_->pid(), SIGKILL), 0);
    server_->reap();
    auto proc = exportTo(job, file);
    EXPECT_FALSE(proc->outputFinalished());
    EXPECT_EQ(fileText(file), "kept");
    EXPECT_FALSE(fs::exists(file.string() + ".part"));
}

TEST_F(MailingFiles, AServerKilledDuringAnImportFailsEachCommandOnce)
{
    const std::shared_ptr<CVLJob> job = storedMailing();
    const fs::path file = temp_.path() / "m.vlm";
    ASSERT_TRUE(exportTo(job, file)->outputFinalished());

    // Counts the failures reported for each command, keyed by its address. The mutex is needed
    // because the test polls counts() while failures may be arriving on another thread.
    class CountingImport : public ImportPackProc {
    public:
        using ImportPackProc::ImportPackProc;
        bool errorInTransit(std::shared_ptr<Ipc::CmdI> cmd, const std::string& text) override
        {
            {
                // The lock covers the count alone and is released before the base is called, since
                // std::mutex cannot be locked again by the same thread if that call led back here.
                std::lock_guard<std::mutex> lock(mutex_);
                ++failures[cmd.get()];
            }
            return ImportPackProc::errorInTransit(cmd, text);
        }
        std::map<const Ipc::CmdI*, int> counts()
        {
            std::lock_guard<std::mutex> lock(mutex_);
            return failures;
        }

    private:
        std::mutex mutex_;
        std::map<const Ipc::CmdI*, int> failures;
    };
    auto imported = std::make_shared<CountingImport>(*proxy_, file.string());
    // The file is opened and checked while the server still runs, so the failures counted later
    // come from sending the pages and not from reading the file.
    ASSERT_TRUE(imported->initPack()) << imported->errorText();
    ASSERT_EQ(::kill(server_->pid(), SIGKILL), 0);
    server_->reap();
    imported->job()->copyPages(*imported, *imported);
    const std::size_t pages = pagesOf(*job).size();
    // One command is expected per page: with three pages, the map must reach three entries. The
    // count of outstanding commands is awaited separately, as it may reach zero a little later.
    ASSERT_TRUE(vltest::eventually([&] { return imported->counts().size() == pages; }));
    EXPECT_TRUE(vltest::eventually([&] { return imported->outstanding() == 0; }));
    for (const auto& [cmd, count] : imported->counts())
        EXPECT_EQ(count, 1);
}

// Container bytes with the given metadata and pages, written by the container writer.
std::string containerOf(const fs::path& path, const std::string& meta, const std::vector<PageKey>& pages,
                        const std::string& id)
{
    {
        // The inner block destroys the writer before the file is read back. The id is passed apart
        // from the metadata, so a case can give the two different values.
        PackWrapper writer(path.string(), PackWrapper::Export, id);
        for (const PageKey& page : pages)
            writer.savePage(page.first, page.second, pageBytes(page));
        EXPECT_TRUE(writer.finalizeOutput(vltest::asBuffer(meta)));
    }
    return fileText(path);
}

std::string replaceFirst(std::string text, const std::string& from, const std::string& to)
{
    const auto at = text.find(from);
    // A pattern that is not found fails the test; otherwise a case meant to be damaged would
    // quietly use the unchanged text.
    EXPECT_NE(at, std::string::npos) << from;
    return at == std::string::npos ? text : text.replace(at, from.size(), to);
}

TEST_F(MailingFiles, ADamagedFileIsRefusedNamingItAndNothingIsSent)
{
    const std::shared_ptr<CVLJob> job = vltest::extracted3Letters();
    const std::string meta = vltest::asText(job->serialize());
    const std::vector<PageKey> pages = pagesOf(*job);
    const fs::path good = temp_.path() / "good.vlm";
    const std::string bytes = containerOf(good, meta, pages, job->id);
    {
        // The undamaged container has to be accepted first, which shows that the refusals below
        // come from the damage and not from the way the container was built.
        auto check = std::make_shared<ImportPackProc>(*proxy_, good.string());
        ASSERT_TRUE(check->initPack()) << check->errorText();
    }

    const std::string idKey = "\"id\":\"" + job->id + "\"";
    struct Bad {
        const char* what;
        std::function<std::string(const fs::path&)> make;
    };
    std::string flipped = bytes;
    // Flipping one bit keeps the length the same, so a size check alone could not notice the
    // change.
    flipped[20] = static_cast<char>(flipped[20] ^ 0x01);
    std::string flippedLate = bytes;
    // Counted from the end to land in the closing part of the file: in a file of 1000 bytes this
    // changes offset 960.
    flippedLate[bytes.size() - 40] = static_cast<char>(flippedLate[bytes.size() - 40] ^ 0x01);
    const std::vector<PageKey> onePageLess(pages.begin() + 1, pages.end());
    const Bad cases[] = {
        {"truncated", [&](const fs::path&) { return bytes.substr(0, bytes.size() / 2); }},
        {"empty", [&](const fs::path&) { return std::string(); }},
        {"a page byte flipped", [&](const fs::path&) { return flipped; }},
        {"an index byte flipped", [&](const fs::path&) { return flippedLate; }},
        {"no metadata", [&](const fs::path& p) { return containerOf(p, "", pages, job->id); }},
        {"a page missing", [&](const fs::path& p) { return containerOf(p, meta, onePageLess, job->id); }},
        {"mailing id ../x",
         [&](const fs::path& p) { return containerOf(p, replaceFirst(meta, idKey, "\"id\":\"../x\""), pages, "x"); }},
        {"document id with a slash",
         [&](const fs::path& p) {
             // The first document carries the mailing's own id, so the id alone would match the
             // mailing first. The leading "docs" text moves the match on to the document.
             const std::string docs = replaceFirst(meta, "\"docs\":[{" + idKey, "\"docs\":[{\"id\":\"a/b\"");
             return containerOf(p, docs, pages, job->id);
         }},
    };
    for (const Bad& c : cases) {
        const fs::path path = temp_.path() / "bad.vlm";
        // Some cases build their container at this same path, so the content is taken as a string
        // first and then written, which treats all cases alike.
        const std::string content = c.make(path);
        writeText(path, content);
        auto proc = std::make_shared<ImportPackProc>(*proxy_, path.string());
        EXPECT_FALSE(proc->initPack()) << c.what;
        EXPECT_TRUE(proc->failed()) << c.what;
        EXPECT_NE(proc->errorText().find(path.string()), std::string::npos) << c.what << ": " << proc->errorText();
        // The caller's copy after a failed read sends nothing either.
        job->copyPages(*proc, *proc);
        // The job here is the intact one and has pages to offer, so a count of zero means the
        // failed procedure declined them.
        EXPECT_EQ(proc->outstanding(), 0) << c.what;
    }
}

} // namespace
} // namespace desktoptest
