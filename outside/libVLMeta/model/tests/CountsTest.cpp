/*
 * Tests the page, sheet and colour counts of sections, letters and whole mailings. The mailings
 * are built by hand from documents with known page numbers, so each expected figure can be worked
 * out from the setup. Two rules run through the tests: an extra first page counts only on request,
 * and sheets are counted by halving a section's pages and rounding up. Attachments count once per
 * letter in the mailing total but only once in the figures for analysis.
 */
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/model/tests/JobBuilders.h"

#include <gtest/gtest.h>

using namespace vltest;

TEST(VlmetaCounts, SectionCountsTable)
{
    struct Case {
        int pages;
        bool extra;
        bool sheets;
        bool withExtra;
        std::uint64_t expected;
    };
    // With 3 pages of which the first is extra, 2 pages remain and make 1 sheet; counting the
    // extra page gives 3 pages and 2 sheets. A section holding nothing but its extra page counts
    // 0, and so does an empty section flagged as having one.
    const Case cases[] = {
        {0, false, false, false, 0}, {0, true, false, false, 0}, {1, false, true, false, 1},
        {3, false, false, false, 3}, {3, false, true, false, 2}, {4, false, true, true, 2},
        {3, true, false, false, 2},  {3, true, false, true, 3},  {3, true, true, false, 1},
        {3, true, true, true, 2},    {1, true, false, false, 0}, {1, true, true, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.pages << " pages, extra " << c.extra << ", sheets " << c.sheets
                                        << ", withExtra " << c.withExtra);
        auto d = makeDoc("D", "d", {c.pages});
        d->getSection(0)->firstPageExtra = c.extra;
        EXPECT_EQ(d->sect(0)->GetPageCount(c.sheets, c.withExtra), c.expected);
        EXPECT_EQ(d->GetTotalPageCount(c.sheets, c.withExtra), c.expected);
    }
}

// A fresh capture is one letter of all its pages; an extraction replaces that.
TEST(VlmetaCounts, DefaultLettersThenExtractedLetters)
{
    CVLJob single("one page");
    single.addLettersDoc(makeDoc("", "d", {1}));
    EXPECT_EQ(single.getLetterCount(), 1u);
    EXPECT_EQ(single.totalPageCount(false, false), 1u);
    EXPECT_TRUE(single.hasDefaultLetters());

    CVLJob three("three letters");
    three.addLettersDoc(makeDoc("", "d", {2, 3, 2}));
    EXPECT_EQ(three.getLetterCount(), 1u);
    // Until letters are set, all three sections belong to the one default letter.
    EXPECT_EQ(three.letter(0)->letterSections.size(), 3u);
    std::vector<std::unique_ptr<CVLLetter>> letters;
    for (std::size_t s = 0; s < 3; ++s)
        letters.push_back(makeLetter({s}, "R" + std::to_string(s)));
    three.setLetters(std::move(letters));
    EXPECT_EQ(three.getLetterCount(), 3u);
    EXPECT_EQ(three.totalPageCount(false, false), 7u);
    // Each section is rounded up by itself: 2, 3 and 2 pages give 1, 2 and 1 sheets.
    EXPECT_EQ(three.totalPageCount(true, false), 1u + 2u + 1u);

    // A section added to the letters document of a fresh capture joins its one letter.
    single.doc(0)->getSection(1)->addPage(CVLPage::create("DDT320009.TDD"), false);
    EXPECT_EQ(single.getLetterCount(), 1u);
    EXPECT_EQ(single.totalPageCount(false, false), 2u);
}

