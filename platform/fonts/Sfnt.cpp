/*
 * Checks the table directory of one face when constructed and afterwards finds tables by tag. The
 * constructor picks the face's offset, then tests the directory and each table's extent against
 * the file, and table relies on those tests. Only a view of the file is held, not a copy.
 */
#include "platform/fonts/Sfnt.h"

#include <cstring>

namespace fonts {
namespace {

constexpr uint32_t TAG_TTCF = 0x74746366;
constexpr uint32_t VERSION_TRUETYPE = 0x00010000;
constexpr uint32_t TAG_OTTO = 0x4F54544F;
constexpr uint32_t TAG_TRUE = 0x74727565;

} // namespace

Sfnt::Sfnt(ByteView file, uint32_t faceIndex) : file_(file)
{
    try {
        size_t offset = 0;
        if (be32(file, 0) == TAG_TTCF) {
            const uint32_t faces = be32(file, 8);
            if (faceIndex >= faces)
                throw FontError("font collection has no face " + std::to_string(faceIndex));
            // Face offsets start at byte 12 of a collection, 4 bytes each, so face 2 has its
            // offset at byte 20.
            offset = be32(file, 12 + 4 * static_cast<size_t>(faceIndex));
        } else if (faceIndex != 0) {
            throw FontError("font file has a single face");
        }
        const uint32_t version = be32(file, offset);
        if (version != VERSION_TRUETYPE && version != TAG_OTTO && version != TAG_TRUE)
            throw FontError("font file is not an sfnt");
        tables_ = be16(file, offset + 4);
        directory_ = offset + 12;
        // table compares tags through a raw pointer, so the whole directory must be known to lie
        // inside the file.
        if (!file.holds(directory_, static_cast<size_t>(tables_) * 16))
            throw FontError("font table directory reaches past the file");
        for (uint16_t i = 0; i < tables_; ++i) {
            const size_t entry = directory_ + 16 * static_cast<size_t>(i);
            if (!file.holds(be32(file, entry + 8), be32(file, entry + 12)))
                throw FontError("font table lies outside the file");
        }
    } catch (const emf::EmfError&) {
        // Out-of-range reads above surface as FontError, the one type callers here catch.
        throw FontError("font file is cut off");
    }
}

std::optional<ByteView> Sfnt::table(const char tag[4]) const
{
    for (uint16_t i = 0; i < tables_; ++i) {
        const size_t entry = directory_ + 16 * static_cast<size_t>(i);
        // The first entry wins if a tag is repeated.
        if (std::memcmp(file_.data() + entry, tag, 4) == 0)
            return file_.sub(be32(file_, entry + 8), be32(file_, entry + 12));
    }
    return std::nullopt;
}

} // namespace fonts
