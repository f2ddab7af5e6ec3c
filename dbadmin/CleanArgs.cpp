#include "dbadmin/CleanArgs.h"

#include "dbadmin/Args.h"

#include <cwchar>
#include <cwctype>
#include <stdexcept>
#include <string>

namespace dbadmin {

namespace {

constexpr const char* INCORRECT_DATE = "Incorrect date specified for the clean (-c) option";
constexpr std::size_t MAX_DAY_DIGITS = 6;

[[noreturn]] void incorrectSubOption(const wchar_t* arg)
{
    throw std::invalid_argument("Incorrect sub-option \"" + toUtf8(arg) + "\" for the clean (-c) option");
}

// "+N": 1 to 6 decimal digits and nothing else; anything looser would read as 0 days
// and erase everything received before today.
std::time_t daysAgoLimit(const wchar_t* arg, std::time_t now)
{
    const std::wstring digits(arg + 1);
    if (digits.empty() || digits.size() > MAX_DAY_DIGITS)
        return 0;
    for (wchar_t c : digits)
        if (c < L'0' || c > L'9')
            return 0;
    return midnightDaysAgo(std::stol(digits), now);
}

} // namespace

std::time_t midnightDaysAgo(long days, std::time_t now)
{
    std::tm parts{};
    localtime_r(&now, &parts);
    parts.tm_mday -= static_cast<int>(days);
    parts.tm_hour = parts.tm_min = parts.tm_sec = 0;
    // Left to mktime, as for a written date: the day N days back may be in the other
    // half of the year's clock change.
    parts.tm_isdst = -1;
    return std::mktime(&parts);
}

CleanArgs readCleanArgs(int count, wchar_t** args, std::time_t now)
{
    CleanArgs read;
    for (int i = 0; i < count && args[i]; ++i) {
        const wchar_t* arg = args[i];
        if (isOptionLike(arg)) {
            if (isSubOption(arg, ALL_OPT))
                read.all = true;
            else if (isSubOption(arg, ALL_TYPES_OPT))
                read.allTypes = true;
            else
                incorrectSubOption(arg);
            continue;
        }
        if (arg[0] != L'+' && !std::iswdigit(static_cast<wint_t>(arg[0])))
            incorrectSubOption(arg);
        const std::time_t limit = arg[0] == L'+' ? daysAgoLimit(arg, now) : parseDate(arg);
        if (limit == 0 || limit == static_cast<std::time_t>(-1))
            throw std::invalid_argument(INCORRECT_DATE);
        read.limit = limit;
    }
    return read;
}

} // namespace dbadmin
