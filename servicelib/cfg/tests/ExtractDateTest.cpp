/*
 * Checks how an ExtractField with value_type 3 turns date text into seconds since 1970. The
 * fixture sets the time zone before each test, because both sides of the comparison depend on it.
 * check() sends each text through validate() in a new value and compares the result with what GNU
 * date gives for the same moment, so the expected seconds do not come from the code under test.
 * The tests cover the default expression, then custom expressions with month names, bounds and
 * default values, and last the expressions that cannot be compiled.
 */
#include "servicelib/cfg/ExtractField.h"
#include "servicelib/cfg/tests/CfgTestUtil.h"
#include "servicelib/cfg/tests/ExtractTestUtil.h"

#include <gtest/gtest.h>

#include <ctime>
#include <optional>
#include <string>

using Cfg::ExtractedField;
using Cfg::ExtractField;

namespace {

class ExtractDate : public ::testing::Test {
protected:
    void SetUp() override { extracttest::useTestTimeZone(); }

    static ExtractedField validated(const ExtractField& f, const std::string& input)
    {
        // The value must start as NOT_VALIDATED, because validate() leaves a value alone once it
        // has been judged.
        ExtractedField v("d", json::Value(input), 0, false, Cfg::IGNORE_ON_GROUP_COMPARE, false, false, false,
                         ExtractedField::NOT_VALIDATED);
        f.validate(v);
        return v;
    }

    // Checks each date text against GNU date's seconds for the local time given
    // ("" when the text is no date).
    struct Case {
        const char* input;
        std::string gnuDate;
    };
    static void check(const ExtractField& f, const std::vector<Case>& cases)
    {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.input);
            const ExtractedField v = validated(f, c.input);
            if (c.gnuDate.empty()) {
                EXPECT_EQ(v.valueType(), ExtractedField::INVALID);
                EXPECT_EQ(v.strVal(), c.input);
                continue;
            }
            // A failed ASSERT returns from check() only: the rest of this table is skipped, while
            // the calling test goes on.
            const std::optional<long long> expected = extracttest::gnuDateSeconds(c.gnuDate);
            ASSERT_TRUE(expected) << "GNU date rejects " << c.gnuDate;
            EXPECT_EQ(v.valueType(), ExtractedField::VALID_DATE);
            EXPECT_EQ(v.timeVal(), *expected);
        }
    }

    static std::string thisYear()
    {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        return std::to_string(local.tm_year + 1900);
    }
};

} // namespace

TEST_F(ExtractDate, DefaultExpressionAsLocalStandardTime)
{
    const ExtractField f(json::strToObject(R"({"name":"due","value_type":3})"));
    // The day comes first, so 5/3/24 is 5 March, and a two-digit year counts from 2000. A day or
    // month past its end rolls over (31 April to 1 May, month 13 to the next January), but month 0
    // is rejected. Summer rows carry +0100 because GNU date would otherwise apply daylight time
    // and come out an hour earlier.
    check(f, {
                 {"5/3/24", "2024-03-05 00:00:00"},
                 {"5/3/2024 1:30 PM", "2024-03-05 13:30:00"},
                 {"5/3/2024 12:05 am", "2024-03-05 00:05:00"},
                 {"5/3/2024 12:05 pm", "2024-03-05 12:05:00"},
                 {"5/3/2024 13:00", "2024-03-05 13:00:00"},
                 {"5/3/2024 13:00 pm", ""},
                 {"5/3/2024 0:10 am", ""},
                 {"5/0/2024", ""},
                 {"31/4/2024", "2024-05-01 00:00:00 +0100"},
                 {"1/13/2024", "2025-01-01 00:00:00"},
                 {"5/3/99", "2099-03-05 00:00:00"},
                 {"5/3/2024 10:11:12", "2024-03-05 10:11:12"},
                 // Summer dates are read as standard time too: 10:00 standard is 11:00 daylight time.
                 {"1/7/2024 10:00", "2024-07-01 10:00:00 +0100"},
                 // Without a year: the current local year.
                 {"5/3", thisYear() + "-03-05 00:00:00"},
                 // The range of stored dates: 1970 up to the end of 3000.
                 {"1/1/1969", ""},
                 {"31/12/3000", "3000-12-31 00:00:00"},
                 {"1/1/3001", "3001-01-01 00:00:00 +0100"}, // still 3000-12-31 in UTC
                 {"2/1/3001", ""},
                 {"5/3/2024\n", ""},
                 {"5-3-2024", ""},
             });
}

