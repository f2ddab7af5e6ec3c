// Backup archive names and packing, the restore stash and its journal, the size texts of
// the report, and the monitors' keep-alive, in-process.
#include "VLDBServer/DBExc.h"
#include "VLDBServer/DBListener.h"
#include "VLDBServer/DBLocal.h"
#include "VLDBServer/FolderStash.h"
#include "VLDBServer/ZipArch.h"
#include "shared/foundation/Zip.h"
#include "shared/foundation/tests/ProcessRunner.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

// Creates missing parent folders first, because an ofstream does not. The stream is a temporary,
// so the file is flushed and closed when the statement ends and can be read or archived right
// after.
void write(const fs::path& file, const std::string& text)
{
    fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

// A file that cannot be opened reads as an empty string, so a missing file shows up as a text
// mismatch in the caller and not as an error here.
std::string read(const fs::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

struct Progress : DB::DBProgressCallback {
    std::vector<int> percents;
    void report(int percent, const std::string&) override { percents.push_back(percent); }
};

TEST(ArchiveNames, EntryNamesUseBackslashesAndRefuseEscapes)
{
    // With true the root's own last folder stays in front: root "/db/a/d/" and file
    // "/db/a/d/17/p1" give "d\17\p1". With false only the part below the root remains, whether or
    // not the root ends in a slash.
    EXPECT_EQ(DBServer::entryName("/db/a/d/", "/db/a/d/17/p1", true), "d\\17\\p1");
    EXPECT_EQ(DBServer::entryName("/db/db.temp/a/", "/db/db.temp/a/originDB.txt", false), "originDB.txt");
    EXPECT_EQ(DBServer::entryName("/db/a/d", "/db/a/d/17/p1", false), "17\\p1");

    EXPECT_EQ(DBServer::entryTarget("d\\17\\p1"), "d/17/p1");
    EXPECT_EQ(DBServer::entryTarget("originDB.txt"), "originDB.txt");
    EXPECT_EQ(DBServer::entryTarget("d/17/"), "d/17/");
    // One name per refusal: empty, a leading separator of either kind, steps to the parent, a
    // drive letter with and without a separator, a doubled separator, a "." component and a
    // control character. The explicit length 2 takes in the control byte.
    for (const std::string& bad : std::vector<std::string>{"", "\\x", "/etc/passwd", "..\\x", "d\\..\\..\\x", "C:\\x", "c:x", "d\\\\x", "a\\.\\b",
                                  std::string("a\x01", 2)}) {
        SCOPED_TRACE(bad);
        try {
            DBServer::entryTarget(bad);
            // Records the failure without leaving the loop, so the remaining names are still
            // tried.
            ADD_FAILURE() << "accepted";
        } catch (const DB::DBExc& e) {
            EXPECT_EQ(std::string(e.what()), "Decompression failed: invalid entry name \"" + bad + "\"");
        }
    }
}

TEST(ArchiveNames, SizeTextsAndAlignment)
{
    // A value exactly on a boundary stays in the smaller unit: 1024 is still in bytes and 1048576
    // is 1024.00 KB. 1073741825 is 2^30 + 1 and shows as GB; 2^40 + 1 is past the last unit. The
    // full byte count follows in each case.
    const std::vector<std::pair<std::uint64_t, std::string>> sizes = {
        {0, "0 bytes "},
        {100, "100 bytes "},
        {1024, "1024 bytes "},
        {2048, "2.00 KB, total 2048 bytes"},
        {1048576, "1024.00 KB, total 1048576 bytes"},
        {1572864, "1.50 MB, total 1572864 bytes"},
        {1073741825, "1.00 GB, total 1073741825 bytes"},
        {1099511627777ull, "TOO BIG, total 1099511627777 bytes"},
    };
    for (const auto& [bytes, text] : sizes)
        EXPECT_EQ(Ipc::DB::Listener::sizeText(bytes), text) << bytes;
    // The tab counts fit tab stops of eight columns and a text column at 32: seven characters need
    // four tabs, eight need three, 24 need one. A name already past that column still gets one tab
    // as a separator.
    EXPECT_EQ(Ipc::DB::Listener::alignTabs(""), "\t\t\t\t");
    EXPECT_EQ(Ipc::DB::Listener::alignTabs("root.db"), "\t\t\t\t");
    EXPECT_EQ(Ipc::DB::Listener::alignTabs("vlconfig"), "\t\t\t");
    EXPECT_EQ(Ipc::DB::Listener::alignTabs(std::string(24, 'x')), "\t");
    EXPECT_EQ(Ipc::DB::Listener::alignTabs(std::string(40, 'x')), "\t");
}

TEST(ZipArchTest, RoundTripKeepsTimesAndEndsProgressAtTheShare)
{
    testsupport::TempDir temp;
    const fs::path source = temp.path().string() + "/src";
    for (int i = 0; i < 7; ++i)
        write(source / "d" / ("doc" + std::to_string(i)) / "p1", "page " + std::to_string(i));
    write(source / "meta" / "originDB.txt", "/x/vldb.edb\na");
    // An age far from the time of extraction shows that the stored time is put back. The check
    // below asks for more than 49 hours, which leaves an hour for rounding and running time.
    fs::last_write_time(source / "d" / "doc3" / "p1", fs::file_time_type::clock::now() - std::chrono::hours(50));
    const std::string archive = temp.path().string() + "/out/a.vlbak";
    Progress progress;
    {
        DBServer::ZipArch zip(archive);
        // The base starts at 20 and the binaries' share of 80 moves it to 100. The metadata call
        // has no callback, so its 10 does not count here, and the last call's share of 0 adds
        // nothing.
        progress.base = 20;
        zip.zip((source / "meta").string() + "/", false, "Compressing metadata ", nullptr, 10);
        zip.zip((source / "d").string() + "/", true, "Compressing binaries ", &progress, 80);
        // A source folder that does not exist adds no entries and is no error.
        zip.zip((source / "missing").string(), true, "", &progress, 0);
        zip.close();
        // After release() the archive outlives zip, as the stat() below needs. The unzip object
        // further down is not released, so its target folder disappears with it.
        zip.release();
    }
    ASSERT_FALSE(progress.percents.empty());
    EXPECT_EQ(progress.percents.back(), 100);
    EXPECT_EQ(progress.base, 100);
    struct stat info {};
    ASSERT_EQ(::stat(archive.c_str(), &info), 0);
    // The archive holds the database's contents, so only its owner may read or write it.
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    const std::string target = temp.path().string() + "/extracted/";
    {
        DBServer::ZipArch unzip(target);
        unzip.unzip(archive, nullptr, 90);
        // The binaries were added with their folder name and come out under "d/"; the metadata was
        // added without it and lands at the top of the target.
        EXPECT_EQ(read(target + "d/doc5/p1"), "page 5");
        EXPECT_EQ(read(target + "originDB.txt"), "/x/vldb.edb\na");
        const auto age = fs::file_time_type::clock::now() - fs::last_write_time(target + "d/doc3/p1");
        EXPECT_GT(age, std::chrono::hours(49));
    }
    EXPECT_FALSE(fs::exists(target)) << "the extraction folder goes with its holder";
}

// Clients write pages while a backup runs: a page renamed or removed, or a document
// moved, between the listing and its turn is left out; writers' temporary files never
// enter the archive.
TEST(ZipArchTest, FilesChangingDuringTheWalkAreSkippedNotFatal)
{
    testsupport::TempDir temp;
    const fs::path d = fs::path(temp.path().string()) / "db" / "d";
    for (const char* doc : {"a", "b", "c", "e"})
        for (const char* page : {"p1", "p2"})
            write(d / doc / page, std::string(doc) + page);
    write(d / "a" / ".p3.12345.tmp", "half written");
    // Each report comes after one file was added; the first one changes the rest.
    struct Writer : DB::DBProgressCallback {
        fs::path d;
        bool done = false;
        // Changes the tree once, at the first report. Without done, a second report would rename
        // "c" again, and fs::rename throws when its source is gone.
        void report(int, const std::string&) override
        {
            if (done)
                return;
            done = true;
            for (const char* doc : {"a", "b", "c", "e"})
                fs::remove(d / doc / "p2");
            fs::rename(d / "c", d / "moved");
            fs::rename(d / "e", d / "renamed");
        }
    } writer;
    writer.d = d;
    const std::string archive = temp.path().string() + "/a.vlbak";
    {
        DBServer::ZipArch zip(archive);
        // The last argument picks the files to leave out. ".p3.12345.tmp" stays on disk during the
        // whole walk, so its absence from the names below is due to this filter alone.
        zip.zip(d.string() + "/", true, "", &writer, 80, &DB::DBLocal::isWriterTemporary);
        zip.close();
        zip.release();
    }
    EXPECT_TRUE(writer.done);
    // Listed in name order: "a/p1" went first, everything else changed before its turn.
    std::vector<std::string> names = DBServer::archiveEntryNames(archive);
    // Sorting makes the comparison independent of the order in the archive. Besides "a/p1", only
    // "b/p1" still stands under its listed path; the new folders "moved" and "renamed" are not
    // picked up.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"d\\a\\p1", "d\\b\\p1"}));
}

TEST(ZipArchTest, WriterTemporaryNames)
{
    // The form is a dot, a name, a dot, digits and ".tmp". The name may contain dots itself, as
    // "a.b" does.
    for (const char* name : {".p1.123.tmp", ".a.b.0.tmp", ".x.4294967295.tmp"})
        EXPECT_TRUE(DB::DBLocal::isWriterTemporary(name)) << name;
    // Each of these breaks the form in one place, such as no name, no digits, a letter among the
    // digits or text after ".tmp", so a client's page with a similar name is still backed up.
    for (const char* name : {"p1", ".tmp", "..tmp", ".p1.tmp", ".p1..tmp", "p1.123.tmp", ".p1.12a.tmp", ".p1.123.tmpx"})
        EXPECT_FALSE(DB::DBLocal::isWriterTemporary(name)) << name;
}

TEST(ZipArchTest, AnArchiveWithAnEscapingNameExtractsNothing)
{
    testsupport::TempDir temp;
    for (const std::string& name : std::vector<std::string>{"C:\\evil", "..\\evil", "d\\..\\..\\evil"}) {
        SCOPED_TRACE(name);
        const std::string archive = temp.path().string() + "/bad.vlbak";
        // The path is reused for each name, so the previous round's archive has to go first.
        fs::remove(archive);
        {
            Compress::Zip zip(archive, 3);
            // A harmless entry stands before the bad one. It must not be extracted either, so the
            // names have to be checked before the first file is written.
            zip.addFileFromData("originDB.txt", "x\ny", 3);
            zip.addFileFromData(name, "evil", 4);
            zip.close();
        }
        const std::string target = temp.path().string() + "/t/";
        DBServer::ZipArch unzip(target);
        EXPECT_THROW(unzip.unzip(archive, nullptr, 90), DB::DBExc);
        // Checked while unzip still exists, so the missing file is not merely the result of its
        // clean-up.
        EXPECT_FALSE(fs::exists(target + "originDB.txt"));
    }
    // Both names with parent steps would end up here: "t/../evil" and "t/d/../../evil" are each
    // "evil" beside the target folder.
    EXPECT_FALSE(fs::exists(temp.path().string() + "/evil"));
}

// A folder with old files, stashed as a restore does it, then new files written.
struct Restoring {
    explicit Restoring(const fs::path& root) : folder(root / "db/"), temp(root / "db.temp/x/")
    {
        write(folder / "vldb.edb", "old engine");
        write(folder / "d" / "doc" / "p", "old page");
        write(folder / "vld.lck", "");
    }
    std::vector<DBServer::FolderStash::Spec> specs() const
    {
        // The stash lies inside temp, next to the journal, so removing temp after a recovery takes
        // both away. The stash and the recovery are given the same paths from here.
        return {{folder.string(), (temp / "db.restore/").string(), "d"}};
    }
    void writeNew() const
    {
        write(folder / "vldb.edb", "new engine");
        write(folder / "d" / "doc" / "p", "new page");
    }
    // Both paths end in a slash and keep it through string(), which is how the stash and the
    // journal receive them.
    fs::path folder;
    fs::path temp;
};

TEST(RestoreStash, UncommittedStashPutsTheOldFilesBack)
{
    testsupport::TempDir dir;
    Restoring r(dir.path().string());
    {
        DBServer::FolderStash stash(r.specs()[0].folder, r.specs()[0].stashFolder, "d", {"vld.lck"});
        EXPECT_FALSE(fs::exists(r.folder / "vldb.edb"));
        EXPECT_TRUE(fs::exists(r.folder / "vld.lck")) << "the lock file stays with its holder";
        // Without commit() the destructor at the end of this scope has to replace the new files
        // with the stashed ones.
        r.writeNew();
    }
    EXPECT_EQ(read(r.folder / "vldb.edb"), "old engine");
    EXPECT_EQ(read(r.folder / "d" / "doc" / "p"), "old page");
}

TEST(RestoreStash, JournalRecoveryAfterTheProcessEnded)
{
    using State = DBServer::RestoreJournal::State;
    struct Case {
        State state;
        const char* engine;
        const char* page;
    };
    // Only Committed keeps the new files. In the Restored state they are all written, but recovery
    // still goes back to the old ones.
    for (const Case& c : {Case{State::Stashing, "old engine", "old page"}, Case{State::Stashed, "old engine", "old page"},
                          Case{State::Restored, "old engine", "old page"}, Case{State::Committed, "new engine", "new page"}}) {
        SCOPED_TRACE(static_cast<int>(c.state));
        testsupport::TempDir dir;
        Restoring r(dir.path().string());
        DBServer::RestoreJournal journal(r.temp.string());
        // The journal exists before the first file moves, so an end at any point of the stashing
        // leaves something to recover from.
        journal.write(State::Stashing);
        {
            DBServer::FolderStash stash(r.specs()[0].folder, r.specs()[0].stashFolder, "d", {"vld.lck"});
            if (c.state == State::Stashing) {
                // Only part of the files moved when the process ended.
                fs::rename(r.temp / "db.restore" / "d", r.folder / "d");
            } else {
                r.writeNew();
                journal.write(c.state);
            }
            // The process ends here: nothing but the recovery puts files back.
            stash.commit();
        }
        // Returns true whichever set of files wins, and removes temp with the stash and the
        // journal.
        EXPECT_TRUE(DBServer::RestoreJournal::recover(r.temp.string(), r.specs(), {"vld.lck"}));
        EXPECT_EQ(read(r.folder / "vldb.edb"), c.engine);
        EXPECT_EQ(read(r.folder / "d" / "doc" / "p"), c.page);
        EXPECT_TRUE(fs::exists(r.folder / "vld.lck"));
        EXPECT_FALSE(fs::exists(r.temp));
    }
}

// A journal that is no journal of a restore leaves everything for an operator.
TEST(RestoreStash, UnreadableJournalIsAFailedRecoveryThatMovesNothing)
{
    // Broken JSON, an unknown state, and valid JSON without a state.
    for (const char* text : {"{not json", R"({"state": "bogus"})", R"({"stashes": []})"}) {
        SCOPED_TRACE(text);
        testsupport::TempDir dir;
        Restoring r(dir.path().string());
        {
            DBServer::FolderStash stash(r.specs()[0].folder, r.specs()[0].stashFolder, "d", {"vld.lck"});
            r.writeNew();
            // Keeps the destructor from moving anything, so both sets remain on disk: the new
            // files in the folder, the old ones in the stash.
            stash.commit();
        }
        write(r.temp / DBServer::RestoreJournal::FILE_NAME, text);
        EXPECT_FALSE(DBServer::RestoreJournal::recover(r.temp.string(), r.specs(), {"vld.lck"}));
        EXPECT_EQ(read(r.folder / "vldb.edb"), "new engine");
        EXPECT_EQ(read(r.temp / "db.restore" / "vldb.edb"), "old engine");
    }
}

TEST(KeepAlive, AQuietDatabasesMonitorIsPingedAtMostOncePerPeriod)
{
    DB::DBLocal quiet("quiet", "test");
    ASSERT_TRUE(quiet.init(false));
    auto listener = Ipc::DB::Listener::start(0, true, 600, 1);
    for (const char* scenario : {"ping", "ping_rate"}) {
        // The scenario runs as a child process against the listener in this process, and gets the
        // port that the listener reports.
        const auto result = testsupport::runProcess(
            {testsupport::python(), VL_SCENARIOS, scenario, std::to_string(listener->port())}, std::chrono::seconds(30));
        EXPECT_EQ(result.exitCode, 0) << scenario << "\n" << result.out << result.err;
    }
    listener->stopRequest();
    listener->waitStopped();
}

} // namespace
