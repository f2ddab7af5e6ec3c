/*
 * Builds one page as an enhanced metafile in a single growing buffer. A blank header is laid down
 * first, each drawing or state call appends one record through takeRoom, and the header's bounds,
 * byte count, record count and handle count are patched in place when the page is read or closed.
 * Calls that create objects return the index that a later selectObject names, and drawing calls
 * widen the page bounds. For each page the order is setPageSizes, records, endPage, then
 * resetPage, which wipes the header, so the sizes must be set again.
 */
#include "EmfDC.h"

#include "platform/emf/CustomComment.h"
#include "platform/emf/RecordTypes.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace rnd {
namespace {

constexpr std::size_t FIRST_CAPACITY = 748;
// The closing record is type and size (8 bytes) plus three 4-byte fields; takeRoom holds this much
// back from the other records.
constexpr std::size_t EOF_SIZE = 20;

// Header field offsets.
constexpr std::size_t H_BOUNDS = 8, H_FRAME = 24, H_SIGNATURE = 40, H_VERSION = 44, H_BYTES = 48, H_RECORDS = 52,
                      H_HANDLES = 56, H_DEVICE = 72, H_MILLIMETERS = 80, H_MICROMETERS = 100;

// The conversion keeps the bit pattern, so a negative coordinate goes out in two's complement: -1
// becomes 0xFFFFFFFF.
std::uint32_t u(std::int32_t v) { return static_cast<std::uint32_t>(v); }

// The values in little-endian order at `at` (which need not be aligned); the end.
template <class T>
std::uint8_t* putLittleEndian(std::uint8_t* at, std::span<const T> values)
{
    static_assert(sizeof(T) == 2 || sizeof(T) == 4);
    // On a little-endian machine the values already lie in record order, so one copy does it;
    // memcpy also copes with an unaligned `at`.
    if constexpr (std::endian::native == std::endian::little) {
        // An empty span may hold a null pointer, which memcpy may not be given even for zero
        // bytes.
        if (!values.empty())
            std::memcpy(at, values.data(), values.size_bytes());
        return at + values.size_bytes();
    } else {
        for (T v : values)
            at = sizeof(T) == 2 ? emf::putU16(at, static_cast<std::uint16_t>(v))
                                : emf::putU32(at, static_cast<std::uint32_t>(v));
        return at;
    }
}

} // namespace

EmfDC::EmfDC(std::size_t maxPageBytes) : maxPageBytes_(maxPageBytes), buf_(FIRST_CAPACITY) { resetPage(); }

// Starts a page holding only the header record. The pointer `h` stays valid throughout because
// nothing after the extend grows the buffer. The text scales are not touched, but the device and
// frame sizes in the header go back to 0.
void EmfDC::resetPage()
{
    buf_.clear();
    std::uint8_t* h = buf_.extend(HEADER_SIZE);
    std::memset(h, 0, HEADER_SIZE);
    emf::putU32(h, emf::rec::HEADER);
    emf::putU32(h + 4, HEADER_SIZE);
    emf::putU32(h + H_SIGNATURE, emf::HEADER_SIGNATURE);
    emf::putU32(h + H_VERSION, 0x10000);
    // The header counts as the first record.
    records_ = 1;
    // Index 0 of a metafile's handle table is reserved for the metafile itself, so created objects
    // start at 1. After two objects handles_ is 3, which is also the table size the header wants.
    handles_ = 1;
    // An inside-out rectangle: the first widen replaces all four sides, since min(0x7FFFFFFF, 10)
    // is 10 and max(INT_MIN, 50) is 50.
    bounds_ = {0x7FFFFFFF, 0x7FFFFFFF, INT_MIN, INT_MIN};
    widened_ = false;
    uncounted_ = 0;
    writeHeaderCounts();
    // Nothing drawn yet.
    putRect(h + H_BOUNDS, bounds_);
}

