/*
 * Drives the process-wide log and judges it by what lands on disk. A scenario points the log at a
 * scratch folder, writes lines under Log::Lock, then reads the file back and matches its lines
 * against the expected head and text. Folder, name and mode settings have to be made before the
 * first line, because that line opens the file. The rotation scenarios start from a file already
 * stretched close to the size limit, so that a few lines are enough to cross it.
 */
#include "shared/foundation/Log.h"
#include "shared/foundation/Platform.h"
#include "shared/foundation/tests/TestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <regex>
#include <set>
#include <system_error>
#include <thread>

// Every scenario runs in a forked child: the log is a process-wide object whose file,
// once open, stays open, and each scenario needs a log that has not written yet.

namespace fs = boost::filesystem;
using testsupport::Child;
using testsupport::inChild;
using testsupport::readFile;
using testsupport::ScratchDir;
using testsupport::splitLines;
using testsupport::writeFile;

namespace {

// Holds the lock for just this one line, so tests can read the file as soon as this returns. A
// thread that already holds a Log::Lock must not call it: the second lock throws.
void writeLine(LogPriority priority, const std::string& text)
{
    Log::Lock lock(priority);
    lock.logStreamLine() << text << std::endl;
}

// Lines then go to the name with the extension "log" inside dir, test.log by default.
void useLogDir(const fs::path& dir, const std::string& name = "test")
{
    Platform::inst().changeLogDir(dir);
    Log::setLogName(name);
}

// Lower case, with no prefix or padding, as thread ids stand in the line head: 255 gives "ff".
std::string hex(long value)
{
    std::ostringstream out;
    out << std::hex << value;
    return out.str();
}

// Head of a line: time, thread id and ": ", then the rest.
const std::regex kLine(R"(^(\d{4}-[A-Za-z]{3}-\d{2} \d{2}:\d{2}:\d{2}) \[([0-9a-f]+)\]: (.*)$)");

// Gives -1 for a head that does not parse, which then fails the caller's comparison with the start
// time.
std::time_t parseHeadTime(const std::string& head)
{
    std::tm tm{};
    // %b in the C locale reads English month names only.
    const char* end = strptime(head.c_str(), "%Y-%b-%d %H:%M:%S", &tm);
    // strptime stops at the first character it has no use for, so text left over means that the
    // head has a different layout.
    if (end == nullptr || *end != '\0')
        return -1;
    // Lets mktime work out whether summer time applies. Left at 0, a summer time would come out an
    // hour off and miss the window between before and after.
    tm.tm_isdst = -1;
    return std::mktime(&tm);
}

TEST(Log, LineHeadCarriesLocalTimeThreadAndTagOfEachPriority)
{
    struct Case {
        int priority;
        const char* tag;
    };
    // 0, 1, 6 and 99 must come out with the same tag as 2, while 5 has no tag at all.
    const Case cases[] = {
        {2, "ERR:[CRITICAL]"}, {3, "ERR:"}, {4, "WARNING:"},       {5, ""},
        {7, "TRACE:"},         {0, "ERR:[CRITICAL]"}, {1, "ERR:[CRITICAL]"}, {6, "ERR:[CRITICAL]"},
        {99, "ERR:[CRITICAL]"},
    };
    ScratchDir dir;
    inChild([&] {
        // A locale with other month names must not change the head.
        std::setlocale(LC_ALL, "de_DE.UTF-8");
        useLogDir(dir.path());
        std::time_t before = std::time(nullptr);
        for (const Case& c : cases)
            writeLine(static_cast<LogPriority>(c.priority), "text " + std::to_string(c.priority));
        std::time_t after = std::time(nullptr);
        // strptime reads %b by the current locale, so the C locale has to be back before
        // parseHeadTime sees a line.
        std::setlocale(LC_ALL, "C");

        std::vector<std::string> lines = splitLines(readFile(Log::getLogFilePath()));
        // Stops here on a mismatch, since the loop uses the line index for cases too.
        ASSERT_EQ(lines.size(), std::size(cases));
        for (std::size_t i = 0; i < lines.size(); ++i) {
            SCOPED_TRACE(lines[i]);
            std::smatch m;
            ASSERT_TRUE(std::regex_match(lines[i], m, kLine));
            std::time_t at = parseHeadTime(m[1]);
            // Both bounds are inclusive because all three times count whole seconds: a line
            // written within the starting second has at equal to before.
            EXPECT_GE(at, before);
            EXPECT_LE(at, after);
            EXPECT_EQ(m[2].str(), hex(gettid()));
            EXPECT_EQ(m[3].str(), std::string(cases[i].tag) + "text " + std::to_string(cases[i].priority));
        }
    });
}

TEST(Log, EachThreadWritesItsOwnIdAndWholeLines)
{
    ScratchDir dir;
    inChild([&] {
        useLogDir(dir.path());
        constexpr int kThreads = 4;
        constexpr int kLines = 200;
        std::vector<std::thread> threads;
        // Sized up front so that each thread stores into an element of its own; growing the vector
        // from several threads would be a race.
        std::vector<pid_t> ids(kThreads);
        for (int t = 0; t < kThreads; ++t) {
            threads.emplace_back([t, &ids] {
                ids[t] = gettid();
                for (int i = 0; i < kLines; ++i) {
                    Log::Lock lock(LogPriority::Info);
                    // Streamed in pieces: the line must still arrive whole.
                    lock.logStreamLine() << "thread " << t << " line " << i << ' ' << std::string(50, 'x') << std::endl;
                }
            });
        }
        for (std::thread& thread : threads)
            thread.join();

        std::map<std::string, int> countByThreadId;
        for (const std::string& line : splitLines(readFile(Log::getLogFilePath()))) {
            std::smatch m;
            ASSERT_TRUE(std::regex_match(line, m, kLine)) << line;
            // The match covers the whole rest of the line, so a piece of another thread's line
            // anywhere in it fails. A single digit is enough for threads 0 to 3.
            ASSERT_TRUE(std::regex_match(m[3].str(), std::regex(R"(thread \d line \d+ x{50})"))) << line;
            ++countByThreadId[m[2]];
        }
        // Checked before the look-ups below, because operator[] adds an id that is not in the map.
        ASSERT_EQ(countByThreadId.size(), static_cast<std::size_t>(kThreads));
        for (pid_t id : ids)
            EXPECT_EQ(countByThreadId[hex(id)], kLines);
    });
}

TEST(Log, TraceLinesOnlyWhenVerbose)
{
    ScratchDir dir;
    inChild([&] {
        useLogDir(dir.path());
        EXPECT_FALSE(g_LogVerbose) << "the library starts quiet";
        // genPath4TempFile is a real caller that traces only when verbose.
        Platform::inst().genPath4TempFile("quiet", ".zip");
        // The flag is up for the second call only, so "loud" must leave a trace line and "quiet"
        // none.
        g_LogVerbose = true;
        fs::path traced = Platform::inst().genPath4TempFile("loud", ".zip");
        g_LogVerbose = false;
        // The gate is the caller's: a trace lock taken regardless is written.
        writeLine(LogPriority::Trace, "taken regardless");

        std::string log = readFile(Log::getLogFilePath());
        EXPECT_EQ(log.find("quiet_"), std::string::npos);
        EXPECT_NE(log.find("]: TRACE:Generated temp upload file name \"" + traced.string() + "\"\n"), std::string::npos)
            << log;
        EXPECT_NE(log.find("]: TRACE:taken regardless\n"), std::string::npos);
    });
}

TEST(Log, SecondLockOnTheSameThreadFailsInsteadOfDeadlocking)
{
    ScratchDir dir;
    inChild([&] {
        useLogDir(dir.path());
        {
            Log::Lock outer(LogPriority::Info);
            // The stream stays in use across the refused lock, to show that the refusal neither
            // ends nor damages the line begun here.
            std::ostream& out = outer.logStreamLine();
            out << "outer ";
            try {
                // The constructor throws, so no destructor runs for inner and the outer lock stays
                // held.
                Log::Lock inner(LogPriority::Error);
                ADD_FAILURE() << "second lock was granted";
            } catch (const std::system_error& e) {
                EXPECT_EQ(e.code(), std::errc::resource_deadlock_would_occur);
            }
            out << "line" << std::endl;
        }
        // Can only be written if the outer lock was released at the end of its block.
        writeLine(LogPriority::Info, "next");
        std::vector<std::string> lines = splitLines(readFile(Log::getLogFilePath()));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_TRUE(lines[0].ends_with("]: outer line"));
        EXPECT_TRUE(lines[1].ends_with("]: next"));
    });
}

TEST(Log, TextLeftWithoutLineEndIsWrittenWhenTheLockEnds)
{
    ScratchDir dir;
    inChild([&] {
        useLogDir(dir.path());
        {
            Log::Lock lock(LogPriority::Warning);
            // If the lock did not add the missing line end, "after" would run on in the same line
            // and the count below would be 1.
            lock.logStreamLine() << "no endl";
        }
        writeLine(LogPriority::Info, "after");
        std::vector<std::string> lines = splitLines(readFile(Log::getLogFilePath()));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_TRUE(lines[0].ends_with("]: WARNING:no endl"));
        EXPECT_TRUE(lines[1].ends_with("]: after"));
    });
}

TEST(Log, FileNameFollowsTheLogName)
{
    struct Case {
        const char* logName;
        const char* fileName;
    };
    // An extension in the log name gives way to "log", and an empty name still has to give a
    // usable file name.
    const Case cases[] = {
        {"a.b", "a.log"},
        {"LettroveCapture", "LettroveCapture.log"},
        {"", "foundation_log_tests.log"},
    };
    ScratchDir dir;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.logName);
        // A child for each case, since one process could not move on to another file after its
        // first line.
        inChild([&] {
            useLogDir(dir.path(), c.logName);
            EXPECT_EQ(Log::getLogFilePath(), dir.path() / c.fileName);
            // Starts as false, so the check below proves that logLocation set it.
            bool isSet = false;
            EXPECT_EQ(Log::inst().logLocation(&isSet), dir.path().string());
            EXPECT_TRUE(isSet);
            writeLine(LogPriority::Info, "named");
            EXPECT_TRUE(fs::exists(dir.path() / c.fileName));
        });
    }
}

