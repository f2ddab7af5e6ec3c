#pragma once

#include "servicelib/cfg/ExtractField.h"

#include <array>

// The starting points of a new extraction field: the model's built-in fields and a few
// small JSON objects, by the index of the chooser's buttons.
namespace FieldTemplates {

inline constexpr int COUNT = 10;

enum Choice : int {
    POSTAL = 0,
    EMAIL = 1,
    FAX = 2,
    SMS = 3,
    NOTIFICATION_ADDRESS = 4,
    REFERENCE = 5,
    LETTER_START_MARK = 6,
    LETTER_PAGES_MARK = 7,
    REDACT_TEXT = 8,
    CUSTOM = 9,
};

// The letter-start and page-count expressions are written with '.' crossing line ends
// (the library's default) instead of "(.*\n)*.*": that form needs more steps than the
// regex library allows on zone texts of about a kilobyte, and never finds its marker.
inline constexpr const char* LETTER_START_EXPRESSION = R"(.*(?<VAL>__letterstartmark__).*)";
inline constexpr const char* PAGE_COUNT_EXPRESSION = R"(.*pagecount:\h*(?<VAL>\d{1,4})(\h|$).*)";

// The field of a choice, with the model's invariants restored; std::out_of_range
// outside 0 to COUNT - 1.
Cfg::ExtractField makeField(int choice);

} // namespace FieldTemplates