void EmfDC::setPageSizes(const GDIINFO& info)
{
    const auto horz = static_cast<std::int32_t>(info.ulHorzSize), vert = static_cast<std::int32_t>(info.ulVertSize);
    std::int32_t mmX, mmY, umX, umY;
    // GDIINFO gives a size in millimetres when positive and in micrometres when negative; the
    // micrometre branch is taken when both are negative. A width of -210000 gives umX 210000 and
    // mmX 210, the same as a width of 210.
    if (horz >= 0 || vert >= 0) {
        mmX = horz, mmY = vert;
        umX = horz * 1000, umY = vert * 1000;
    } else {
        umX = -horz, umY = -vert;
        mmX = umX / 1000, mmY = umY / 1000;
    }
    std::uint8_t* h = at(0);
    emf::putU32(emf::putU32(h + H_DEVICE, info.ulHorzRes), info.ulVertRes);
    emf::putU32(emf::putU32(h + H_MILLIMETERS, u(mmX)), u(mmY));
    emf::putU32(emf::putU32(h + H_MICROMETERS, u(umX)), u(umY));
    // The frame is in 0.01 mm, so 210000 micrometres become 21000. Only right and bottom are
    // written; left and top keep the 0 from resetPage.
    emf::putU32(emf::putU32(h + H_FRAME + 8, u(umX / 10)), u(umY / 10));
    // Device units per 0.01 mm, for the text records.
    const auto scale = [](std::int32_t micrometres, ULONG device) {
        // The size in 0.01 mm divided by the device units: 210000 micrometres over 2100 units give
        // 210000 / 21000 = 10. A resolution of 0 gives scale 0 instead of a division by zero.
        const float value = device ? static_cast<float>(micrometres) / (static_cast<float>(device) * 10.0f) : 0.0f;
        std::uint32_t bits;
        // The float's bits are carried as an integer so that extTextOutW can write them with
        // putU32.
        std::memcpy(&bits, &value, sizeof bits);
        return bits;
    };
    xScale_ = scale(umX, info.ulHorzRes);
    yScale_ = scale(umY, info.ulVertRes);
}

// Overwrites fields of the header already in the buffer and adds nothing, so it can run at any
// point between records. Until something has widened the bounds, the empty rectangle 0, 0, -1, -1
// is written in place of the inside-out starting values.
void EmfDC::writeHeaderCounts()
{
    std::uint8_t* h = at(0);
    putRect(h + H_BOUNDS, widened_ ? bounds_ : RECTL{0, 0, -1, -1});
    emf::putU32(h + H_BYTES, static_cast<std::uint32_t>(buf_.size() - uncounted_));
    emf::putU32(h + H_RECORDS, records_);
    emf::putU16(h + H_HANDLES, static_cast<std::uint16_t>(handles_));
}

// The view spans the whole buffer, including the bytes that uncounted_ keeps out of the header's
// byte count, so it can be longer than the header says.
emf::ByteView EmfDC::page()
{
    writeHeaderCounts();
    return emf::ByteView(buf_.data(), buf_.size());
}

emf::ByteView EmfDC::endPage()
{
    // No palette entries, the palette offset 16, and the record's size repeated as its last field,
    // as the format requires of the closing record.
    fixed(emf::rec::EOF_, {0, 16, 20});
    return page();
}

std::uint8_t* EmfDC::takeRoom(std::uint32_t type, std::size_t size, std::size_t& padded)
{
    // Rounds up to a multiple of 4: 78 becomes 80, and 80 stays 80.
    padded = (size + 3) & ~std::size_t{3};
    // Room for the EOF record is kept, so that a page that took its drawings can be closed.
    const std::size_t reserve = type == emf::rec::EOF_ ? 0 : EOF_SIZE;
    const std::size_t start = buf_.size();
    // The tests run in this order so that no arithmetic wraps: the first catches a size that
    // overflowed in rounding, the second makes the subtraction in the third valid. With a limit of
    // 200 and only the 108-byte header present, a record may take 200 - 20 - 108 = 72 bytes. The
    // throw comes before the buffer or the record count changes.
    if (padded < size || start + reserve > maxPageBytes_ || padded > maxPageBytes_ - reserve - start)
        throw std::length_error("the page metafile would pass 4 GiB");
    std::uint8_t* record = buf_.extend(padded);
    ++records_;
    emf::putU32(emf::putU32(record, type), static_cast<std::uint32_t>(padded));
    return record;
}

