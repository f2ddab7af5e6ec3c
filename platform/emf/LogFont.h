#pragma once

#include <cstdint>
#include <string>

#include "platform/emf/RecordWalker.h"

namespace emf {

// The parts of a font-creation record that text placement and glyph lookup need.
struct LogFont {
    int32_t height = 0;      // logical units; negative = character height, 0 = the default size
    int32_t width = 0;       // average character width, 0 = from the face
    int32_t escapement = 0;  // tenths of a degree, counter-clockwise
    int32_t weight = 0;
    bool italic = false;
    uint8_t charSet = 0;
    uint8_t clipPrecision = 0;
    std::u16string face;     // up to the first NUL, at most 32 units
};

// Offset of the LOGFONT inside EMR_EXTCREATEFONTINDIRECTW, after type, size and handle.
constexpr size_t LOGFONT_OFFSET = 12;
constexpr size_t LOGFONT_SIZE = 92;

struct FontRecord {
    uint32_t handle = 0;
    LogFont font;
};

// Reads an EMR_EXTCREATEFONTINDIRECTW record. Throws EmfError when the record is too
// short to hold a LOGFONT.
FontRecord readFontRecord(const Record& record);

} // namespace emf
