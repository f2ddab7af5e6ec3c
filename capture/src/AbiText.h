#pragma once

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace capture {

// The texts that cross the exported interface (UTF-16, NUL-terminated).

// Copies prefix + id + NUL into the caller's buffer of `units` units. When they do not
// fit nothing is written and the answer is false: a cut id would name another mailing.
bool writePackId(char16_t* buffer, std::size_t units, const std::u16string& prefix, const std::u16string& id);

// The ids (UTF-8) as UTF-16 strings, each followed directly by its NUL, and one more
// NUL after the last. Allocated with array new: the list export hands it out and only
// its release export frees it.
std::unique_ptr<char16_t[]> makeIdList(const std::vector<std::string>& ids);

// A caller's NUL-terminated text; null reads as empty.
std::u16string readText(const char16_t* text);

} // namespace capture
