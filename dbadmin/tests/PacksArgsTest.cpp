// The sub-arguments of the clean and copy options.
#include "dbadmin/CleanArgs.h"
#include "dbadmin/CopyArgs.h"
#include "dbadmin/tests/LocalTime.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

namespace {

using dbtool::gnuDate;
using dbtool::ZoneScope;

// A null-terminated argument vector that lives as long as the object.
class Args {
public:
    Args(std::initializer_list<const wchar_t*> args) : texts_(args.begin(), args.end())
    {
        // The pointers are taken only once all strings are in place, since growing the vector
        // could move the strings and leave earlier pointers dangling.
        for (auto& text : texts_)
            pointers_.push_back(text.data());
        // The closing null is not part of count(), just as argc leaves out the end of argv.
        pointers_.push_back(nullptr);
    }
    // A copy would hold pointers into the strings of the object it was copied from.
    Args(const Args&) = delete;
    Args& operator=(const Args&) = delete;
    int count() const { return static_cast<int>(texts_.size()); }
    wchar_t** argv() { return pointers_.data(); }

private:
    std::vector<std::wstring> texts_;
    std::vector<wchar_t*> pointers_;
};

// The message of the usage error, "" when none is thrown.
template <class Read>
std::string usageError(Read read)
{
    try {
        read();
    } catch (const std::invalid_argument& e) {
        // Only std::invalid_argument counts as a usage error; another exception leaves this
        // function and fails the test.
        return e.what();
    }
    return "";
}

const std::string BAD_CLEAN_DATE = "Incorrect date specified for the clean (-c) option";

// A word such as x or -ALL is reported as a sub-option, which also shows that names are
// case-sensitive. Words starting with a digit or a plus sign are reported as dates: the plus must
// be followed directly by digits alone, and seven of them are too many.
TEST(DbAdminCleanArgs, RejectsWhatIsNeitherASubOptionNorADate)
{
    struct {
        Args args;
        std::string message;
    } cases[] = {
        {{L"x"}, "Incorrect sub-option \"x\" for the clean (-c) option"},
        {{L"-allx"}, "Incorrect sub-option \"-allx\" for the clean (-c) option"},
        {{L"-ALL"}, "Incorrect sub-option \"-ALL\" for the clean (-c) option"},
        {{L"-all", L"/all_typesx"}, "Incorrect sub-option \"/all_typesx\" for the clean (-c) option"},
        {{L"32/13/2020"}, BAD_CLEAN_DATE},
        {{L"+abc"}, BAD_CLEAN_DATE},
        {{L"+ 9"}, BAD_CLEAN_DATE},
        {{L"+9x"}, BAD_CLEAN_DATE},
        {{L"+"}, BAD_CLEAN_DATE},
        {{L"+-3"}, BAD_CLEAN_DATE},
        {{L"+1234567"}, BAD_CLEAN_DATE},
        // The first bad argument stops the reading, even after a good date.
        {{L"+3", L"1/1/20"}, BAD_CLEAN_DATE},
    };
    // The cases are not const because argv() hands out writable pointers.
    for (auto& c : cases) {
        const std::string got = usageError([&] { dbadmin::readCleanArgs(c.args.count(), c.args.argv(), std::time(nullptr)); });
        EXPECT_EQ(got, c.message);
    }
}

TEST(DbAdminCleanArgs, ReadsFlagsAndTheLastDate)
{
    // The reader works in the local time of this process, so the zone is pinned before it runs;
    // gnuDate() sets the zone for its own child process.
    ZoneScope zone("Europe/Berlin");
    // Both flag prefixes, - and /, are mixed with two dates. The +0 comes last and wins over
    // 22/12/2020, so the limit is the midnight that began the day of now, not 15:20.
    Args args{L"-all", L"22/12/2020", L"/all_types", L"+0"};
    const std::time_t now = gnuDate("Europe/Berlin", "2021-03-30 15:20");
    const auto read = dbadmin::readCleanArgs(args.count(), args.argv(), now);
    EXPECT_TRUE(read.all);
    EXPECT_TRUE(read.allTypes);
    EXPECT_EQ(read.limit, gnuDate("Europe/Berlin", "2021-03-30 00:00"));

    // The other way round: the calendar date, read day first, replaces the +5 before it.
    Args dateOnly{L"+5", L"22/12/2020"};
    const auto date = dbadmin::readCleanArgs(dateOnly.count(), dateOnly.argv(), now);
    EXPECT_FALSE(date.all);
    EXPECT_FALSE(date.allTypes);
    EXPECT_EQ(date.limit, gnuDate("Europe/Berlin", "2020-12-22 00:00"));

    // Without arguments the limit stays 0, which stands for no date given.
    Args none{};
    EXPECT_EQ(dbadmin::readCleanArgs(none.count(), none.argv(), now).limit, 0);
}

// +N counts calendar days back from today, into earlier months and years and across the
// clock changes, and always lands on local midnight.
TEST(DbAdminCleanArgs, DaysBackEndAtLocalMidnightAsGnuDateCounts)
{
    // Subtracting 90 times 24 hours from midnight of 1 June in Berlin would give 23:00 on 2 March,
    // because summer time began in between; 30 days before 15 November would give 01:00 on 16
    // October. Both rows therefore fail for a calculation in plain seconds. The last two rows
    // cross a year's end and a leap day.
    const struct {
        const char* now;
        long days;
        const char* limit;
    } cases[] = {
        {"2021-06-01 10:00", 90, "2021-03-03 00:00"},   // summer time back to winter time
        {"2021-11-15 00:30", 30, "2021-10-16 00:00"},   // winter back to summer
        {"2021-03-28 23:59", 0, "2021-03-28 00:00"},    // the day of the change itself
        {"2021-01-05 08:00", 10, "2020-12-26 00:00"},
        {"2024-03-01 12:00", 1, "2024-02-29 00:00"},
    };
    // UTC has no clock changes, so a row that fails only for Berlin points to their handling.
    for (const char* zone : {"UTC", "Europe/Berlin"}) {
        ZoneScope scope(zone);
        for (const auto& c : cases) {
            EXPECT_EQ(dbadmin::midnightDaysAgo(c.days, gnuDate(zone, c.now)), gnuDate(zone, c.limit))
                << zone << " " << c.now << " - " << c.days;
        }
    }
}

TEST(DbAdminCopyArgs, ChecksTheSourceAndTheWindow)
{
    const std::string noBackslash =
        "Source database for the copy packs command must fully specify the database: host[:port]\\name.";
    // A sub-option's name is not accepted as the value of the one before it, as in -src_db
    // -start_date. Equal start and end dates already make an empty range, while an end date
    // without a start date is accepted. An empty message means the arguments must be read without
    // an error.
    struct {
        Args args;
        std::string message;
    } cases[] = {
        {{}, "No source database specified for the copy packs command."},
        {{L"-src_db"}, "Missing source database argument for the copy packs -src_db option"},
        {{L"-src_db", L"-start_date", L"1/1/2021"}, "Missing source database argument for the copy packs -src_db option"},
        {{L"-src_db", L"sales_old"}, noBackslash},
        {{L"-src_db", L"localhost\\old", L"-start_date"}, "Missing start date argument for the copy packs -start_date option"},
        {{L"-src_db", L"localhost\\old", L"-end_date", L"32/13/2021"},
         "Incorrect end date argument for the copy packs -end_date option"},
        {{L"-start_date", L"x", L"-src_db", L"localhost\\old"},
         "Incorrect start date argument for the copy packs -start_date option"},
        {{L"-src_db", L"localhost\\old", L"-start_date", L"1/2/2021", L"-end_date", L"1/2/2021"},
         "Invalid (empty) date range specified for the copy packs command."},
        {{L"-src_db", L"localhost\\old", L"-start_date", L"2/2/2021", L"-end_date", L"1/2/2021"},
         "Invalid (empty) date range specified for the copy packs command."},
        // Reading stops at the first word that is no sub-option; of what is left, the
        // second word is the incorrect one.
        {{L"-src_db", L"localhost\\old", L"extra", L"more"}, "Incorrect argument \"more\" for the copy packs (-cp) option"},
        {{L"-src_db", L"localhost\\old", L"-all", L"x"}, "Incorrect argument \"x\" for the copy packs (-cp) option"},
        // A single word left over is ignored.
        {{L"-src_db", L"localhost\\old", L"extra"}, ""},
        {{L"-src_db", L"a\\b", L"-src_db", L"localhost:45679\\old", L"-end_date", L"1/2/2021"}, ""},
    };
    for (auto& c : cases) {
        EXPECT_EQ(usageError([&] { dbadmin::readCopyArgs(c.args.count(), c.args.argv()); }), c.message);
    }
}

// Each repeated sub-option replaces just its own earlier value: the source a\b gives way to the
// second one and 1 January to 20 January, while the end date, given once, stays.
TEST(DbAdminCopyArgs, TheLaterValueOfASubOptionCounts)
{
    // The dates are read as local midnights, so the zone must match the one given to gnuDate()
    // below.
    ZoneScope zone("Europe/Berlin");
    Args args{L"-src_db", L"a\\b", L"-start_date", L"1/1/2021", L"-src_db", L"localhost:45679\\old",
              L"-start_date", L"20/1/2021", L"-end_date", L"21/2/2021"};
    const auto read = dbadmin::readCopyArgs(args.count(), args.argv());
    EXPECT_EQ(read.source, "localhost:45679\\old");
    EXPECT_EQ(read.start, gnuDate("Europe/Berlin", "2021-01-20 00:00"));
    EXPECT_EQ(read.end, gnuDate("Europe/Berlin", "2021-02-21 00:00"));
}

} // namespace
