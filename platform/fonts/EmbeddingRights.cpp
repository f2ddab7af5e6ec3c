/*
 * Reads the embedding permissions from a face's OS/2 table and tests them for the restricted
 * licence.
 */
#include "platform/fonts/EmbeddingRights.h"

namespace fonts {
namespace {

constexpr size_t FS_TYPE_OFFSET = 8;
constexpr uint16_t USAGE_PERMISSIONS = 0x000F;
constexpr uint16_t RESTRICTED_LICENCE = 0x0002;

} // namespace

std::optional<uint16_t> embeddingType(const Sfnt& face)
{
    const std::optional<ByteView> os2 = face.table("OS/2");
    if (!os2 || !os2->holds(FS_TYPE_OFFSET, 2))
        return std::nullopt;
    return be16(*os2, FS_TYPE_OFFSET);
}

// The whole nibble must equal 2: 0x0202 is restricted, 0x0108 is not.
bool embeddingRestricted(uint16_t fsType) { return (fsType & USAGE_PERMISSIONS) == RESTRICTED_LICENCE; }

} // namespace fonts