TEST(Log, MissingFolderIsCreatedWithParentsAndOpenToAll)
{
    ScratchDir dir;
    const fs::path logDir = dir.path() / "a" / "b" / "log";
    inChild([&] {
        useLogDir(logDir);
        writeLine(LogPriority::Info, "first");
        struct stat st;
        ASSERT_EQ(::stat(logDir.c_str(), &st), 0);
        // 01777 lets everyone list, enter and create, and the sticky bit keeps users from deleting
        // or renaming each other's files. The mask 07777 drops the file type bits from st_mode.
        EXPECT_EQ(st.st_mode & 07777, 01777u);
        EXPECT_EQ(splitLines(readFile(logDir / "test.log")).size(), 1u);
    });
}

// The file's mode is the log's own, not the umask of whoever logs first (cupsd runs its
// jobs under 077): a log every user's programs append to is made writable by all.
TEST(Log, NewFileGetsTheLogsOwnModeWhateverTheUmask)
{
    // Under umask 077 a plain open with 0666 would leave 0600, so neither expected mode can come
    // from the open call alone.
    const struct {
        bool shared;
        mode_t mode;
    } cases[] = {{false, 0644}, {true, 0666}};
    for (const auto& c : cases) {
        ScratchDir dir;
        inChild([&] {
            ::umask(077);
            useLogDir(dir.path() / "log");
            // Has to come before the first line, which creates the file.
            Log::setSharedByAllUsers(c.shared);
            writeLine(LogPriority::Info, "first");
            struct stat st;
            ASSERT_EQ(::stat((dir.path() / "log" / "test.log").c_str(), &st), 0);
            EXPECT_EQ(st.st_mode & 07777, c.mode) << "shared " << c.shared;
        });
    }
}

