#pragma once

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "platform/emf/ByteView.h"

namespace fonts {

using emf::ByteView;

// The big-endian fields of sfnt tables. Offsets must lie inside the view (ByteView
// checks them).
inline uint16_t be16(ByteView v, size_t offset)
{
    return static_cast<uint16_t>(v.u8(offset) << 8 | v.u8(offset + 1));
}
inline uint32_t be32(ByteView v, size_t offset)
{
    return static_cast<uint32_t>(v.u8(offset)) << 24 | static_cast<uint32_t>(v.u8(offset + 1)) << 16 |
           static_cast<uint32_t>(v.u8(offset + 2)) << 8 | v.u8(offset + 3);
}

// A font file that is not a readable sfnt (TrueType/OpenType) or collection.
class FontError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The table directory of one face of an sfnt file or font collection ("ttcf"). Every
// table it gives out lies inside the file. The file must outlive the object.
class Sfnt {
public:
    // Throws FontError when the file is not an sfnt, `faceIndex` is not in the
    // collection, or a table of the directory lies outside the file.
    Sfnt(ByteView file, uint32_t faceIndex = 0);

    // The table with the four-letter tag, or nothing.
    std::optional<ByteView> table(const char tag[4]) const;

private:
    ByteView file_;
    size_t directory_ = 0;
    uint16_t tables_ = 0;
};

} // namespace fonts