// The figures the price estimate sends for each letter.
TEST(VlmetaCounts, LetterFiguresWithAttachmentAndExtraPage)
{
    CVLJob job("figures");
    job.packPreset.setDuplex(true);
    job.addLettersDoc(makeDoc("", "d", {4, 3}));
    job.doc(0)->getSection(0)->firstPageExtra = true; // letter 1: 3 own pages after the extra page
    std::vector<std::unique_ptr<CVLLetter>> letters;
    letters.push_back(makeLetter({0}, "A"));
    letters.push_back(makeLetter({1}, "B"));
    job.setLetters(std::move(letters));

    const CVLLetter& first = *job.letter(0);
    EXPECT_EQ(first.pageCount(false, false), 3u);            // num_impressions
    EXPECT_EQ(first.pageCount(true, false), 2u);             // num_sheets
    EXPECT_EQ(first.pageCount(false, true), 4u);
    // An odd number of impressions in the last section means that the back of its last sheet stays
    // blank; here it is 3.
    EXPECT_EQ(first.imprCountInSection(first.sectionCount() - 1, false) % 2, 1u); // last_sheet_duplex false

    // The attachment becomes the last section of both letters. The first letter now has 3 + 2
    // pages on 2 + 1 sheets, and its last section has an even count of 2.
    job.addAttach(makeDoc("ATT", "Terms", {2}, "DDT33"));
    EXPECT_EQ(first.sectionCount(), 2u);
    EXPECT_EQ(first.sectionCountForType(true), 1u);
    EXPECT_EQ(first.sectionCountForType(false), 1u);
    EXPECT_EQ(first.pageCount(false, false), 5u);
    EXPECT_EQ(first.pageCount(true, false), 3u);
    EXPECT_EQ(first.imprCountInSection(first.sectionCount() - 1, false) % 2, 0u); // last_sheet_duplex true
    // Only the letter's own pages count here, 3 without and 4 with the extra page; the
    // attachment's 2 are shared and left out.
    EXPECT_EQ(first.nonSharedImprCount(false), 3u);
    EXPECT_EQ(first.nonSharedImprCount(true), 4u);
    EXPECT_EQ(job.letter(1)->pageCountBiggestLetterSection(), 3u);
    EXPECT_EQ(job.totalPageCount(false, false), 3u + 2u + 3u + 2u);

    // The first argument limits the figures to the letters document, the second includes extra
    // pages: 4 + 3 = 7, or 6 without the extra page. Adding the attachment gives 2 documents and 7
    // + 2 = 9 pages, however many letters there are.
    EXPECT_EQ(job.getCountsForAnalyze(true, true), (std::pair<std::size_t, std::uint64_t>(1, 7)));
    EXPECT_EQ(job.getCountsForAnalyze(true, false), (std::pair<std::size_t, std::uint64_t>(1, 6)));
    EXPECT_EQ(job.getCountsForAnalyze(false, true), (std::pair<std::size_t, std::uint64_t>(2, 9)));
}

TEST(VlmetaCounts, ColourImpressionsFollowModelAndFlags)
{
    CVLJob job("colour");
    job.addLettersDoc(makeDoc("", "d", {3}));
    job.doc(0)->getSection(0)->firstPageExtra = true;
    job.addAttach(makeDoc("ATT", "Terms", {2}, "DDT33"));
    job.SetColourMode(Cfg::PACK_COLOR_FIRST_PAGE_COLOR_ATTACHMENTS, true);
    const CVLLetter& l = *job.letter(0);
    EXPECT_EQ(l.colorImpressionCount(Cfg::PACK_COLOR_BW), 0u);
    // The argument decides, not the flags set above: full colour counts all 2 + 2 printed pages,
    // although the mailing's own model colours only 3.
    EXPECT_EQ(l.colorImpressionCount(Cfg::PACK_COLOR_FULL), 4u);
    // Letter page 0 (the page after the extra page) and both attachment pages.
    EXPECT_EQ(l.colorImpressionCount(Cfg::PACK_COLOR_FIRST_PAGE_COLOR_ATTACHMENTS), 3u);
    // An extra page in colour is still not printed.
    job.doc(0)->sect(0)->pages[0]->colour = true;
    EXPECT_EQ(l.colorImpressionCount(Cfg::PACK_COLOR_FIRST_PAGE_COLOR_ATTACHMENTS), 3u);
}
