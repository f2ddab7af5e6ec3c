/*
 * Exercises the zip writer and reader against each other and against outside tools. Archives made
 * by Zip are read by unzip, zipinfo, Python and Unzip; archives made by zip, Python or the system
 * are read by Unzip. Each test works in its own temporary folder, and a Zip is closed before its
 * archive is read, because the central directory is written last. Failures are compared by their
 * message, and counters in the handlers show that a refused or damaged entry is not handed out.
 */
#include "shared/foundation/Unzip.h"
#include "shared/foundation/Zip.h"
#include "shared/foundation/ZipExc.h"
#include "shared/foundation/tests/ProcessRunner.h"
#include "shared/foundation/tests/ZipTestSupport.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <random>

namespace {

namespace fs = boost::filesystem;
using testsupport::readFile;
using testsupport::runOk;
using testsupport::TempDir;
using testsupport::writeFile;

// The same seed gives the same bytes, so a test can build its expected content again. Each byte is
// the low 8 bits of one generator value; such data hardly compresses, which keeps the archived
// size close to the input size.
std::string randomBytes(std::size_t count, unsigned seed)
{
    std::mt19937 gen(seed);
    std::string bytes(count, '\0');
    for (char& c : bytes)
        c = static_cast<char>(gen());
    return bytes;
}

// Whole lines are added until the text is long enough, then the surplus is cut, so the result has
// exactly count bytes and may end in the middle of a line. It depends on count alone, so calling
// it again gives the expected content.
std::string textBytes(std::size_t count)
{
    std::string text;
    for (int line = 0; text.size() < count; ++line)
        text += "line " + std::to_string(line) + " of some compressible log text\n";
    text.resize(count);
    return text;
}

// Returns the message of the ZipExc thrown by the action, copied into a string before the
// exception object goes away. An action that ends normally gives "no ZipExc", which matches no
// expected message. Exceptions of other types pass through and fail the test.
template <typename Action>
std::string zipFailure(Action action)
{
    try {
        action();
    } catch (const Compress::ZipExc& e) {
        return e.what();
    }
    return "no ZipExc";
}

// Both times have odd seconds, so the two-second steps of MS-DOS times show: 31 becomes 30 and 7
// becomes 6. One lies in summer time and one in winter time, so a fixed offset from UTC would get
// one of them wrong.
constexpr std::int64_t kSummer = 1689428731; // 2023-07-15 13:45:31 UTC, 15:45:31 in Berlin (CEST)
constexpr std::int64_t kWinter = 1673337907; // 2023-01-10 08:05:07 UTC, 09:05:07 in Berlin (CET)

TEST(Zip, WrittenArchivesPassUnzipAndCarryLocalTimes)
{
    // Zip entries hold wall-clock time without a zone. The strings expected from zipinfo are
    // Berlin times, and reading back gives the right UTC seconds only in the zone used for
    // writing, so one zone covers the whole test.
    testsupport::LocalZone berlin("Europe/Berlin");
    TempDir dir;
    const std::string big = randomBytes(3 * 1048576 + 17, 1); // several 1 MiB chunks and a short one
    writeFile(dir / "big.bin", big);
    writeFile(dir / "log.txt", textBytes(100000));
    writeFile(dir / "empty", "");
    const std::string fromData = "bytes handed over directly";
    const fs::path archive = dir / "out.zip";
    {
        Compress::Zip zip(archive, 3);
        zip.addFile("data/big.bin", dir / "big.bin", kSummer);
        zip.addFile("log.txt", dir / "log.txt", kWinter);
        zip.addFile("empty", dir / "empty", 0);
        zip.addFileFromData("memory.txt", fromData.data(), static_cast<std::uint32_t>(fromData.size()));
        zip.close();
    }
    runOk({"unzip", "-t", "-q", archive.string()});
    // 13:45:31 UTC is 15:45:31 in Berlin and is stored as 15:45:30, which zipinfo -T prints as
    // 20230715.154530.
    EXPECT_NE(runOk({"zipinfo", "-T", "-s", archive.string(), "data/big.bin"}).find("20230715.154530"),
              std::string::npos);
    EXPECT_NE(runOk({"zipinfo", "-T", "-s", archive.string(), "log.txt"}).find("20230110.090506"), std::string::npos);
    // Time 0 means no time: MS-DOS date and time 0, which Python shows as (1980, 0, 0, ...).
    const std::string dosTime = runOk({testsupport::python(), "-c",
                                       "import sys,zipfile;print(zipfile.ZipFile(sys.argv[1]).getinfo('empty').date_time)",
                                       archive.string()});
    EXPECT_EQ(dosTime, "(1980, 0, 0, 0, 0, 0)\n");

    // Python reads the archive before our own reader does, so an error that Zip and Unzip have in
    // common cannot cancel itself out.
    const auto python = testsupport::readWithPython(archive);
    EXPECT_EQ(python.at("data/big.bin"), big);
    EXPECT_EQ(python.at("empty"), "");

    const auto ours = testsupport::readWithUnzip(archive);
    ASSERT_EQ(ours.size(), 4u);
    EXPECT_EQ(ours.at("data/big.bin").bytes, big);
    EXPECT_EQ(ours.at("data/big.bin").time, kSummer - 1); // rounded down to an even second
    EXPECT_EQ(ours.at("log.txt").bytes, textBytes(100000));
    EXPECT_EQ(ours.at("log.txt").time, kWinter - 1);
    EXPECT_EQ(ours.at("memory.txt").bytes, fromData);
    EXPECT_EQ(Compress::Unzip(archive).totalFiles(), 4u);
}

TEST(Zip, OpensExistingArchivesForAppending)
{
    TempDir dir;
    const fs::path archive = dir / "a.zip";
    {
        Compress::Zip zip(archive, -1);
        zip.addFileFromData("first", "1", 1);
        zip.close();
    }
    {
        // Opening the same path again must keep the entry already there and add the new one behind
        // it, even with another compression level. zipinfo -1 then lists one name per line, first
        // before second.
        Compress::Zip zip(archive, 9);
        zip.addFileFromData("second", "22", 2);
        zip.close();
    }
    runOk({"unzip", "-t", "-q", archive.string()});
    EXPECT_EQ(runOk({"zipinfo", "-1", archive.string()}), "first\nsecond\n");
    const auto entries = testsupport::readWithUnzip(archive);
    EXPECT_EQ(entries.at("first").bytes, "1");
    EXPECT_EQ(entries.at("second").bytes, "22");

    // An existing empty file (a fresh temporary file) is started as a new archive.
    writeFile(dir / "empty.zip", "");
    {
        Compress::Zip zip(dir / "empty.zip", -1);
        zip.addFileFromData("only", "x", 1);
        zip.close();
    }
    EXPECT_EQ(runOk({"zipinfo", "-1", (dir / "empty.zip").string()}), "only\n");
}

TEST(Zip, FailuresNameWhatFailed)
{
    TempDir dir;
    fs::create_directory(dir / "folder");
    writeFile(dir / "notes.txt", "this is no archive, just a text that is long enough to be searched");
    // A folder and a file that is no archive are refused by the constructor, not by a later add.
    // The text file must also come out unchanged: a refused open may not truncate or extend it.
    EXPECT_EQ(zipFailure([&] { Compress::Zip zip(dir / "folder", -1); }),
              "Failed to open zip file \"" + (dir / "folder").string() + "\"");
    EXPECT_EQ(zipFailure([&] { Compress::Zip zip(dir / "notes.txt", -1); }),
              "Failed to open zip file \"" + (dir / "notes.txt").string() + "\"");
    EXPECT_EQ(readFile(dir / "notes.txt"), "this is no archive, just a text that is long enough to be searched");

    const fs::path archive = dir / "a.zip";
    {
        Compress::Zip zip(archive, -1);
        zip.addFileFromData("kept", "k", 1);
        // The message gives both the path on disk and the name meant for the archive. A source
        // that cannot be opened must leave no entry behind, which the search for "gone" checks
        // further down.
        EXPECT_EQ(zipFailure([&] { zip.addFile("gone", dir / "missing", 0); }),
                  "Zip failed to open file \"" + (dir / "missing").string() + "\" to add as \"gone\"");
        // A folder opens like a file but cannot be read: never a silently short entry.
        EXPECT_EQ(zipFailure([&] { zip.addFile("dir", dir / "folder", 0); }),
                  "Zip failed to read file \"" + (dir / "folder").string() + "\" to add as \"dir\"");
        // A failed add must not spoil the archive: entries added before and after the two failures
        // have to be in it once it is closed.
        zip.addFileFromData("after", "a", 1);
        zip.close();
        // A closed Zip takes no more entries; adding one throws instead of being ignored.
        EXPECT_THROW(zip.addFileFromData("late", "l", 1), Compress::ZipExc);
    }
    const std::string names = runOk({"zipinfo", "-1", archive.string()});
    EXPECT_EQ(names.find("gone"), std::string::npos);
    EXPECT_NE(names.find("kept"), std::string::npos);
    EXPECT_NE(names.find("after"), std::string::npos);
}

// The central directory is the last thing written: a file-size limit just below the
// finished archive's size makes exactly that write fail, which close() must report.
TEST(Zip, CloseReportsADirectoryThatCouldNotBeWritten)
{
    TempDir dir;
    const std::string data = randomBytes(5000, 2);
    // Run twice with the same entry, this gives archives of equal size, so the size of the first
    // tells where the second must fail. The payload has to fit below the limit, otherwise adding
    // it would fail before close() is reached.
    const auto write = [&](const fs::path& archive) {
        Compress::Zip zip(archive, 0);
        zip.addFileFromData("payload", data.data(), static_cast<std::uint32_t>(data.size()));
        zip.close();
    };
    write(dir / "full.zip");
    // The end record that finishes a zip file takes 22 bytes when it has no comment, so a limit 10
    // bytes short cuts into the directory part and leaves the payload whole.
    const rlim_t limit = fs::file_size(dir / "full.zip") - 10;

    // The size limit holds for a whole process and, with the hard limit lowered as well, could not
    // simply be lifted again. A child takes it on, so the other tests can go on writing files.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // By default SIGXFSZ kills a process that writes past its limit. When it is ignored, the
        // write returns an error, which is what close() has to notice.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit rl{limit, limit};
        setrlimit(RLIMIT_FSIZE, &rl);
        // Stays 1 when write() returns normally, so an error that close() swallows is told apart
        // from a wrong message or a foreign exception.
        int code = 1;
        try {
            write(dir / "limited.zip");
        } catch (const Compress::ZipExc& e) {
            const std::string expected = "Zip failed to write the directory of \"" + (dir / "limited.zip").string() + "\"";
            code = e.what() == expected ? 0 : 2;
        } catch (...) {
            code = 3;
        }
        // _exit runs no destructors and no exit handlers, so the child neither removes the
        // temporary folder the parent still uses nor goes on with the remaining tests.
        _exit(code);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0) << "1: close() reported success, 2: wrong message, 3: other exception";
}

