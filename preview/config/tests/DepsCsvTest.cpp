// The departments CSV reader: the quoting rules on a table of lines, the file's line
// ends and odd bytes, and random RFC 4180 files against Python's csv module.
#include "preview/config/deps/DepsCsv.h"

#include "shared/foundation/JsonStream.h"
#include "shared/foundation/tests/ChildRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>

namespace {

using Deps = std::vector<Cfg::Department>;

Deps deps(std::initializer_list<std::pair<const char*, const char*>> rows)
{
    Deps out;
    for (const auto& [name, description] : rows)
        out.emplace_back(name, description);
    return out;
}

void writeFile(const std::filesystem::path& path, const std::string& bytes)
{
    // Binary mode keeps the bytes as given; a text-mode stream may turn each \n into \r\n on some
    // platforms, and the line-end cases would then test something else.
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

TEST(DepsCsv, FieldsAndQuotes)
{
    // Several rules can meet in one line. In mid"quo,ted"x,y the quote after mid opens a quoted
    // part, so the comma in quo,ted is text; the x after the closing quote is dropped, and the
    // next comma ends the name. That leaves midquo,ted and y. Fields after the second are ignored,
    // even one whose quote is never closed.
    struct Case {
        const char* line;
        const char* name;
        const char* description;
    } const cases[] = {
        {R"("North, South","Say ""hi""")", "North, South", R"(Say "hi")"},
        {"Sales,Sells things,ignored,too", "Sales", "Sells things"},
        {"Solo", "Solo", ""},
        {",lead comma", "", "lead comma"},
        {"a,", "a", ""},
        {R"("ab"c,d)", "ab", "d"},           // the character after a closing quote is dropped
        {R"("ab"cd,e)", "abd", "e"},         // only that one
        {R"("open, never closed)", "open, never closed", ""},
        {R"("closed at the end")", "closed at the end", ""},
        {R"(mid"quo,ted"x,y)", "midquo,ted", "y"}, // a quote inside a field opens a quoted part
        {R"("",empty name)", "", "empty name"},
        {R"(a,"b,c",d)", "a", "b,c"},
        {R"(a,b,"c,d)", "a", "b"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // With no heading to skip and one line end added, each case must give exactly one row; the
        // size is asserted first because read[0] would be out of range on an empty result.
        const Deps read = readDepartmentsCsv(std::string(c.line) + "\n", false);
        ASSERT_EQ(read.size(), 1u);
        EXPECT_EQ(read[0].name(), c.name);
        EXPECT_EQ(read[0].description(), c.description);
    }
}

TEST(DepsCsv, LinesHeadingsAndLineEnds)
{
    const std::string bom = "\xEF\xBB\xBF";
    struct Case {
        const char* name;
        std::string bytes;
        // The heading is the first line of the file, taken before empty lines are dropped. For
        // "\nx,y\n" the empty line is used up as the heading and x,y stays; dropping empty lines
        // first would lose x,y.
        bool headings;
        Deps expected;
    } const cases[] = {
        {"heading skipped", "Name,Description\nSales,S\nIT,I\n", true, deps({{"Sales", "S"}, {"IT", "I"}})},
        {"heading kept", "Name,Description\nSales,S\n", false, deps({{"Name", "Description"}, {"Sales", "S"}})},
        {"CR LF", "a,b\r\nc,d\r\n", false, deps({{"a", "b"}, {"c", "d"}})},
        {"no last line end", "a,b\nc,d", false, deps({{"a", "b"}, {"c", "d"}})},
        {"empty lines", "\n\na\n\r\n\nb\n", false, deps({{"a", ""}, {"b", ""}})},
        {"an empty first line is the heading", "\nx,y\n", true, deps({{"x", "y"}})},
        {"byte-order mark kept", bom + "Sales,S\n", false, deps({{"\xEF\xBB\xBFSales", "S"}})},
        {"byte-order mark on the heading", bom + "Name\nSales\n", true, deps({{"Sales", ""}})},
        {"a lone CR stays", "a\rb,c\n", false, deps({{"a\rb", "c"}})},
        {"a quoted part ends with its line", "\"a\nb\"\n", false, deps({{"a", ""}, {"b", ""}})},
        {"only a heading", "Name,Description", true, {}},
        {"nothing", "", false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(readDepartmentsCsv(c.bytes, c.headings), c.expected);
    }
}

TEST(DepsCsv, FilesLargeMissingAndNotUtf8)
{
    testfs::TempDir dir;
    // A path that cannot be read as a file gives an empty list, the same result as an empty file,
    // and no exception.
    EXPECT_TRUE(readDepartmentsCsvFile((dir / "missing.csv").string(), false).empty());
    EXPECT_TRUE(readDepartmentsCsvFile(dir.path().string(), false).empty()); // a folder

    // Bytes that are no UTF-8 are kept as they are.
    writeFile(dir / "latin1.csv", "Z\xFCrich,B\xE4le\n");
    const Deps latin = readDepartmentsCsvFile((dir / "latin1.csv").string(), false);
    ASSERT_EQ(latin.size(), 1u);
    // The hex escape ends at the r, which is no hex digit, so the name holds the single byte 0xFC
    // between Z and rich.
    EXPECT_EQ(latin[0].name(), "Z\xFCrich");

    // 50 MB of quoted lines.
    std::string big;
    const std::string line = "\"Department with a long name, and a comma\",\"Its description, \"\"quoted\"\"\"\r\n";
    // Whole lines are added until the limit is reached, so the size is an exact multiple of the
    // line length. One line is 74 bytes, which gives 708498 lines; the first is skipped as the
    // heading and 708497 departments are expected.
    while (big.size() < 50u * 1024 * 1024)
        big += line;
    writeFile(dir / "big.csv", big);
    const Deps read = readDepartmentsCsvFile((dir / "big.csv").string(), true);
    ASSERT_EQ(read.size(), big.size() / line.size() - 1);
    EXPECT_EQ(read.back(), Cfg::Department("Department with a long name, and a comma", "Its description, \"quoted\""));
}

// Random fields of letters, blanks, commas and quotes, empty ones included, written as
// RFC 4180 lines (quoted when they need it, sometimes when they do not).
std::string randomCsv(std::mt19937& random, int lines)
{
    // The last two bytes are one UTF-8 letter. Drawing the first of them writes both and drawing
    // the second writes nothing, so a field is never left with half a letter, and it may come out
    // shorter than the length drawn.
    const std::string alphabet = "ab ,\"xyz\xC3\xA9";
    std::string out;
    for (int line = 0; line < lines; ++line) {
        // One to four fields cover rows without a description as well as rows with extra fields to
        // ignore.
        const int fields = std::uniform_int_distribution<int>(1, 4)(random);
        for (int f = 0; f < fields; ++f) {
            if (f)
                out += ',';
            std::string field;
            const int length = std::uniform_int_distribution<int>(0, 6)(random);
            for (int i = 0; i < length; ++i) {
                const char c = alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
                if (static_cast<unsigned char>(c) == 0xC3)
                    field += "\xC3\xA9";
                else if (static_cast<unsigned char>(c) != 0xA9)
                    field += c;
            }
            // A field with a comma or a quote must be quoted to be read back whole; about one in
            // three of the others is quoted too. Inside, each quote is doubled, so a"b is written
            // as "a""b".
            const bool needs = field.find_first_of(",\"") != std::string::npos;
            if (needs || random() % 3 == 0) {
                std::string quoted = "\"";
                for (char c : field)
                    quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
                out += quoted + "\"";
            } else {
                out += field;
            }
        }
        // The line end is drawn for each line, so one file mixes both kinds.
        out += random() % 2 ? "\r\n" : "\n";
    }
    return out;
}

TEST(DepsCsv, ReadsAsPythonsCsvModule)
{
    testfs::TempDir dir;
    // The fixed seed makes a failure repeatable with the same standard library; the distributions
    // may give other numbers with another one.
    std::mt19937 random(20261228);
    for (int file = 0; file < 20; ++file) {
        SCOPED_TRACE(file);
        const std::string bytes = randomCsv(random, 60);
        writeFile(dir / "in.csv", bytes);
        testchild::ChildRun python(
            {"python3", VL_CSV_ORACLE, (dir / "in.csv").string(), (dir / "out.json").string()}, {}, dir.path());
        ASSERT_EQ(python.wait(std::chrono::seconds(60)), 0) << python.err();
        // The script's output is an array, while the parser used here returns an object, so the
        // text is wrapped as the member "rows" first.
        const json::Array rows = json::strToObject(R"({"rows": )" + testchild::readFile(dir / "out.json") + "}")["rows"]
                                     .asArray();
        Deps expected;
        for (const json::Value& row : rows)
            expected.emplace_back(row.asArray()[0].asString(), row.asArray()[1].asString());
        // The reader gets the same bytes that went into the file for Python, and a mismatch prints
        // them.
        EXPECT_EQ(readDepartmentsCsv(bytes, false), expected) << bytes;
    }
}

} // namespace
