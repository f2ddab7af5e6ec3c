#pragma once

#include <cstddef>
#include <string>

namespace json {

// Returns the text with every byte that is not part of a well-formed UTF-8 sequence
// replaced by "?": a stray continuation byte, a truncated sequence, an overlong form,
// a surrogate code point, a code point above U+10FFFF, and the bytes C0, C1, F5 to FF.
// The length never changes, and valid text comes back unchanged. The result is
// always accepted by jansson's writer.
std::string ensureValidUtf8(std::string text);

// Length of the well-formed UTF-8 sequence that starts at text[0] (at most `available`
// bytes are looked at), or 0 when none starts there. ASCII bytes are not sequences here:
// the caller handles them. jansson accepts exactly these sequences.
std::size_t utf8SequenceLength(const unsigned char* text, std::size_t available);

} // namespace json
