/*
 * Follows the state of a device context through the records of a page, so that logical coordinates
 * can be turned into device pixels and the font, text colour and alignment in force are known.
 * Records go through apply in page order, because each one changes the state left by those before
 * it. A map mode, extent, transform, save or restore that cannot be used is noted through the
 * diagnostics callback and leaves the state as it was. The font table stands apart from the state
 * that saves copy, so a restore brings back the selected font but not deleted handles.
 */
#include "platform/emf/DcState.h"

#include <cmath>

#include "platform/emf/RecordTypes.h"

namespace emf {
namespace {

// Sizes of the reference device's logical units per millimetre for the fixed map modes.
double unitsPerMm(uint32_t mode)
{
    switch (mode) {
    case mm::LOMETRIC: return 10.0;
    case mm::HIMETRIC: return 100.0;
    // The English modes and twips count per inch, hence the 25.4: 100 units per inch are about
    // 3.94 per millimetre. The 0 below never becomes an extent, as setMapMode does not ask for the
    // modes without a fixed unit.
    case mm::LOENGLISH: return 100.0 / 25.4;
    case mm::HIENGLISH: return 1000.0 / 25.4;
    case mm::TWIPS: return 1440.0 / 25.4;
    default: return 0;
    }
}

// Six floats in a row, 24 bytes; in a MODIFYWORLDTRANSFORM record the mode word follows them at
// 32.
XForm xformAt(ByteView v, size_t offset)
{
    return XForm{v.f32(offset), v.f32(offset + 4), v.f32(offset + 8), v.f32(offset + 12), v.f32(offset + 16),
                 v.f32(offset + 20)};
}

PointD pointAt(ByteView v, size_t offset)
{
    return PointD{static_cast<double>(v.i32(offset)), static_cast<double>(v.i32(offset + 4))};
}

} // namespace

DcState::DcState(const Header& header, Diagnostics diagnostics)
    : header_(header), diagnostics_(std::move(diagnostics)), stockFont_(std::make_shared<LogFont>())
{
    state_.font = stockFont_;
}

void DcState::note(const std::string& line) const
{
    if (diagnostics_)
        diagnostics_(line);
}

void DcState::setMapMode(uint32_t mode)
{
    if (mode < mm::TEXT || mode > mm::ANISOTROPIC) {
        note("map mode " + std::to_string(mode) + " refused");
        return;
    }
    state_.mapMode = mode;
    const double mmX = header_.micrometers.cx / 1000.0;
    const double mmY = header_.micrometers.cy / 1000.0;
    if (mode == mm::TEXT) {
        state_.windowExt = state_.viewportExt = PointD{1, 1};
    } else if (mode != mm::ANISOTROPIC) {
        // Anisotropic keeps the extents of the mode it comes from, so that a page can
        // switch to it from a metric mode and then change only one axis.
        // Isotropic starts from the low-metric extents and then keeps the axes equal.
        const double units = mode == mm::ISOTROPIC ? unitsPerMm(mm::LOMETRIC) : unitsPerMm(mode);
        // The window is the device's size in logical units and the viewport its size in pixels. A
        // device 210 mm and 4960 pixels wide gets a low-metric window of 2100, so 100 units cover
        // about 236 pixels. The negative height turns the y axis, which points up in these modes
        // and down on the device.
        state_.windowExt = PointD{mmX * units, mmY * units};
        state_.viewportExt = PointD{static_cast<double>(header_.device.cx), -static_cast<double>(header_.device.cy)};
        if (mode == mm::ISOTROPIC)
            fixIsotropic();
    }
}

// Changes only the viewport and keeps its signs. With square pixels, a window of 100 x 100 and a
// viewport of 400 x 200 have units of 4 and 2 pixels, so the viewport width becomes 400 * 2 / 4 =
// 200. The window extents are divisors here and must not be 0.
void DcState::fixIsotropic()
{
    // Compared as physical sizes, so that a device with non-square pixels still gets
    // square units; the axis with the larger unit is shrunk, so the picture fits the
    // viewport. Extents stay whole numbers, as a device context keeps them.
    const double mmPerPixelX = header_.micrometers.cx / 1000.0 / header_.device.cx;
    const double mmPerPixelY = header_.micrometers.cy / 1000.0 / header_.device.cy;
    const double xUnit = std::fabs(state_.viewportExt.x / state_.windowExt.x) * mmPerPixelX;
    const double yUnit = std::fabs(state_.viewportExt.y / state_.windowExt.y) * mmPerPixelY;
    if (xUnit > yUnit)
        state_.viewportExt.x = std::floor(state_.viewportExt.x * yUnit / xUnit + 0.5);
    else if (yUnit > xUnit)
        state_.viewportExt.y = std::floor(state_.viewportExt.y * xUnit / yUnit + 0.5);
    // Rounding can bring a small extent down to 0, which would make the page transform singular.
    if (state_.viewportExt.x == 0)
        state_.viewportExt.x = 1;
    if (state_.viewportExt.y == 0)
        state_.viewportExt.y = 1;
}

// The last usable transform stays in force after a refusal; `what` only names the source in the
// note.
void DcState::setWorld(const XForm& x, const char* what)
{
    if (!x.usable()) {
        note(std::string(what) + " refused: the transform is singular or not finite");
        return;
    }
    state_.world = x;
}

// Puts a new object under the handle instead of changing the old one, so a current or saved state
// that still holds the earlier font keeps it.
void DcState::defineFont(uint32_t handle, const LogFont& font)
{
    fonts_[handle] = std::make_shared<LogFont>(font);
}

void DcState::selectFont(const LogFont& font)
{
    state_.font = std::make_shared<LogFont>(font);
}

// Returns true when the record is dealt with here, even if its values were refused, and false when
// the caller still has to handle it. Creating a pen, brush, palette or colour space gives false
// although it also touches the font table. A record too short for its fields throws EmfError from
// ByteView.
bool DcState::apply(const Record& record)
{
    const ByteView v = record.bytes;
    switch (record.type) {
    case rec::SETMAPMODE:
        setMapMode(v.u32(8));
        return true;
    case rec::SETWINDOWEXTEX:
    case rec::SETVIEWPORTEXTEX: {
        const PointD ext = pointAt(v, 8);
        if (state_.mapMode != mm::ISOTROPIC && state_.mapMode != mm::ANISOTROPIC)
            return true;  // the fixed modes ignore extents
        if (ext.x == 0 || ext.y == 0) {
            note("zero extent refused");
            return true;
        }
        (record.type == rec::SETWINDOWEXTEX ? state_.windowExt : state_.viewportExt) = ext;
        // A new window extent can shrink the viewport set earlier, so a page that sets the window
        // first and the viewport second gets the full viewport fitted.
        if (state_.mapMode == mm::ISOTROPIC)
            fixIsotropic();
        return true;
    }
    case rec::SCALEWINDOWEXTEX:
    case rec::SCALEVIEWPORTEXTEX: {
        const int32_t xNum = v.i32(8), xDen = v.i32(12), yNum = v.i32(16), yDen = v.i32(20);
        if (state_.mapMode != mm::ISOTROPIC && state_.mapMode != mm::ANISOTROPIC)
            return true;
        // A zero denominator cannot be divided by, and a zero numerator would leave a zero extent
        // for later divisions.
        if (xNum == 0 || xDen == 0 || yNum == 0 || yDen == 0) {
            note("extent scale with a zero term refused");
            return true;
        }
        PointD& ext = record.type == rec::SCALEWINDOWEXTEX ? state_.windowExt : state_.viewportExt;
        ext.x = ext.x * xNum / xDen;
        ext.y = ext.y * yNum / yDen;
        if (state_.mapMode == mm::ISOTROPIC)
            fixIsotropic();
        return true;
    }
    case rec::SETWINDOWORGEX:
        state_.windowOrg = pointAt(v, 8);
        return true;
    case rec::SETVIEWPORTORGEX:
        state_.viewportOrg = pointAt(v, 8);
        return true;
    case rec::SETWORLDTRANSFORM:
        setWorld(xformAt(v, 8), "world transform");
        return true;
    case rec::MODIFYWORLDTRANSFORM: {
        const XForm x = xformAt(v, 8);
        switch (v.u32(32)) {
        case mwt::IDENTITY: state_.world = XForm{}; break;
        // `then` applies its first argument first, so a left multiply puts the new transform
        // before the current one and a right multiply puts it after. The new transform is tested
        // alone, and setWorld tests the product, since two usable transforms may still combine
        // into one that is not.
        case mwt::LEFTMULTIPLY:
            if (x.usable())
                setWorld(then(x, state_.world), "world transform change");
            else
                note("world transform change refused: the transform is singular or not finite");
            break;
        case mwt::RIGHTMULTIPLY:
            if (x.usable())
                setWorld(then(state_.world, x), "world transform change");
            else
                note("world transform change refused: the transform is singular or not finite");
            break;
        case mwt::SET: setWorld(x, "world transform"); break;
        default: note("world transform change with mode " + std::to_string(v.u32(32)) + " refused");
        }
        return true;
    }
    case rec::SAVEDC:
        if (saved_.size() >= MAX_SAVE_DEPTH) {
            note("save of the device context refused: too many levels");
            return true;
        }
        saved_.push_back(state_);
        return true;
    case rec::RESTOREDC: {
        const int32_t which = v.i32(8);
        // Negative: that many levels back; positive: the level with that number (1 = first save).
        const int64_t level = which < 0 ? static_cast<int64_t>(saved_.size()) + which : static_cast<int64_t>(which) - 1;
        // With three saves, -1 gives level 2 (the latest), 1 gives level 0 (the first) and -4
        // gives -1, which is refused. The 64-bit sums keep extreme values from overflowing.
        if (which == 0 || level < 0 || level >= static_cast<int64_t>(saved_.size())) {
            note("restore of the device context to " + std::to_string(which) + " refused");
            return true;
        }
        // Copied before the resize, which drops this level together with those above it: restoring
        // -1 of three saves leaves two.
        state_ = saved_[static_cast<size_t>(level)];
        saved_.resize(static_cast<size_t>(level));
        return true;
    }
    case rec::SETTEXTALIGN:
        state_.textAlign = v.u32(8);
        return true;
    case rec::SETTEXTCOLOR:
        state_.textColor = v.u32(8);
        return true;
    case rec::MOVETOEX:
        state_.currentPosition = pointAt(v, 8);
        return true;
    case rec::EXTCREATEFONTINDIRECTW: {
        const FontRecord f = readFontRecord(record);
        defineFont(f.handle, f.font);
        return true;
    }
    case rec::SELECTOBJECT: {
        const uint32_t handle = v.u32(8);
        if (handle & STOCK_OBJECT_FLAG) {
            // Stock fonts are 10..17; stock pens and brushes leave the font alone.
            const uint32_t stock = handle & ~STOCK_OBJECT_FLAG;
            // 15 is the default palette, not a font. The other stock fonts all map to the one
            // default LogFont.
            if (stock >= 10 && stock <= 17 && stock != 15)
                state_.font = stockFont_;
            return true;
        }
        const auto it = fonts_.find(handle);
        // A handle missing from the table may be a pen or a brush, so the current font stays
        // selected.
        if (it != fonts_.end())
            state_.font = it->second;
        return true;
    }
    case rec::DELETEOBJECT:
        // A selected font stays in use until another is selected.
        fonts_.erase(v.u32(8));
        return true;
    case rec::CREATEPEN:
    case rec::CREATEBRUSHINDIRECT:
    case rec::CREATEPALETTE:
    case rec::CREATEMONOBRUSH:
    case rec::CREATEDIBPATTERNBRUSHPT:
    case rec::EXTCREATEPEN:
    case rec::CREATECOLORSPACE:
    case rec::CREATECOLORSPACEW:
        // Another object now owns the handle; selecting it must not bring back a font.
        fonts_.erase(v.u32(8));
        return false;
    default:
        return false;
    }
}

// The world transform comes first, then the page mapping (logical - window origin) * scale +
// viewport origin. With window origin 100, viewport origin 10 and scale 2, dx is 10 - 200 = -190,
// so 150 lands on 110. It is worked out anew at each call, so it follows the latest record
// applied.
XForm DcState::logicalToDevice() const
{
    XForm page;
    const double sx = state_.viewportExt.x / state_.windowExt.x;
    const double sy = state_.viewportExt.y / state_.windowExt.y;
    page.m11 = sx;
    page.m22 = sy;
    page.dx = state_.viewportOrg.x - state_.windowOrg.x * sx;
    page.dy = state_.viewportOrg.y - state_.windowOrg.y * sy;
    return then(state_.world, page);
}

PointD DcState::toDevice(PointD logical) const
{
    return logicalToDevice().apply(logical);
}

} // namespace emf
