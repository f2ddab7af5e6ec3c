#pragma once

#include <string_view>

// The int a combo's text stands for: optional blanks, an optional sign and the digits
// that follow, as a decimal number clamped to the int range; 0 when no digit follows.
int intFromText(std::string_view text);