TEST(Zip, AddFilesInDirTakesOnlyTheFoldersOwnFilesAndStopsWhenAsked)
{
    TempDir dir;
    const fs::path logs = dir / "logs";
    fs::create_directories(logs / "sub");
    for (const char* name : {"a.log", "b.log", "c.log"})
        writeFile(logs / name, std::string("content of ") + name);
    writeFile(logs / "sub" / "deep.log", "not added");

    {
        Compress::Zip zip(dir / "all.zip", -1);
        // The prefix comes before the bare file name, so b.log is stored as host.example/b.log. An
        // empty callback is accepted and means that nothing stops the walk.
        EXPECT_TRUE(zip.addFilesInDir(logs, "host.example/", {}));
        zip.close();
    }
    const auto all = testsupport::readWithUnzip(dir / "all.zip");
    ASSERT_EQ(all.size(), 3u);
    EXPECT_EQ(all.at("host.example/b.log").bytes, "content of b.log");

    int calls = 0;
    {
        Compress::Zip zip(dir / "one.zip", -1);
        // The first call compares 1 < 1 and returns false, which stops the walk. One entry is in
        // the archive by then, so the callback is asked after a file has been stored, and the
        // method returns false for a walk that was cut short.
        EXPECT_FALSE(zip.addFilesInDir(logs, "p", [&] { return ++calls < 1; }));
        zip.close();
    }
    EXPECT_EQ(calls, 1);
    const auto one = testsupport::readWithUnzip(dir / "one.zip");
    ASSERT_EQ(one.size(), 1u);
    // Just the prefix is checked, because the order in which a folder lists its files is not fixed
    // and any of the three logs may come first.
    EXPECT_EQ(one.begin()->first.substr(0, 1), "p");

    Compress::Zip zip(dir / "x.zip", -1);
    // A folder that cannot be listed is reported by the filesystem library's own exception, not by
    // ZipExc, so callers have to expect both types.
    EXPECT_THROW(zip.addFilesInDir(dir / "missing", "", {}), fs::filesystem_error);
}

