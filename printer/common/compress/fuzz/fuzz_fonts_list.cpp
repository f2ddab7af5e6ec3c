// The bytes of a font list file ("VLFonts.dat"), which anyone who can write the driver
// folder controls.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "printer/common/compress/FontList.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    vlprn::parseFontList(std::string_view(reinterpret_cast<const char*>(data), size));
    return 0;
}
