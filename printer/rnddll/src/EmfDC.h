#pragma once

// The page metafile writer: one enhanced metafile per page, written record by record into a
// buffer that is reused from page to page. Records are written in the published layouts;
// the header's byte and record counts, handle count and bounds follow every record.

#include "PageBuffer.h"

#include "printer/platform/ddi.h"

#include "platform/emf/ByteView.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace rnd {

// A 16-bit point of POLYDRAW16.
struct Point16 {
    std::int16_t x, y;
};

// A place of a bitmap transfer: corner and size.
struct Area {
    std::int32_t x, y, cx, cy;
};

// The logical font of an EXTCREATEFONTINDIRECTW record.
struct FontRecord {
    std::int32_t height = 0, width = 0, escapement = 0, orientation = 0, weight = 0;
    std::uint8_t italic = 0, underline = 0, strikeOut = 0, charSet = 0, outPrecision = 0, clipPrecision = 0,
                 quality = 0, pitchAndFamily = 0;
    std::u16string face, fullName, style;  // cut to 31, 63 and 31 characters
    std::uint32_t styleSize = 0, match = 0, vendorId = 0, culture = 0;
    std::uint8_t panose[10] = {};
};

// Stock objects.
constexpr std::uint32_t WHITE_BRUSH = 0, BLACK_BRUSH = 4, NULL_BRUSH = 5, WHITE_PEN = 6, BLACK_PEN = 7,
                        NULL_PEN = 8;
constexpr std::uint32_t DEVICE_DEFAULT_FONT = 14;
constexpr std::uint32_t RGN_COPY = 5;

class EmfDC {
public:
    static constexpr std::size_t HEADER_SIZE = 108;
    // A page may not pass what a 32-bit record size and byte count can say.
    static constexpr std::size_t MAX_PAGE_BYTES = 0xFFFFFFFFu;

    // maxPageBytes: smaller only in tests.
    explicit EmfDC(std::size_t maxPageBytes = MAX_PAGE_BYTES);

    // Page sizes from the device's capabilities.
    void setPageSizes(const GDIINFO& info);
    // Closes the page (bounds, EOF); the page stays readable until resetPage.
    emf::ByteView endPage();
    // Sets the header up again for the next page; the buffer keeps its capacity.
    void resetPage();

    // The page so far, header counts brought up to date.
    emf::ByteView page();
    std::uint32_t recordCount() const noexcept { return records_; }

    void setBrushOrgEx(POINTL origin);
    void setBkMode(std::uint32_t mode);
    void setPolyFillMode(std::uint32_t mode);
    void setRop2(std::uint32_t mix);
    void setStretchBltMode(std::uint32_t mode);
    void setTextAlign(std::uint32_t align);
    void setColorAdjustment(const COLORADJUSTMENT& ca);
    void setTextColor(std::uint32_t color);
    void setBkColor(std::uint32_t color);
    void moveToEx(POINTL point);
    void intersectClipRect(const RECTL& rect);
    void selectObject(std::uint32_t index);
    void selectStockObject(std::uint32_t stock) { selectObject(stock | 0x80000000u); }
    std::uint32_t createPen(std::uint32_t style, std::int32_t width, std::uint32_t color);
    std::uint32_t createBrushIndirect(std::uint32_t style, std::uint32_t color, std::uint32_t hatch);
    void ellipse(const RECTL& box);
    void rectangle(const RECTL& rect);
    void lineTo(POINTL point);
    void beginPath();
    void endPath();
    void fillPath(const RECTL& bounds);
    void strokeAndFillPath(const RECTL& bounds);
    void strokePath(const RECTL& bounds);
    void selectClipPath(std::uint32_t mode);
    // A whole comment record (type 70), built elsewhere.
    void gdiComment(emf::ByteView record);
    // EXTSELECTCLIPRGN without region data: removes the clip.
    void removeClip();
    void polyDraw16(const RECTL& bounds, std::span<const Point16> points, std::span<const std::uint8_t> types);
    std::uint32_t createDibPatternBrushPt(emf::ByteView bitmapInfo, emf::ByteView bits);
    // BITBLT of a transfer that takes no source: the brush (or nothing) over `dest`.
    void bitBltWithoutSource(const RECTL& dest, std::uint32_t rop);
    // STRETCHDIBITS: `source` of the bitmap drawn into `dest`, colours as given (DIB_RGB_COLORS).
    void stretchDIBits(const Area& dest, const Area& source, emf::ByteView bitmapInfo, emf::ByteView bits,
                       std::uint32_t rop);
    static constexpr std::size_t FONT_RECORD_SIZE = 332;
    std::uint32_t extCreateFontIndirectW(const FontRecord& font);
    // The font record with its TrueType file, inside a private comment (kind 4) for the page
    // compression; the header's byte count counts it as the font record alone.
    std::uint32_t extCreateFontIndirectEmbedded(const FontRecord& font, emf::ByteView file);
    // EXTTEXTOUTW; `spacing` empty or one entry per character.
    void extTextOutW(const RECTL& bounds, POINTL reference, std::span<const char16_t> text, std::uint32_t options,
                     std::span<const std::int32_t> spacing);
    std::uint32_t extCreatePen(std::uint32_t style, std::uint32_t width, std::uint32_t color,
                               std::span<const std::uint32_t> entries);

private:
    // Makes room for a record of `size` bytes (rounded up to 4, the new bytes cleared), writes
    // its type and size and gives the position of its first field.
    std::uint8_t* begin(std::uint32_t type, std::size_t size);
    // As begin, for a record whose writer fills all its `size` bytes: only the padding is cleared.
    std::uint8_t* beginFilled(std::uint32_t type, std::size_t size);
    // As begin, for a record that ends with `tail`: its `head` bytes are cleared, the tail is
    // copied in without clearing it first (bitmaps and font files are large).
    std::uint8_t* beginWithTail(std::uint32_t type, std::size_t head, emf::ByteView tail);
    // Checks the page limit for a record of `size` bytes, takes its room (not cleared) and
    // writes its type and size; the record's start. `padded` gets its padded size.
    std::uint8_t* takeRoom(std::uint32_t type, std::size_t size, std::size_t& padded);
    void fixed(std::uint32_t type, std::initializer_list<std::uint32_t> fields);
    static std::uint8_t* putRect(std::uint8_t* at, const RECTL& r);
    static void putFont(std::uint8_t* at, std::uint32_t index, const FontRecord& font);
    void widen(const RECTL& r);
    std::uint32_t nextHandle() { return handles_++; }
    void writeHeaderCounts();
    std::uint8_t* at(std::size_t offset) { return buf_.data() + offset; }

    std::size_t maxPageBytes_;
    PageBuffer buf_;
    std::uint32_t records_ = 1;
    std::uint32_t handles_ = 1;
    RECTL bounds_{};
    bool widened_ = false;
    // EXTTEXTOUTW's scales (float bits), from the page sizes.
    std::uint32_t xScale_ = 0, yScale_ = 0;
    // Bytes of the page the header's byte count leaves out.
    std::size_t uncounted_ = 0;
};

} // namespace rnd
