/*
 * Checks the shared printer log: where its file lies, how a line looks, when the file is moved
 * aside and what turns verbose output on. The tests point VL_PROGRAMDATA at a temporary folder
 * first and call startPrinterLog after that, so the log starts in that folder. The line that takes
 * the file past its limit is still written to it; then the file is renamed to .old, and the next
 * line begins a new one. Processes share the file, so two tests let others write to it as well.
 */
#include "printer/common/PrinterLog.h"

#include "printer/platform/tests/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <map>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

namespace {

using prntest::ScopedEnv;

// A missing file gives no lines, the same as an empty one, so callers check the count before they
// index.
std::vector<std::string> readLines(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    std::vector<std::string> lines;
    for (std::string line; std::getline(file, line);)
        lines.push_back(line);
    return lines;
}

// A log in a fresh ProgramData, started as the starter's.
class PrinterLogTest : public ::testing::Test {
protected:
    void SetUp() override { vlprn::startPrinterLog(vlprn::TAG_STARTER); }
    std::filesystem::path expectedPath() const { return dir.path() / "Vellomar" / "Log" / "LettrovePrinter.log"; }

    testfs::TempDir dir;
    ScopedEnv programData{"VL_PROGRAMDATA", dir.path().string()};
};

TEST_F(PrinterLogTest, LinesNameTheComponentProcessAndThreadInUtf8)
{
    ASSERT_EQ(vlprn::printerLogPath(), expectedPath());
    vlprn::printerLog(u"open %s failed, GLE:%u", u"Br\u00fcssel", 5u);
    // A null format must add nothing, which the count of one line below confirms.
    vlprn::printerLog(nullptr);
    auto lines = readLines(expectedPath());
    ASSERT_EQ(lines.size(), 1u);
    std::regex shape("[A-Za-z]+, [A-Za-z]+ [0-9]{2}, [0-9]{4} [0-9]{2}:[0-9]{2}:[0-9]{2} \\[STARTEXE:" + std::to_string(::getpid())
                     + ":[0-9]+\\]: open Br\xc3\xbcssel failed, GLE:5");
    EXPECT_TRUE(std::regex_match(lines[0], shape)) << lines[0];
}

TEST_F(PrinterLogTest, LongMessagesAreCutWithAnEllipsisNotDropped)
{
    // The limit is 1023 characters, with the ellipsis counted in: 1023 pass whole, while 1024
    // become 1020 and three dots.
    struct Case {
        std::size_t length;
        std::string expectedTail;
        std::size_t expectedLength;
    } cases[] = {
        {1023, "x", 1023},
        {1024, "xx...", 1023},
        {5000, "xx...", 1023},
    };
    for (const auto& c : cases) {
        // Without this the lines of earlier cases would still be in the file and the count of one
        // would fail.
        std::filesystem::remove(expectedPath());
        std::u16string message(c.length, u'x');
        vlprn::printerLog(u"%s", message);
        auto lines = readLines(expectedPath());
        ASSERT_EQ(lines.size(), 1u) << c.length;
        std::string text = lines[0].substr(lines[0].find("]: ") + 3);
        EXPECT_EQ(text.size(), c.expectedLength) << c.length;
        EXPECT_TRUE(text.ends_with(c.expectedTail)) << c.length;
    }
}

TEST_F(PrinterLogTest, TheLinePassingTenMebibytesMovesTheFileAside)
{
    {
        // The dots and the newline come to 9 bytes less than the limit, so the next log line is
        // certain to pass it. The inner block closes the stream, which puts the bytes on disk
        // before the log looks at the file.
        std::ofstream fill(expectedPath(), std::ios::binary);
        fill << std::string(vlprn::LOG_ROTATE_BYTES - 10, '.') << '\n';
    }
    // An earlier .old file is replaced, not extended: afterwards it holds the dots and the passing
    // line, without this text.
    std::ofstream(expectedPath().string() + ".old") << "older\n";
    vlprn::printerLog(u"passes the limit");
    EXPECT_FALSE(std::filesystem::exists(expectedPath()));
    auto old = readLines(expectedPath().string() + ".old");
    ASSERT_EQ(old.size(), 2u);
    EXPECT_TRUE(old[1].ends_with("]: passes the limit"));
    vlprn::printerLog(u"fresh");
    auto fresh = readLines(expectedPath());
    ASSERT_EQ(fresh.size(), 1u);
    EXPECT_TRUE(fresh[0].ends_with("]: fresh"));
}

// Another process filled the file while this one believed it small: this one still
// notices within a bounded number of its own lines and moves the file.
TEST_F(PrinterLogTest, AFileOthersFilledIsMovedWithinTheCheckInterval)
{
    vlprn::printerLog(u"first");
    {
        std::ofstream fill(expectedPath(), std::ios::binary | std::ios::app);
        fill << std::string(vlprn::LOG_ROTATE_BYTES, '.') << '\n';
    }
    int lines = 0;
    // The loop may go one line beyond the interval, so a file that is never moved ends it with a
    // count that fails the check below.
    while (std::filesystem::exists(expectedPath()) && lines <= vlprn::LOG_SIZE_CHECK_LINES)
        vlprn::printerLog(u"line %d", ++lines);
    EXPECT_FALSE(std::filesystem::exists(expectedPath()));
    EXPECT_LE(lines, vlprn::LOG_SIZE_CHECK_LINES);
    auto old = readLines(expectedPath().string() + ".old");
    ASSERT_FALSE(old.empty());
    EXPECT_TRUE(old.back().ends_with("]: line " + std::to_string(lines))) << old.back();
}

// The file is made under the umask of whichever process logs first; every user's
// printing processes must still be able to append to it.
TEST_F(PrinterLogTest, TheFileIsOpenToEveryUserWhateverTheMakersUmask)
{
    // This umask would turn a requested 0666 into 0600, so the mode asked for at creation is not
    // enough. The old umask is put back before the assertions, as a failed ASSERT leaves the test
    // at once.
    const mode_t old = ::umask(077);
    vlprn::printerLog(u"made");
    ::umask(old);
    struct stat st {};
    ASSERT_EQ(::stat(expectedPath().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0666u);
}

TEST_F(PrinterLogTest, ALinkInPlaceOfTheFileIsNotFollowed)
{
    auto target = dir.path() / "elsewhere";
    std::ofstream(target) << "";
    // Just the target's size is checked. What becomes of the line itself is left open.
    std::filesystem::create_symlink(target, expectedPath());
    vlprn::printerLog(u"must not land elsewhere");
    EXPECT_EQ(std::filesystem::file_size(target), 0u);
}

// A log file in the temporary folder would be made by whichever user printed first, mode 0666,
// for anyone to replace or fill: without its own folder the log writes no file at all.
TEST(PrinterLogFolder, WithoutItsFolderTheLogWritesNoFileInTheTemporaryFolder)
{
    testfs::TempDir dir;
    // A regular file cannot contain folders, so neither this path nor one below it can hold the
    // log's folder. TMPDIR points at the same test folder, where a file made as a fallback would
    // be seen.
    const auto notAFolder = dir.path() / "programdata-file";
    std::ofstream(notAFolder) << "";
    for (const std::string& programData : {notAFolder.string(), (notAFolder / "below").string()}) {
        SCOPED_TRACE(programData);
        ScopedEnv variable("VL_PROGRAMDATA", programData);
        ScopedEnv tmp("TMPDIR", dir.path().string());
        vlprn::startPrinterLog(vlprn::TAG_RENDER_DRIVER);
        vlprn::printerLog(u"nowhere");
        EXPECT_EQ(vlprn::printerLogPath(), std::filesystem::path());
        EXPECT_FALSE(std::filesystem::exists(dir.path() / "LettrovePrinter.log"));
    }
}

// The settings are searched for a pattern and not parsed as JSON: white space around the colon is
// allowed, the key's case counts, and the text after true does not matter.
TEST(TraceSwitch, OnlyAnUnquotedTrueTurnsVerboseOn)
{
    testfs::TempDir dir;
    ScopedEnv programData("VL_PROGRAMDATA", dir.path().string());
    const auto settings = dir.path() / "Vellomar" / "LettroveConfig.json";
    EXPECT_FALSE(vlprn::traceEnabled()) << "no file";
    struct Case {
        std::string text;
        bool verbose;
    } cases[] = {
        {R"({"trace":true})", true},
        {"{\n  \"trace\" \t\n:\r\n  true\n}", true},
        {R"({"other": 1, "trace": trueish})", true}, // only the pattern is looked for
        {R"({"trace": "true"})", false},
        {R"({"Trace": true})", false},
        {R"({"trace": false})", false},
        {R"({"trace" = true})", false},
        {"", false},
    };
    for (const auto& c : cases) {
        std::ofstream(settings, std::ios::binary | std::ios::trunc) << c.text;
        EXPECT_EQ(vlprn::traceEnabled(), c.verbose) << c.text;
    }
    std::ofstream(settings, std::ios::binary | std::ios::trunc) << R"({"trace": true})";
    vlprn::startPrinterLog(vlprn::TAG_PRINT_PROCESSOR);
    EXPECT_TRUE(vlprn::printerLogVerbose());
    std::filesystem::remove(settings);
    // The switch is read again at each start, so with the settings gone printerTrace writes
    // nothing. That no file exists also shows that starting the log does not create one.
    vlprn::startPrinterLog(vlprn::TAG_PRINT_PROCESSOR);
    vlprn::printerTrace(u"not written");
    EXPECT_FALSE(std::filesystem::exists(vlprn::printerLogPath()));
}

TEST_F(PrinterLogTest, TwoProcessesAcrossARotationKeepEveryLineWhole)
{
    // Both writers together must pass 10 MiB but stay below 20 MiB. With fewer lines there is no
    // rotation to test; a second rotation would replace the .old file and lose lines that the
    // count below expects.
    constexpr int LINES = 100000;
    std::vector<pid_t> children;
    for (int writer = 0; writer < 2; ++writer) {
        pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        // The child leaves through _exit, since returning would run the rest of the test, and the
        // removal of the temporary folder, a second time.
        if (pid == 0) {
            for (int i = 0; i < LINES; ++i)
                vlprn::printerLog(u"writer %d line %06d end", writer, i);
            ::_exit(0);
        }
        children.push_back(pid);
    }
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(::waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    auto lines = readLines(expectedPath().string() + ".old");
    ASSERT_FALSE(lines.empty()) << "the two writers pass 10 MiB once";
    auto fresh = readLines(expectedPath());
    lines.insert(lines.end(), fresh.begin(), fresh.end());
    std::regex whole(".* \\[STARTEXE:[0-9]+:[0-9]+\\]: writer ([01]) line ([0-9]{6}) end");
    std::map<int, std::vector<bool>> seen{{0, std::vector<bool>(LINES)}, {1, std::vector<bool>(LINES)}};
    std::size_t broken = 0;
    for (const auto& line : lines) {
        std::smatch m;
        if (!std::regex_match(line, m, whole)) {
            ++broken;
            continue;
        }
        // A flag for each number, not a plain count, keeps a line written twice from hiding one
        // that was lost.
        seen[std::stoi(m[1])][std::stoi(m[2])] = true;
    }
    EXPECT_EQ(broken, 0u);
    for (auto& [writer, flags] : seen)
        EXPECT_EQ(std::count(flags.begin(), flags.end(), true), LINES) << "writer " << writer;
}

} // namespace
