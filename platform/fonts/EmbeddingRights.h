#pragma once

#include <cstdint>
#include <optional>

#include "platform/fonts/Sfnt.h"

namespace fonts {

// The embedding permissions of a face: the fsType field of its OS/2 table. Nothing when
// the face has no OS/2 table or the table is too short to hold the field.
std::optional<uint16_t> embeddingType(const Sfnt& face);

// True when the licence of a face with these permissions allows no embedding at all
// (restricted-licence embedding). The usage permission is the low four bits; the bits
// above them (bitmap-only, no subsetting) do not lift the restriction.
bool embeddingRestricted(uint16_t fsType);

} // namespace fonts