// `head` counts from the record's start, type and size included, so it must be at least 8. With a
// head of 120 and a tail of 10 the record takes 132 bytes: 8 to 119 are cleared, 120 to 129
// copied, 130 and 131 cleared.
std::uint8_t* EmfDC::beginWithTail(std::uint32_t type, std::size_t head, emf::ByteView tail)
{
    std::size_t padded;
    std::uint8_t* record = takeRoom(type, head + tail.size(), padded);
    std::memset(record + 8, 0, head - 8);
    if (!tail.empty())
        std::memcpy(record + head, tail.data(), tail.size());
    std::memset(record + head + tail.size(), 0, padded - head - tail.size());
    return record + 8;
}

// `size` includes the 8 bytes of type and size. Writers rely on the clearing: they skip over
// fields that are to be 0.
std::uint8_t* EmfDC::begin(std::uint32_t type, std::size_t size)
{
    std::size_t padded;
    std::uint8_t* record = takeRoom(type, size, padded);
    std::memset(record + 8, 0, padded - 8);  // the last word included
    return record + 8;
}

// A byte the caller leaves unwritten would keep whatever the buffer held, so this suits only
// writers that cover the full `size`.
std::uint8_t* EmfDC::beginFilled(std::uint32_t type, std::size_t size)
{
    std::size_t padded;
    std::uint8_t* record = takeRoom(type, size, padded);
    std::memset(record + size, 0, padded - size);
    return record + 8;
}

// The record size follows from the number of fields: three fields make 8 + 12 = 20 bytes.
void EmfDC::fixed(std::uint32_t type, std::initializer_list<std::uint32_t> fields)
{
    std::uint8_t* p = begin(type, 8 + 4 * fields.size());
    for (std::uint32_t v : fields)
        p = emf::putU32(p, v);
}

std::uint8_t* EmfDC::putRect(std::uint8_t* p, const RECTL& r)
{
    p = emf::putU32(p, u(r.left));
    p = emf::putU32(p, u(r.top));
    p = emf::putU32(p, u(r.right));
    return emf::putU32(p, u(r.bottom));
}

// Grows the page bounds to take in `r`, whose right and bottom are inclusive; callers with
// exclusive edges subtract 1 first.
void EmfDC::widen(const RECTL& r)
{
    bounds_.left = std::min(bounds_.left, r.left);
    bounds_.top = std::min(bounds_.top, r.top);
    bounds_.right = std::max(bounds_.right, r.right);
    bounds_.bottom = std::max(bounds_.bottom, r.bottom);
    widened_ = true;
}

// The state setters append a record at each call, without comparing with the value set before, and
// leave the page bounds alone.
void EmfDC::setBrushOrgEx(POINTL o) { fixed(emf::rec::SETBRUSHORGEX, {u(o.x), u(o.y)}); }
void EmfDC::setBkMode(std::uint32_t mode) { fixed(emf::rec::SETBKMODE, {mode}); }
void EmfDC::setPolyFillMode(std::uint32_t mode) { fixed(emf::rec::SETPOLYFILLMODE, {mode}); }
void EmfDC::setRop2(std::uint32_t mix) { fixed(emf::rec::SETROP2, {mix}); }
void EmfDC::setStretchBltMode(std::uint32_t mode) { fixed(emf::rec::SETSTRETCHBLTMODE, {mode}); }
void EmfDC::setTextAlign(std::uint32_t align) { fixed(emf::rec::SETTEXTALIGN, {align}); }
void EmfDC::setTextColor(std::uint32_t color) { fixed(emf::rec::SETTEXTCOLOR, {color}); }
void EmfDC::setBkColor(std::uint32_t color) { fixed(emf::rec::SETBKCOLOR, {color}); }

