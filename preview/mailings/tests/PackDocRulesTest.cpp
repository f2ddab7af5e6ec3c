#include "preview/mailings/CPackMFCDoc.h"
#include "preview/mailings/CPackOptsPane.h"
#include "preview/mailings/LetterSizeCheck.h"
#include "preview/mailings/PackOptsTexts.h"
#include "preview/mailings/PackPathName.h"

#include <gtest/gtest.h>

#include <climits>

namespace {

struct PathCase {
    const char* name;
    const char* id;
    bool inTempDB;
    const char* suffix;
    long letter;
};

TEST(PackPathName, FormsOfTheName)
{
    const PathCase cases[] = {
        {"P123", "P123", false, "", 0},
        {"_P123", "P123", true, "", 0},
        // The rest of a temporary name is the id as it stands, colon and all.
        {"_P123:4", "P123:4", true, "", 0},
        {"P123:12", "P123", false, ":12", 12},
        {"P123:", "P123", false, ":", 0},
        // Only the last ":" counts, and only when nothing but digits follow it.
        {"a:b:7", "a:b", false, ":7", 7},
        {"id:12a", "id:12a", false, "", 0},
        {"id:1:x", "id:1:x", false, "", 0},
        // A number past the int's range reads as its end, beyond every letter.
        {"P1:1234567890123456789012345", "P1", false, ":1234567890123456789012345", INT_MAX},
    };
    for (const PathCase& c : cases) {
        SCOPED_TRACE(c.name);
        const PackPathName parsed = PackPathName::parse(c.name);
        EXPECT_EQ(parsed.id, c.id);
        EXPECT_EQ(parsed.inTempDB, c.inTempDB);
        EXPECT_EQ(parsed.letterSuffix, c.suffix);
        EXPECT_EQ(PackPathName::letterNumber(parsed.letterSuffix), c.letter);
    }
}

TEST(PackTitle, ShortenedFromThirtyCharactersOn)
{
    const std::string t29 = "ABCDEFGHIJKLMNOPQRSTUVWXYZabc"; // 29
    ASSERT_EQ(t29.size(), 29u);
    struct Case {
        std::string title;
        bool modified;
        const char* shown;
    } const cases[] = {
        {t29, false, "ABCDEFGHIJKLMNOPQRSTUVWXYZabc"},
        // 30 with the mark: 13 + "..." + the last 12 and the mark.
        {t29, true, "ABCDEFGHIJKLM...RSTUVWXYZabc*"},
        {t29 + "d", false, "ABCDEFGHIJKLM...RSTUVWXYZabcd"},
        {"Invoice March", true, "Invoice March*"},
        {"", false, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        EXPECT_EQ(CPackMFCDoc::displayTitle(c.title, c.modified).toStdString(), c.shown);
    }
    // Characters, not bytes: a title of 29 umlauts is not cut.
    std::string text;
    for (int i = 0; i < 29; ++i)
        text += "\xC3\xA4";
    EXPECT_EQ(CPackMFCDoc::displayTitle(text, false).size(), 29);
}

struct SizeCase {
    int rule;
    std::vector<std::uint64_t> sizes;
    bool warns;
};

TEST(LetterSizeCheck, RulesTable)
{
    using namespace LetterSizeCheck;
    const SizeCase cases[] = {
        {STRICT, {2, 2, 2}, false},
        {STRICT, {1, 1, 1, 1, 1, 1, 1, 1, 1, 9}, true},
        // Mean 2.25, s 0.5: the threshold's integer part is 3, and 3 is not above it.
        {STRICT, {2, 2, 2, 3}, false},
        // Nine equal letters and one large: the fewest where one letter can stand out.
        {STRICT, {2, 2, 2, 2, 2, 2, 2, 2, 2, 5}, true},
        {STRICT, {2, 2, 2, 2, 2, 2, 2, 2, 5}, false},
        {STRICT, {1, 9}, false},
        {STRICT, {}, false},
        {LOOSE, {3, 3, 3, 9}, true},
        {LOOSE, {3, 3, 4, 5}, false},
        // 6 is exactly mode + 3: the threshold counts.
        {LOOSE, {3, 3, 3, 6}, true},
        {LOOSE, {3, 3, 3, 5}, false},
        // Equal counts: the smaller size is the mode (2, D = 2 over 2 others: 2 + 3 + 3).
        {LOOSE, {2, 4, 8}, true},
        {LOOSE, {2, 4, 7}, false},
        {LOOSE, {1, 9}, true},
        {LOOSE, {7}, false},
        {EXACT, {5}, false},
        {EXACT, {2, 2, 2}, false},
        {EXACT, {2, 2, 3}, true},
        {3, {1, 50}, false},
        {-1, {1, 50}, false},
    };
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(::testing::Message() << "rule " << c.rule << ", " << c.sizes.size() << " letters");
        EXPECT_EQ(warns(c.rule, c.sizes), c.warns);
    }
    EXPECT_STREQ(ruleName(STRICT), "strict");
    EXPECT_STREQ(ruleName(LOOSE), "loose");
    EXPECT_STREQ(ruleName(EXACT), "exact");
    EXPECT_EQ(ruleName(3), nullptr);
}

TEST(PackOptsRules, EmailNeedsADotAfterTheAt)
{
    const struct {
        const char* text;
        bool valid;
    } cases[] = {
        {"anna@example.test", true}, {"a.b@c", false}, {"a@.b", true},   {"", false},
        {"anna", false},             {"a@b@c.d", true}, {"a@b.", true},  {"@.", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(CPackOptsPane::validEmail(QString::fromLatin1(c.text)), c.valid);
    }
}

TEST(PackOptsRules, DepartmentAliasLabelAndTip)
{
    const struct {
        const char* alias;
        const char* label;
        const char* tip;
    } cases[] = {
        {"Cost centre", "Cost centre", ""},
        {"Cost centre|Four digits, e.g. 1024", "Cost centre", "Four digits, e.g. 1024"},
        {"A|b|c", "A", "b|c"},
        {"|tip", "", "tip"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.alias);
        const PackOptsTexts::LabelAndTip split = PackOptsTexts::splitDepAlias(QString::fromLatin1(c.alias));
        EXPECT_EQ(split.label.toStdString(), c.label);
        EXPECT_EQ(split.tip.toStdString(), c.tip);
    }
}

} // namespace