// Works on a copy, as replace_extension changes the path it is called on: test.log gives
// test.oldlog.
fs::path oldLogOf(const fs::path& log) { return fs::path(log).replace_extension("oldlog"); }

TEST(Log, FileOfExactlyTheLimitIsKeptAndOneLineOverRotates)
{
    ScratchDir dir;
    inChild([&] {
        useLogDir(dir.path());
        const fs::path log = Log::getLogFilePath();
        testsupport::writeFile(oldLogOf(log), "an earlier old log\n");
        // Sized so that the first line, which opens the file, fills it to the limit.
        const std::string firstLine = "2024-Mar-07 09:15:02 [" + hex(gettid()) + "]: at the limit\n";
        testsupport::writeFile(log, "");
        // Only the length of firstLine counts. The time has a fixed width, so any date will do,
        // but the thread id must be the real one because its number of digits varies. truncate
        // stretches the empty file with zero bytes.
        ASSERT_EQ(::truncate(log.c_str(), Log::kLogSizeLimit - static_cast<off_t>(firstLine.size())), 0);
        writeLine(LogPriority::Info, "at the limit");
        ASSERT_EQ(static_cast<std::int64_t>(fs::file_size(log)), Log::kLogSizeLimit);

        // The size is checked before a line is written, and only a size above the limit rotates.
        // At exactly the limit this line still goes into the same file and takes it over.
        writeLine(LogPriority::Info, "one more");
        EXPECT_EQ(readFile(oldLogOf(log)), "an earlier old log\n") << "rotated at exactly the limit";
        const auto sizeOverLimit = static_cast<std::int64_t>(fs::file_size(log));
        EXPECT_GT(sizeOverLimit, Log::kLogSizeLimit);

        // Now the file is over the limit: it replaces the earlier old log as a whole, and this
        // line starts a new file.
        writeLine(LogPriority::Info, "over the limit");
        std::string old = readFile(oldLogOf(log));
        EXPECT_EQ(static_cast<std::int64_t>(old.size()), sizeOverLimit);
        EXPECT_TRUE(old.ends_with("]: one more\n"));
        std::vector<std::string> fresh = splitLines(readFile(log));
        ASSERT_EQ(fresh.size(), 1u);
        EXPECT_TRUE(fresh[0].ends_with("]: over the limit"));

        // Only one old file is kept, and the rotation leaves nothing else behind in the folder.
        std::set<std::string> names;
        for (const fs::directory_entry& e : fs::directory_iterator(dir.path()))
            names.insert(e.path().filename().string());
        EXPECT_EQ(names, (std::set<std::string>{"test.log", "test.oldlog"}));
    });
}