TEST_F(ExtractDate, MonthNamesAndBounds)
{
    // The raw string needs its own delimiter, since the expression ends in )" and would close a
    // plain one.
    const ExtractField names(json::strToObject(
        R"j({"name":"due","value_type":3,"value_match":"(?<day>\\d+)\\. (?<month>\\w+) (?<year>\\d+)"})j"));
    // Names match in any letter case, short or in full, and only in English.
    check(names, {
                     {"5. Mar 2024", "2024-03-05 00:00:00"},
                     {"5. MARCH 2024", "2024-03-05 00:00:00"},
                     {"5. march 2024", "2024-03-05 00:00:00"},
                     {"5. sep 2024", "2024-09-05 00:00:00 +0100"},
                     {"5. 03 2024", "2024-03-05 00:00:00"},
                     {"5. Mrz 2024", ""},
                     {"5. ab 2024", ""}, // a short text is a number: 0 - 1
                 });

    // A bound may be a date text or a number of seconds: 1735686000 is 2025-01-01 00:00 at +0100.
    const ExtractField bounded(json::strToObject(
        R"({"name":"due","value_type":3,"value_min":"1/1/2024","value_max":1735686000,"default_value":"2/1/2024"})"));
    EXPECT_EQ(bounded.validation().minVal().asInt(), *extracttest::gnuDateSeconds("2024-01-01"));
    EXPECT_EQ(bounded.validation().defaultValue()->valueType(), ExtractedField::VALID_DATE);
    EXPECT_EQ(bounded.validation().defaultValue()->timeVal(), *extracttest::gnuDateSeconds("2024-01-02"));
    // Both bounds are inclusive: midnight of 1 January 2025 passes and one second later fails.
    check(bounded, {
                       {"1/1/2024", "2024-01-01"},
                       {"31/12/2023 23:59:59", ""},
                       {"1/1/2025", "2025-01-01"},
                       {"1/1/2025 0:00:01", ""},
                   });
    // Dates are written back as seconds, whatever form they were read from; the default lies 86400
    // seconds after value_min.
    EXPECT_EQ(cfgtest::text(bounded.serialize()),
              R"({"default_value":1704150000,"name":"due","value_max":1735686000,"value_min":1704063600,)"
              R"("value_type":3})");

    // Unreadable bounds leave their end open.
    const ExtractField open(json::strToObject(R"({"name":"due","value_type":3,"value_min":"soon","value_max":true})"));
    EXPECT_TRUE(open.validation().minVal().isEmpty());
    EXPECT_TRUE(open.validation().maxVal().isEmpty());
}

TEST_F(ExtractDate, DotStaysOffLineFeedsOnlyInDateReading)
{
    const ExtractField f(json::strToObject(
        R"({"name":"due","value_type":3,"value_match":"(?<day>\\d+)/(?<month>\\d+)/(?<year>\\d+).*"})"));
    // The expression has to cover the whole text, so a line feed that "." cannot take makes the
    // second text invalid.
    check(f, {{"5/3/2024 noon", "2024-03-05"}, {"5/3/2024 x\ny", ""}});

    // Without bounds or a default the broken expression goes unnoticed until the first validation.
    const ExtractField bad(json::strToObject(R"({"name":"due","value_type":3,"value_match":"(?<day>"})"));
    EXPECT_THROW(validated(bad, "1/1/2024"), std::runtime_error);
    // Here value_min has to be read as a date during construction, so the constructor itself
    // throws.
    EXPECT_THROW(ExtractField(json::strToObject(R"({"name":"d","value_type":3,"value_match":"(","value_min":"x"})")),
                 std::runtime_error);
}
