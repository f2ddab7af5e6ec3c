/*
 * Builds the texts and percentages that the bulk procedures show in their progress dialog, and
 * checks mailing ids before they become file names. The functions hold no state; both progress
 * lines take their percentages from share, so they round and treat an empty total alike.
 */
#include "preview/mailings/bulk/BulkTexts.h"

#include <vector>

namespace bulk {

namespace {

// Multiplies before dividing, so 1 of 3 at scale 100 gives 33 rather than 0; a whole of zero gives
// 0 instead of a division by zero.
std::int64_t share(std::int64_t part, std::int64_t whole, std::int64_t scale)
{
    return whole > 0 ? part * scale / whole : 0;
}

// Offsets of the code points of a UTF-8 text (bytes that continue a sequence belong to
// the code point before them).
std::vector<std::size_t> codePointStarts(const std::string& text)
{
    std::vector<std::size_t> starts;
    for (std::size_t i = 0; i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80)
            starts.push_back(i);
    return starts;
}

} // namespace

std::string overallText(const std::string& step, std::int64_t done, std::int64_t total)
{
    return step + "\nOverall " + std::to_string(share(done, total, 100)) + "% complete (" + std::to_string(done) +
           "/" + std::to_string(total) + ")";
}

std::string shortenStep(const std::string& text)
{
    constexpr std::size_t LIMIT = 80;
    constexpr std::size_t KEEP = 33;
    const std::vector<std::size_t> starts = codePointStarts(text);
    // From 80 code points on, both indexes below are in range and the two kept ends cannot
    // overlap: 100 code points keep 0 to 32 and 67 to 99.
    if (starts.size() < LIMIT)
        return text;
    return text.substr(0, starts[KEEP]) + "..." + text.substr(starts[starts.size() - KEEP]);
}

int importPercent(std::int64_t steps, std::int64_t outstanding, std::int64_t files, std::int64_t queued)
{
    // Each half is cut to an integer by itself: 1 of 3 steps and 1 of 3 files give 16 + 16 = 32.
    return static_cast<int>(share(steps - outstanding, steps, 50) + share(files - queued, files, 50));
}

std::string importText(const std::string& step, std::int64_t steps, std::int64_t outstanding, std::int64_t files,
                       std::int64_t queued)
{
    const std::int64_t stepsDone = steps - outstanding;
    const std::int64_t filesDone = files - queued;
    return shortenStep(step) + "\nOverall " + std::to_string(importPercent(steps, outstanding, files, queued)) +
           "% complete (" +
           std::to_string(stepsDone + filesDone) + "/" + std::to_string(steps + files) + ")";
}

bool fileNameSafe(const std::string& id)
{
    if (id.empty() || id == "." || id == "..")
        return false;
    for (const char c : id) {
        // Unsigned, because the bytes of a multi-byte UTF-8 character would be negative in a
        // signed char and fall below 0x20.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F || c == '/' || c == '\\')
            return false;
    }
    return true;
}

} // namespace bulk