TEST(Zip, AddFilesInDirStoresNoFileReachedThroughALink)
{
    // A log folder is writable by every user: a link planted there must not put a
    // file of the packing account into the archive.
    TempDir dir;
    const fs::path logs = dir / "logs";
    fs::create_directories(logs);
    writeFile(dir / "secret", "private");
    writeFile(logs / "own.log", "own");
    fs::create_symlink(dir / "secret", logs / "planted.log");
    // This link points to a file that is stored anyway, yet it is left out too: being a link
    // decides, not where the link leads.
    fs::create_symlink(logs / "own.log", logs / "again.log");
    {
        Compress::Zip zip(dir / "logs.zip", -1);
        EXPECT_TRUE(zip.addFilesInDir(logs, "", {}));
        zip.close();
    }
    const auto stored = testsupport::readWithUnzip(dir / "logs.zip");
    ASSERT_EQ(stored.size(), 1u);
    EXPECT_EQ(stored.at("own.log").bytes, "own");
}

TEST(Unzip, ReadsArchivesOfOtherToolsByteForByte)
{
    TempDir dir;
    const fs::path tree = dir / "tree";
    fs::create_directories(tree / "sub" / "deeper");
    writeFile(tree / "random.bin", randomBytes(2500000, 3));
    writeFile(tree / "sub" / "text.txt", textBytes(70000));
    writeFile(tree / "sub" / "deeper" / "empty", "");
    // zip runs inside the tree and packs ".", so the names in the archive are relative to the tree
    // and do not contain the temporary path.
    runOk({"zip", "-q", "-r", "-X", (dir / "tool.zip").string(), "."}, std::chrono::seconds(60), tree);

    std::vector<fs::path> archives{dir / "tool.zip"};
    // A real archive from the system: the jars Debian ships.
    for (const char* jar : {"/usr/share/java/commons-cli.jar", "/usr/share/java/commons-io.jar"})
        if (fs::exists(jar))
            archives.emplace_back(jar);
    ASSERT_GE(archives.size(), 2u) << "no jar found; scripts/install-deps.sh installs libcommons-cli-java";

    for (const fs::path& archive : archives) {
        const auto expected = testsupport::readWithPython(archive);
        const auto ours = testsupport::readWithUnzip(archive);
        // With equal sizes and each expected name found below, no extra entry can hide in the
        // result of Unzip.
        ASSERT_EQ(ours.size(), expected.size()) << archive;
        EXPECT_EQ(Compress::Unzip(archive).totalFiles(), expected.size());
        for (const auto& [name, bytes] : expected) {
            ASSERT_EQ(ours.count(name), 1u) << name << " in " << archive;
            EXPECT_EQ(ours.at(name).bytes, bytes) << name << " in " << archive;
        }
    }
}

