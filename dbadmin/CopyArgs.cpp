/*
 * Turns the arguments behind the copy packs option into a CopyArgs, or throws with the text of the
 * usage error. Option and value pairs are read in any order up to the first argument that does not
 * fit, and whatever is left goes to checkNoMoreArgs. The checks on the source and on the date
 * range come last, when all values are known.
 */
#include "dbadmin/CopyArgs.h"

#include "dbadmin/Args.h"

#include <stdexcept>

namespace dbadmin {

namespace {

// The pieces join into one sentence, such as "Missing end date argument for the copy packs -",
// then the option's name and " option".
const std::string OPTION_TEXT = " argument for the copy packs -";

// The argument after a sub-option: present and not option-like, else the missing
// message.
const wchar_t* valueOf(int at, int count, wchar_t** args, const std::string& what, const char* option)
{
    if (at + 1 < count && args[at + 1] && !isOptionLike(args[at + 1]))
        return args[at + 1];
    throw std::invalid_argument("Missing " + what + OPTION_TEXT + option + " option");
}

std::time_t dateOf(const wchar_t* text, const std::string& what, const char* option)
{
    // Zero has to be refused as a date, because CopyArgs uses 0 for an open side.
    const std::time_t date = parseDate(text);
    if (date == 0 || date == static_cast<std::time_t>(-1))
        throw std::invalid_argument("Incorrect " + what + OPTION_TEXT + option + " option");
    return date;
}

} // namespace

CopyArgs readCopyArgs(int count, wchar_t** args)
{
    CopyArgs read;
    int at = 0;
    // A repeated option replaces its earlier value. An unknown one ends the loop with at still on
    // it, so it is among the arguments checked below.
    while (at < count && args[at] && isOptionLike(args[at])) {
        if (isSubOption(args[at], SRC_DB_OPT))
            read.source = toUtf8(valueOf(at, count, args, "source database", SRC_DB_OPT));
        else if (isSubOption(args[at], START_DATE_OPT))
            read.start = dateOf(valueOf(at, count, args, "start date", START_DATE_OPT), "start date", START_DATE_OPT);
        else if (isSubOption(args[at], END_DATE_OPT))
            read.end = dateOf(valueOf(at, count, args, "end date", END_DATE_OPT), "end date", END_DATE_OPT);
        else
            break;
        // Cannot pass count: valueOf has thrown unless a value follows the option.
        at += 2;
    }
    checkNoMoreArgs("copy packs (-cp)", count - at, args + at);
    if (read.source.empty())
        throw std::invalid_argument("No source database specified for the copy packs command.");
    if (read.source.find('\\') == std::string::npos)
        throw std::invalid_argument(
            "Source database for the copy packs command must fully specify the database: host[:port]\\name.");
    // The end is exclusive, so equal dates select nothing: no time is both at least 100 and below
    // 100. With one side open there is nothing to compare.
    if (read.start != 0 && read.end != 0 && read.start >= read.end)
        throw std::invalid_argument("Invalid (empty) date range specified for the copy packs command.");
    return read;
}

} // namespace dbadmin
