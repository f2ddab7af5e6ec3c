#pragma once

#include <QString>

#include <string>

// Conversions between the program's UTF-16 texts (QString) and the 8-bit texts in which
// JSON values, command fields and log lines travel.

// The UTF-8 form. A lone surrogate becomes U+FFFD.
std::string toUtf8(const QString& text);
// The UTF-16 form. Each maximal ill-formed subsequence becomes one U+FFFD (the
// replacement practice of the Unicode standard, which ICU follows too).
QString fromUtf8(const std::string& text);
// Each code unit cut to its low 8 bits; for texts known to be ASCII.
std::string toNarrow(const QString& text);
// Each byte widened as a signed 8-bit value (0xE9 becomes 0xFFE9); for texts known to
// be ASCII.
QString toWide(const std::string& text);