TEST(Unzip, ExtractsToAFolderWithTimes)
{
    testsupport::LocalZone berlin("Europe/Berlin");
    TempDir dir;
    writeFile(dir / "in.bin", randomBytes(1500000, 4));
    {
        Compress::Zip zip(dir / "a.zip", 1);
        zip.addFile("db/edb.log", dir / "in.bin", kSummer);
        // The folder entry comes after a file inside that folder, so extraction must create
        // missing parents by itself and then accept a folder that already exists.
        zip.addFileFromData("db/", "", 0);
        zip.addFileFromData("top.txt", "top", 3);
        zip.close();
    }
    std::vector<std::string> seen;
    Compress::Unzip unzip(dir / "a.zip");
    // The handler runs once an entry is in place, which is why the written path can be tested for
    // existence inside it. It is called for the folder entry as well, and in archive order, as the
    // list of seen names shows.
    EXPECT_TRUE(unzip.extractAllTo(dir / "out", [&](const fs::path& rel, const fs::path& written, std::int64_t) {
        seen.push_back(rel.string());
        EXPECT_TRUE(fs::exists(written));
    }));
    EXPECT_EQ(seen, (std::vector<std::string>{"db/edb.log", "db/", "top.txt"}));
    EXPECT_EQ(readFile(dir / "out" / "db" / "edb.log"), readFile(dir / "in.bin"));
    EXPECT_EQ(readFile(dir / "out" / "top.txt"), "top");
    EXPECT_EQ(fs::last_write_time(dir / "out" / "db" / "edb.log"), kSummer - 1);
}