void EmfDC::setColorAdjustment(const COLORADJUSTMENT& ca)
{
    // The fields are written one by one, so the record is little-endian whatever the machine; the
    // last four are signed.
    std::uint8_t* p = begin(emf::rec::SETCOLORADJUSTMENT, 8 + sizeof ca);
    for (std::uint16_t v : {ca.caSize, ca.caFlags, ca.caIlluminantIndex, ca.caRedGamma, ca.caGreenGamma,
                            ca.caBlueGamma, ca.caReferenceBlack, ca.caReferenceWhite})
        p = emf::putU16(p, v);
    for (std::int16_t v : {ca.caContrast, ca.caBrightness, ca.caColorfulness, ca.caRedGreenTint})
        p = emf::putU16(p, static_cast<std::uint16_t>(v));
}

void EmfDC::moveToEx(POINTL p)
{
    fixed(emf::rec::MOVETOEX, {u(p.x), u(p.y)});
    widen({p.x, p.y, p.x, p.y});
}

void EmfDC::lineTo(POINTL p)
{
    fixed(emf::rec::LINETO, {u(p.x), u(p.y)});
    widen({p.x, p.y, p.x, p.y});
}

// Clipping marks nothing on the page, so the bounds are not widened.
void EmfDC::intersectClipRect(const RECTL& r)
{
    fixed(emf::rec::INTERSECTCLIPRECT, {u(r.left), u(r.top), u(r.right), u(r.bottom)});
}

void EmfDC::selectObject(std::uint32_t index) { fixed(emf::rec::SELECTOBJECT, {index}); }

std::uint32_t EmfDC::createPen(std::uint32_t style, std::int32_t width, std::uint32_t color)
{
    const std::uint32_t index = nextHandle();
    // The pen's width is a point in this record; its y part is the 0.
    fixed(emf::rec::CREATEPEN, {index, style, u(width), 0, color});
    return index;
}

std::uint32_t EmfDC::createBrushIndirect(std::uint32_t style, std::uint32_t color, std::uint32_t hatch)
{
    const std::uint32_t index = nextHandle();
    fixed(emf::rec::CREATEBRUSHINDIRECT, {index, style, color, hatch});
    return index;
}

void EmfDC::ellipse(const RECTL& box)
{
    putRect(begin(emf::rec::ELLIPSE, 24), box);
    widen(box);
}

void EmfDC::rectangle(const RECTL& r)
{
    putRect(begin(emf::rec::RECTANGLE, 24), r);
    widen(r);
}

void EmfDC::beginPath() { begin(emf::rec::BEGINPATH, 8); }
void EmfDC::endPath() { begin(emf::rec::ENDPATH, 8); }

void EmfDC::fillPath(const RECTL& b)
{
    putRect(begin(emf::rec::FILLPATH, 24), b);
    widen(b);
}

void EmfDC::strokeAndFillPath(const RECTL& b)
{
    putRect(begin(emf::rec::STROKEANDFILLPATH, 24), b);
    widen(b);
}

void EmfDC::strokePath(const RECTL& b)
{
    putRect(begin(emf::rec::STROKEPATH, 24), b);
    widen(b);
}

void EmfDC::selectClipPath(std::uint32_t mode) { fixed(emf::rec::SELECTCLIPPATH, {mode}); }
// No region data together with RGN_COPY resets the clip to the default.
void EmfDC::removeClip() { fixed(emf::rec::EXTSELECTCLIPRGN, {0, RGN_COPY}); }

