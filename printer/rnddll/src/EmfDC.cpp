#include "EmfDC.h"

#include "platform/emf/RecordTypes.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <stdexcept>

namespace rnd {
namespace {

constexpr std::size_t FIRST_CAPACITY = 748;
constexpr std::size_t EOF_SIZE = 20;

// Header field offsets.
constexpr std::size_t H_BOUNDS = 8, H_FRAME = 24, H_BYTES = 48, H_RECORDS = 52, H_HANDLES = 56, H_DEVICE = 72,
                      H_MILLIMETERS = 80, H_MICROMETERS = 100;

void setU32(std::string& buf, std::size_t offset, std::uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        buf[offset + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

} // namespace

EmfDC::EmfDC(std::size_t maxPageBytes) : maxPageBytes_(maxPageBytes)
{
    buf_.reserve(FIRST_CAPACITY);
    resetPage();
}

void EmfDC::resetPage()
{
    buf_.clear();
    put(emf::rec::HEADER);
    put(HEADER_SIZE);
    put(0x7FFFFFFF), put(0x7FFFFFFF), put(0x80000000u), put(0x80000000u);  // bounds: nothing drawn
    put(0), put(0), put(0), put(0);                                          // frame
    put(emf::HEADER_SIGNATURE);
    put(0x10000);
    put(HEADER_SIZE);  // nBytes
    put(1);            // nRecords
    emf::putU16(buf_, 1);
    emf::putU16(buf_, 0);
    put(0), put(0), put(0);  // description, palette
    put(0), put(0);          // szlDevice
    put(0), put(0);          // szlMillimeters
    put(0), put(0), put(0);  // pixel format, OpenGL
    put(0), put(0);          // szlMicrometers
    records_ = 1;
    handles_ = 1;
    bounds_ = {0x7FFFFFFF, 0x7FFFFFFF, INT_MIN, INT_MIN};
    widened_ = false;
}

void EmfDC::setPageSizes(const GDIINFO& info)
{
    const auto horz = static_cast<std::int32_t>(info.ulHorzSize), vert = static_cast<std::int32_t>(info.ulVertSize);
    std::int32_t mmX, mmY, umX, umY;
    if (horz >= 0 || vert >= 0) {
        mmX = horz, mmY = vert;
        umX = horz * 1000, umY = vert * 1000;
    } else {
        umX = -horz, umY = -vert;
        mmX = umX / 1000, mmY = umY / 1000;
    }
    setU32(buf_, H_DEVICE, info.ulHorzRes);
    setU32(buf_, H_DEVICE + 4, info.ulVertRes);
    setU32(buf_, H_MILLIMETERS, static_cast<std::uint32_t>(mmX));
    setU32(buf_, H_MILLIMETERS + 4, static_cast<std::uint32_t>(mmY));
    setU32(buf_, H_MICROMETERS, static_cast<std::uint32_t>(umX));
    setU32(buf_, H_MICROMETERS + 4, static_cast<std::uint32_t>(umY));
    setU32(buf_, H_FRAME + 8, static_cast<std::uint32_t>(umX / 10));
    setU32(buf_, H_FRAME + 12, static_cast<std::uint32_t>(umY / 10));
}

void EmfDC::writeHeaderCounts()
{
    const RECTL b = widened_ ? bounds_ : RECTL{0, 0, -1, -1};
    setU32(buf_, H_BOUNDS, static_cast<std::uint32_t>(b.left));
    setU32(buf_, H_BOUNDS + 4, static_cast<std::uint32_t>(b.top));
    setU32(buf_, H_BOUNDS + 8, static_cast<std::uint32_t>(b.right));
    setU32(buf_, H_BOUNDS + 12, static_cast<std::uint32_t>(b.bottom));
    setU32(buf_, H_BYTES, static_cast<std::uint32_t>(buf_.size()));
    setU32(buf_, H_RECORDS, records_);
    buf_[H_HANDLES] = static_cast<char>(handles_ & 0xFF);
    buf_[H_HANDLES + 1] = static_cast<char>((handles_ >> 8) & 0xFF);
}

emf::ByteView EmfDC::page()
{
    writeHeaderCounts();
    return emf::ByteView(reinterpret_cast<const std::uint8_t*>(buf_.data()), buf_.size());
}

emf::ByteView EmfDC::endPage()
{
    fixed(emf::rec::EOF_, {0, 16, 20});
    return page();
}

std::size_t EmfDC::begin(std::uint32_t type, std::size_t size)
{
    const std::size_t padded = (size + 3) & ~std::size_t{3};
    // Room for the EOF record is kept, so that a page that took its drawings can be closed.
    const std::size_t reserve = type == emf::rec::EOF_ ? 0 : EOF_SIZE;
    if (padded < size || buf_.size() + reserve > maxPageBytes_ || padded > maxPageBytes_ - reserve - buf_.size())
        throw std::length_error("the page metafile would pass 4 GiB");
    const std::size_t start = buf_.size();
    if (start + padded > buf_.capacity())
        buf_.reserve(2 * start + padded);
    put(type);
    put(static_cast<std::uint32_t>(padded));
    recordEnd_ = start + padded;
    ++records_;
    return start;
}

void EmfDC::finish(std::size_t start)
{
    (void)start;
    if (buf_.size() > recordEnd_)
        throw std::logic_error("a record outgrew its size");
    buf_.append(recordEnd_ - buf_.size(), '\0');
}

void EmfDC::fixed(std::uint32_t type, std::initializer_list<std::uint32_t> fields)
{
    const std::size_t start = begin(type, 8 + 4 * fields.size());
    for (std::uint32_t v : fields)
        put(v);
    finish(start);
}

void EmfDC::putRect(const RECTL& r)
{
    put(static_cast<std::uint32_t>(r.left));
    put(static_cast<std::uint32_t>(r.top));
    put(static_cast<std::uint32_t>(r.right));
    put(static_cast<std::uint32_t>(r.bottom));
}

void EmfDC::widen(const RECTL& r)
{
    bounds_.left = std::min(bounds_.left, r.left);
    bounds_.top = std::min(bounds_.top, r.top);
    bounds_.right = std::max(bounds_.right, r.right);
    bounds_.bottom = std::max(bounds_.bottom, r.bottom);
    widened_ = true;
}

static std::uint32_t u(std::int32_t v) { return static_cast<std::uint32_t>(v); }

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
    const std::size_t start = begin(emf::rec::SETCOLORADJUSTMENT, 8 + sizeof ca);
    for (std::uint16_t v : {ca.caSize, ca.caFlags, ca.caIlluminantIndex, ca.caRedGamma, ca.caGreenGamma,
                            ca.caBlueGamma, ca.caReferenceBlack, ca.caReferenceWhite})
        emf::putU16(buf_, v);
    for (std::int16_t v : {ca.caContrast, ca.caBrightness, ca.caColorfulness, ca.caRedGreenTint})
        emf::putU16(buf_, static_cast<std::uint16_t>(v));
    finish(start);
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

void EmfDC::intersectClipRect(const RECTL& r)
{
    fixed(emf::rec::INTERSECTCLIPRECT, {u(r.left), u(r.top), u(r.right), u(r.bottom)});
}

void EmfDC::selectObject(std::uint32_t index) { fixed(emf::rec::SELECTOBJECT, {index}); }

std::uint32_t EmfDC::createPen(std::uint32_t style, std::int32_t width, std::uint32_t color)
{
    const std::uint32_t index = nextHandle();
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
    fixed(emf::rec::ELLIPSE, {u(box.left), u(box.top), u(box.right), u(box.bottom)});
    widen(box);
}

void EmfDC::rectangle(const RECTL& r)
{
    fixed(emf::rec::RECTANGLE, {u(r.left), u(r.top), u(r.right), u(r.bottom)});
    widen(r);
}

void EmfDC::beginPath() { fixed(emf::rec::BEGINPATH, {}); }
void EmfDC::endPath() { fixed(emf::rec::ENDPATH, {}); }

void EmfDC::fillPath(const RECTL& b)
{
    fixed(emf::rec::FILLPATH, {u(b.left), u(b.top), u(b.right), u(b.bottom)});
    widen(b);
}

void EmfDC::strokeAndFillPath(const RECTL& b)
{
    fixed(emf::rec::STROKEANDFILLPATH, {u(b.left), u(b.top), u(b.right), u(b.bottom)});
    widen(b);
}

void EmfDC::strokePath(const RECTL& b)
{
    fixed(emf::rec::STROKEPATH, {u(b.left), u(b.top), u(b.right), u(b.bottom)});
    widen(b);
}

void EmfDC::selectClipPath(std::uint32_t mode) { fixed(emf::rec::SELECTCLIPPATH, {mode}); }
void EmfDC::removeClip() { fixed(emf::rec::EXTSELECTCLIPRGN, {0, RGN_COPY}); }

void EmfDC::gdiComment(emf::ByteView record)
{
    if (record.size() < 8 || record.u32(0) != emf::rec::GDICOMMENT || record.u32(4) != record.size())
        throw std::invalid_argument("not a whole comment record");
    const std::size_t start = begin(emf::rec::GDICOMMENT, record.size());
    buf_.append(reinterpret_cast<const char*>(record.data()) + 8, record.size() - 8);
    finish(start);
}

void EmfDC::polyDraw16(const RECTL& bounds, std::span<const Point16> points, std::span<const std::uint8_t> types)
{
    if (points.size() != types.size())
        throw std::invalid_argument("POLYDRAW16 needs one type per point");
    const std::size_t start = begin(emf::rec::POLYDRAW16, 28 + 5 * points.size());
    putRect(bounds);
    put(static_cast<std::uint32_t>(points.size()));
    for (const Point16& p : points) {
        emf::putU16(buf_, static_cast<std::uint16_t>(p.x));
        emf::putU16(buf_, static_cast<std::uint16_t>(p.y));
    }
    buf_.append(reinterpret_cast<const char*>(types.data()), types.size());
    finish(start);
    widen(bounds);
}

std::uint32_t EmfDC::createDibPatternBrushPt(emf::ByteView bitmapInfo, emf::ByteView bits)
{
    constexpr std::size_t HEAD = 32;
    const std::size_t start = begin(emf::rec::CREATEDIBPATTERNBRUSHPT, HEAD + bitmapInfo.size() + bits.size());
    const std::uint32_t index = nextHandle();
    put(index);
    put(0);  // DIB_RGB_COLORS
    put(HEAD);
    put(static_cast<std::uint32_t>(bitmapInfo.size()));
    put(static_cast<std::uint32_t>(HEAD + bitmapInfo.size()));
    put(static_cast<std::uint32_t>(bits.size()));
    buf_.append(reinterpret_cast<const char*>(bitmapInfo.data()), bitmapInfo.size());
    buf_.append(reinterpret_cast<const char*>(bits.data()), bits.size());
    finish(start);
    return index;
}

std::uint32_t EmfDC::extCreatePen(std::uint32_t style, std::uint32_t width, std::uint32_t color,
                                  std::span<const std::uint32_t> entries)
{
    const std::size_t start = begin(emf::rec::EXTCREATEPEN, 56 + 4 * entries.size());
    const std::uint32_t index = nextHandle();
    put(index);
    put(0), put(0), put(0), put(0);  // no bitmap
    put(style);
    put(width);
    put(0);  // BS_SOLID
    put(color);
    put(0);  // hatch
    put(static_cast<std::uint32_t>(entries.size()));
    for (std::uint32_t e : entries)
        put(e);
    finish(start);
    return index;
}

} // namespace rnd