// Writes an archive with Python in which `placeholder` names are replaced by `name`
// byte for byte, so that names Python itself would clean up reach the reader.
void writeArchiveWithName(const fs::path& archive, const std::string& name, bool stored = false)
{
    // The placeholder has as many bytes as the real name, so the lengths and offsets recorded in
    // the archive stay right after the swap. The replacement reaches both places that hold the
    // name, the entry's own header and the central directory.
    static const char* script = R"(
import sys, zipfile
path, name, method = sys.argv[1], sys.argv[2].encode('utf-8', 'surrogateescape'), sys.argv[3]
placeholder = b'N' * len(name)
with zipfile.ZipFile(path, 'w', zipfile.ZIP_STORED if method == 'stored' else zipfile.ZIP_DEFLATED) as z:
    z.writestr(placeholder.decode(), b'entry data that must never be written outside')
data = open(path, 'rb').read().replace(placeholder, name)
open(path, 'wb').write(data)
)";
    // A command-line argument ends at its first zero byte, so such a name cannot be passed to
    // Python directly. Zero bytes travel as \x01 and are put back in the finished file: "x\0y"
    // goes out as "x\x01y" and keeps its length of 3.
    std::string printable = name;
    for (char& c : printable)
        if (c == '\0')
            c = '\x01';
    runOk({testsupport::python(), "-c", script, archive.string(), printable, stored ? "stored" : "deflated"});
    if (printable != name) {
        std::string bytes = readFile(archive);
        for (std::size_t at = bytes.find(printable); at != std::string::npos; at = bytes.find(printable, at + 1))
            bytes.replace(at, name.size(), name);
        writeFile(archive, bytes);
    }
}

TEST(Unzip, RefusesNamesThatLeaveTheTarget)
{
    // The names climb out with "..", start at a root, or do the same with backslashes, which have
    // to be treated like slashes here. The last one needs its length given, since the literal
    // would otherwise end at the zero byte.
    const std::string names[] = {"../x", "/etc/x", "a/../../x", "a\\..\\x", "..", "\\x", std::string("x\0y", 3)};
    for (const std::string& name : names) {
        TempDir dir;
        writeArchiveWithName(dir / "evil.zip", name);
        // The target lies two levels down so that an escape stays inside the temporary folder and
        // can be seen: "../x" and "a/../../x" would both end up as target/x.
        fs::create_directories(dir / "target" / "a");
        const std::string message = zipFailure([&] {
            Compress::Unzip unzip(dir / "evil.zip");
            unzip.extractAllTo(dir / "target" / "a", {});
        });
        EXPECT_NE(message.find("Unzip extractAll refused the entry"), std::string::npos) << message;
        int calls = 0;
        // Reading into memory refuses the same names, although it writes no file itself, and does
        // so before the handler sees the entry.
        EXPECT_THROW(Compress::Unzip(dir / "evil.zip").extractAll([&](auto&&...) { ++calls; }), Compress::ZipExc);
        EXPECT_EQ(calls, 0);
        EXPECT_FALSE(fs::exists(dir / "x"));
        EXPECT_FALSE(fs::exists(dir / "target" / "x"));
        EXPECT_TRUE(fs::is_empty(dir / "target" / "a"));
    }
    // Dots inside names are fine; names beyond the 4096-byte name buffer are cut to 4095.
    TempDir dir;
    writeArchiveWithName(dir / "ok.zip", "a..b/..c/x..");
    EXPECT_EQ(testsupport::readWithUnzip(dir / "ok.zip").count("a..b/..c/x.."), 1u);
    const std::string longName(5000, 'L');
    writeArchiveWithName(dir / "long.zip", longName);
    const auto entries = testsupport::readWithUnzip(dir / "long.zip");
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries.begin()->first, longName.substr(0, 4095));
}

