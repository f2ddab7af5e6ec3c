// The settings files: what a merge keeps, the exact text written, the failures, and
// that a killed writer never leaves a broken file.
#include "preview/config/JsonCfgFile.h"

#include "shared/foundation/JsonStream.h"
#include "shared/foundation/tests/TestSupport.h"
#include "tests/support/TempDir.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>

namespace {

namespace fs = boost::filesystem;

// The stream is flushed and closed on return, so the text is complete before the code under test
// opens the file. Binary mode keeps the newlines as given.
void writeText(const fs::path& path, const std::string& text)
{
    std::ofstream out(path.string(), std::ios::binary | std::ios::trunc);
    out << text;
}

// A file that cannot be opened gives an empty string, the same as an empty file, so a caller
// cannot tell the two apart.
std::string readText(const fs::path& path)
{
    std::ifstream in(path.string(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// file_ is only a path: the fixture creates no file there. dir_ has to stay declared before file_,
// whose initialiser reads it.
class JsonCfgFile : public testing::Test {
protected:
    testfs::TempDir dir_;
    fs::path file_ = fs::path(dir_.path().string()) / "client.json";
};

struct MergeCase {
    const char* name;
    std::string before; // "" for no file
    std::string values;
    // False merges the values into what the file holds; true discards the old content, so that
    // {"a":1,"b":2} saved with {"n":null} leaves only "n".
    bool replace;
    // The written text, as Python's json.dumps(obj, indent=4, sort_keys=True) gives it.
    std::string after;
};

// GoogleTest finds this by argument-dependent lookup and prints the case name in a failure instead
// of the struct's bytes.
void PrintTo(const MergeCase& c, std::ostream* os) { *os << c.name; }

class JsonCfgMerge : public JsonCfgFile, public testing::WithParamInterface<MergeCase> {};

TEST_P(JsonCfgMerge, WritesTheMergedObjectSortedWithIndentFour)
{
    const MergeCase& c = GetParam();
    // An empty text leaves the file absent rather than empty, so the save has to create it.
    if (!c.before.empty())
        writeText(file_, c.before);
    ASSERT_TRUE(vlconfig::saveCfgFile(file_, json::strToObject(c.values), c.replace));
    EXPECT_EQ(readText(file_), c.after);
}

// Without replace, a null is an instruction to erase: {"a":1,"b":2} with {"a":null} leaves
// {"b":2}. The merge works on top-level keys only, so "c" loses its old "y" when a new object for
// "c" arrives.
INSTANTIATE_TEST_SUITE_P(
    Cases, JsonCfgMerge,
    testing::Values(
        MergeCase{"NullErases", R"({"a":1,"b":2})", R"({"a":null})", false, "{\n    \"b\": 2\n}"},
        MergeCase{"NullOfAMissingKey", R"({"b":2})", R"({"q":null})", false, "{\n    \"b\": 2\n}"},
        MergeCase{"NestedReplacedWhole", R"({"c":{"y":2},"d":1})", R"({"c":{"x":1}})", false,
                  "{\n    \"c\": {\n        \"x\": 1\n    },\n    \"d\": 1\n}"},
        MergeCase{"NewFileSortedDeep", "", R"({"c":"t\"q","b":2,"a":{"z":[1,"x",null],"y":true}})", false,
                  "{\n    \"a\": {\n        \"y\": true,\n        \"z\": [\n            1,\n            \"x\",\n"
                  "            null\n        ]\n    },\n    \"b\": 2,\n    \"c\": \"t\\\"q\"\n}"},
        MergeCase{"EmptyContainers", "", R"({"o":{},"e":[]})", false, "{\n    \"e\": [],\n    \"o\": {}\n}"},
        MergeCase{"NotJsonIsReplaced", "this is no json", R"({"k":"v"})", false, "{\n    \"k\": \"v\"\n}"},
        MergeCase{"ReplaceKeepsNulls", R"({"a":1,"b":2})", R"({"n":null})", true, "{\n    \"n\": null\n}"},
        MergeCase{"EverythingErased", R"({"a":1})", R"({"a":null})", false, "{}"}),
    [](const testing::TestParamInfo<MergeCase>& info) { return std::string(info.param.name); });

TEST_F(JsonCfgFile, ReadingGivesAnEmptyObjectAndLogsOnlyWhatIsNotAnObject)
{
    struct Case {
        const char* text; // null: no file
        bool logged;
    } const cases[] = {{nullptr, false}, {"", true}, {"[1, 2]", true}, {"{\"a\": ", true}, {"{}", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text ? c.text : "<no file>");
        // Clears the previous round's file, so that the null case really meets no file. Removing a
        // missing file is not an error, which the first round relies on.
        fs::remove(file_);
        if (c.text)
            writeText(file_, c.text);
        // Made after the file is prepared and anew in each round, so a message from an earlier
        // case does not count for this one.
        testsupport::OwnLogSince log;
        EXPECT_TRUE(vlconfig::readJsonFile(file_).empty());
        const std::string lines = log.text();
        // Comparing the search result with the flag checks both directions: a missing file and
        // "{}" must stay silent, while empty, array and truncated texts must be logged.
        EXPECT_EQ(lines.find("Failed to read configuration file at \"" + file_.string() + "\". ") != std::string::npos,
                  c.logged)
            << lines;
    }
    writeText(file_, R"({"db_host": "127.0.0.1", "n": 3})");
    const json::Object read = vlconfig::readJsonFile(file_);
    EXPECT_EQ(read["n"].asInt(), 3);
}

TEST_F(JsonCfgFile, MissingFoldersAreMade)
{
    // Neither "a" nor "b" exists yet, so the save has to create two levels.
    const fs::path deep = fs::path(dir_.path().string()) / "a" / "b" / "cfg.json";
    ASSERT_TRUE(vlconfig::saveCfgFile(deep, json::Object{{"x", 1}}));
    EXPECT_EQ(readText(deep), "{\n    \"x\": 1\n}");
}

TEST_F(JsonCfgFile, AnUnwritableFolderFailsWithTheOldFileUntouched)
{
    writeText(file_, R"({"a": 1})");
    // A folder in place of a file that would be needed as a folder: fails for root too.
    const fs::path blocked = file_ / "inner.json";
    testsupport::OwnLogSince log;
    EXPECT_FALSE(vlconfig::saveCfgFile(blocked, json::Object{{"x", 1}}));
    EXPECT_NE(log.text().find("Failed to save configuration file at \"" + blocked.string() + "\". "), std::string::npos)
        << log.text();
    EXPECT_EQ(readText(file_), R"({"a": 1})");

    // A string that is not UTF-8 fails while writing; the old file stays as it was.
    EXPECT_FALSE(vlconfig::saveCfgFile(file_, json::Object{{"bad", json::Value(std::string("\xff\xfe"))}}));
    // The compact spacing matters here: a successful save would spread the object over indented
    // lines, so even a rewrite of the same values would be noticed.
    EXPECT_EQ(readText(file_), R"({"a": 1})");
}

TEST_F(JsonCfgFile, AKilledWriterLeavesTheOldOrTheNewFile)
{
    // The starting file is over 200,000 bytes long. A truncated copy of it would lack at least the
    // closing brace and so fail to parse.
    const std::string big(200000, 'x');
    ASSERT_TRUE(vlconfig::saveCfgFile(file_, json::Object{{"v", 0}, {"pad", big}}));
    for (int round = 0; round < 20; ++round) {
        const pid_t child = ::fork();
        // Leaves the test before a failed fork's -1 can reach kill(), where it would mean every
        // process the caller may signal.
        ASSERT_GE(child, 0);
        // The child never leaves this loop, so it cannot run the rest of the test or the fixture's
        // clean-up a second time.
        if (child == 0) {
            for (int i = 1;; ++i)
                vlconfig::saveCfgFile(file_, json::Object{{"v", i}});
        }
        // The writer never ends by itself: it is killed also when an assertion leaves early.
        struct KillWriter {
            pid_t pid;
            ~KillWriter()
            {
                if (pid > 0) {
                    ::kill(pid, SIGKILL);
                    ::waitpid(pid, nullptr, 0);
                }
            }
        } writer{child};
        // Readers meanwhile see whole files only; then the writer dies at some point of its work.
        const auto killAt = std::chrono::steady_clock::now() + std::chrono::milliseconds(5 + 3 * round);
        // The time allowed grows from 5 ms in round 0 to 62 ms in round 19 (5 + 3 * 19), which
        // spreads the kills over different points of the writing.
        while (std::chrono::steady_clock::now() < killAt) {
            const std::string text = readText(file_);
            ASSERT_NO_THROW(json::strToObject(text)) << text.substr(0, 200);
        }
        ::kill(child, SIGKILL);
        ::waitpid(child, nullptr, 0);
        // The child has been waited for, so the system may give its pid to another process; the
        // destructor must not signal it.
        writer.pid = -1;
        const json::Object read = json::strToObject(readText(file_));
        // Any integer will do: 0 from the first save or whichever count the writer had reached.
        ASSERT_TRUE(read["v"].isInt()) << readText(file_).substr(0, 200);
    }
}

} // namespace
