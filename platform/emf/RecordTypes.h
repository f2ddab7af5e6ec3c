#pragma once

#include <cstdint>

// Numbers of the public metafile format's records that the reader and the writer use.
namespace emf {

namespace rec {
constexpr uint32_t HEADER = 1;
constexpr uint32_t SETWINDOWEXTEX = 9;
constexpr uint32_t SETWINDOWORGEX = 10;
constexpr uint32_t SETVIEWPORTEXTEX = 11;
constexpr uint32_t SETVIEWPORTORGEX = 12;
constexpr uint32_t SETBRUSHORGEX = 13;
constexpr uint32_t EOF_ = 14;
constexpr uint32_t SETMAPMODE = 17;
constexpr uint32_t SETBKMODE = 18;
constexpr uint32_t SETPOLYFILLMODE = 19;
constexpr uint32_t SETROP2 = 20;
constexpr uint32_t SETSTRETCHBLTMODE = 21;
constexpr uint32_t SETTEXTALIGN = 22;
constexpr uint32_t SETCOLORADJUSTMENT = 23;
constexpr uint32_t SETTEXTCOLOR = 24;
constexpr uint32_t SETBKCOLOR = 25;
constexpr uint32_t MOVETOEX = 27;
constexpr uint32_t INTERSECTCLIPRECT = 30;
constexpr uint32_t SCALEVIEWPORTEXTEX = 31;
constexpr uint32_t SCALEWINDOWEXTEX = 32;
constexpr uint32_t SAVEDC = 33;
constexpr uint32_t RESTOREDC = 34;
constexpr uint32_t SETWORLDTRANSFORM = 35;
constexpr uint32_t MODIFYWORLDTRANSFORM = 36;
constexpr uint32_t SELECTOBJECT = 37;
constexpr uint32_t CREATEPEN = 38;
constexpr uint32_t CREATEBRUSHINDIRECT = 39;
constexpr uint32_t DELETEOBJECT = 40;
constexpr uint32_t ELLIPSE = 42;
constexpr uint32_t RECTANGLE = 43;
constexpr uint32_t CREATEPALETTE = 49;
constexpr uint32_t LINETO = 54;
constexpr uint32_t SETARCDIRECTION = 57;
constexpr uint32_t BEGINPATH = 59;
constexpr uint32_t ENDPATH = 60;
constexpr uint32_t FILLPATH = 62;
constexpr uint32_t STROKEANDFILLPATH = 63;
constexpr uint32_t STROKEPATH = 64;
constexpr uint32_t SELECTCLIPPATH = 67;
constexpr uint32_t GDICOMMENT = 70;
constexpr uint32_t EXTSELECTCLIPRGN = 75;
constexpr uint32_t BITBLT = 76;
constexpr uint32_t SETDIBITSTODEVICE = 80;
constexpr uint32_t STRETCHDIBITS = 81;
constexpr uint32_t EXTCREATEFONTINDIRECTW = 82;
constexpr uint32_t EXTTEXTOUTA = 83;
constexpr uint32_t EXTTEXTOUTW = 84;
constexpr uint32_t POLYDRAW16 = 92;
constexpr uint32_t CREATEMONOBRUSH = 93;
constexpr uint32_t CREATEDIBPATTERNBRUSHPT = 94;
constexpr uint32_t EXTCREATEPEN = 95;
constexpr uint32_t POLYTEXTOUTA = 96;
constexpr uint32_t POLYTEXTOUTW = 97;
constexpr uint32_t CREATECOLORSPACE = 99;
constexpr uint32_t EXTESCAPE = 106;
constexpr uint32_t SMALLTEXTOUT = 108;
constexpr uint32_t CREATECOLORSPACEW = 122;
} // namespace rec

// Header signature " EMF".
constexpr uint32_t HEADER_SIGNATURE = 0x464D4520;
// The header without the description, pixel-format and micrometre fields.
constexpr uint32_t HEADER_MIN_SIZE = 88;
// A header of at least this size carries szlMicrometers.
constexpr uint32_t HEADER_MICROMETERS_SIZE = 108;
// A record is at least its type and size.
constexpr uint32_t RECORD_MIN_SIZE = 8;
// More records than this on one page is taken as damage, not as a page.
constexpr uint32_t MAX_RECORDS = 4194304;

namespace eto {
constexpr uint32_t GLYPH_INDEX = 0x10;
constexpr uint32_t NO_RECT = 0x100;
constexpr uint32_t SMALL_CHARS = 0x200;
constexpr uint32_t PDY = 0x2000;
} // namespace eto

namespace ta {
constexpr uint32_t UPDATECP = 0x01;
constexpr uint32_t RIGHT = 0x02;
constexpr uint32_t CENTER = 0x06;
constexpr uint32_t HORIZONTAL_MASK = 0x06;
constexpr uint32_t TOP = 0x00;
constexpr uint32_t BOTTOM = 0x08;
constexpr uint32_t BASELINE = 0x18;
constexpr uint32_t VERTICAL_MASK = 0x18;
} // namespace ta

namespace mm {
constexpr uint32_t TEXT = 1;
constexpr uint32_t LOMETRIC = 2;
constexpr uint32_t HIMETRIC = 3;
constexpr uint32_t LOENGLISH = 4;
constexpr uint32_t HIENGLISH = 5;
constexpr uint32_t TWIPS = 6;
constexpr uint32_t ISOTROPIC = 7;
constexpr uint32_t ANISOTROPIC = 8;
} // namespace mm

namespace mwt {
constexpr uint32_t IDENTITY = 1;
constexpr uint32_t LEFTMULTIPLY = 2;
constexpr uint32_t RIGHTMULTIPLY = 3;
constexpr uint32_t SET = 4;
} // namespace mwt

// Stock objects are selected by index with this bit set.
constexpr uint32_t STOCK_OBJECT_FLAG = 0x80000000;

} // namespace emf
