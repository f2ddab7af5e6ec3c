#pragma once

#include <ctime>
#include <optional>
#include <string>

namespace dbadmin {

// The sub-option names, shared by the option parsers and the help texts.
inline constexpr const char* ALL_OPT = "all";
inline constexpr const char* ALL_TYPES_OPT = "all_types";
inline constexpr const char* SRC_DB_OPT = "src_db";
inline constexpr const char* START_DATE_OPT = "start_date";
inline constexpr const char* END_DATE_OPT = "end_date";

// The target database before -db named one.
inline const std::string NO_TARGET_DB = "?";
inline constexpr const char* TARGET_DB_NOT_SPECIFIED = "Target database not specified.";

// The main options: their ids give the order in which they run. Ids from EXEC_FIRST
// on are the executable options; the others only prepare.
enum OptionId : int { HELP = 0, AUTO = 1, TARGET_DB = 2, BACKUP = 3, RESTORE = 4, CLEAN = 5, COPY_PACKS = 6, INFO = 7 };
inline constexpr int EXEC_FIRST = BACKUP;

struct OptionName {
    const char* name;
    OptionId id;
};
// Names are written after '-' or '/' and compared exactly.
inline constexpr OptionName OPTION_NAMES[] = {
    {"?", HELP},   {"h", HELP},        {"help", HELP}, {"auto", AUTO},    {"db", TARGET_DB},
    {"b", BACKUP}, {"backup", BACKUP}, {"r", RESTORE}, {"restore", RESTORE}, {"c", CLEAN},
    {"clean", CLEAN}, {"cp", COPY_PACKS}, {"copy_packs", COPY_PACKS}, {"i", INFO}, {"info", INFO},
};

// An argument is option-like when it has at least two characters and begins with '-',
// or begins with '/' and the rest is exactly a main-option or sub-option name: every
// absolute path begins with '/', and a path must stay a plain argument.
bool isOptionLike(const wchar_t* arg);
// The name behind the first character of an option-like argument.
std::wstring optionName(const wchar_t* arg);
// Option-like and named exactly name (case-sensitive).
bool isSubOption(const wchar_t* arg, const char* name);

std::string toUtf8(const wchar_t* text);

// Throws std::invalid_argument "Incorrect argument \"<args[1]>\" for the <option> option"
// when count is at least 2 and args[1] is set.
void checkNoMoreArgs(const std::string& option, int count, wchar_t** args);

// Reads d/m/yyyy: the local midnight of that day (a day past the month's end rolls into
// the next month), or 0 when the text is no such date.
std::time_t parseDate(const wchar_t* text);

} // namespace dbadmin