void EmfDC::gdiComment(emf::ByteView record)
{
    // The length is tested first so that both reads stay inside the view.
    if (record.size() < 8 || record.u32(0) != emf::rec::GDICOMMENT || record.u32(4) != record.size())
        throw std::invalid_argument("not a whole comment record");
    // begin writes type and size afresh, so only what follows them is copied. A comment of 22
    // bytes becomes a record of 24 whose size field says 24.
    std::uint8_t* p = begin(emf::rec::GDICOMMENT, record.size());
    std::memcpy(p, record.data() + 8, record.size() - 8);
}

void EmfDC::polyDraw16(const RECTL& bounds, std::span<const Point16> points, std::span<const std::uint8_t> types)
{
    if (points.size() != types.size())
        throw std::invalid_argument("POLYDRAW16 needs one type per point");
    // 28 bytes of type, size, bounds and count, then 4 bytes per point and 1 per type: three
    // points need 43, padded to 44.
    std::uint8_t* p = begin(emf::rec::POLYDRAW16, 28 + 5 * points.size());
    p = putRect(p, bounds);
    p = emf::putU32(p, static_cast<std::uint32_t>(points.size()));
    for (const Point16& point : points) {
        p = emf::putU16(p, static_cast<std::uint16_t>(point.x));
        p = emf::putU16(p, static_cast<std::uint16_t>(point.y));
    }
    if (!types.empty())
        std::memcpy(p, types.data(), types.size());
    widen(bounds);
}

std::uint32_t EmfDC::createDibPatternBrushPt(emf::ByteView bitmapInfo, emf::ByteView bits)
{
    constexpr std::uint32_t HEAD = 32;
    // The offsets written below count from the record's start: a 40-byte bitmap info sits at 32
    // and the bits at 72.
    std::uint8_t* p = begin(emf::rec::CREATEDIBPATTERNBRUSHPT, HEAD + bitmapInfo.size() + bits.size());
    // The index is taken after begin, so a record refused for its size uses up no handle.
    const std::uint32_t index = nextHandle();
    p = emf::putU32(p, index);
    p = emf::putU32(p, 0);  // DIB_RGB_COLORS
    p = emf::putU32(p, HEAD);
    p = emf::putU32(p, static_cast<std::uint32_t>(bitmapInfo.size()));
    p = emf::putU32(p, static_cast<std::uint32_t>(HEAD + bitmapInfo.size()));
    p = emf::putU32(p, static_cast<std::uint32_t>(bits.size()));
    if (!bitmapInfo.empty())
        std::memcpy(p, bitmapInfo.data(), bitmapInfo.size());
    if (!bits.empty())
        std::memcpy(p + bitmapInfo.size(), bits.data(), bits.size());
    return index;
}

std::uint32_t EmfDC::extCreatePen(std::uint32_t style, std::uint32_t width, std::uint32_t color,
                                  std::span<const std::uint32_t> entries)
{
    // The fixed fields end at 52 and the style entries follow; the 56 leaves 4 more bytes, which
    // stay 0 after the last entry.
    std::uint8_t* p = begin(emf::rec::EXTCREATEPEN, 56 + 4 * entries.size());
    const std::uint32_t index = nextHandle();
    p = emf::putU32(p, index);
    p += 16;  // no bitmap: offsets and sizes 0
    p = emf::putU32(p, style);
    p = emf::putU32(p, width);
    p = emf::putU32(p, 0);  // BS_SOLID
    p = emf::putU32(p, color);
    p = emf::putU32(p, 0);  // hatch
    p = emf::putU32(p, static_cast<std::uint32_t>(entries.size()));
    for (std::uint32_t e : entries)
        p = emf::putU32(p, e);
    return index;
}

