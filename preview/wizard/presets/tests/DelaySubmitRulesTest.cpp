// The schedule editor's reading and writing of its texts, without widgets: what opens,
// what OK stores and which piece a refusal names.
#include "preview/wizard/presets/DelaySubmitOptsRules.h"

#include <gtest/gtest.h>

namespace {

using Rules = DelaySubmitOptsRules;
using Days = Rules::Days;
using Field = Rules::Field;

// A form that OK accepts: every weekday off but Monday, one time.
Rules::Form goodForm()
{
    // Tests change one part of this form at a time, so a refusal can be put down to that part.
    Rules::Form form;
    form.count = Rules::COUNT_ALL;
    form.maxLetters = QStringLiteral("1");
    form.days = Days::Week;
    // Index 0 is Monday, stored as day 1.
    form.weekDays[0] = true;
    form.times = QStringLiteral("08:30;");
    return form;
}

TEST(DelaySubmitRules, OpeningShowsTheScheduleSorted)
{
    Cfg::DelayInfo schedule;
    schedule.setCount(7);
    // Above the largest signed 32-bit number, so a signed conversion on the way to the text would
    // show.
    schedule.setMaxLetters(4000000000u);
    schedule.setConsolidateUseExtrPreset(true);
    schedule.setDaysInMonth({15, 3});
    // Given out of order: 1020, 510 and 5 minutes open as 17:00, 08:30 and 00:05, sorted and
    // padded to two digits.
    schedule.setMinutesInDay({17 * 60, 8 * 60 + 30, 5});
    const Rules::Form form = Rules(schedule).opening();
    EXPECT_EQ(form.count, QStringLiteral("7"));
    EXPECT_TRUE(form.split);
    EXPECT_EQ(form.maxLetters, QStringLiteral("4000000000"));
    EXPECT_EQ(form.days, Days::Month);
    EXPECT_EQ(form.monthDays, QStringLiteral("3;15;"));
    EXPECT_EQ(form.times, QStringLiteral("00:05;08:30;17:00;"));

    // Week days win over month days; count 0 and 1 pick their items; none chosen when empty.
    schedule.setDaysInWeek({1, 7});
    // The month days set above stay in the schedule, so this opening has both kinds to choose
    // from.
    schedule.setCount(1);
    const Rules::Form week = Rules(schedule).opening();
    EXPECT_EQ(week.days, Days::Week);
    // Days 1 and 7 are the first and last flags: day n sits at index n - 1.
    EXPECT_EQ(week.weekDays, (std::array<bool, 7>{true, false, false, false, false, false, true}));
    // Month days that lose to week days are not shown at all, though the schedule still holds
    // them.
    EXPECT_TRUE(week.monthDays.isEmpty());
    EXPECT_EQ(week.count, Rules::COUNT_NONE);
    const Rules::Form none = Rules(Cfg::DelayInfo()).opening();
    EXPECT_EQ(none.days, Days::None);
    EXPECT_EQ(none.count, Rules::COUNT_ALL);
    EXPECT_EQ(none.maxLetters, QStringLiteral("1"));
}

TEST(DelaySubmitRules, CountAndSplit)
{
    // split is what the form asks for and enabled whether the count allows it; storedSplit is true
    // only when both are.
    struct Case {
        const char* count;
        bool split;
        bool enabled;
        int storedCount;
        bool storedSplit;
    };
    // Blanks around a number are accepted, and the two item texts are read as 0 and 1. A count of
    // 1 drops the split even when the form has it ticked.
    const Case cases[] = {
        {"7", true, true, 7, true},
        {" 100 ", true, true, 100, true},
        {"0 - consolidate all", true, true, 0, true},
        {"1 - do not consolidate", true, false, 1, false},
        {"1", true, false, 1, false},
        {"10", false, true, 10, false},
    };
    for (const Case& c : cases) {
        Rules::Form form = goodForm();
        form.count = QString::fromLatin1(c.count);
        form.split = c.split;
        EXPECT_EQ(Rules::splitEnabled(form.count), c.enabled) << c.count;
        // A new object for each case, so that no value stored by an earlier one can hide a
        // failure.
        Rules rules{Cfg::DelayInfo()};
        // A refusal converts to true when it has a text, so false means the form was accepted.
        EXPECT_FALSE(rules.apply(form)) << c.count;
        EXPECT_EQ(rules.schedule().count(), c.storedCount) << c.count;
        EXPECT_EQ(rules.schedule().consolidateUseExtrPreset(), c.storedSplit) << c.count;
    }
}

TEST(DelaySubmitRules, RefusalsNameTheFirstBadPiece)
{
    // edit spoils a good form in one respect; text and field are what the refusal must carry to
    // lead the user to the right control.
    struct Case {
        void (*edit)(Rules::Form&);
        const char* text;
        Field field;
    };
    // The large numbers are one past their limits: 2147483648 for a signed 32-bit count,
    // 4294967296 for an unsigned letter limit. In "0;32;" both days are bad and the first is
    // named, while in "3;32" the 3 passes. An empty piece between separators is refused, unlike
    // the single closing separator that opening texts carry. Having no kind of days chosen is
    // reported on the week days.
    const Case cases[] = {
        {[](Rules::Form& f) { f.count = "-3"; }, "Count must be a whole number of 0 or more.", Field::Count},
        {[](Rules::Form& f) { f.count = "5 letters"; }, "Count must be a whole number of 0 or more.", Field::Count},
        {[](Rules::Form& f) { f.count = "2147483648"; }, "Count must be a whole number of 0 or more.", Field::Count},
        {[](Rules::Form& f) { f.maxLetters = "4294967296"; },
         "Max letters must be a whole number from 0 to 4294967295.", Field::MaxLetters},
        {[](Rules::Form& f) { f.maxLetters = "-1"; }, "Max letters must be a whole number from 0 to 4294967295.",
         Field::MaxLetters},
        {[](Rules::Form& f) { f.weekDays = {}; }, "Please specify which day(s) of the week.", Field::WeekDays},
        {[](Rules::Form& f) { f.days = Days::None; }, "Please specify day(s) of the week or the month.",
         Field::WeekDays},
        {[](Rules::Form& f) { f.days = Days::Month, f.monthDays = "0;32;"; },
         "Invalid month day specified \"0\".", Field::MonthDays},
        {[](Rules::Form& f) { f.days = Days::Month, f.monthDays = "3;32"; },
         "Invalid month day specified \"32\".", Field::MonthDays},
        {[](Rules::Form& f) { f.days = Days::Month, f.monthDays = "3;;5"; }, "Invalid month day specified \"\".",
         Field::MonthDays},
        {[](Rules::Form& f) { f.days = Days::Month, f.monthDays = ""; }, "Please specify day(s) of the month.",
         Field::MonthDays},
        {[](Rules::Form& f) { f.times = "08:00;24:00;"; }, "Invalid time specified \"24:00\".", Field::Times},
        {[](Rules::Form& f) { f.times = "8"; }, "Invalid time specified \"8\".", Field::Times},
        {[](Rules::Form& f) { f.times = "7:60;"; }, "Invalid time specified \"7:60\".", Field::Times},
        {[](Rules::Form& f) { f.times = "-1:30;"; }, "Invalid time specified \"-1:30\".", Field::Times},
        {[](Rules::Form& f) { f.times = ""; }, "Please specify submit time(s).", Field::Times},
    };
    for (const Case& c : cases) {
        Rules::Form form = goodForm();
        c.edit(form);
        // Starts from an empty schedule, so nothing already stored can make up for the bad piece.
        Rules rules{Cfg::DelayInfo()};
        const Rules::Refusal refusal = rules.apply(form);
        EXPECT_EQ(refusal.text.toStdString(), c.text);
        EXPECT_EQ(refusal.field, c.field) << c.text;
    }
}

TEST(DelaySubmitRules, AcceptedTextsAreStoredAsSets)
{
    Rules::Form form = goodForm();
    form.count = QStringLiteral("5");
    form.maxLetters = QStringLiteral("4294967295");
    form.days = Days::Month;
    // All week days are ticked but Month is chosen, so these flags must be ignored.
    form.weekDays = {true, true, true, true, true, true, true};
    // The repeated 3, with a blank before it, must fall together with the first one: the set is 3,
    // 15, 31.
    form.monthDays = QStringLiteral("15;3; 3;31");
    // "8:5" and "08:05" are the same minute, 485, so four pieces give three times.
    form.times = QStringLiteral("17:00;8:5;08:05;0:0");
    Cfg::DelayInfo start;
    // A week day already stored, which the choice of month days has to clear.
    start.setDaysInWeek({2});
    Rules rules(start);
    ASSERT_FALSE(rules.apply(form));
    // The largest value accepted, one below the refused 4294967296.
    EXPECT_EQ(rules.schedule().maxLetters(), 4294967295u);
    EXPECT_EQ(rules.schedule().daysInMonth(), (std::set<std::int32_t>{3, 15, 31}));
    EXPECT_TRUE(rules.schedule().daysInWeek().empty());
    EXPECT_EQ(rules.schedule().minutesInDay(), (std::set<std::int32_t>{0, 8 * 60 + 5, 17 * 60}));
    // Reopening shows them sorted, in the two-digit form.
    EXPECT_EQ(Rules(rules.schedule()).opening().times, QStringLiteral("00:00;08:05;17:00;"));
    EXPECT_EQ(Rules(rules.schedule()).opening().monthDays, QStringLiteral("3;15;31;"));

    // Week days chosen on a schedule that also held month days clear them.
    form.days = Days::Week;
    // The same object is used again, so it now holds the month days from the first apply and the
    // reverse clearing is tested.
    ASSERT_FALSE(rules.apply(form));
    EXPECT_EQ(rules.schedule().daysInWeek().size(), 7u);
    EXPECT_TRUE(rules.schedule().daysInMonth().empty());
}

TEST(DelaySubmitRules, ARefusalKeepsWhatEarlierStepsRead)
{
    // Only the time is bad, and apply reads it last, after count, letter limit and days. What was
    // read before it is expected in the schedule despite the refusal.
    Rules::Form form = goodForm();
    form.count = QStringLiteral("10");
    form.maxLetters = QStringLiteral("50");
    form.times = QStringLiteral("25:00;");
    Rules rules{Cfg::DelayInfo()};
    ASSERT_TRUE(rules.apply(form));
    EXPECT_EQ(rules.schedule().count(), 10);
    EXPECT_EQ(rules.schedule().maxLetters(), 50u);
    EXPECT_EQ(rules.schedule().daysInWeek(), (std::set<std::int32_t>{1}));
    // Nothing of the refused times is stored; the set stays as empty as it started.
    EXPECT_TRUE(rules.schedule().minutesInDay().empty());
}

TEST(DelaySubmitRules, AddButtonsAppendWithOneSeparator)
{
    struct Case {
        const char* edit;
        const char* expected;
    };
    // An empty edit, one ending in a separator and one without: the separator is added only where
    // it is missing, and the new entry always ends with one.
    for (const Case& c : {Case{"", "5;"}, Case{"3;", "3;5;"}, Case{"3", "3;5;"}})
        EXPECT_EQ(Rules::appendMonthDay(QString::fromLatin1(c.edit), QStringLiteral("5")),
                  QString::fromLatin1(c.expected));
    // With no day chosen the edit comes back unchanged.
    EXPECT_EQ(Rules::appendMonthDay(QStringLiteral("3;"), QString()), QStringLiteral("3;"));
    EXPECT_EQ(Rules::appendTime(QStringLiteral("08:30"), QStringLiteral("17"), QStringLiteral("05")),
              QStringLiteral("08:30;17:05;"));
    // A time needs both parts: a missing minute here, or a missing hour below, adds nothing.
    EXPECT_EQ(Rules::appendTime(QStringLiteral("08:30;"), QStringLiteral("17"), QString()), QStringLiteral("08:30;"));
    EXPECT_EQ(Rules::appendTime(QStringLiteral("08:30;"), QString(), QStringLiteral("05")), QStringLiteral("08:30;"));
}

} // namespace
