/*
 * Turns each record of a page into calls on the canvas. `play` sets up two state holders, `dc_`
 * for transform, current position, font and text colour and `draw_` for pens, brushes, clip and
 * path bracket, and `playRecord` then hands each record to them or to a drawing method. Figures
 * are built as paths already in device pixels and end in `drawFigure`, which paints them or, while
 * a path bracket is open, collects them there. The canvas keeps its own pen, brush and clip, so a
 * change in `draw_` has to be passed on through `show`, `applyBrush` or `applyClip` before the
 * next figure.
 */
#include "outside/libVLMeta/page/EmfPlayer.h"

#include <cmath>

#include "outside/libVLMeta/page/Dib.h"
#include "outside/libVLMeta/page/PlayerRecords.h"
#include "outside/libVLMeta/page/ShapeGeometry.h"
#include "platform/emf/RecordTypes.h"
#include "platform/emf/TextRecords.h"
#include "platform/fonts/FontLocator.h"
#include "platform/fonts/GlyphResolver.h"
#include "platform/fonts/Sfnt.h"

namespace vlmeta {

using emf::ByteView;
using emf::PointD;
using emf::Record;

// The canvas is held by reference and must outlive the player. `dc_` and `draw_` stay empty until
// `play` fills them, so no method that reads them, `dev` included, may run earlier.
EmfPlayer::EmfPlayer(Canvas& canvas, emf::Diagnostics diagnostics)
    : canvas_(canvas), diagnostics_(std::move(diagnostics))
{
}

void EmfPlayer::note(const std::string& line)
{
    // The callback is empty by default; lines are then dropped.
    if (diagnostics_)
        diagnostics_(line);
}

void EmfPlayer::play(ByteView page, const std::vector<EmbeddedFontFile>& fonts)
{
    // A header that cannot be read throws here, before the fonts and the state of an earlier page
    // are replaced.
    const emf::Header header = emf::readHeader(page);
    embeddedFonts_.clear();
    for (const EmbeddedFontFile& font : fonts) {
        const std::string where = "font file of the font record at " + std::to_string(font.recordOffset);
        if (font.file.size() > MAX_FONT_FILE) {
            note(where + " not used: " + std::to_string(font.file.size()) + " bytes");
            continue;
        }
        // The `Sfnt` object is built only to see whether the file parses. What is kept is a
        // separate copy of the bytes under the offset of its font record, so the caller's vector
        // is not needed later by the text that uses the font.
        try {
            fonts::Sfnt check{ByteView(font.file)};
            embeddedFonts_[font.recordOffset] = std::make_shared<const std::string>(font.file);
        } catch (const fonts::FontError& e) {
            note(where + " not used: " + e.what());
        }
    }
    // Both holders are built anew for each page, so no object, clip or position carries over from
    // the last one. `reportedUnknown_` and `systemFonts_` do carry over.
    dc_.emplace(header, diagnostics_);
    draw_.emplace(diagnostics_);
    // Later calls of `show` pass on only what a record changed, so the canvas must first get the
    // complete starting state.
    show(emf::DrawState::ALL);

    emf::RecordWalker walker(page);
    Record record;
    walker.next(record);  // the header
    // The walk itself stands outside the try block: an error in one record's content costs that
    // record, while an error in stepping from record to record ends `play`.
    while (walker.next(record)) {
        try {
            playRecord(record);
        } catch (const emf::EmfError& e) {
            note("record " + std::to_string(record.type) + " at " + std::to_string(record.offset) +
                 " skipped: " + e.what());
        }
    }
}

void EmfPlayer::playRecord(const Record& record)
{
    namespace r = emf::rec;
    namespace p = playrec;
    const ByteView v = record.bytes;
    // A value, even one with no bits set, means that `draw_` has taken the record. `draw_` sees it
    // while `dc_` still holds the state from before it; `dc_` then follows, and the canvas is told
    // last, when both agree.
    if (const std::optional<unsigned> changed = draw_->apply(record, *dc_)) {
        dc_->apply(record);
        show(*changed);
        return;
    }
    switch (record.type) {
    case r::CREATEMONOBRUSH:
    case r::CREATEDIBPATTERNBRUSHPT:
        dc_->apply(record);
        createPatternBrush(record);
        return;
    // The font's offset in the page is the key under which `play` stored its file. A null file
    // marks a font without a usable embedded one, and `text` then goes by the face name.
    case r::EXTCREATEFONTINDIRECTW: {
        dc_->apply(record);
        const auto file = embeddedFonts_.find(record.offset);
        draw_->define(v.u32(8), emf::DrawState::FontObject{file == embeddedFonts_.end() ? nullptr : file->second});
        return;
    }
    // The four flags are, in order: 16-bit points, closed, Bézier, and starting from the current
    // position. POLYLINETO16, for example, is true, false, false, true.
    case p::POLYBEZIER: poly(record, false, false, true, false); return;
    case p::POLYGON: poly(record, false, true, false, false); return;
    case p::POLYLINE: poly(record, false, false, false, false); return;
    case p::POLYBEZIERTO: poly(record, false, false, true, true); return;
    case p::POLYLINETO: poly(record, false, false, false, true); return;
    case p::POLYPOLYLINE: polyPoly(record, false, false); return;
    case p::POLYPOLYGON: polyPoly(record, false, true); return;
    case p::POLYBEZIER16: poly(record, true, false, true, false); return;
    case p::POLYGON16: poly(record, true, true, false, false); return;
    case p::POLYLINE16: poly(record, true, false, false, false); return;
    case p::POLYBEZIERTO16: poly(record, true, false, true, true); return;
    case p::POLYLINETO16: poly(record, true, false, false, true); return;
    case p::POLYPOLYLINE16: polyPoly(record, true, false); return;
    case p::POLYPOLYGON16: polyPoly(record, true, true); return;
    case p::POLYDRAW: polyDraw(record, false); return;
    case p::POLYDRAW16: polyDraw(record, true); return;
    case p::LINETO: {
        const PointD to{static_cast<double>(v.i32(8)), static_cast<double>(v.i32(12))};
        Path path;
        path.moveTo(dev(dc_->currentPosition()));
        path.lineTo(dev(to));
        // Moved only after the starting point was taken from it; the other way round the line
        // would have no length.
        dc_->setCurrentPosition(to);
        drawFigure(path, false, true);
        return;
    }
    case p::ELLIPSE:
    case p::RECTANGLE:
    case p::ROUNDRECT:
    case p::ARC:
    case p::CHORD:
    case p::PIE:
    case p::ARCTO:
    case p::ANGLEARC:
        shape(record);
        return;
    case p::BEGINPATH:
    case p::ENDPATH:
    case p::CLOSEFIGURE:
    case p::FILLPATH:
    case p::STROKEANDFILLPATH:
    case p::STROKEPATH:
    case p::FLATTENPATH:
    case p::WIDENPATH:
    case p::ABORTPATH:
        pathRecord(record);
        return;
    case p::SELECTCLIPPATH:
    case p::INTERSECTCLIPRECT:
    case p::EXCLUDECLIPRECT:
        clipRecord(record);
        return;
    case p::EXTSELECTCLIPRGN: selectClipRegion(record); return;
    case p::OFFSETCLIPRGN: offsetClip(record); return;
    case p::FILLRGN:
    case p::FRAMERGN:
    case p::INVERTRGN:
    case p::PAINTRGN:
        regionRecord(record);
        return;
    case p::BITBLT:
    case p::STRETCHBLT:
    case p::ALPHABLEND:
    case r::SETDIBITSTODEVICE:
    case r::STRETCHDIBITS:
        blockTransfer(record);
        return;
    case r::EXTTEXTOUTA:
    case r::EXTTEXTOUTW:
    case r::POLYTEXTOUTA:
    case r::POLYTEXTOUTW:
    case r::SMALLTEXTOUT:
        text(record);
        return;
    case r::EOF_:
    case r::GDICOMMENT:
    case r::CREATEPALETTE:
    case r::CREATECOLORSPACE:
    case r::CREATECOLORSPACEW:
    case r::EXTESCAPE:
        return;
    default:
        // Types known to need no drawing are sorted out first, then `dc_` gets its chance. What
        // neither knows is reported once per type, since a page may repeat such a record thousands
        // of times.
        if (playrec::isSilentlySkipped(record.type) || dc_->apply(record))
            return;
        if (reportedUnknown_.insert(record.type).second)
            note("records of type " + std::to_string(record.type) + " are not drawn");
    }
}

void EmfPlayer::createPatternBrush(const Record& record)
{
    const ByteView v = record.bytes;
    DibResult dib = decodeDib(v, v.u32(16), v.u32(20), v.u32(24), v.u32(28));
    // An encoded stream has no pixels to tile here. The slot is still filled with a default brush,
    // so that a later record selecting this number finds an object there.
    if (!dib.image || dib.image->kind != Image::Kind::Pixels) {
        note("pattern brush " + std::to_string(v.u32(8)) + " drawn as a solid brush: " +
             (dib.image ? std::string("an encoded bitmap") : dib.refusal));
        draw_->define(v.u32(8), Brush{});
        return;
    }
    if (record.type == emf::rec::CREATEMONOBRUSH) {
        // A two-colour brush draws its dark bits in the text colour and the others in the
        // background colour (of the moment it is made).
        const Rgb ink = Rgb::fromColorRef(dc_->textColor()), paper = draw_->current().background;
        for (uint32_t& pixel : dib.image->pixels) {
            const uint32_t r = (pixel >> 16) & 0xFF, g = (pixel >> 8) & 0xFF, b = pixel & 0xFF;
            // The weights add up to 100, so the sum is the brightness times 100 and 12800 stands
            // for brightness 128. A grey of 127 gives 12700 and becomes ink; a grey of 128 gives
            // 12800 and becomes paper.
            const Rgb c = r * 30 + g * 59 + b * 11 < 12800 ? ink : paper;
            pixel = 0xFF000000u | uint32_t{c.r} << 16 | uint32_t{c.g} << 8 | c.b;
        }
    }
    Brush brush;
    brush.style = Brush::Style::Pattern;
    // The image is moved out of `dib`, which must not be read after this. Copies of the brush
    // share the one image, so `applyBrush` can copy brushes without copying their pixels.
    brush.pattern = std::make_shared<const Image>(std::move(*dib.image));
    draw_->define(v.u32(8), brush);
}

void EmfPlayer::poly(const Record& record, bool shortPoints, bool closed, bool bezier, bool fromCurrent)
{
    // The point count stands at byte 24 and the points follow it. No points means no figure, and
    // the current position stays where it was.
    const std::vector<PointD> pts = playrec::readPoints(record.bytes, 24, shortPoints);
    if (pts.empty())
        return;
    Path path;
    size_t i = 0;
    if (fromCurrent) {
        path.moveTo(dev(dc_->currentPosition()));
    } else {
        path.moveTo(dev(pts[0]));
        i = 1;
    }
    if (bezier) {
        // Each curve takes two control points and an end point, and starts where the last one
        // ended. Seven points from `pts[0]` give a start and two curves; with `fromCurrent`, six
        // points give the same two. Points left over at the end that make no full curve are not
        // drawn.
        for (; i + 3 <= pts.size(); i += 3)
            path.cubicTo(dev(pts[i]), dev(pts[i + 1]), dev(pts[i + 2]));
    } else {
        for (; i < pts.size(); ++i)
            path.lineTo(dev(pts[i]));
    }
    if (closed)
        path.close();
    if (fromCurrent)
        dc_->setCurrentPosition(pts.back());
    // `closed` also serves as the fill flag, so open lines and curves are only stroked.
    drawFigure(path, closed, true);
}

void EmfPlayer::polyPoly(const Record& record, bool shortPoints, bool closed)
{
    const std::vector<std::vector<PointD>> figures = playrec::readPolyPoints(record.bytes, shortPoints);
    // All figures go into one path, so that the fill rule works across them: an inner polygon can
    // cut a hole into an outer one. Drawn one by one, the inner one would be filled over it.
    Path path;
    for (const auto& figure : figures) {
        if (figure.empty())
            continue;
        path.moveTo(dev(figure[0]));
        for (size_t i = 1; i < figure.size(); ++i)
            path.lineTo(dev(figure[i]));
        if (closed)
            path.close();
    }
    drawFigure(path, closed, true);
}

void EmfPlayer::polyDraw(const Record& record, bool shortPoints)
{
    constexpr uint8_t CLOSEFIGURE = 0x01, LINETO = 0x02, BEZIERTO = 0x04, MOVETO = 0x06;
    const ByteView v = record.bytes;
    const std::vector<PointD> pts = playrec::readPoints(v, 24, shortPoints);
    // One type byte per point follows the points. Five 16-bit points take 20 bytes after byte 28,
    // so their types start at 48. The bounds check comes before any type is read.
    const size_t typesAt = 28 + pts.size() * (shortPoints ? 4 : 8);
    if (!v.holds(typesAt, pts.size()))
        throw emf::EmfError("the types of " + std::to_string(pts.size()) + " points reach past the record");
    // Figures go on from the current position until a point starts a new one.
    PointD current = dc_->currentPosition();
    Path path;
    path.moveTo(dev(current));
    for (size_t i = 0; i < pts.size(); ++i) {
        uint8_t type = v.u8(typesAt + i);
        // The close bit may accompany a line or a curve, so it is masked off to find the kind:
        // 0x03 is a line that also closes its figure.
        switch (type & ~CLOSEFIGURE) {
        case MOVETO: path.moveTo(dev(pts[i])); break;
        case LINETO: path.lineTo(dev(pts[i])); break;
        case BEZIERTO:
            if (i + 2 >= pts.size())
                throw emf::EmfError("a curve lacks its last points");
            path.cubicTo(dev(pts[i]), dev(pts[i + 1]), dev(pts[i + 2]));
            // A curve uses up three points, and the close bit that counts is that of its last one.
            // With types 06 04 04 05 the curve starts at index 1, `i` moves on to 3, and the 05
            // there closes the figure.
            i += 2;
            type = v.u8(typesAt + i);
            break;
        default: throw emf::EmfError("point type " + std::to_string(type) + " is unknown");
        }
        if ((type & CLOSEFIGURE) && (type & ~CLOSEFIGURE) != MOVETO)
            path.close();
        current = pts[i];
    }
    // Position and figure are handed over only after the whole loop, so a record that throws
    // halfway leaves no part of itself on the canvas or in the bracket.
    dc_->setCurrentPosition(current);
    drawFigure(path, false, true);
}

void EmfPlayer::shape(const Record& record)
{
    namespace p = playrec;
    const ByteView v = record.bytes;
    // The shape functions take logical coordinates together with the transform and add device
    // points to the path, so their results must not go through `dev` again.
    const emf::XForm toDevice = dc_->logicalToDevice();
    if (record.type == p::ANGLEARC) {
        const PointD centre{static_cast<double>(v.i32(8)), static_cast<double>(v.i32(12))};
        const double radius = v.u32(16);
        const double start = v.f32(20), sweep = v.f32(24);
        Path path;
        path.moveTo(dev(dc_->currentPosition()));
        const PointD end = appendAngleArc(path, centre, radius, start, sweep, toDevice);
        // The arc's end comes back in logical units, as `dc_` keeps its position.
        dc_->setCurrentPosition(end);
        drawFigure(path, false, true);
        return;
    }
    const RectD box{static_cast<double>(v.i32(8)), static_cast<double>(v.i32(12)), static_cast<double>(v.i32(16)),
                    static_cast<double>(v.i32(20))};
    Path path;
    switch (record.type) {
    case p::RECTANGLE: appendRectangle(path, box, toDevice); break;
    case p::ELLIPSE: appendEllipse(path, box, toDevice); break;
    case p::ROUNDRECT:
        appendRoundRect(path, box, v.i32(24), v.i32(28), toDevice);
        break;
    default: {
        const PointD from{static_cast<double>(v.i32(24)), static_cast<double>(v.i32(28))};
        const PointD to{static_cast<double>(v.i32(32)), static_cast<double>(v.i32(36))};
        const ArcKind kind = record.type == p::ARC    ? ArcKind::Open
                             : record.type == p::ARCTO ? ArcKind::FromCurrent
                             : record.type == p::CHORD ? ArcKind::Chord
                                                       : ArcKind::Pie;
        const PointD current = dc_->currentPosition();
        const PointD end = appendArc(path, box, from, to, kind, draw_->current().clockwiseArcs, current, toDevice);
        // Of the four arc kinds only the one that starts at the current position also moves it.
        if (kind == ArcKind::FromCurrent)
            dc_->setCurrentPosition(end);
        drawFigure(path, kind == ArcKind::Chord || kind == ArcKind::Pie, true);
        return;
    }
    }
    drawFigure(path, true, true);
}

void EmfPlayer::drawFigure(const Path& devicePath, bool fill, bool stroke)
{
    // In an open bracket the fill and stroke flags are ignored; the record that later draws the
    // path decides. The points are in device pixels already, so a change of transform between
    // recording and drawing does not move them.
    if (draw_->bracket()) {
        appendToBracket(devicePath);
        return;
    }
    const emf::DrawState::State& state = draw_->current();
    // Pen and brush themselves reached the canvas earlier through `show`. The flags only switch
    // off the part whose style is None.
    canvas_.drawPath(devicePath, state.fillRule, fill && state.brush.style != Brush::Style::None,
                     stroke && state.pen.style != Pen::Style::None);
}

void EmfPlayer::appendToBracket(const Path& figure)
{
    // Lines and curves that start where the open figure ends continue it, as in a device
    // context, so that a bracket of MOVETOEX and LINETOs makes one figure that can be filled.
    Path& path = *draw_->bracket();
    // Exact comparison of the doubles works because both points come from the same logical
    // position through the same transform. If the transform changed in between, they differ and a
    // new figure starts. After a Close a new figure starts as well.
    const bool continues = !figure.empty() && figure.ops.front() == Path::Op::Move && !path.empty() &&
                           path.ops.back() != Path::Op::Close && !path.points.empty() &&
                           path.points.back().x == figure.points.front().x &&
                           path.points.back().y == figure.points.front().y;
    if (!continues) {
        path.append(figure);
        return;
    }
    // The figure's leading Move and its point are left out together. A bracket holding Move, Line
    // that gets a second line from its end becomes Move, Line, Line. Ops and points must stay in
    // step, because `pathRecord` pairs them by counting.
    path.ops.insert(path.ops.end(), figure.ops.begin() + 1, figure.ops.end());
    path.points.insert(path.points.end(), figure.points.begin() + 1, figure.points.end());
}

void EmfPlayer::pathRecord(const Record& record)
{
    namespace p = playrec;
    std::optional<Path>& bracket = draw_->bracket();
    switch (record.type) {
    // A bracket that is still open is thrown away and begun afresh.
    case p::BEGINPATH: bracket.emplace(); return;
    case p::ENDPATH:
        if (bracket) {
            draw_->setLastPath(std::move(*bracket));
            // Moving the path out leaves the optional engaged, so without the reset `drawFigure`
            // would go on collecting instead of painting.
            bracket.reset();
        }
        return;
    case p::ABORTPATH:
        bracket.reset();
        draw_->setLastPath(Path{});
        return;
    case p::CLOSEFIGURE:
        if (bracket)
            bracket->close();
        return;
    case p::FLATTENPATH:
    case p::WIDENPATH:
        return;  // the canvas draws curves and widths itself
    default:
        break;
    }
    // With a bracket open, `drawFigure` below would add the last path to the bracket rather than
    // paint it.
    if (bracket) {
        note("path drawn before its bracket was closed: skipped");
        return;
    }
    const bool fill = record.type != p::STROKEPATH;
    const bool stroke = record.type != p::FILLPATH;
    Path path = draw_->takeLastPath();
    // A path that is only stroked keeps its open figures open; closing them would draw extra
    // lines.
    if (!fill) {
        drawFigure(path, false, true);
        return;
    }
    // Figures of a filled path are closed.
    Path closed;
    // `pt` is the index of the first point belonging to op `i`: a cubic owns three points, a close
    // none, a move or line one. Move, Line, Line, Move, Line becomes Move, Line, Line, Close,
    // Move, Line, Close with the same five points.
    for (size_t i = 0, pt = 0; i < path.ops.size(); ++i) {
        if (path.ops[i] == Path::Op::Move && i > 0 && path.ops[i - 1] != Path::Op::Close)
            closed.close();
        closed.ops.push_back(path.ops[i]);
        const size_t n = path.ops[i] == Path::Op::Cubic ? 3 : path.ops[i] == Path::Op::Close ? 0 : 1;
        closed.points.insert(closed.points.end(), path.points.begin() + static_cast<std::ptrdiff_t>(pt),
                             path.points.begin() + static_cast<std::ptrdiff_t>(pt + n));
        pt += n;
    }
    if (!closed.empty() && closed.ops.back() != Path::Op::Close)
        closed.close();
    drawFigure(closed, true, stroke);
}

void EmfPlayer::clipRecord(const Record& record)
{
    namespace p = playrec;
    const ByteView v = record.bytes;
    ClipStep step;
    if (record.type == p::SELECTCLIPPATH) {
        const uint32_t mode = v.u32(8);
        // The fill rule is stored with the step, so a later change of rule does not alter a clip
        // already made. The path comes from a bracket and is in device pixels already, unlike the
        // rectangle below, which is still logical.
        step.rule = draw_->current().fillRule;
        step.path = draw_->takeLastPath();
        if (mode == 5) {  // RGN_COPY
            // Steps before a replacing one no longer have an effect, so the list starts over
            // instead of growing.
            draw_->clip().clear();
            step.mode = ClipStep::Mode::Replace;
        } else if (mode == 1) {  // RGN_AND
            step.mode = ClipStep::Mode::Intersect;
        } else if (mode == 4) {  // RGN_DIFF
            step.mode = ClipStep::Mode::Exclude;
        } else {
            note("clip path combination " + std::to_string(mode) + " drawn as an intersection");
        }
    } else {
        const RectD box{static_cast<double>(v.i32(8)), static_cast<double>(v.i32(12)),
                        static_cast<double>(v.i32(16)), static_cast<double>(v.i32(20))};
        appendRectangle(step.path, box, dc_->logicalToDevice());
        step.mode = record.type == p::INTERSECTCLIPRECT ? ClipStep::Mode::Intersect : ClipStep::Mode::Exclude;
    }
    // The clip is a list of steps whose order matters. `applyClip` hands the canvas the complete
    // list each time, not just the new step.
    draw_->clip().push_back(std::move(step));
    applyClip();
}

void EmfPlayer::selectClipRegion(const Record& record)
{
    const ByteView v = record.bytes;
    const uint32_t mode = v.u32(12);
    constexpr uint32_t AND = 1, OR = 2, XOR = 3, DIFF = 4, COPY = 5;
    if (v.u32(8) == 0) {
        // Without region data only a copy means something: no clip any more.
        if (mode == COPY) {
            draw_->clip().clear();
            applyClip();
        }
        return;
    }
    // The region is read in full before the switch touches the clip, so a damaged region or an
    // unknown mode leaves the old clip in force.
    ClipStep step;
    step.rule = FillRule::Winding;
    // Clip regions are in device pixels already.
    for (const RectD& r : playrec::readRegion(v, 8, 16))
        appendRectangle(step.path, r, emf::XForm{});
    switch (mode) {
    case AND: step.mode = ClipStep::Mode::Intersect; break;
    case OR: step.mode = ClipStep::Mode::Unite; break;
    case XOR: step.mode = ClipStep::Mode::Xor; break;
    case DIFF: step.mode = ClipStep::Mode::Exclude; break;
    case COPY:
        draw_->clip().clear();
        step.mode = ClipStep::Mode::Replace;
        break;
    default: note("clip region combination " + std::to_string(mode) + " skipped"); return;
    }
    draw_->clip().push_back(std::move(step));
    applyClip();
}

void EmfPlayer::offsetClip(const Record& record)
{
    // The offset is a distance, so only the linear part of the transform applies. At a scale of 2
    // with a shift of 100, an offset of 5 logical units moves the clip by 10 pixels, not by 110.
    const PointD by = dc_->logicalToDevice().applyLinear(
        PointD{static_cast<double>(record.bytes.i32(8)), static_cast<double>(record.bytes.i32(12))});
    // The stored steps are already in device pixels, so their points can be moved in place.
    for (ClipStep& step : draw_->clip())
        for (PointD& point : step.path.points)
            point.x += by.x, point.y += by.y;
    applyClip();
}

void EmfPlayer::regionRecord(const Record& record)
{
    namespace p = playrec;
    const ByteView v = record.bytes;
    // The rectangles follow the fixed fields: a fill has a brush number at 28, a frame also has
    // its width at 32 and its height at 36, and the other two have neither. These regions are
    // logical, unlike those of `selectClipRegion`, and go through the transform.
    const size_t dataAt = record.type == p::FILLRGN ? 32 : record.type == p::FRAMERGN ? 40 : 28;
    const std::vector<RectD> rects = playrec::readRegion(v, 24, dataAt);
    const emf::XForm toDevice = dc_->logicalToDevice();
    Path area;
    if (record.type == p::FRAMERGN) {
        // The frame runs inside each rectangle of the region, w wide and h high.
        const double w = v.i32(32), h = v.i32(36);
        for (const RectD& r : rects) {
            // The side strips run between the top and bottom strips, so that the corners are
            // covered once. For a rectangle of 100 by 50 with `w` 5 and `h` 3, the strips cover y
            // 0 to 3 and 47 to 50 at full width, then x 0 to 5 and 95 to 100 for y 3 to 47.
            appendRectangle(area, RectD{r.left, r.top, r.right, r.top + h}, toDevice);
            appendRectangle(area, RectD{r.left, r.bottom - h, r.right, r.bottom}, toDevice);
            appendRectangle(area, RectD{r.left, r.top + h, r.left + w, r.bottom - h}, toDevice);
            appendRectangle(area, RectD{r.right - w, r.top + h, r.right, r.bottom - h}, toDevice);
        }
    } else {
        for (const RectD& r : rects)
            appendRectangle(area, r, toDevice);
    }
    if (record.type == p::INVERTRGN) {
        canvas_.drawImage(nullptr, RectD{}, toDevice, area, RasterOp::DstInvert);
        return;
    }
    if (record.type == p::PAINTRGN) {
        canvas_.drawPath(area, FillRule::Winding, true, false);
        return;
    }
    const std::optional<Brush> brush = draw_->brushOf(v.u32(28));
    if (!brush) {
        note("region drawn with the unknown brush " + std::to_string(v.u32(28)) + " skipped");
        return;
    }
    applyBrush(*brush);
    canvas_.drawPath(area, FillRule::Winding, true, false);
    // The region's brush was lent to the canvas only for this area. `show` sends a brush only on a
    // change, so without this line the next figures would be filled with the region's brush.
    applyBrush(draw_->current().brush);
}

void EmfPlayer::blockTransfer(const Record& record)
{
    namespace p = playrec;
    const ByteView v = record.bytes;
    double xDest = v.i32(24), yDest = v.i32(28), cxDest, cyDest, xSrc, ySrc, cxSrc, cySrc;
    uint32_t offBmi, cbBmi, offBits, cbBits, rop = 0xCC0020;
    bool sourceBottomLeft = false;  // DIB records count source rows from the bottom of a bottom-up DIB
    const bool blend = record.type == p::ALPHABLEND;
    switch (record.type) {
    case p::BITBLT:
    case p::STRETCHBLT:
    case p::ALPHABLEND:
        cxDest = v.i32(32), cyDest = v.i32(36), rop = v.u32(40);
        xSrc = v.i32(44), ySrc = v.i32(48);
        offBmi = v.u32(84), cbBmi = v.u32(88), offBits = v.u32(92), cbBits = v.u32(96);
        // A plain BITBLT does not scale: its source is as large as its destination, and the record
        // has no source extents of its own to read.
        cxSrc = record.type == p::BITBLT ? cxDest : v.i32(100);
        cySrc = record.type == p::BITBLT ? cyDest : v.i32(104);
        break;
    default:
        xSrc = v.i32(32), ySrc = v.i32(36), cxSrc = v.i32(40), cySrc = v.i32(44);
        offBmi = v.u32(48), cbBmi = v.u32(52), offBits = v.u32(56), cbBits = v.u32(60);
        if (record.type == emf::rec::STRETCHDIBITS) {
            rop = v.u32(68), cxDest = v.i32(72), cyDest = v.i32(76);
        } else {
            // This record type copies pixels one to one in logical units and carries no raster
            // operation, so `rop` keeps its initial value.
            cxDest = cxSrc, cyDest = cySrc;
        }
        sourceBottomLeft = true;
    }
    // A blend's word is its blend function: the constant coverage in the third byte, and
    // whether the source carries its own coverage (premultiplied) in the fourth.
    const std::optional<RasterOp> op = blend ? RasterOp::AlphaBlend : playrec::rasterOp(rop);
    if (!op) {
        note("block transfer with raster operation " + std::to_string(rop) + " skipped");
        return;
    }
    const emf::XForm toDevice = dc_->logicalToDevice();
    Path area;
    appendRectangle(area, RectD{xDest, yDest, xDest + cxDest, yDest + cyDest}, toDevice);
    // Some operations need only the destination or the brush, and a record may come without a
    // bitmap. Such a transfer paints the area without an image.
    if (!playrec::usesSource(*op) || cbBmi == 0) {
        canvas_.drawImage(nullptr, RectD{}, toDevice, area, *op);
        return;
    }
    // Only a blend asks for the pixels' own coverage. The word 0x01800000 has 1 in its fourth
    // byte, so alpha is kept, and 0x80 in its third, which below gives an opacity of 128/255,
    // about half.
    DibResult dib = decodeDib(v, offBmi, cbBmi, offBits, cbBits, blend && ((rop >> 24) & 0xFF) == 1);
    if (!dib.image) {
        note("bitmap skipped: " + dib.refusal);
        return;
    }
    // The extents are divisors below. Negative ones pass and give a negative scale, which mirrors
    // the image.
    if (cxSrc == 0 || cySrc == 0)
        return;
    if (blend)
        dib.image->opacity = ((rop >> 16) & 0xFF) / 255.0;
    // Rows counted from the bottom are turned into rows from the top. In a bitmap 100 rows high,
    // `ySrc` 10 with `cySrc` 20 becomes 100 - 10 - 20 = 70, the top row of the wanted strip.
    if (sourceBottomLeft && dib.bottomUp)
        ySrc = dib.image->height - ySrc - cySrc;
    // Source pixels -> logical destination -> device.
    emf::XForm imageToLogical;
    imageToLogical.m11 = cxDest / cxSrc;
    imageToLogical.m22 = cyDest / cySrc;
    // The shift makes the source corner land on the destination corner. With `xDest` 50, `cxDest`
    // 200, `xSrc` 10 and `cxSrc` 100, the scale is 2 and the shift 30: pixel column 10 lands on 50
    // and column 110 on 250.
    imageToLogical.dx = xDest - xSrc * imageToLogical.m11;
    imageToLogical.dy = yDest - ySrc * imageToLogical.m22;
    canvas_.drawImage(&*dib.image, RectD{xSrc, ySrc, xSrc + cxSrc, ySrc + cySrc}, emf::then(imageToLogical, toDevice),
                      area, *op);
}

void EmfPlayer::applyBrush(const Brush& brush)
{
    // The origin belongs to the drawing state, not to the brush object, so it is set on a copy and
    // the stored brush stays as defined.
    Brush withOrigin = brush;
    withOrigin.origin = draw_->current().brushOrigin;
    canvas_.setBrush(withOrigin);
}

void EmfPlayer::applyClip()
{
    canvas_.setClip(draw_->current().clip);
}

void EmfPlayer::show(unsigned changed)
{
    // Text colour, font and alignment have no bit here, because `text` reads them from `dc_` at
    // the moment it draws.
    const emf::DrawState::State& state = draw_->current();
    if (changed & emf::DrawState::PEN)
        canvas_.setPen(state.pen);
    if (changed & emf::DrawState::BRUSH)
        applyBrush(state.brush);
    if (changed & emf::DrawState::BACKGROUND)
        canvas_.setBackground(state.opaqueBackground, state.background);
    if (changed & emf::DrawState::MIX)
        canvas_.setMix(state.mix);
    if (changed & emf::DrawState::CLIP)
        applyClip();
    if (changed & emf::DrawState::STRETCH)
        canvas_.setStretchMode(state.stretchMode);
}

void EmfPlayer::text(const Record& record)
{
    std::vector<emf::TextString> strings;
    emf::readTextRecord(record, strings);
    const emf::LogFont& font = dc_->font();
    const emf::XForm toDevice = dc_->logicalToDevice();
    // The length of the transformed unit y vector is the vertical scale, and it holds under
    // rotation too. Its direction tells which way the logical y axis points on the page.
    const PointD up = toDevice.applyLinear(PointD{0, 1});
    const double yScale = std::hypot(up.x, up.y);
    // The escapement is in tenths of a degree: 900 becomes 90 degrees, or half of pi.
    const double escapement = font.escapement / 10.0 * M_PI / 180.0;
    // The baseline leaves the reference point at the escapement, counter-clockwise as seen on
    // the page, whichever way the logical y axis points.
    const bool yDown = up.y > 0;
    const PointD baseline{std::cos(escapement), (yDown ? -1 : 1) * std::sin(escapement)};
    const PointD along = toDevice.applyLinear(baseline);
    for (const emf::TextString& s : strings) {
        TextRun run;
        run.font.face = font.face;
        run.font.height = font.height * yScale;
        run.font.weight = font.weight == 0 ? 400 : font.weight;
        run.font.italic = font.italic;
        run.colour = Rgb::fromColorRef(dc_->textColor());
        run.align = dc_->textAlign();
        // The device y axis points down, so the sign is turned to count counter-clockwise. For an
        // escapement of 900 the baseline runs up the page, `along` is (0, -s), `atan2` gives -90
        // degrees and the run gets 90.
        run.angleDegrees = -std::atan2(along.y, along.x) * 180.0 / M_PI;
        const bool useCurrent = run.align & emf::ta::UPDATECP;
        // Read anew for each string: with UPDATECP a second string of the same record goes on
        // where the spacing of the first one ended.
        const PointD reference = useCurrent ? dc_->currentPosition() : s.reference;
        run.origin = toDevice.apply(reference);
        for (uint16_t unit : s.units)
            run.text.push_back(s.wide ? static_cast<char16_t>(unit)
                                      : static_cast<char16_t>(emf::fromWindows1252(static_cast<uint8_t>(unit))));
        if (!s.spacing.empty()) {
            // Advances go along the baseline; the vertical ones of ETO_PDY along logical y.
            PointD at{0, 0};
            // The offset is stored before the step is added, so each character gets the sum of the
            // steps before it. Steps of 10, 12 and 8 on a level baseline give offsets 0, 10 and
            // 22, and `at` ends at 30, by which the current position then moves.
            for (const PointD& step : s.spacing) {
                run.offsets.push_back(toDevice.applyLinear(at));
                at.x += step.x * baseline.x;
                at.y += step.x * baseline.y + step.y;
            }
            if (useCurrent)
                dc_->setCurrentPosition(PointD{reference.x + at.x, reference.y + at.y});
        }
        run.glyphIndices = s.options & emf::eto::GLYPH_INDEX;
        run.font.embedded = draw_->current().fontFile;
        // An embedded file is the face the numbers belong to, so no search is needed. Without any
        // file this string alone is left out, but the current position has already moved past it,
        // so text that follows keeps its place.
        if (run.glyphIndices && !run.font.embedded) {
            // Glyph numbers mean something only in the face they were taken from.
            const std::optional<std::string> file = systemFontFile(font);
            if (!file)
                continue;
            run.font.systemFile = *file;
        }
        if (draw_->current().opaqueBackground && (s.options & 0x02))
            run.background = draw_->current().background;
        canvas_.drawText(run);
    }
}

std::optional<std::string> EmfPlayer::systemFontFile(const emf::LogFont& font)
{
    // Failed searches are remembered as well, so a missing face is searched for and reported once
    // per face, weight and slant, not once per string.
    const auto key = std::make_tuple(font.face, font.weight, font.italic);
    if (const auto known = systemFonts_.find(key); known != systemFonts_.end())
        return known->second;
    std::optional<std::string> file;
    const std::string face = fonts::faceToUtf8(font.face);
    if (const auto location = fonts::findFont(face, font.weight, font.italic)) {
        // A face inside a collection is found again by its name.
        file = location->faceIndex == 0 ? location->path : std::string();
    } else {
        note("text in glyph numbers of the face \"" + face + "\" is not drawn: the face is not installed");
    }
    systemFonts_[key] = file;
    return file;
}

} // namespace vlmeta
