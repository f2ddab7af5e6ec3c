#pragma once

#include <cstdint>
#include <string>

namespace bulk {

// The progress line of a bulk operation: the step's text, a line break, then
// "Overall <p>% complete (<done>/<total>)" with p = done x 100 / total.
std::string overallText(const std::string& step, std::int64_t done, std::int64_t total);

// A step text of 80 characters or more cut to its first 33 characters, "..." and its
// last 33; shorter texts unchanged. Characters are code points of the UTF-8 text, so a
// file name is never cut inside a character.
std::string shortenStep(const std::string& text);

// The import's progress line: the shortened step text, a line break, then the steps
// and files done of all: p = stepsDone x 50 / steps + filesDone x 50 / files, with
// stepsDone = steps - outstanding and filesDone = files - queued.
int importPercent(std::int64_t steps, std::int64_t outstanding, std::int64_t files, std::int64_t queued);
std::string importText(const std::string& step, std::int64_t steps, std::int64_t outstanding, std::int64_t files,
                       std::int64_t queued);

// A mailing id that may name a file in a folder: not empty, no ".", "..", separators,
// NUL or control characters.
bool fileNameSafe(const std::string& id);

} // namespace bulk
