#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace vlprn {

// Longest file name (after the folder) a raw job's template may give, in UTF-8 bytes.
inline constexpr std::size_t MAX_OUTPUT_NAME_BYTES = 255;

// The template expanded: "##" -> '#', #Dn# the document name (n > 0 its last n characters,
// n < 0 its first |n|, '_' filled in front when shorter, 0 all), #In# the counter (n > 0 its
// last n digits, '0' filled in front, n <= 0 all digits), other placeholders nothing.
// Characters a file name cannot hold become '_'. Nothing when the template is empty, a number
// does not fit 32 bits or the name is longer than MAX_OUTPUT_NAME_BYTES.
std::optional<std::u16string> expandNameTemplate(std::u16string_view nameTemplate, std::u16string_view documentName,
                                                 std::uint32_t counter);

// The folder, '/' unless it ends in '/' or '\', and the expanded name.
std::optional<std::u16string> outputFilePath(std::u16string_view folder, std::u16string_view nameTemplate,
                                             std::u16string_view documentName, std::uint32_t counter);

} // namespace vlprn