void EmfDC::bitBltWithoutSource(const RECTL& dest, std::uint32_t rop)
{
    // The record's bounds include their last row and column while `dest` excludes them: 10 to 20
    // gives a right bound of 19 and a width of 10.
    const RECTL bounds{dest.left, dest.top, dest.right - 1, dest.bottom - 1};
    std::uint8_t* p = putRect(begin(emf::rec::BITBLT, 100), bounds);
    p = emf::putU32(p, u(dest.left));
    p = emf::putU32(p, u(dest.top));
    p = emf::putU32(p, u(dest.right - dest.left));
    p = emf::putU32(p, u(dest.bottom - dest.top));
    p = emf::putU32(p, rop);
    p += 8;  // source position 0, 0
    const float identity[6] = {1, 0, 0, 1, 0, 0};
    std::memcpy(p, identity, sizeof identity);  // the source transform; background, usage, bitmap all 0
    widen(bounds);
}

void EmfDC::stretchDIBits(const Area& dest, const Area& source, emf::ByteView bitmapInfo, emf::ByteView bits,
                          std::uint32_t rop)
{
    constexpr std::size_t HEAD = 80;
    const RECTL bounds{dest.x, dest.y, dest.x + dest.cx - 1, dest.y + dest.cy - 1};
    // The bits are already in place when this returns; the fixed fields and the bitmap info, which
    // ends where the bits begin, are filled in below.
    std::uint8_t* p = putRect(beginWithTail(emf::rec::STRETCHDIBITS, HEAD + bitmapInfo.size(), bits), bounds);
    p = emf::putU32(p, u(dest.x));
    p = emf::putU32(p, u(dest.y));
    for (std::int32_t v : {source.x, source.y, source.cx, source.cy})
        p = emf::putU32(p, u(v));
    p = emf::putU32(p, HEAD);
    p = emf::putU32(p, static_cast<std::uint32_t>(bitmapInfo.size()));
    p = emf::putU32(p, static_cast<std::uint32_t>(HEAD + bitmapInfo.size()));
    p = emf::putU32(p, static_cast<std::uint32_t>(bits.size()));
    p = emf::putU32(p, 0);  // DIB_RGB_COLORS
    p = emf::putU32(p, rop);
    p = emf::putU32(p, u(dest.cx));
    p = emf::putU32(p, u(dest.cy));
    if (!bitmapInfo.empty())
        std::memcpy(p, bitmapInfo.data(), bitmapInfo.size());
    widen(bounds);
}

// `p` is the start of the record, not its first field, because the record may also lie inside a
// comment. All 332 bytes must be cleared beforehand: the name terminators and the two bytes after
// panose are not written.
void EmfDC::putFont(std::uint8_t* p, std::uint32_t index, const FontRecord& f)
{
    const auto putName = [](std::uint8_t* at, const std::u16string& name, std::size_t maxChars) {
        // A face of 40 characters keeps its first 31, and the 32nd place stays 0.
        const std::size_t n = std::min(name.size(), maxChars);
        for (std::size_t i = 0; i < n; ++i)
            at = emf::putU16(at, name[i]);  // the rest stays 0: the terminator
    };
    emf::putU32(p, emf::rec::EXTCREATEFONTINDIRECTW);
    emf::putU32(p + 4, FONT_RECORD_SIZE);
    std::uint8_t* q = emf::putU32(p + 8, index);
    for (std::int32_t v : {f.height, f.width, f.escapement, f.orientation, f.weight})
        q = emf::putU32(q, u(v));
    for (std::uint8_t v : {f.italic, f.underline, f.strikeOut, f.charSet, f.outPrecision, f.clipPrecision, f.quality,
                           f.pitchAndFamily})
        *q++ = v;
    putName(q, f.face, 31);              // 32 characters at 40
    putName(p + 104, f.fullName, 63);    // 64 characters
    putName(p + 232, f.style, 31);       // 32 characters
    q = emf::putU32(p + 296, 0);         // version
    q = emf::putU32(q, f.styleSize);
    q = emf::putU32(q, f.match);
    q = emf::putU32(q, 0);               // reserved
    q = emf::putU32(q, f.vendorId);
    q = emf::putU32(q, f.culture);
    std::memcpy(q, f.panose, sizeof f.panose);
}

