#pragma once

#include <string>
#include <vector>

namespace platform {

// Splits a parameter text into arguments the way Windows command lines are split, so
// that texts written for that convention keep their meaning without a shell: blanks
// and tabs separate, double quotes group, 2n backslashes before a quote give n
// backslashes and a grouping quote, 2n+1 give n backslashes and a literal quote, and
// other backslashes are plain characters.
std::vector<std::string> splitCommandLine(const std::string& text);

} // namespace platform
