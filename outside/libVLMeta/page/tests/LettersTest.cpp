// Letters cut from a document by the fields each page gives: page-count marks, start
// marks, fixed sizes and recipient addresses; then grouped by equal fields.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/page/Letters.h"
#include "servicelib/cfg/ExtractPreset.h"
#include "servicelib/cfg/ExtractZone.h"

namespace {

// Lays the characters side by side from x 4500, each 200 wide, so their advances leave no gap that
// could be taken for a hidden space. Spaces in the text are characters of their own. The text must
// be ASCII, as each byte becomes one character.
emf::TextRun run(const std::string& text, double y)
{
    emf::TextRun r;
    r.emHeight = 400;
    for (size_t i = 0; i < text.size(); ++i)
        r.chars.push_back({static_cast<char32_t>(text[i]), {4500 + 200.0 * static_cast<double>(i), y}, 200});
    return r;
}

// Puts the fields into a single zone, so all of them read the same text of a page and a case can
// combine marks with an address.
std::shared_ptr<Cfg::ExtractPreset> presetOf(const std::vector<json::Object>& fields)
{
    std::vector<Cfg::ExtractField> defs;
    for (const json::Object& f : fields)
        defs.emplace_back(f);
    auto zones = std::make_shared<Cfg::ExtractZones>();
    zones->emplace_back("_Address", defs);
    return std::make_shared<Cfg::ExtractPreset>(false, false, false, zones);
}

// The number captured as VAL is the length of the letter that starts on this page.
const json::Object PAGE_COUNT{{"name", "pages"}, {"mark", 2}, {"value_extract", R"(pagecount: (?<VAL>\d+))"}};
const json::Object START{{"name", "start"}, {"mark", 1}, {"value_extract", "(?<VAL>__letterstartmark__)"}};
// Carries no mark. An address found on a page starts a letter only while the preset has no start
// mark field, which the case with both fields pins down.
const json::Object ADDRESS{{"name", "to"}, {"priority", 1}, {"value_extract", "To: (?<VAL>.+)"}};

// Takes the field by value, so the shared constants above stay without a default for the other
// cases. The number is stored as text.
json::Object withDefault(json::Object field, int64_t value)
{
    field["default_value"] = std::to_string(value);
    return field;
}

// Page i carries the text texts[i] (absent: a page without text).
vlmeta::DocumentPageFields readPages(const Cfg::ExtractPreset& preset, size_t count,
                                     const std::map<size_t, std::string>& texts)
{
    vlmeta::DocumentPageFields pages;
    for (size_t i = 0; i < count; ++i) {
        vlmeta::PageExtraction page(preset);
        const auto it = texts.find(i);
        // A page without text still gets an empty run list and an entry in the result, because the
        // position in the result is the page's index in the document.
        page.setText(it == texts.end() ? std::vector<emf::TextRun>{} : std::vector{run(it->second, 6600)});
        pages.push_back(page.extractPageFields());
    }
    return pages;
}

// Returns the page count of each letter and checks on the way that the letters follow each other
// without gap or overlap: for counts 3, 2, 3, 2 the first pages must be 0, 3, 5 and 8.
std::vector<size_t> lengths(const std::vector<vlmeta::LetterPages>& letters)
{
    std::vector<size_t> out;
    size_t next = 0;
    for (const auto& l : letters) {
        EXPECT_EQ(l.first, next);
        next += l.count;
        out.push_back(l.count);
    }
    return out;
}

TEST(Letters, SplitByMarksSizesAndAddresses)
{
    struct Case {
        const char* name;
        std::vector<json::Object> fields;
        size_t pages;
        std::map<size_t, std::string> texts;
        std::vector<size_t> letters;
    };
    // Expected lengths add up to the page count in each case. A count past the end is cut: page
    // index 3 of 4 asks for 5 pages and gets 1. With a default of 4 and a count of 1 on the first
    // page, 6 pages give 1, then 4, then the 1 left over. A default of 0 makes one letter of the
    // whole document.
    const std::vector<Case> cases = {
        {"page counts", {PAGE_COUNT}, 10,
         {{0, "pagecount: 3"}, {3, "pagecount: 2"}, {5, "pagecount: 3"}, {8, "pagecount: 2"}}, {3, 2, 3, 2}},
        {"page count past the end", {PAGE_COUNT}, 4, {{0, "pagecount: 3"}, {3, "pagecount: 5"}}, {3, 1}},
        {"start marks", {START}, 9, {{0, "__letterstartmark__"}, {2, "__letterstartmark__"},
                                     {3, "__letterstartmark__"}, {7, "__letterstartmark__"}}, {2, 1, 4, 2}},
        {"fixed size", {withDefault(PAGE_COUNT, 4)}, 10, {}, {4, 4, 2}},
        {"single letter", {withDefault(PAGE_COUNT, 0)}, 5, {}, {5}},
        {"count wins over the fixed size", {withDefault(PAGE_COUNT, 4)}, 6, {{0, "pagecount: 1"}}, {1, 4, 1}},
        {"addresses without start marks", {ADDRESS}, 5, {{0, "To: Ann"}, {3, "To: Bob"}}, {3, 2}},
        {"start marks win over addresses", {START, ADDRESS}, 4,
         {{0, "__letterstartmark__"}, {1, "To: Bob"}, {2, "__letterstartmark__"}}, {2, 2}},
        {"nothing marks a start", {}, 3, {}, {3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto preset = presetOf(c.fields);
        EXPECT_EQ(lengths(vlmeta::splitLetters(readPages(*preset, c.pages, c.texts))), c.letters);
    }
}

// A mailing whose letters document holds `pages` pages in one section.
std::unique_ptr<CVLJob> mailing(size_t pages, const Cfg::ExtractPreset& preset)
{
    auto job = std::make_unique<CVLJob>("Mailing");
    job->extractPreset() = preset;
    auto doc = std::make_shared<CVLDocument>("letters");
    // The fixed "000" gives four-digit page numbers for up to 9 pages; the tests here use at most
    // 6.
    for (size_t i = 0; i < pages; ++i)
        doc->getSection(0)->addPage(CVLPage::create("DDT32000" + std::to_string(i + 1) + ".TDD"), false);
    job->addLettersDoc(doc);
    return job;
}

TEST(Letters, EqualAddressesAreGroupedIntoOneLetterWithTwoSections)
{
    const auto preset = presetOf({ADDRESS});
    for (const bool noGroup : {false, true}) {
        SCOPED_TRACE(noGroup);
        auto job = mailing(4, *preset);
        job->opts.noGroup = noGroup;
        // The pages read Ann, Bob, nothing, Ann, which splits into letters of 1, 2 and 1 pages.
        // Grouping then joins the first and the last, although Bob's pages lie between them.
        const auto fields = readPages(*preset, 4, {{0, "To: Ann"}, {1, "To: Bob"}, {3, "To: Ann"}});
        vlmeta::makeLetters(*job, {fields});

        ASSERT_EQ(job->getLetterCount(), noGroup ? 3u : 2u);
        const CVLLetter& ann = *job->letter(0);
        EXPECT_TRUE(ann.fieldsValid);
        EXPECT_EQ(ann.fields.begin()->second.strVal(), "Ann");
        EXPECT_EQ(ann.letterSections.size(), noGroup ? 1u : 2u);
        EXPECT_EQ(ann.pageCount(false, true), noGroup ? 1u : 2u);
        EXPECT_EQ(job->letter(1)->pageCount(false, true), 2u);  // Bob and the page after it
        // The document has one section per split letter in both runs; grouping only changes which
        // letter refers to a section.
        EXPECT_EQ(job->doc(0)->sectionCount(), 3u);
    }
}

TEST(Letters, SkippingTheFirstPageMakesItExtraInEveryLetter)
{
    auto preset = presetOf({withDefault(PAGE_COUNT, 2)});
    preset->setSkipFirstPage(true);
    auto job = mailing(6, *preset);
    job->opts.noGroup = true;  // the three letters have equal fields
    vlmeta::makeLetters(*job, {readPages(*preset, 6, {})});
    ASSERT_EQ(job->getLetterCount(), 3u);
    for (size_t i = 0; i < 3; ++i) {
        // The fixed size of 2 cuts 6 pages into three sections. In each the first page is marked
        // extra, so the count is 1 without extra pages and 2 when the second argument includes
        // them.
        EXPECT_TRUE(job->doc(0)->sect(i)->firstPageExtra);
        EXPECT_EQ(job->letter(i)->pageCount(false, false), 1u);
        EXPECT_EQ(job->letter(i)->pageCount(false, true), 2u);
    }
}

TEST(Letters, NothingChangesWhenNoLettersOrPagesOfOtherDocumentsAreGiven)
{
    const auto preset = presetOf({ADDRESS});
    auto empty = mailing(0, *preset);
    try {
        vlmeta::makeLetters(*empty, {{}});
        // Reached only if makeLetters returns normally, which would otherwise let the test pass
        // without checking the message.
        ADD_FAILURE() << "letters were made";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "No letters found");
    }

    // Fields of fewer pages than the document holds, or of no document: the pages stay
    // where they were.
    for (const std::vector<vlmeta::DocumentPageFields>& read :
         {std::vector<vlmeta::DocumentPageFields>{readPages(*preset, 2, {})}, std::vector<vlmeta::DocumentPageFields>{}}) {
        auto job = mailing(3, *preset);
        EXPECT_THROW(vlmeta::makeLetters(*job, read), std::runtime_error);
        // The call has to fail before it cuts the section up: after the exception the document
        // still has its one section with all three pages.
        ASSERT_EQ(job->doc(0)->sectionCount(), 1u);
        EXPECT_EQ(job->doc(0)->sect(0)->pages.size(), 3u);
    }
}

} // namespace