TEST(Log, FileAlreadyPastTheLimitTakesOneLineThenRotates)
{
    ScratchDir dir;
    inChild([&] {
        useLogDir(dir.path());
        const fs::path log = Log::getLogFilePath();
        testsupport::writeFile(log, "");
        ASSERT_EQ(::truncate(log.c_str(), Log::kLogSizeLimit + 1), 0);
        // The line that opens the file does not rotate it, even though it is one byte over the
        // limit already. The next line finds the file too large and does.
        writeLine(LogPriority::Info, "first of the process");
        EXPECT_FALSE(fs::exists(oldLogOf(log)));
        writeLine(LogPriority::Info, "second of the process");
        EXPECT_TRUE(readFile(oldLogOf(log)).ends_with("]: first of the process\n"));
        std::vector<std::string> fresh = splitLines(readFile(log));
        ASSERT_EQ(fresh.size(), 1u);
        EXPECT_TRUE(fresh[0].ends_with("]: second of the process"));
    });
}

TEST(Log, UnopenableFileLosesLinesAndTheLogRecovers)
{
    ScratchDir dir;
    inChild([&] {
        useLogDir(dir.path());
        const fs::path log = Log::getLogFilePath();
        // A folder in the file's place cannot be opened for writing, even by root.
        fs::create_directory(log);
        writeLine(LogPriority::Error, "lost 1");
        writeLine(LogPriority::Error, "lost 2");
        fs::remove(log);
        // The log has to try the open again for this line instead of remembering the failure. The
        // two lost lines are not made up for, so the file holds one line.
        writeLine(LogPriority::Info, "kept");
        std::vector<std::string> lines = splitLines(readFile(log));
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_TRUE(lines[0].ends_with("]: kept"));
    });
}

