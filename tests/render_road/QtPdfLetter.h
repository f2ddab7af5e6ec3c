#pragma once
// The PDF a second writer makes for the print road (Qt's QPdfWriter, run as the program
// vl_test_qt_pdf): page 1 A4 with text and a filled shape, page 2 Letter with text and an 8×8
// image of this colour (0xRRGGBB).

#include <cstdint>

namespace roadtest {

constexpr std::uint32_t QT_PDF_IMAGE_RGB = 0xCC6633;

} // namespace roadtest
