// The progress lines of the bulk operations and the ids that may name a file.
#include "preview/mailings/bulk/BulkTexts.h"
#include "preview/mailings/bulk/ImportProc.h"

#include <gtest/gtest.h>

namespace {

// Percentages are cut, not rounded: 2 of 3 is 66.6 and shows as 66. A total of zero must give 0%
// and not a division by zero.
TEST(BulkTexts, OverallLinesCountDoneOfTotal)
{
    struct Case {
        std::int64_t done, total;
        const char* line;
    };
    const Case cases[] = {
        {0, 3, "Cloning X\nOverall 0% complete (0/3)"},
        {2, 3, "Cloning X\nOverall 66% complete (2/3)"},
        {9, 9, "Cloning X\nOverall 100% complete (9/9)"},
        {0, 0, "Cloning X\nOverall 0% complete (0/0)"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(bulk::overallText("Cloning X", c.done, c.total), c.line);
}

// Answered steps and started files each give up to 50 percent. For {4, 2, 3, 2}, 2 of 4 steps give
// 25 and 1 of 3 files gives 16.6, together 41. The counts add both kinds: 2 + 1 done of 4 + 3.
TEST(BulkTexts, ImportLinesWeighStepsAndFilesHalfEach)
{
    struct Case {
        std::int64_t steps, outstanding, files, queued;
        int percent;
        const char* counts;
    };
    const Case cases[] = {
        {1, 1, 3, 2, 16, "(1/4)"},   // first file started, nothing answered
        {4, 2, 3, 2, 41, "(3/7)"},   // 2 of 4 steps, 1 of 3 files
        {9, 0, 3, 0, 100, "(12/12)"},
        {0, 0, 2, 1, 25, "(1/2)"},   // no step yet: the files alone
    };
    for (const Case& c : cases) {
        // The counts differ from case to case, so they tell which one failed.
        SCOPED_TRACE(c.counts);
        EXPECT_EQ(bulk::importPercent(c.steps, c.outstanding, c.files, c.queued), c.percent);
        EXPECT_EQ(bulk::importText("Importing", c.steps, c.outstanding, c.files, c.queued),
                  "Importing\nOverall " + std::to_string(c.percent) + "% complete " + c.counts);
    }
}

TEST(BulkTexts, LongStepTextsKeepTheirEnds)
{
    // 11 characters before the name, 77 letters and 12 at the end make 100. Shortening keeps 33 at
    // each end around three dots, 69 in all.
    const std::string name100 = "Importing \"" + std::string(40, 'a') + std::string(37, 'b') + "0123456.vlm\"";
    ASSERT_EQ(name100.size(), 100u);
    const std::string shortened = bulk::shortenStep(name100);
    EXPECT_EQ(shortened, name100.substr(0, 33) + "..." + name100.substr(100 - 33));
    EXPECT_EQ(shortened.size(), 69u);

    // The limit lies between these two: 79 characters stay whole, 80 are cut.
    EXPECT_EQ(bulk::shortenStep(std::string(79, 'x')), std::string(79, 'x'));
    EXPECT_EQ(bulk::shortenStep(std::string(80, 'x')), std::string(33, 'x') + "..." + std::string(33, 'x'));
    // Characters, not bytes: 80 two-byte letters are cut between letters.
    std::string wide;
    for (int i = 0; i < 80; ++i)
        wide += "\xC3\xA9";
    // 33 letters of two bytes are 66 bytes, so a cut counted in bytes would fail here.
    EXPECT_EQ(bulk::shortenStep(wide), wide.substr(0, 66) + "..." + wide.substr(wide.size() - 66));
    const std::string wide79 = wide.substr(2);
    EXPECT_EQ(bulk::shortenStep(wide79), wide79) << "79 characters in 158 bytes stay whole";
}

TEST(BulkTexts, OnlyPlainIdsNameAFile)
{
    for (const char* id : {"A1B2C3D4E5F6G7H8J9K0", "T_0A1B", "a.b"})
        EXPECT_TRUE(bulk::fileNameSafe(id)) << id;
    // The explicit length keeps the zero byte inside the last string; without it the string would
    // end at "a" and be a valid name.
    for (const std::string& id : {std::string(), std::string("."), std::string(".."), std::string("../x"),
                                 std::string("a/b"), std::string("a\\b"), std::string("a\nb"), std::string("a\0b", 3)})
        EXPECT_FALSE(bulk::fileNameSafe(id)) << id;
}

// Holders change the ending as well as the middle: the warning then says that other processing may
// override the import.
TEST(BulkTexts, TheOverwriteQuestionNamesWhoElseHoldsTheMailing)
{
    Ipc::PackInfo existing("A1", "draft", "Spring letters");
    EXPECT_EQ(bulk::ImportProc::overwriteQuestion(existing, ""),
              "Mailing A1-\"Spring letters\" already exisits. \nThe import will completely overwrite the exisiting "
              "mailing!");
    EXPECT_EQ(bulk::ImportProc::overwriteQuestion(existing, "opened for processing by anna on pc7 (process 4711)"),
              "Mailing A1-\"Spring letters\" already exisits. and it is opened for processing by anna on pc7 (process "
              "4711)\nThe import will overwrite the mailing in the store,\nbut other processing may override it later!");
}

} // namespace
