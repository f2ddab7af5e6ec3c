/*
 * Checks date parsing, exit codes and option recognition with tables of inputs and expected
 * results. Expected dates come from gnuDate in the same zone, so the table holds readable local
 * times instead of time stamps. The other tables hold their results directly.
 */
#include "dbadmin/Args.h"
#include "dbadmin/ExitCode.h"
#include "dbadmin/tests/LocalTime.h"
#include "platform/process/ChildProcess.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>

namespace {

using dbtool::gnuDate;
using dbtool::ZoneScope;

struct DateCase {
    const wchar_t* text;
    const char* localMidnight; // nullptr: not a date
};

// Text after the year and blanks before a number are accepted. The years 999 and 10000 bracket the
// four-digit range from outside, and month 13, day 0 and day 32 do the same for their fields.
const DateCase DATE_CASES[] = {
    {L"31/02/2021", "2021-03-03 00:00"}, // a day past the month's end rolls over
    {L"22/12/2020", "2020-12-22 00:00"},
    {L"15/7/2021", "2021-07-15 00:00"},  // summer: local midnight, not an hour off
    {L"1/1/2021 and more", "2021-01-01 00:00"},
    {L" 2/ 3/2021", "2021-03-02 00:00"},
    {L"1/13/2021", nullptr},
    {L"0/1/2021", nullptr},
    {L"32/1/2021", nullptr},
    {L"1-1-2021", nullptr},
    {L"1/1/999", nullptr},
    {L"1/1/10000", nullptr},
    {L"1/1", nullptr},
    {L"", nullptr},
};

TEST(DbAdminParseDate, GivesLocalMidnightAsGnuDateInEachZone)
{
    // UTC alone would not reveal a parser that ignores the local zone; Berlin adds an offset that
    // differs between winter and summer.
    for (const char* zone : {"UTC", "Europe/Berlin"}) {
        ZoneScope scope(zone);
        for (const DateCase& c : DATE_CASES) {
            // parseDate answers 0 for text that is not a date.
            const std::time_t expected = c.localMidnight ? gnuDate(zone, c.localMidnight) : 0;
            EXPECT_EQ(dbadmin::parseDate(c.text), expected) << zone << " " << (c.localMidnight ? c.localMidnight : "0");
        }
    }
}

TEST(DbAdminExitCode, KeepsFailuresVisibleInEightBits)
{
    // 125 and 126 stand on both sides of the limit. Negative codes wrap: 256 - 100 = 156.
    const struct {
        int logical;
        int process;
    } cases[] = {
        {0, 0}, {1, 1}, {2, 2}, {125, 125}, {126, 125}, {256, 125}, {300, 125},
        {-1, 255}, {-2, 254}, {-3, 253}, {-100, 156},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dbadmin::processExitCode(c.logical), c.process) << c.logical;
}

TEST(DbAdminArgs, SlashIsAnOptionOnlyBeforeAnOptionName)
{
    // "-x" counts as an option though no such name exists, but "/x" does not, since it could be a
    // path. Names are case-sensitive after a slash: "/b" passes, "/B" fails.
    const struct {
        const wchar_t* arg;
        bool optionLike;
    } cases[] = {
        {L"-b", true},          {L"/b", true},          {L"/all", true},       {L"-x", true},
        {L"/srv/backup/x", false}, {L"/x", false},      {L"/B", false},        {L"-", false},
        {L"/", false},          {L"sales", false},      {L"/all_types", true}, {L"/src_db", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(dbadmin::isOptionLike(c.arg), c.optionLike) << std::string(c.arg, c.arg + wcslen(c.arg));
}

} // namespace
