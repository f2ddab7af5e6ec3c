#pragma once

#include <cstdint>
#include <optional>
#include <string>

namespace vlmeta {

// Captured pages are stored as "DDT32" + their number (at least four digits) + ".TDD";
// private records of one page refer to records of another by that number.
std::string pageDataName(uint32_t number);

// The number in a page data name; nothing for any other name (such a page cannot be
// referred to) or a number outside 1..2^32-1.
std::optional<uint32_t> pageNumberOf(const std::string& name);

} // namespace vlmeta
