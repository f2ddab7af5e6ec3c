// The expression check of the extraction editors (the scan for expensive groups, the
// rewrite of their plain forms, the compile check) and the bound texts of a field.
#include "preview/wizard/zones/ExpressionCheck.h"
#include "preview/wizard/zones/ExpressionScan.h"
#include "preview/wizard/zones/NumberText.h"
#include "preview/wizard/zones/tests/ZonesTestSupport.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <limits>

namespace {

using Finding = ExpressionScan::Finding;

// One scan: the pattern, the text expected back and the findings in the order their groups stand
// in the pattern. A finding next to an unchanged `out` means that the group only draws a warning;
// an empty list means the scan passed it by.
struct ScanCase {
    const char16_t* in;
    const char16_t* out;
    std::vector<Finding> findings;
};

TEST(ExpressionScan, RewritesPlainFormsAndReportsOtherGroups)
{
    // "\\n" here is a backslash and an n, as typed in an expression, not a line break. In the
    // mixed row (\r|.)*(\n|.)* only the second group becomes .*, yet both are reported, Expensive
    // first. Shortness is judged on the whole text: (a|.)* alone has no finding, while (a|.)+
    // inside the longer expression of the next test draws the warning.
    const ScanCase cases[] = {
        {u"\\A(\\n|.)*tail\\z", u"\\A.*tail\\z", {Finding::Replaced}},
        {u"a(.|\\n)+b", u"a.+b", {Finding::Replaced}},
        {u"(\\n|.)*x(.|\\n)+", u".*x.+", {Finding::Replaced, Finding::Replaced}},
        // Other groups of that shape only draw the warning.
        {u"(ab|.)*", u"(ab|.)*", {Finding::Expensive}},
        {u"x(.|\\n|y)+", u"x(.|\\n|y)+", {Finding::Expensive}},
        {u"(\\r|.)*(\\n|.)*", u"(\\r|.)*.*", {Finding::Expensive, Finding::Replaced}},
        // Counted or no repetition: left alone without a word.
        {u"(\\n|.){0,200}", u"(\\n|.){0,200}", {}},
        {u"(.|\\n)?end", u"(.|\\n)?end", {}},
        {u"(.|\\n)", u"(.|\\n)", {}},
        // Too short to hold a group, or a group that never closes.
        {u"|.)*", u"|.)*", {}},
        {u"(a|.)*", u"(a|.)*", {}},
        {u"(.|", u"(.|", {}},
        {u"(.|\\n", u"(.|\\n", {}},
        {u"", u"", {}},
    };
    for (const ScanCase& c : cases) {
        const ExpressionScan scan = scanExpensiveGroups(c.in);
        EXPECT_EQ(scan.text, std::u16string(c.out)) << QString::fromStdU16String(c.in).toStdString();
        // Comparing the whole list checks the number and the order of the findings too.
        EXPECT_EQ(scan.findings, c.findings) << QString::fromStdU16String(c.in).toStdString();
    }
}

class ExpressionCheckBoxes : public zonetest::WithPrompts {};

TEST_F(ExpressionCheckBoxes, RewriteShowsTheMendedTextBeforeItsBox)
{
    // This holds one group of each kind: (\n|.)* is rewritten, (a|.)+ stays and is only warned
    // about.
    QString text = QStringLiteral("^Ref:(\\n|.)*(?<VAL>\\d+)(a|.)+$");
    QString shownWhenRefreshed;
    int refreshes = 0;
    ExpressionCheck check(*prompts, nullptr);
    // The callback lets an editor put the mended text into its control. It has to run after the
    // rewrite and before the first box, so that the box does not stand over the old expression;
    // hence the empty box list expected inside it.
    EXPECT_TRUE(check.run(text, QStringLiteral("prefix "), [&] {
        ++refreshes;
        shownWhenRefreshed = text;
        EXPECT_TRUE(prompts->shown().empty());
    }));
    EXPECT_EQ(text, QStringLiteral("^Ref:.*(?<VAL>\\d+)(a|.)+$"));
    EXPECT_EQ(shownWhenRefreshed, text);
    // Two findings still mean one refresh, and then one box for each kind, the replacement first.
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(texts(), QStringList({ExpressionCheck::REPLACED_TEXT, ExpressionCheck::EXPENSIVE_TEXT}));
    EXPECT_EQ(captions(), QStringList(2, QStringLiteral("Regualr Expression Warning")));
}

TEST_F(ExpressionCheckBoxes, CompileErrorsFollowThePrefix)
{
    struct Case {
        QString expression;
        const char* errorPart; // in the library's or the conversion's text
    };
    // The first three rows are refused as expressions: an unclosed group, an unclosed set, and a
    // repetition whose minimum 3 exceeds its maximum 1. The last two hold half a surrogate pair,
    // which is no character, so they fail with the conversion's error name.
    const Case cases[] = {
        {QStringLiteral("(?<VAL>abc"), "parenthesis"},
        {QStringLiteral("[a-"), "class"},
        {QStringLiteral("a{3,1}"), "repeat"},
        {QString(QChar(0xD800)) + QStringLiteral("x"), "U_INVALID_CHAR_FOUND"},
        {QStringLiteral("x") + QChar(0xDC00), "U_INVALID_CHAR_FOUND"},
    };
    const QString prefix = QStringLiteral("Please correct the extraction regular expression.\n\n");
    for (const Case& c : cases) {
        QString text = c.expression;
        ExpressionCheck check(*prompts, nullptr);
        EXPECT_FALSE(check.run(text, prefix, {})) << c.errorPart;
        ASSERT_FALSE(prompts->shown().empty());
        // The boxes of earlier rows stay in the list, so this row's box is the last one.
        const qtmfc::Prompt& box = prompts->shown().back();
        EXPECT_EQ(box.caption, QStringLiteral("Regualr Expression Error"));
        EXPECT_TRUE(box.text.startsWith(prefix)) << box.text.toStdString();
        EXPECT_TRUE(box.text.contains(QString::fromLatin1(c.errorPart), Qt::CaseInsensitive))
            << box.text.toStdString();
        // A refused expression stays as typed, for the user to correct.
        EXPECT_EQ(text, c.expression);
    }
}

TEST_F(ExpressionCheckBoxes, GoodAndEmptyExpressionsPassWithoutABox)
{
    // An empty expression passes here, so whoever needs one has to ask for it separately. The
    // counted groups of the third expression draw no warning, and the last two go beyond ASCII.
    for (const char* expression : {"", "^(?i:fax):+\\h*(?<VAL>.*)$", "\\A(?<VAL>(.{1,72}\\n){0,8}.{1,72})\\Z",
                                   "(?<VAL>\\x{1F600}+)", "ä+(?<VAL>ß)"}) {
        QString text = QString::fromUtf8(expression);
        ExpressionCheck check(*prompts, nullptr);
        EXPECT_TRUE(check.run(text, QStringLiteral("prefix"), {})) << expression;
    }
    EXPECT_TRUE(prompts->shown().empty());
}

TEST(NumberText, IntegerBoundsAreWholeTexts)
{
    // The parser has no separate error result: the lowest 64-bit value stands for text that is no
    // number.
    constexpr std::int64_t INVALID = std::numeric_limits<std::int64_t>::min();
    // Surrounding blanks and one sign are allowed. Nineteen digits above the range are clamped to
    // the maximum, as 9999999999999999999 shows, but twenty digits are refused outright.
    const std::pair<const char*, std::int64_t> cases[] = {
        {"0", 0},
        {"  -42 ", -42},
        {"\t+17\n", 17},
        {"1234567890123456789", 1234567890123456789},
        {"9223372036854775807", std::numeric_limits<std::int64_t>::max()},
        {"9999999999999999999", std::numeric_limits<std::int64_t>::max()},
        {"", INVALID},
        {"   ", INVALID},
        {"12a", INVALID},
        {"1.2.3", INVALID},
        {"1.5", INVALID},
        {"12345678901234567890", INVALID}, // twenty digits
        {"+-1", INVALID},
        {"1 2", INVALID},
        {"\xd9\xa3", INVALID}, // an Arabic-Indic digit is no ASCII digit
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(parseIntegerText(QString::fromUtf8(text)), value) << text;
}

TEST(NumberText, FloatBoundsNeedADigitBeforeThePoint)
{
    // This is the most negative double; DBL_MIN would be a tiny positive number.
    const double INVALID = -DBL_MAX;
    const std::pair<const char*, double> cases[] = {
        {"1.5", 1.5},
        {" -2.25 ", -2.25},
        {"5.", 5.0},
        {"+7", 7.0},
        {"0.0", 0.0},
        {".5", INVALID},
        {"1.2.3", INVALID},
        {"1e5", INVALID},
        {"", INVALID},
        {"12a", INVALID},
        {"1,5", INVALID},
    };
    for (const auto& [text, value] : cases)
        EXPECT_EQ(parseFloatText(QString::fromUtf8(text)), value) << text;
    // Out-of-range numbers are not refused: 400 nines exceed the largest double, about 1.8e308,
    // and give infinity, while a 1 after 400 zeros is below the smallest one and gives 0.
    EXPECT_EQ(parseFloatText(QString(400, QLatin1Char('9'))), std::numeric_limits<double>::infinity());
    EXPECT_EQ(parseFloatText(QStringLiteral("0.") + QString(400, QLatin1Char('0')) + QStringLiteral("1")), 0.0);
}

} // namespace
