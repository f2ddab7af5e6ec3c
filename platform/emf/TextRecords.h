#pragma once

#include <cstdint>
#include <vector>

#include "platform/emf/RecordWalker.h"
#include "platform/emf/Transform.h"

namespace emf {

// One string of a text record as written, before any device-context state is applied.
struct TextString {
    PointD reference;              // logical units
    uint32_t options = 0;          // ETO_* flags
    uint32_t graphicsMode = 1;
    bool wide = false;             // UTF-16 code units (or glyph indices), else single bytes
    std::vector<uint16_t> units;   // code units, bytes or glyph indices, one per Dx entry
    std::vector<PointD> spacing;   // per unit: (dx, dy) in logical units; empty = none written
};

// True for the record types readTextRecord understands (83, 84, 96, 97, 108).
bool isTextRecord(uint32_t type);

// Reads the strings of a text record into out (which then holds them alone; the strings
// it held are overwritten, their arrays reused). Throws EmfError when a count, offset or
// the spacing array of a string reaches outside the record; what out holds then is
// unspecified.
void readTextRecord(const Record& record, std::vector<TextString>& out);

// Windows-1252 byte to Unicode (the code page of the ANSI text records).
char32_t fromWindows1252(uint8_t byte);

} // namespace emf
