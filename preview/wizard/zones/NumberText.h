#pragma once

#include <QString>

#include <cstdint>

// The bounds an extraction field's editor accepts: the whole text must be a number,
// optionally signed and surrounded by white space, read in the "C" conventions.

// Up to 19 decimal digits; INT64_MIN for an empty text or anything else. A value beyond
// the 64-bit range gives the nearest limit.
std::int64_t parseIntegerText(const QString& text);

// Digits with an optional decimal point after at least one digit ("1." is a number,
// ".5" is not); -DBL_MAX for an empty text or anything else. A value beyond the range
// of double gives an infinity of its sign.
double parseFloatText(const QString& text);
