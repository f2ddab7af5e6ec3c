// The letter-start and page-count templates against the forms they replace: the same
// matches as judged by another regex engine on small texts, and their markers found in
// zone texts where the replaced forms exceed the regex library's complexity limit.
#include "preview/wizard/zones/FieldTemplates.h"
#include "servicelib/cfg/UnicodeRegex.h"
#include "shared/foundation/Json.h"
#include "shared/foundation/tests/ChildRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>
#include <random>
#include <sstream>

namespace {

// The forms the templates replace, as first written.
const char* const LITERAL_LETTER_START = R"((.*\n)*.*(?<VAL>__letterstartmark__)(.*\n)*.*)";
// Up to four digits count, and a blank or an end has to follow. "pagecount:\t3" gives VAL 3, but
// "pagecount:12345" gives nothing: after 1234 comes a 5, and a shorter run is followed by a digit
// as well.
const char* const LITERAL_PAGE_COUNT = R"((.*\n)*.*pagecount:\h*(?<VAL>\d{1,4})(\h|$)(.*\n)*.*)";

// Up to six short lines of words, blanks, digits and the two markers (ASCII, so byte
// and code point offsets agree).
std::vector<std::string> randomTexts(std::size_t count)
{
    // The fixed seed repeats the same texts on each run, so a failure can be reproduced. The
    // distributions may differ between standard libraries, and the texts with them.
    std::mt19937 random(20261228);
    // Near misses are included on purpose: a cut-off letter mark, a number of five digits, and a
    // page count label that needs the next piece to supply its digits.
    const std::vector<std::string> pieces = {"a", "zq", " ", "\t", "7", "12345", ":", "pagecount:", "pagecount: ",
                                             "pagecount:\t3", "__letterstartmark__", "__letterstart", "x9"};
    std::vector<std::string> texts;
    for (std::size_t i = 0; i < count; ++i) {
        std::string text;
        const int lines = std::uniform_int_distribution<int>(1, 6)(random);
        for (int line = 0; line < lines; ++line) {
            // Zero words are possible and give an empty line.
            const int words = std::uniform_int_distribution<int>(0, 5)(random);
            for (int w = 0; w < words; ++w)
                text += pieces[std::uniform_int_distribution<std::size_t>(0, pieces.size() - 1)(random)];
            // Lines are parted by a break, and about a quarter of the texts also end in one. The
            // extra draw happens only on the last line; drawing it elsewhere would change all
            // texts that follow.
            if (line + 1 < lines || random() % 4 == 0)
                text += '\n';
        }
        texts.push_back(text);
    }
    return texts;
}

// Where a match and its VAL group lie, as offsets from the start of the text. A miss keeps the -1
// values, and since equality covers all members, the oracle has to report its misses the same way.
struct Span {
    bool matched = false;
    long long start = -1, end = -1, valStart = -1, valEnd = -1;
    bool operator==(const Span&) const = default;
};

Span ourSpan(const Cfg::UnicodeRegex& re, const std::string& text)
{
    // The match holds iterators into `text`, so they are turned into offsets before returning.
    boost::match_results<std::string::const_iterator> m;
    if (!boost::u32regex_search(text, m, re.re))
        return {};
    const auto at = [&](std::string::const_iterator it) { return static_cast<long long>(it - text.begin()); };
    return {true, at(m[0].first), at(m[0].second), at(m["VAL"].first), at(m["VAL"].second)};
}

// Writes patterns and texts to a JSON file, has a Python script judge each pattern on each text,
// and reads the answers back: one row for each pattern, with one span for each text, both in the
// order given.
std::vector<std::vector<Span>> oracleSpans(const std::vector<std::string>& patterns,
                                           const std::vector<std::string>& texts)
{
    testfs::TempDir dir;
    json::Array patternArray;
    for (const std::string& p : patterns)
        patternArray.push_back(json::Value(p));
    json::Array textArray;
    for (const std::string& t : texts)
        textArray.push_back(json::Value(t));
    {
        // The inner block closes the file, so its contents are written out before the script opens
        // it.
        std::ofstream out(dir / "cases.json");
        out << json::Object{{"patterns", patternArray}, {"texts", textArray}};
    }
    testchild::ChildRun python({"python3", VL_REGEX_ORACLE, (dir / "cases.json").string(),
                                (dir / "results.json").string()},
                               {}, dir.path());
    // A fatal assertion needs a function that returns nothing, so a failed script is only recorded
    // here.
    EXPECT_EQ(python.wait(std::chrono::seconds(60)), 0) << python.err();
    const json::Object results = json::strToObject(testchild::readFile(dir / "results.json"));
    std::vector<std::vector<Span>> spans;
    for (const json::Value& row : results["results"].asArray()) {
        spans.emplace_back();
        for (const json::Value& r : row.asArray()) {
            const json::Array& a = r.asArray();
            // The script's order is matched, start, end, VAL start, VAL end.
            spans.back().push_back({a[0].asBool(), a[1].asInt(), a[2].asInt(), a[3].asInt(), a[4].asInt()});
        }
    }
    return spans;
}

std::string zoneText(std::size_t bytes)
{
    std::string text;
    // Only whole lines are added, so the text may run past `bytes` by less than a line and ends in
    // a break. A marker appended to it therefore starts a line of its own.
    for (int line = 0; text.size() < bytes; ++line)
        text += "Account " + std::to_string(line) + " of the statement, amounts and words\n";
    return text;
}

TEST(TemplateOracle, TemplatesMatchAsTheFormsTheyReplace)
{
    const std::vector<std::string> texts = randomTexts(400);
    const std::vector<std::vector<Span>> oracle = oracleSpans({LITERAL_LETTER_START, LITERAL_PAGE_COUNT}, texts);
    ASSERT_EQ(oracle.size(), 2u);
    // This has to keep the order of the patterns above, because the same index picks the template
    // and its oracle row.
    const int choices[] = {FieldTemplates::LETTER_START_MARK, FieldTemplates::LETTER_PAGES_MARK};
    int matches = 0;
    for (int i = 0; i < 2; ++i) {
        const Cfg::UnicodeRegexPtr ours = Cfg::compileUnicodeRegex(FieldTemplates::makeField(choices[i]).strRegex());
        ASSERT_EQ(oracle[i].size(), texts.size());
        for (std::size_t t = 0; t < texts.size(); ++t) {
            const Span got = ourSpan(*ours, texts[t]);
            // Counts both templates together, so 400 texts allow at most 800 matches. The bounds
            // below demand more than 100 matches and more than 100 misses.
            matches += got.matched;
            EXPECT_EQ(got, oracle[i][t]) << "template " << choices[i] << " on \"" << texts[t] << "\": ours "
                                         << got.start << "-" << got.end << " VAL " << got.valStart << "-"
                                         << got.valEnd << ", oracle " << oracle[i][t].start << "-"
                                         << oracle[i][t].end << " VAL " << oracle[i][t].valStart << "-"
                                         << oracle[i][t].valEnd;
        }
    }
    // The texts hold both outcomes often enough to mean something.
    EXPECT_GT(matches, 100);
    EXPECT_LT(matches, 700);
}

TEST(TemplateOracle, MarkersAreFoundInLongZoneTexts)
{
    struct Case {
        int choice;
        const char* literal;
        const char* marker;
        const char* value;
    };
    const Case cases[] = {
        {FieldTemplates::LETTER_START_MARK, LITERAL_LETTER_START, "see __letterstartmark__ here\n",
         "__letterstartmark__"},
        {FieldTemplates::LETTER_PAGES_MARK, LITERAL_PAGE_COUNT, "pagecount: 3\n", "3"},
    };
    for (const Case& c : cases) {
        const Cfg::ExtractField templated = FieldTemplates::makeField(c.choice);
        // A copy that differs only in its expression, so a different result can come from nothing
        // else.
        Cfg::ExtractField literal = templated;
        literal.setRegex(c.literal);
        // The small size is already too much for the replaced form, while the template also has to
        // manage the large one.
        for (std::size_t size : {std::size_t{2048}, std::size_t{300 * 1024}}) {
            const std::string half = zoneText(size / 2);
            // The marker sits in the middle, so the expression has long text to get through on
            // both sides.
            const std::string text = half + c.marker + half;
            // Extraction works on a copy, which leaves `text` as it was for the searches below.
            std::string ours = text;
            const auto value = templated.extractField(ours, {});
            ASSERT_NE(value, nullptr) << c.choice << " at " << size;
            EXPECT_EQ(value->strVal(), c.value);
            if (size == 2048) {
                // The replaced form gives up: extraction logs the library's error and finds nothing.
                std::string theirs = text;
                EXPECT_EQ(literal.extractField(theirs, {}), nullptr) << c.choice;
                const Cfg::UnicodeRegexPtr re = Cfg::compileUnicodeRegex(c.literal);
                boost::match_results<std::string::const_iterator> m;
                // Null alone could also mean an ordinary miss. Searching directly shows that the
                // library gave up with an error.
                EXPECT_THROW(boost::u32regex_search(text, m, re->re), std::runtime_error) << c.choice;
            }
        }
    }
}

} // namespace
