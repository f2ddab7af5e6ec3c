#pragma once

#include <string>

namespace Encrypt {

// The reversible scrambled form in which a PEM key is stored: the decimal digits of a
// random 32-bit number, "*", then the key text with every base64 character (letters,
// digits, "+", "/", "=") substituted; every other character ("-", blanks, line breaks,
// bytes of 0x80 and above) stays as it is, so the form has the key's layout.

// True when the text is not empty and starts with a decimal digit (PEM starts with "-").
bool isScrambled(const std::string& text);

// Scrambles `key` from a fresh random starting point; never fails.
std::string scramblePEMKey(std::string key);

// The key text back. Throws std::invalid_argument when the form does not start with a
// number and std::out_of_range when the number exceeds 2^32 - 1.
std::string unscramblePEMKey(std::string scrambled);

} // namespace Encrypt
