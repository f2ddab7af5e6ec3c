#pragma once

#include <cstdint>
#include <optional>
#include <vector>

// The rules that tell letters grouped wrongly by their sizes (the page count of each
// letter's largest section). The App part's letter deviation selects the rule.
namespace LetterSizeCheck {

enum Rule : int { STRICT = 0, LOOSE = 1, EXACT = 2 };

// The rule's name in the log; null for a value that checks nothing.
const char* ruleName(int rule);

// Strict: the largest size above the integer part of mean + 2.7 standard deviations
// (at least 3 letters, never when every size is the same).
bool strictWarns(const std::vector<std::uint64_t>& sizes);
// Loose: one largest letter set aside, the largest at or above the others' most
// frequent size + 3 + 3 * their mean distance from it (at least 2 letters).
bool looseWarns(const std::vector<std::uint64_t>& sizes);
// Exact: some letter's size differs from the first's (at least 2 letters).
bool exactWarns(const std::vector<std::uint64_t>& sizes);
// The rule's verdict; false for a value that checks nothing.
bool warns(int rule, const std::vector<std::uint64_t>& sizes);

} // namespace LetterSizeCheck
