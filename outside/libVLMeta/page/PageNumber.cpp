/*
 * Converts between page numbers and page data names, with pageNumberOf accepting what pageDataName
 * produces for any number except 0.
 */
#include "outside/libVLMeta/page/PageNumber.h"

#include <cstdio>

namespace vlmeta {
namespace {
constexpr char PREFIX[] = "DDT32";
constexpr char SUFFIX[] = ".TDD";
constexpr size_t PREFIX_LEN = sizeof PREFIX - 1;
constexpr size_t SUFFIX_LEN = sizeof SUFFIX - 1;
} // namespace

std::string pageDataName(uint32_t number)
{
    char digits[16];
    // Four digits is a minimum: 7 gives "0007", while the largest uint32_t takes ten digits and
    // still fits the buffer.
    std::snprintf(digits, sizeof digits, "%04u", number);
    return PREFIX + std::string(digits) + SUFFIX;
}

std::optional<uint32_t> pageNumberOf(const std::string& name)
{
    // The length test comes first because the suffix position would wrap around for a shorter
    // name.
    if (name.size() < PREFIX_LEN + 4 + SUFFIX_LEN || name.compare(0, PREFIX_LEN, PREFIX) != 0 ||
        name.compare(name.size() - SUFFIX_LEN, SUFFIX_LEN, SUFFIX) != 0)
        return std::nullopt;
    uint64_t number = 0;
    for (size_t i = PREFIX_LEN; i < name.size() - SUFFIX_LEN; ++i) {
        const char c = name[i];
        if (c < '0' || c > '9')
            return std::nullopt;
        number = number * 10 + static_cast<uint64_t>(c - '0');
        // Testing after every digit keeps the 64-bit accumulator from overflowing, however many
        // digits the name has.
        if (number > UINT32_MAX)
            return std::nullopt;
    }
    if (number == 0)
        return std::nullopt;
    return static_cast<uint32_t>(number);
}

} // namespace vlmeta