std::uint32_t EmfDC::extCreateFontIndirectW(const FontRecord& font)
{
    std::uint8_t* p = begin(emf::rec::EXTCREATEFONTINDIRECTW, FONT_RECORD_SIZE);
    const std::uint32_t index = nextHandle();
    // begin returned the first field; stepping back 8 gives the record start that putFont expects.
    putFont(p - 8, index, font);
    return index;
}

std::uint32_t EmfDC::extCreateFontIndirectEmbedded(const FontRecord& font, emf::ByteView file)
{
    constexpr std::uint32_t CLIP_EMBEDDED = 0x80;
    const std::size_t payloadSize = FONT_RECORD_SIZE + file.size();
    const std::size_t size = emf::comment::HEAD_SIZE + payloadSize;
    std::uint8_t* p = begin(emf::rec::GDICOMMENT, size);
    const std::uint32_t index = nextHandle();
    const std::size_t padded = (size + 3) & ~std::size_t{3};
    // The comment's data length covers all after the type, size and length fields, padding
    // included.
    p = emf::putU32(p, static_cast<std::uint32_t>(padded - 12));
    p = emf::putU32(p, emf::comment::MAGIC);
    p = emf::putU16(p, emf::comment::VERSION);
    p = emf::putU16(p, static_cast<std::uint16_t>(emf::CommentKind::EmbeddedFont));
    p += 8;  // its page and record: the page compression fills them in
    // The flag goes on a copy, so the caller's font is left as it was.
    FontRecord marked = font;
    marked.clipPrecision = static_cast<std::uint8_t>(marked.clipPrecision | CLIP_EMBEDDED);
    putFont(p, index, marked);
    if (!file.empty())
        std::memcpy(p + FONT_RECORD_SIZE, file.data(), file.size());
    // For a padded comment of 1000 bytes, 668 are left out, so the header counts just the 332 of
    // the font record. The record count still rises by one.
    uncounted_ += padded - FONT_RECORD_SIZE;
    return index;
}

void EmfDC::extTextOutW(const RECTL& bounds, POINTL reference, std::span<const char16_t> text, std::uint32_t options,
                        std::span<const std::int32_t> spacing)
{
    constexpr std::size_t TEXT_AT = 76;
    constexpr std::uint32_t GM_COMPATIBLE = 1;
    if (!spacing.empty() && spacing.size() != text.size())
        throw std::invalid_argument("EXTTEXTOUTW needs one spacing per character");
    // The spacing follows the string and its terminating 0. Two characters put it at 76 + 6 = 82,
    // which is not a multiple of 4, hence the unaligned writes; with two spacings the size is 90,
    // padded to 92.
    const std::size_t spacingAt = TEXT_AT + 2 * (text.size() + 1);
    const std::size_t size = spacingAt + 4 * spacing.size();
    // Every byte is written below; text calls are many, so their room is not cleared first.
    std::uint8_t* p = beginFilled(emf::rec::EXTTEXTOUTW, size) - 8;
    putRect(p + 8, bounds);
    emf::putU32(p + 24, GM_COMPATIBLE);
    emf::putU32(p + 28, xScale_);
    emf::putU32(p + 32, yScale_);
    std::uint8_t* q = emf::putU32(p + 36, u(reference.x));
    q = emf::putU32(q, u(reference.y));
    q = emf::putU32(q, static_cast<std::uint32_t>(text.size()));
    q = emf::putU32(q, TEXT_AT);
    q = emf::putU32(q, options);
    q = putRect(q, {0, 0, -1, -1});
    // An offset of 0 says that there is no spacing; the text length above leaves out the
    // terminating 0.
    emf::putU32(q, spacing.empty() ? 0 : static_cast<std::uint32_t>(spacingAt));
    emf::putU16(putLittleEndian(p + TEXT_AT, text), 0);  // the string and its terminating 0
    putLittleEndian(p + spacingAt, spacing);
    widen(bounds);
}

} // namespace rnd
