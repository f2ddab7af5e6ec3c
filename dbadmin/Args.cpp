/*
 * Classifies and converts single command-line arguments for the option parsers. Main options and
 * sub-options are recognised by exact name, and isOptionLike is the gate that the name helpers
 * rely on.
 */
#include "dbadmin/Args.h"

#include "shared/foundation/Platform.h"

#include <cwchar>
#include <sstream>
#include <stdexcept>

namespace dbadmin {

namespace {

bool isMainOptionName(const std::wstring& name)
{
    for (const auto& option : OPTION_NAMES)
        if (name == Platform::utf82wide(option.name))
            return true;
    return false;
}

bool isSubOptionName(const std::wstring& name)
{
    for (const char* sub : {ALL_OPT, ALL_TYPES_OPT, SRC_DB_OPT, START_DATE_OPT, END_DATE_OPT})
        if (name == Platform::utf82wide(sub))
            return true;
    return false;
}

} // namespace

bool isOptionLike(const wchar_t* arg)
{
    if (!arg || std::wcslen(arg) < 2)
        return false;
    // Unknown names pass too, so a misspelt "-al" reaches the option's parser as a wrong
    // sub-option instead of being taken for a path.
    if (arg[0] == L'-')
        return true;
    if (arg[0] != L'/')
        return false;
    // "/b" is an option and "/srv/b" a path, but a folder written exactly "/backup" reads as the
    // option.
    const std::wstring name = optionName(arg);
    return isMainOptionName(name) || isSubOptionName(name);
}

std::wstring optionName(const wchar_t* arg)
{
    // Needs a non-null argument with at least one character; callers check with isOptionLike
    // first.
    return std::wstring(arg + 1);
}

bool isSubOption(const wchar_t* arg, const char* name)
{
    return isOptionLike(arg) && optionName(arg) == Platform::utf82wide(name);
}

std::string toUtf8(const wchar_t* text)
{
    return text ? Platform::wide2utf8(text, std::wcslen(text)) : std::string();
}

void checkNoMoreArgs(const std::string& option, int count, wchar_t** args)
{
    // args[0] is the option's own value, so the first surplus argument is args[1].
    if (count >= 2 && args[1])
        throw std::invalid_argument("Incorrect argument \"" + toUtf8(args[1]) + "\" for the " + option + " option");
}

std::time_t parseDate(const wchar_t* text)
{
    if (!text)
        return 0;
    std::wistringstream in(text);
    int day = 0, month = 0, year = 0;
    wchar_t first = 0, second = 0;
    in >> day >> first >> month >> second;
    in >> year;
    // "7/3/2024" passes and becomes tm_mday 7, tm_mon 2 and tm_year 124; a two-digit year such as
    // 24 is refused.
    if (in.fail() || first != L'/' || second != L'/' || day < 1 || day > 31 || month < 1 || month > 12 ||
        year < 1000 || year > 9999)
        return 0;
    std::tm parts{};
    parts.tm_mday = day;
    parts.tm_mon = month - 1;
    parts.tm_year = year - 1900;
    // Left to mktime: with 0 a summer date would be taken as winter time, an hour off.
    parts.tm_isdst = -1;
    return std::mktime(&parts);
}

} // namespace dbadmin