TEST(Log, ALinkPlantedInPlaceOfTheFileIsNotWrittenThrough)
{
    // The log folder is open to every user: whoever puts a link there must not have
    // the program append to the file it names.
    ScratchDir dir;
    writeFile(dir / "victim", "untouched\n");
    inChild([&] {
        useLogDir(dir / "logs");
        const fs::path log = Log::getLogFilePath();
        // The folder has to exist before the log's first line, so that the link is in place when
        // the log tries to open its file.
        fs::create_directories(log.parent_path());
        fs::create_symlink(dir / "victim", log);
        writeLine(LogPriority::Error, "not through the link");
        EXPECT_EQ(readFile(dir / "victim"), "untouched\n");
        fs::remove(log);
        writeLine(LogPriority::Info, "kept");
        // symlink_status looks at the entry itself; status would follow a link and report a
        // regular file for that too.
        EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(log)));
        EXPECT_TRUE(readFile(log).ends_with("]: kept\n"));
    });
}

// Puts a backslash before each character with a meaning in a regex, so that a path matches
// literally: "a.log" becomes "a\.log".
std::string regexEscape(const std::string& text)
{
    std::string escaped;
    for (char c : text) {
        if (std::strchr(".[]{}()\\*+?^$|", c) != nullptr)
            escaped += '\\';
        escaped += c;
    }
    return escaped;
}

TEST(LogDeathTest, UncreatableFolderEndsTheProcess)
{
    ScratchDir dir;
    // A folder cannot be created below a regular file, not even by root, so the failure does not
    // depend on who runs the test.
    testsupport::writeFile(dir / "file", "a file where a folder should be");
    const fs::path logDir = dir / "file" / "log";
    // The block runs in a process of its own, whose exit code and error output are compared. The
    // anchors make the pattern cover the whole output, and [^\n]+ leaves the wording of the
    // system's error open.
    EXPECT_EXIT(
        {
            useLogDir(logDir);
            writeLine(LogPriority::Info, "never written");
        },
        ::testing::ExitedWithCode(253),
        "^Fatal error: Failed to access the log file at \"" + regexEscape((logDir / "test.log").string())
            + "\"\\. Error:\n[^\n]+\nEnsure the specified path is accessible and try again\n$");
}

TEST(LogDeathTest, UncreatableFolderLosesTheLinesWhenNotFatal)
{
    ScratchDir dir;
    testsupport::writeFile(dir / "file", "a file where a folder should be");
    const fs::path logDir = dir / "file" / "log";
    // Exit code 7 is reached only if both writes return, and "^$" demands that nothing was printed
    // on the way.
    EXPECT_EXIT(
        {
            useLogDir(logDir);
            Log::setFolderErrorsFatal(false);
            writeLine(LogPriority::Info, "lost");
            writeLine(LogPriority::Error, "lost too");
            std::_Exit(7);
        },
        ::testing::ExitedWithCode(7), "^$");
}

// Room left below the limit, 262144 bytes. A numbered line takes over 140 bytes, so fewer than
// 1900 of them fill it, well within the 9000 and 12000 lines that the two tests write. What
// follows the rotation must stay below the limit, or a second one would replace the old file and
// lose its lines.
constexpr std::int64_t kRotationHeadroom = 256 * 1024;

// A scratch log file that the writers' lines will rotate once, in the middle.
struct RotatingLog {
    explicit RotatingLog(const std::string& name) : path(dir.path() / (name + ".log"))
    {
        testsupport::writeFile(path, "");
        EXPECT_EQ(::truncate(path.c_str(), Log::kLogSizeLimit - kRotationHeadroom), 0);
    }
    // Must stay declared before path: members are initialised in this order, and path is built
    // from dir.
    ScratchDir dir;
    const fs::path path;
};

