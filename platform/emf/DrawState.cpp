/*
 * Replays records into the current drawing state. apply() turns one record into a change of that
 * state, the save stack or the object table, and answers with bits telling the drawing code what
 * to refresh. Creation records only fill the table; the current pen, brush or font file changes
 * when select() copies an entry out of it. Stock objects are not looked up in the table but built
 * from their index by stockBrush() and stockPen().
 */
#include "platform/emf/DrawState.h"

#include <cmath>

#include "platform/emf/RecordTypes.h"

namespace emf {

namespace {

// Square root of the absolute determinant, the geometric mean of the two scales: 2 across and 8
// down give 4. Rotation does not affect it, and a mirrored axis cannot make it negative. The
// product is stored in the pen at creation, so a later transform leaves that width as it is.
double deviceScale(const DcState& dc)
{
    const XForm x = dc.logicalToDevice();
    return std::sqrt(std::fabs(x.m11 * x.m22 - x.m12 * x.m21));
}

} // namespace

DrawState::DrawState(Diagnostics diagnostics) : diagnostics_(std::move(diagnostics)) {}

void DrawState::note(const std::string& line) const
{
    // Calling an empty std::function would throw.
    if (diagnostics_)
        diagnostics_(line);
}

Path DrawState::takeLastPath()
{
    Path path = std::move(lastPath_);
    // A moved-from path has unspecified contents; the reset makes a second call return an empty
    // one.
    lastPath_ = Path{};
    return path;
}

std::optional<unsigned> DrawState::apply(const Record& record, const DcState& dc)
{
    const ByteView v = record.bytes;
    switch (record.type) {
    case rec::SAVEDC:
        if (saved_.size() < DcState::MAX_SAVE_DEPTH)
            saved_.push_back(state_);
        return NOTHING;
    case rec::RESTOREDC: {
        const int32_t which = v.i32(8);
        // A negative number counts back from the top of the stack, a positive one up from the
        // bottom, starting at 1. With three states saved, -1 and 3 both give level 2, while -4
        // gives -1 and is refused below.
        const int64_t level =
            which < 0 ? static_cast<int64_t>(saved_.size()) + which : static_cast<int64_t>(which) - 1;
        if (which == 0 || level < 0 || level >= static_cast<int64_t>(saved_.size()))
            return NOTHING;
        state_ = saved_[static_cast<size_t>(level)];
        // Drops the restored level and those above it, so the copy has to come first.
        saved_.resize(static_cast<size_t>(level));
        // Any field may differ after a restore, so everything is reported without comparing.
        return ALL;
    }
    case rec::SELECTOBJECT: return select(v.u32(8));
    case rec::DELETEOBJECT:
        // The selected pen and brush are copies in state_, so they stay usable after their handle
        // is gone.
        objects_.erase(v.u32(8));
        return NOTHING;
    case rec::CREATEPEN: {
        Pen pen = penFromStyle(v.u32(12), Rgb::fromColorRef(v.u32(24)));
        // Widths of 1 or less, negative ones included, become 0, the one-pixel line; 3 units at a
        // scale of 4 become 12 pixels.
        const double width = v.i32(16);
        // Pens are created in logical units and keep the scale of the moment they are used.
        pen.width = width > 1 ? width * deviceScale(dc) : 0;
        objects_[v.u32(8)] = pen;
        return NOTHING;
    }
    case rec::EXTCREATEPEN: {
        const uint32_t style = v.u32(28);
        Pen pen = penFromStyle(style, Rgb::fromColorRef(v.u32(40)));
        if (v.u32(36) == 1)  // a hollow brush strokes nothing
            pen.style = Pen::Style::None;
        // Only geometric pens have their width scaled; the others get the one-pixel line.
        const bool geometric = (style & 0xF0000) == 0x10000;
        pen.width = geometric ? v.u32(32) * deviceScale(dc) : 0;
        objects_[v.u32(8)] = pen;
        return NOTHING;
    }
    case rec::CREATEBRUSHINDIRECT: {
        Brush brush;
        brush.colour = Rgb::fromColorRef(v.u32(16));
        switch (v.u32(12)) {
        case 0: brush.style = Brush::Style::Solid; break;
        case 1: brush.style = Brush::Style::None; break;
        case 2:
            brush.style = Brush::Style::Hatch;
            brush.hatch = v.u32(20);
            break;
        default:
            note("brush style " + std::to_string(v.u32(12)) + " drawn as a solid brush");
        }
        objects_[v.u32(8)] = brush;
        return NOTHING;
    }
    case rec::SETBKMODE:
        state_.opaqueBackground = v.u32(8) == 2;
        return BACKGROUND;
    case rec::SETBKCOLOR:
        state_.background = Rgb::fromColorRef(v.u32(8));
        return BACKGROUND;
    case rec::SETBRUSHORGEX:
        state_.brushOrigin = PointD{static_cast<double>(v.i32(8)), static_cast<double>(v.i32(12))};
        return BRUSH;
    case rec::SETROP2:
        if (v.u32(8) < 1 || v.u32(8) > 16) {
            note("mix " + std::to_string(v.u32(8)) + " is unknown: kept the current one");
            return NOTHING;
        }
        state_.mix = v.u32(8);
        return MIX;
    case rec::SETSTRETCHBLTMODE:
        // The range check keeps the cast below within the enumerators of StretchMode.
        if (v.u32(8) < 1 || v.u32(8) > 4) {
            note("stretch mode " + std::to_string(v.u32(8)) + " is unknown: kept the current one");
            return NOTHING;
        }
        state_.stretchMode = static_cast<StretchMode>(v.u32(8));
        return STRETCH;
    case rec::SETPOLYFILLMODE:
        state_.fillRule = v.u32(8) == 2 ? FillRule::Winding : FillRule::Alternate;
        return NOTHING;
    case rec::SETARCDIRECTION:
        state_.clockwiseArcs = v.u32(8) == 2;
        return NOTHING;
    default: return std::nullopt;
    }
}

// Copies the object into state_ and returns the matching change bit. For example, 0x80000007 is
// stock index 7, which stockBrush() declines and stockPen() answers with the black pen. An unknown
// handle leaves the selection alone.
unsigned DrawState::select(uint32_t handle)
{
    if (handle & STOCK_OBJECT_FLAG) {
        const uint32_t stock = handle & ~STOCK_OBJECT_FLAG;
        if (const auto brush = stockBrush(stock)) {
            state_.brush = *brush;
            return BRUSH;
        }
        if (const auto pen = stockPen(stock)) {
            state_.pen = *pen;
            return PEN;
        }
        state_.fontFile.reset();  // a stock font is the system's
        return NOTHING;
    }
    const auto it = objects_.find(handle);
    if (it == objects_.end())
        return NOTHING;
    if (const Pen* pen = std::get_if<Pen>(&it->second)) {
        state_.pen = *pen;
        return PEN;
    }
    if (const Brush* brush = std::get_if<Brush>(&it->second)) {
        state_.brush = *brush;
        return BRUSH;
    }
    // Pen and Brush are ruled out above, so std::get cannot throw here. A font without an embedded
    // file stores null, which clears the file of the font before it.
    state_.fontFile = std::get<FontObject>(it->second).embedded;
    return NOTHING;
}

void DrawState::define(uint32_t handle, Object object) { objects_[handle] = std::move(object); }

std::optional<Brush> DrawState::brushOf(uint32_t handle) const
{
    if (handle & STOCK_OBJECT_FLAG)
        return stockBrush(handle & ~STOCK_OBJECT_FLAG);
    const auto it = objects_.find(handle);
    if (it == objects_.end())
        return std::nullopt;
    if (const Brush* brush = std::get_if<Brush>(&it->second))
        return *brush;
    return std::nullopt;
}

// Indices 0 to 4 run from white to black, so 1 gives grey 192; 5 is the brush that paints nothing.
std::optional<Brush> stockBrush(uint32_t index)
{
    static constexpr uint8_t greys[] = {255, 192, 128, 64, 0};
    if (index <= 4)
        return Brush{Brush::Style::Solid, Rgb{greys[index], greys[index], greys[index]}, 0, nullptr, {}};
    if (index == 5)
        return Brush{Brush::Style::None, Rgb{}, 0, nullptr, {}};
    return std::nullopt;
}

std::optional<Pen> stockPen(uint32_t index)
{
    // The defaults already describe the black solid one-pixel pen, so index 7 returns them
    // unchanged.
    Pen pen;
    switch (index) {
    case 6: pen.colour = Rgb{255, 255, 255}; return pen;
    case 7: return pen;
    case 8: pen.style = Pen::Style::None; return pen;
    default: return std::nullopt;
    }
}

// Each part sits in its own bits and is decoded separately: 0x11201 gives Dash, Flat and Bevel.
// Unlisted values fall back to Solid or Round. The width stays 0 for the caller to set.
Pen penFromStyle(uint32_t style, Rgb colour)
{
    Pen pen;
    pen.colour = colour;
    switch (style & 0x0F) {
    case 1: pen.style = Pen::Style::Dash; break;
    case 2: pen.style = Pen::Style::Dot; break;
    case 3: pen.style = Pen::Style::DashDot; break;
    case 4: pen.style = Pen::Style::DashDotDot; break;
    case 5: pen.style = Pen::Style::None; break;
    default: pen.style = Pen::Style::Solid;
    }
    switch (style & 0xF00) {
    case 0x100: pen.cap = Pen::Cap::Square; break;
    case 0x200: pen.cap = Pen::Cap::Flat; break;
    default: pen.cap = Pen::Cap::Round;
    }
    switch (style & 0xF000) {
    case 0x1000: pen.join = Pen::Join::Bevel; break;
    case 0x2000: pen.join = Pen::Join::Miter; break;
    default: pen.join = Pen::Join::Round;
    }
    return pen;
}

} // namespace emf