TEST(Unzip, BrokenArchivesFailWithTheirMessages)
{
    TempDir dir;
    fs::create_directory(dir / "folder");
    writeFile(dir / "text", "plain text, not an archive at all, no records");
    writeFile(dir / "empty", "");
    {
        Compress::Zip zip(dir / "good.zip", 3);
        // The temporary string lives until the end of this statement, so the pointer is valid for
        // the whole call.
        zip.addFileFromData("entry", textBytes(50000).data(), 50000);
        zip.close();
    }
    const std::string good = readFile(dir / "good.zip");
    // The first half of the file lacks the directory and end record that stand at its end, so
    // opening fails before any entry is read.
    writeFile(dir / "truncated.zip", good.substr(0, good.size() / 2));
    for (const char* name : {"folder", "text", "empty", "truncated.zip", "missing.zip"}) {
        EXPECT_EQ(zipFailure([&] { Compress::Unzip unzip(dir / name); }),
                  "Failed to open unzip file \"" + (dir / name).string() + "\"");
    }

    // One flipped byte inside stored data: only the CRC-32 can tell.
    writeArchiveWithName(dir / "crc.zip", "victim", true);
    std::string bytes = readFile(dir / "crc.zip");
    // The entry was stored without compression, so its text can be found in the raw file. Flipping
    // 0x20 turns the "m" into "M" and leaves all lengths as they were.
    const std::size_t at = bytes.find("must never");
    ASSERT_NE(at, std::string::npos);
    bytes[at] ^= 0x20;
    writeFile(dir / "crc.zip", bytes);
    int calls = 0;
    // The checksum is compared when the entry is closed, hence the wording of the message. The
    // handler must not have been called by then: data is handed over after the check, not before
    // it.
    EXPECT_EQ(zipFailure([&] { Compress::Unzip(dir / "crc.zip").extractAll([&](auto&&...) { ++calls; }); }),
              "Unzip extractAll failed to close file \"victim\"");
    EXPECT_EQ(calls, 0);

    // An empty deflated entry whose data is a damaged block: nothing is read before the
    // check for a clean end, which must fail the entry with the zip error.
    runOk({testsupport::python(), "-c",
           "import struct,sys,zlib\n"
           "data=b''\n"
           "raw=b'\\xff'\n"
           "crc=zlib.crc32(data)\n"
           "n=b'victim'\n"
           "loc=struct.pack('<IHHHHHIIIHH',0x04034b50,20,0,8,0,0x21,crc,len(raw),len(data),len(n),0)+n+raw\n"
           "cd=struct.pack('<IHHHHHHIIIHHHHHII',0x02014b50,20,20,0,8,0,0x21,crc,len(raw),len(data),len(n),"
           "0,0,0,0,0,0)+n\n"
           "end=struct.pack('<IHHHHIIH',0x06054b50,0,0,1,1,len(cd),len(loc),0)\n"
           "open(sys.argv[1],'wb').write(loc+cd+end)",
           (dir / "tail.zip").string()});
    EXPECT_EQ(zipFailure([&] { Compress::Unzip(dir / "tail.zip").extractAll([&](auto&&...) { ++calls; }); }),
              "Unzip extractAll failed to close file \"victim\"");
    EXPECT_EQ(calls, 0);
    // Extraction to a folder reports under the name extractAll as well, so the message does not
    // tell which of the two methods was called.
    EXPECT_EQ(zipFailure([&] { Compress::Unzip(dir / "tail.zip").extractAllTo(dir / "tail", {}); }),
              "Unzip extractAll failed to close file \"victim\"");

    // Archives without entries, with and without a comment: the walk ends early and
    // nothing is handed out.
    runOk({testsupport::python(), "-c",
           "import sys,zipfile\nz=zipfile.ZipFile(sys.argv[1],'w')\nz.close()\n"
           "z=zipfile.ZipFile(sys.argv[2],'w')\nz.comment=b'no entries'\nz.close()",
           (dir / "none.zip").string(), (dir / "comment.zip").string()});
    for (const char* name : {"none.zip", "comment.zip"}) {
        Compress::Unzip none(dir / name);
        EXPECT_EQ(none.totalFiles(), 0u);
        // False stands for a walk that did not run through entries to its end, so an archive
        // without entries gives false here although nothing is wrong with it.
        EXPECT_FALSE(none.extractAll([&](auto&&...) { ++calls; }));
        EXPECT_FALSE(none.extractAllTo(dir / "out", {}));
        EXPECT_EQ(calls, 0);
    }
    // A handler must be given once there is an entry to hand over.
    EXPECT_THROW(Compress::Unzip(dir / "good.zip").extractAll({}), std::bad_function_call);
}

} // namespace