// Each writer fills its lines with a letter of its own, 'a' for 0 and 'b' for 1, so that mixed
// lines can be told apart. The checker's pattern takes one digit, so writers must stay below 10.
void writeNumberedLines(int writer, int lines)
{
    for (int i = 0; i < lines; ++i)
        writeLine(LogPriority::Info,
                  "writer " + std::to_string(writer) + " line " + std::to_string(i) + " " + std::string(100, 'a' + writer));
}

// Every line of every writer is in the old file or the new one, whole and once.
void expectEveryLineOnceAcrossTheRotation(const fs::path& log, int writers, int linesEach)
{
    ASSERT_TRUE(fs::exists(oldLogOf(log)));
    std::string old = readFile(oldLogOf(log));
    // The old file starts with the zeros of the pre-sized file.
    ASSERT_GE(old.size(), static_cast<std::size_t>(Log::kLogSizeLimit - kRotationHeadroom));
    // Cuts off the zeros, which would otherwise stick to the first line's head, and puts the rest
    // of the old file before the new one.
    std::string text = old.substr(Log::kLogSizeLimit - kRotationHeadroom) + readFile(log);

    // One letter followed by 99 more of the same makes up the 100 written, so a line cut short or
    // mixed with another writer's does not match.
    const std::regex whole(R"(writer (\d) line (\d+) ([a-z])\3{99})");
    std::set<std::pair<int, int>> seen;
    for (const std::string& line : splitLines(text)) {
        std::smatch head;
        ASSERT_TRUE(std::regex_match(line, head, kLine)) << line;
        std::smatch m;
        std::string body = head[3];
        ASSERT_TRUE(std::regex_match(body, m, whole)) << line;
        ASSERT_EQ(m[3].str()[0], 'a' + std::stoi(m[1])) << line;
        // emplace reports false for a pair already in the set, which means the line was written
        // twice.
        EXPECT_TRUE(seen.emplace(std::stoi(m[1]), std::stoi(m[2])).second) << "twice: " << line;
    }
    // Counts distinct pairs, 3 * 3000 = 9000 for the processes; fewer means that lines were lost.
    EXPECT_EQ(seen.size(), static_cast<std::size_t>(writers * linesEach));
    EXPECT_GT(splitLines(readFile(log)).size(), 0u);
}

TEST(Log, ProcessesWritingAcrossARotationKeepEveryLineWhole)
{
    constexpr int kWriters = 3;
    constexpr int kLinesEach = 3000;
    const RotatingLog log("multi");

    // Holds the writers back until all of them are started, so that they write at the same time
    // and meet at the rotation.
    testsupport::Signal go;
    std::vector<std::unique_ptr<Child>> writers;
    for (int w = 0; w < kWriters; ++w) {
        writers.push_back(std::make_unique<Child>([&, w] {
            useLogDir(log.dir.path(), "multi");
            if (!go.wait())
                throw std::runtime_error("no start signal");
            writeNumberedLines(w, kLinesEach);
        }));
    }
    go.raise(kWriters);
    // All writers must have ended before the files are read, or lines still to come would count as
    // lost.
    for (auto& writer : writers)
        EXPECT_TRUE(writer->succeeded());
    expectEveryLineOnceAcrossTheRotation(log.path, kWriters, kLinesEach);
}

// The threads of one process write their lines after letting each other go on; a line
// still on its way when another thread rotates the file must still land whole, once, in
// one of the two files.
TEST(Log, ThreadsWritingAcrossARotationKeepEveryLineWhole)
{
    constexpr int kWriters = 8;
    constexpr int kLinesEach = 1500;
    const RotatingLog log("threads");
    // The threads share this child's one log object, whereas the processes above each have their
    // own.
    inChild([&] {
        useLogDir(log.dir.path(), "threads");
        std::vector<std::thread> threads;
        for (int w = 0; w < kWriters; ++w)
            threads.emplace_back([w] { writeNumberedLines(w, kLinesEach); });
        // Joined first, so that the check below sees the finished files.
        for (std::thread& thread : threads)
            thread.join();
        expectEveryLineOnceAcrossTheRotation(log.path, kWriters, kLinesEach);
    });
}

} // namespace
