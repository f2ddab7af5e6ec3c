#pragma once

#include <string>
#include <string_view>

namespace prn {

// The printing components keep their texts as UTF-16 (`char16_t`); files, object names
// and command lines take UTF-8. Unpaired surrogates become U+FFFD; invalid UTF-8 bytes too.
std::string toUtf8(std::u16string_view text);
// Appends the UTF-8 form of text to out (for texts assembled from several parts).
void appendUtf8(std::string& out, std::u16string_view text);
// Appends the UTF-8 form of one character (below 0x110000, not a surrogate).
void appendUtf8(std::string& out, char32_t c);
std::u16string toUtf16(std::string_view text);

} // namespace prn
