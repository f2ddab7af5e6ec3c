/*
 * Copies the LOGFONT fields that LogFont keeps out of a font creation record, after checking that
 * the whole structure is there.
 */
#include "platform/emf/LogFont.h"

namespace emf {

FontRecord readFontRecord(const Record& record)
{
    const ByteView v = record.bytes;
    if (v.size() < LOGFONT_OFFSET + LOGFONT_SIZE)
        throw EmfError("font record of " + std::to_string(v.size()) + " bytes is too short");
    FontRecord out;
    out.handle = v.u32(8);
    const ByteView lf = v.sub(LOGFONT_OFFSET, LOGFONT_SIZE);
    out.font.height = lf.i32(0);
    out.font.width = lf.i32(4);
    out.font.escapement = lf.i32(8);
    out.font.weight = lf.i32(16);
    out.font.italic = lf.u8(20) != 0;
    out.font.charSet = lf.u8(23);
    out.font.clipPrecision = lf.u8(25);
    // The name may fill all 32 units without a NUL; the last one is read at 28 + 62 = 90, the
    // final two bytes.
    for (size_t i = 0; i < 32; ++i) {
        const char16_t c = static_cast<char16_t>(lf.u16(28 + 2 * i));
        if (c == 0)
            break;
        out.font.face.push_back(c);
    }
    return out;
}

} // namespace emf
