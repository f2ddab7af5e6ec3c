/*
 * Decodes the strings of a text record into TextString entries, still in logical units. The
 * record's type selects a layout: one embedded text head, a counted sequence of them, or the
 * compact form with fields of its own. All three take their characters through readUnits, whose
 * offsets count from the start of the record, not from the string's head. Sizes are compared with
 * the record before an array is resized to hold them, so a damaged count is refused rather than
 * allocated.
 */
#include "platform/emf/TextRecords.h"

#include "platform/emf/RecordTypes.h"

#include <bit>
#include <cstring>

namespace emf {
namespace {

// EMRTEXT: reference point, nChars, offString, options, [rectangle], offDx.
constexpr size_t EMRTEXT_HEAD = 20;
// The rectangle is stepped over, not read; its presence only moves the fields behind it.
constexpr size_t RECT_SIZE = 16;

// A little-endian signed 32-bit value at a place whose range the caller has checked.
int32_t uncheckedI32(const uint8_t* p)
{
    // Each byte is widened to unsigned before its shift, since a top byte of 0x80 or more would
    // not fit a signed int. The bytes FE FF FF FF give -2.
    return static_cast<int32_t>(static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
                                static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24);
}

void readUnits(ByteView record, uint32_t count, uint32_t offset, bool wide, TextString& out)
{
    const size_t unit = wide ? 2 : 1;
    // The count is widened before it is doubled: with a 64-bit size_t, 0x80000000 wide characters
    // ask for 4294967296 bytes instead of wrapping to 0.
    if (!record.holds(offset, static_cast<size_t>(count) * unit))
        throw EmfError("text of " + std::to_string(count) + " characters at offset " + std::to_string(offset) +
                       " reaches past its record of " + std::to_string(record.size()) + " bytes");
    // The whole range is checked above.
    const uint8_t* text = record.data() + offset;
    out.units.resize(count);
    if (count == 0)
        return;  // an empty vector may hold no storage at all, and memcpy must not see it
    uint16_t* const to = out.units.data();
    if (wide && std::endian::native == std::endian::little) {
        std::memcpy(to, text, static_cast<size_t>(count) * 2);  // the file's order is the host's
    } else if (wide) {
        for (uint32_t i = 0; i < count; ++i)
            to[i] = static_cast<uint16_t>(text[2 * i] | text[2 * i + 1] << 8);
    } else {
        for (uint32_t i = 0; i < count; ++i)
            to[i] = text[i];
    }
}

// Reads one EMRTEXT at `at`; returns the offset just after it.
size_t readEmrText(ByteView record, size_t at, bool wide, TextString& out)
{
    out.wide = wide;
    out.reference = PointD{static_cast<double>(record.i32(at)), static_cast<double>(record.i32(at + 4))};
    const uint32_t count = record.u32(at + 8);
    const uint32_t offString = record.u32(at + 12);
    out.options = record.u32(at + 16);
    // With the head at 36, offDx lies at 72 when a rectangle is present and at 56 when not, so the
    // offset returned is 76 or 60.
    size_t next = at + EMRTEXT_HEAD;
    if (!(out.options & eto::NO_RECT))
        next += RECT_SIZE;
    const uint32_t offDx = record.u32(next);
    next += 4;
    readUnits(record, count, offString, wide, out);
    // Without an array, spacing stays empty and the layout falls back to its default advance.
    // Otherwise it must hold one entry per unit, because the layout indexes it by unit.
    if (offDx != 0 && count != 0) {
        const bool pairs = out.options & eto::PDY;
        // Three characters with pairs make 6 entries, or 24 bytes; the second character's dx and
        // dy are then at bytes 8 and 12 of the array.
        const size_t entries = static_cast<size_t>(count) * (pairs ? 2 : 1);
        if (!record.holds(offDx, entries * 4))
            throw EmfError("spacing array of " + std::to_string(entries) + " entries at offset " +
                           std::to_string(offDx) + " reaches past its record of " + std::to_string(record.size()) +
                           " bytes");
        // The whole array is checked above.
        const uint8_t* const dx = record.data() + offDx;
        out.spacing.resize(count);
        PointD* const to = out.spacing.data();
        if (pairs) {
            for (uint32_t i = 0; i < count; ++i)
                to[i] = PointD{static_cast<double>(uncheckedI32(dx + 8 * i)), static_cast<double>(uncheckedI32(dx + 8 * i + 4))};
        } else {
            for (uint32_t i = 0; i < count; ++i)
                to[i] = PointD{static_cast<double>(uncheckedI32(dx + 4 * i)), 0};
        }
    }
    return next;
}

} // namespace

// Must name the same types as the switch in readTextRecord: TextCollector::play asks here first,
// and a type missing there would throw.
bool isTextRecord(uint32_t type)
{
    return type == rec::EXTTEXTOUTA || type == rec::EXTTEXTOUTW || type == rec::POLYTEXTOUTA ||
           type == rec::POLYTEXTOUTW || type == rec::SMALLTEXTOUT;
}

void readTextRecord(const Record& record, std::vector<TextString>& out)
{
    const ByteView v = record.bytes;
    // The strings already in out are overwritten, so that their arrays keep their room.
    size_t used = 0;
    // Every field is reset because the string may come from an earlier record. The reference
    // returned holds only until the next call, as emplace_back can move the strings.
    const auto next = [&out, &used]() -> TextString& {
        if (used == out.size())
            out.emplace_back();
        TextString& s = out[used++];
        s.reference = PointD{};
        s.options = 0;
        s.graphicsMode = 1;
        s.wide = false;
        s.units.clear();
        s.spacing.clear();
        return s;
    };
    switch (record.type) {
    case rec::EXTTEXTOUTA:
    case rec::EXTTEXTOUTW: {
        TextString& s = next();
        s.graphicsMode = v.u32(24);
        readEmrText(v, 36, record.type == rec::EXTTEXTOUTW, s);
        break;
    }
    case rec::POLYTEXTOUTA:
    case rec::POLYTEXTOUTW: {
        const uint32_t graphicsMode = v.u32(24);
        const uint32_t strings = v.u32(36);
        // Each string needs at least its head and offDx: a count beyond that is damage,
        // found before anything is reserved for it.
        if (!v.holds(40, static_cast<size_t>(strings) * (EMRTEXT_HEAD + 4)))
            throw EmfError("text record claims " + std::to_string(strings) + " strings in " +
                           std::to_string(v.size()) + " bytes");
        size_t at = 40;
        for (uint32_t i = 0; i < strings; ++i) {
            TextString& s = next();
            s.graphicsMode = graphicsMode;
            // A head's length depends on its options, so each string's start is known only once
            // the one before it has been read.
            at = readEmrText(v, at, record.type == rec::POLYTEXTOUTW, s);
        }
        break;
    }
    case rec::SMALLTEXTOUT: {
        TextString& s = next();
        s.reference = PointD{static_cast<double>(v.i32(8)), static_cast<double>(v.i32(12))};
        const uint32_t count = v.u32(16);
        s.options = v.u32(20);
        s.graphicsMode = v.u32(24);
        // Here the characters follow the fixed fields directly, at 36, or at 52 after a rectangle.
        // No spacing is read for this type.
        size_t at = 36;
        if (!(s.options & eto::NO_RECT))
            at += RECT_SIZE;
        s.wide = !(s.options & eto::SMALL_CHARS);
        readUnits(v, count, static_cast<uint32_t>(at), s.wide, s);
        break;
    }
    default:
        throw EmfError("record type " + std::to_string(record.type) + " is not a text record");
    }
    // Drops strings left from an earlier record that held more of them.
    out.resize(used);
}

char32_t fromWindows1252(uint8_t byte)
{
    // Covers 0x80 to 0x9F, where the code page departs from Latin-1; bytes it leaves undefined,
    // such as 0x81, give U+FFFD.
    static constexpr char16_t high[32] = {
        0x20AC, 0xFFFD, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0xFFFD, 0x017D, 0xFFFD, 0xFFFD, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0xFFFD, 0x017E, 0x0178};
    if (byte >= 0x80 && byte < 0xA0)
        return high[byte - 0x80];
    return byte;
}

} // namespace emf
