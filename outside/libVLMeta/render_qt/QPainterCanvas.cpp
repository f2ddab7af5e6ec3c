#include "outside/libVLMeta/render_qt/QPainterCanvas.h"

#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QImage>
#include <QPaintEngine>
#include <QRawFont>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace vlmeta {

namespace {

// The size an image of `size` pixels takes on the target through `toTarget`, where that is
// smaller (at least one pixel a side); `size` itself where it is not.
QSize shrunkSize(QSize size, const QTransform& toTarget)
{
    const double scaleX = std::hypot(toTarget.m11(), toTarget.m12());
    const double scaleY = std::hypot(toTarget.m21(), toTarget.m22());
    const auto side = [](int pixels, double scale) {
        const double on = std::ceil(pixels * scale);
        return on < pixels ? std::max(1, static_cast<int>(on)) : pixels;
    };
    return QSize(side(size.width(), scaleX), side(size.height(), scaleY));
}

// `image` reduced to `size` (not larger than it), each pixel the bitwise AND (keepDark) or
// OR of the pixels it covers.
QImage foldPixels(const QImage& image, QSize size, bool keepDark)
{
    const QImage in = image.convertToFormat(QImage::Format_ARGB32);
    QImage out(size, QImage::Format_ARGB32);
    const int w = in.width(), h = in.height();
    for (int oy = 0; oy < size.height(); ++oy) {
        const int y0 = static_cast<int>(int64_t{oy} * h / size.height());
        const int y1 = std::max(y0 + 1, static_cast<int>(int64_t{oy + 1} * h / size.height()));
        auto* row = reinterpret_cast<QRgb*>(out.scanLine(oy));
        for (int ox = 0; ox < size.width(); ++ox) {
            const int x0 = static_cast<int>(int64_t{ox} * w / size.width());
            const int x1 = std::max(x0 + 1, static_cast<int>(int64_t{ox + 1} * w / size.width()));
            QRgb folded = keepDark ? 0xFFFFFFFFu : 0u;
            for (int y = y0; y < y1; ++y) {
                const auto* line = reinterpret_cast<const QRgb*>(in.constScanLine(y));
                for (int x = x0; x < x1; ++x)
                    folded = keepDark ? folded & line[x] : folded | line[x];
            }
            row[ox] = folded;
        }
    }
    return out;
}

QColor colourOf(Rgb c)
{
    return QColor(c.r, c.g, c.b);
}

Qt::BrushStyle hatchStyle(uint32_t hatch)
{
    switch (hatch) {
    case 0: return Qt::HorPattern;
    case 1: return Qt::VerPattern;
    case 2: return Qt::FDiagPattern;
    case 3: return Qt::BDiagPattern;
    case 4: return Qt::CrossPattern;
    case 5: return Qt::DiagCrossPattern;
    default: return Qt::SolidPattern;
    }
}

QImage toQImage(const Image& image)
{
    if (image.kind != Image::Kind::Pixels) {
        QImage decoded;
        decoded.loadFromData(reinterpret_cast<const uchar*>(image.encoded.data()),
                             static_cast<int>(image.encoded.size()), image.kind == Image::Kind::Jpeg ? "JPG" : "PNG");
        return decoded.convertToFormat(QImage::Format_RGB32);
    }
    if (!image.alpha.empty()) {
        // Premultiplied as the record carries it; a colour above its coverage is cut to it.
        QImage out(image.width, image.height, QImage::Format_ARGB32_Premultiplied);
        for (int y = 0; y < image.height; ++y) {
            auto* line = reinterpret_cast<uint32_t*>(out.scanLine(y));
            for (int x = 0; x < image.width; ++x) {
                const size_t i = static_cast<size_t>(y) * static_cast<size_t>(image.width) + static_cast<size_t>(x);
                const uint32_t a = image.alpha[i], p = image.pixels[i];
                const uint32_t r = std::min((p >> 16) & 0xFF, a), g = std::min((p >> 8) & 0xFF, a), b = std::min(p & 0xFF, a);
                line[x] = a << 24 | r << 16 | g << 8 | b;
            }
        }
        return out;
    }
    QImage out(image.width, image.height, QImage::Format_RGB32);
    for (int y = 0; y < image.height; ++y)
        std::memcpy(out.scanLine(y), image.pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width),
                    static_cast<size_t>(image.width) * 4);
    return out;
}


// Curves longer than this (target pixels) are cut down before Qt flattens them.
constexpr double largest = 1 << 16;

// Appends the cubic p0..p3 to `out` as far as it can reach `area`: the parts whose control
// points all lie off the area are replaced by their control polygon (which lies off the
// area too, so no pixel of it changes, filled or stroked); the others are halved until they
// are no larger than the area's longer side.
void addFittedCurve(QPainterPath& out, QPointF p0, QPointF p1, QPointF p2, QPointF p3, const QRectF& area, int depth)
{
    const double small = std::max(area.width(), area.height());
    const double left = std::min({p0.x(), p1.x(), p2.x(), p3.x()}), right = std::max({p0.x(), p1.x(), p2.x(), p3.x()});
    const double top = std::min({p0.y(), p1.y(), p2.y(), p3.y()}), bottom = std::max({p0.y(), p1.y(), p2.y(), p3.y()});
    if (right < area.left() || left > area.right() || bottom < area.top() || top > area.bottom()) {
        out.lineTo(p1), out.lineTo(p2), out.lineTo(p3);
        return;
    }
    if (depth == 0 || (right - left <= small && bottom - top <= small)) {
        out.cubicTo(p1, p2, p3);
        return;
    }
    const QPointF a = (p0 + p1) / 2, b = (p1 + p2) / 2, c = (p2 + p3) / 2, d = (a + b) / 2, e = (b + c) / 2,
                  m = (d + e) / 2;
    addFittedCurve(out, p0, a, d, m, area, depth - 1);
    addFittedCurve(out, m, e, c, p3, area, depth - 1);
}

// A figure in target pixels with its curves cut down to the parts near `area`.
QPainterPath fittedToTarget(const QPainterPath& figure, const QRectF& area)
{
    QPainterPath out;
    out.setFillRule(figure.fillRule());
    for (int i = 0; i < figure.elementCount(); ++i) {
        const QPainterPath::Element e = figure.elementAt(i);
        switch (e.type) {
        case QPainterPath::MoveToElement: out.moveTo(e); break;
        case QPainterPath::LineToElement: out.lineTo(e); break;
        case QPainterPath::CurveToElement:
            if (i + 2 < figure.elementCount()) {
                addFittedCurve(out, out.currentPosition(), e, figure.elementAt(i + 1), figure.elementAt(i + 2), area, 48);
                i += 2;
            }
            break;
        case QPainterPath::CurveToDataElement: break;
        }
    }
    return out;
}

// The glyph outlines of a run, each at its position.
QPainterPath outlines(const QRawFont& raw, const QList<quint32>& glyphs, const QList<QPointF>& positions)
{
    QPainterPath out;
    for (qsizetype i = 0; i < glyphs.size(); ++i)
        out.addPath(raw.pathForGlyph(glyphs[i]).translated(positions[i]));
    return out;
}

// The number of glyphs of the font, from its 'maxp' table; 0 when it has none.
quint32 glyphCount(const QRawFont& raw)
{
    const QByteArray maxp = raw.fontTable("maxp");
    if (maxp.size() < 6)
        return 0;
    return (static_cast<quint32>(static_cast<uchar>(maxp[4])) << 8) | static_cast<uchar>(maxp[5]);
}

// How a run of glyphs `em` units high reaches the target under `map`.
enum class GlyphPath { Cache, Outlines, Nothing };

GlyphPath glyphPath(const QTransform& map, double em, const QRectF& glyphBox, bool pageFont)
{
    // The two scales of the map (its singular values): a glyph one em high spans between
    // em * low and em * high pixels, whichever way it is turned.
    const double a = map.m11(), b = map.m12(), c = map.m21(), d = map.m22();
    const double sum = a * a + b * b + c * c + d * d, det = a * d - b * c;
    const double spread = std::sqrt(std::max(0.0, sum * sum - 4 * det * det));
    const double high = std::sqrt((sum + spread) / 2) * em, low = std::sqrt(std::max(0.0, (sum - spread) / 2)) * em;
    if (!std::isfinite(high) || !std::isfinite(map.dx()) || !std::isfinite(map.dy()))
        return GlyphPath::Nothing;
    // Larger than any page at any resolution: nothing a reader could see.
    constexpr double largestEm = 100000;
    if (high > largestEm)
        return GlyphPath::Nothing;
    // The font engine renders cached glyphs through a rasteriser with a fixed budget: far out
    // of proportion, or with outlines far outside their em, a glyph overruns it, and Qt then
    // copies a bitmap that was never made. Those are filled as paths instead.
    constexpr double largestCachedEm = 256, largestStretch = 4;
    const bool proportionate = high <= largestStretch * low;
    const bool boxWithinEm = glyphBox.width() <= 4 * em && glyphBox.height() <= 4 * em;
    // A font file that came with the page is outside input: its glyphs are never rendered
    // into the cache.
    return high <= largestCachedEm && proportionate && boxWithinEm && !pageFont ? GlyphPath::Cache
                                                                               : GlyphPath::Outlines;
}

} // namespace

QPainterCanvas::QPainterCanvas(QPainter& painter) : painter_(painter), base_(painter.transform())
{
    painter_.setRenderHint(QPainter::Antialiasing, true);
    painter_.setRenderHint(QPainter::TextAntialiasing, true);
}

void QPainterCanvas::save()
{
    painter_.save();
}

void QPainterCanvas::restore()
{
    painter_.restore();
    base_ = painter_.transform();
}

void QPainterCanvas::setTransform(const emf::XForm& x)
{
    base_ = QTransform(x.m11, x.m12, x.m21, x.m22, x.dx, x.dy);
    painter_.setTransform(base_);
}

void QPainterCanvas::setPen(const Pen& pen)
{
    if (pen.style == Pen::Style::None) {
        pen_ = QPen(Qt::NoPen);
        return;
    }
    pen_ = QPen(colourOf(pen.colour));
    pen_.setWidthF(pen.width);
    pen_.setCosmetic(pen.width == 0);
    switch (pen.style) {
    case Pen::Style::Dash: pen_.setStyle(Qt::DashLine); break;
    case Pen::Style::Dot: pen_.setStyle(Qt::DotLine); break;
    case Pen::Style::DashDot: pen_.setStyle(Qt::DashDotLine); break;
    case Pen::Style::DashDotDot: pen_.setStyle(Qt::DashDotDotLine); break;
    default: pen_.setStyle(Qt::SolidLine);
    }
    pen_.setCapStyle(pen.cap == Pen::Cap::Round ? Qt::RoundCap : pen.cap == Pen::Cap::Square ? Qt::SquareCap
                                                                                             : Qt::FlatCap);
    pen_.setJoinStyle(pen.join == Pen::Join::Round   ? Qt::RoundJoin
                      : pen.join == Pen::Join::Bevel ? Qt::BevelJoin
                                                     : Qt::MiterJoin);
}

QBrush QPainterCanvas::patternBrush(const Image& pattern, emf::PointD origin) const
{
    const QTransform toOrigin = QTransform::fromTranslate(origin.x, origin.y);
    QImage tile = toQImage(pattern);
    // Textures are sampled, not averaged: a pattern finer than the target's pixels would
    // show one of its colours at random. It is tiled until it spans at least 16 target
    // pixels and shrunk to them smoothly, so that each pixel shows the mix it covers.
    const double scale = std::sqrt(std::fabs(base_.determinant()));
    constexpr double span = 16;
    if (tile.isNull() || !(scale > 0) || scale >= 1) {
        QBrush out(tile);
        out.setTransform(toOrigin);
        return out;
    }
    const int repeat = static_cast<int>(std::ceil(span / (std::min(tile.width(), tile.height()) * scale)));
    const int side = std::clamp(repeat, 1, 4096 / std::max(tile.width(), tile.height()));
    QImage tiled(tile.width() * side, tile.height() * side, QImage::Format_RGB32);
    QPainter fill(&tiled);
    fill.fillRect(tiled.rect(), QBrush(tile));
    fill.end();
    const int w = std::max(1, static_cast<int>(std::lround(tiled.width() * scale)));
    const int h = std::max(1, static_cast<int>(std::lround(tiled.height() * scale)));
    QBrush out(tiled.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    out.setTransform(QTransform::fromScale(double(tiled.width()) / w, double(tiled.height()) / h) * toOrigin);
    return out;
}

void QPainterCanvas::setBrush(const Brush& brush)
{
    switch (brush.style) {
    case Brush::Style::None: brush_ = QBrush(Qt::NoBrush); break;
    case Brush::Style::Solid: brush_ = QBrush(colourOf(brush.colour)); break;
    case Brush::Style::Hatch: brush_ = QBrush(colourOf(brush.colour), hatchStyle(brush.hatch)); break;
    case Brush::Style::Pattern:
        brush_ = brush.pattern ? patternBrush(*brush.pattern, brush.origin) : QBrush(Qt::white);
        break;
    }
}

void QPainterCanvas::setBackground(bool opaque, Rgb colour)
{
    painter_.setBackgroundMode(opaque ? Qt::OpaqueMode : Qt::TransparentMode);
    painter_.setBackground(QBrush(colourOf(colour)));
}

QPainterPath QPainterCanvas::toQt(const Path& path, FillRule rule)
{
    QPainterPath out;
    out.setFillRule(rule == FillRule::Winding ? Qt::WindingFill : Qt::OddEvenFill);
    size_t p = 0;
    for (Path::Op op : path.ops) {
        switch (op) {
        case Path::Op::Move: out.moveTo(path.points[p].x, path.points[p].y), ++p; break;
        case Path::Op::Line: out.lineTo(path.points[p].x, path.points[p].y), ++p; break;
        case Path::Op::Cubic:
            out.cubicTo(path.points[p].x, path.points[p].y, path.points[p + 1].x, path.points[p + 1].y,
                        path.points[p + 2].x, path.points[p + 2].y);
            p += 3;
            break;
        case Path::Op::Close: out.closeSubpath(); break;
        }
    }
    return out;
}

void QPainterCanvas::setClip(const std::vector<ClipStep>& steps)
{
    if (steps.empty()) {
        painter_.setClipping(false);
        return;
    }
    // No clip is the whole device: a very large square where a step needs it as a figure.
    const auto everything = [] {
        QPainterPath all;
        all.addRect(-1e7, -1e7, 2e7, 2e7);
        return all;
    };
    std::optional<QPainterPath> clip;
    for (const ClipStep& step : steps) {
        QPainterPath figure = toQt(step.path, step.rule);
        switch (step.mode) {
        case ClipStep::Mode::Replace: clip = figure; break;
        case ClipStep::Mode::Intersect: clip = clip ? clip->intersected(figure) : figure; break;
        case ClipStep::Mode::Exclude: clip = (clip ? *clip : everything()).subtracted(figure); break;
        case ClipStep::Mode::Unite:
            if (clip)
                clip = clip->united(figure);
            break;
        case ClipStep::Mode::Xor: {
            const QPainterPath before = clip ? *clip : everything();
            clip = before.united(figure).subtracted(before.intersected(figure));
            break;
        }
        }
    }
    if (!clip) {
        painter_.setClipping(false);
        return;
    }
    painter_.setClipPath(*clip, Qt::ReplaceClip);
}

void QPainterCanvas::setMix(uint32_t rop2)
{
    mix_ = rop2;
}

void QPainterCanvas::setStretchMode(StretchMode mode)
{
    stretch_ = mode;
}

void QPainterCanvas::drawPath(const Path& path, FillRule rule, bool fill, bool stroke)
{
    if (path.empty() || (!fill && !stroke) || mix_ == 11)  // R2_NOP leaves everything as it is
        return;
    const QPainterPath figure = toQt(path, rule);
    const QPen& pen = pen_;
    // A figure far larger than any target (outside input can place points anywhere) costs
    // Qt's curve flattening and rasterising in proportion to its size: its curves are cut
    // down to the parts near the target (see fittedToTarget), and it is skipped when it lies
    // off the target.
    const QTransform map = painter_.combinedTransform();
    const QRectF reach = map.mapRect(figure.controlPointRect());
    const QRect device = painter_.device() ? QRect(0, 0, painter_.device()->width(), painter_.device()->height()) : QRect();
    const bool huge = !(reach.width() <= largest && reach.height() <= largest);
    if (!huge || device.isEmpty()) {
        drawFigure(figure, stroke ? pen : QPen(Qt::NoPen), fill ? brush_ : QBrush(Qt::NoBrush));
        return;
    }
    const double scale = std::sqrt(std::fabs(map.determinant()));
    const bool strokes = stroke && pen.style() != Qt::NoPen;
    const double penReach = strokes ? (pen.isCosmetic() ? 1 : pen.widthF() * scale) : 0;
    if (!reach.adjusted(-penReach, -penReach, penReach, penReach).intersects(QRectF(device)))
        return;
    // In target pixels, cut to the target: the fill and the pen's outline become figures of
    // the target's size. Dashes along such a figure are drawn solid (there may be millions).
    const double margin = penReach + 2;
    const QRectF area = QRectF(device).adjusted(-margin, -margin, margin, margin);
    QPainterPath areaPath;
    areaPath.addRect(area);
    const QPainterPath fitted = fittedToTarget(map.map(figure), area);
    painter_.save();
    painter_.resetTransform();
    if (fill)
        drawFigure(fitted.intersected(areaPath), QPen(Qt::NoPen), brush_);
    if (strokes) {
        QPainterPathStroker stroker;
        stroker.setWidth(std::max(penReach, 1e-3));
        stroker.setCapStyle(pen.capStyle());
        stroker.setJoinStyle(pen.joinStyle());
        drawFigure(stroker.createStroke(fitted).intersected(areaPath), QPen(Qt::NoPen), pen.brush());
    }
    painter_.restore();
}

void QPainterCanvas::drawFigure(const QPainterPath& figure, QPen pen, QBrush brush)
{
    constexpr uint32_t copyPen = 13;
    const bool raster = painter_.paintEngine() && painter_.paintEngine()->type() == QPaintEngine::Raster;
    if (mix_ == copyPen || !raster) {
        // Mixes combine pixels: only an image target has them; elsewhere the pen is copied.
        painter_.setPen(pen);
        painter_.setBrush(brush);
        painter_.drawPath(figure);
        return;
    }
    QPainter::CompositionMode mode = QPainter::CompositionMode_SourceOver;
    switch (mix_) {
    case 1: pen.setColor(Qt::black), brush.setColor(Qt::black); break;   // R2_BLACK
    case 16: pen.setColor(Qt::white), brush.setColor(Qt::white); break;  // R2_WHITE
    case 2: mode = QPainter::RasterOp_NotSourceAndNotDestination; break;
    case 3: mode = QPainter::RasterOp_NotSourceAndDestination; break;
    case 4: mode = QPainter::RasterOp_NotSource; break;
    case 5: mode = QPainter::RasterOp_SourceAndNotDestination; break;
    case 6: mode = QPainter::RasterOp_NotDestination; break;
    case 7: mode = QPainter::RasterOp_SourceXorDestination; break;
    case 8: mode = QPainter::RasterOp_NotSourceOrNotDestination; break;
    case 9: mode = QPainter::RasterOp_SourceAndDestination; break;
    case 10: mode = QPainter::RasterOp_NotSourceXorDestination; break;
    case 12: mode = QPainter::RasterOp_NotSourceOrDestination; break;
    case 14: mode = QPainter::RasterOp_SourceOrNotDestination; break;
    case 15: mode = QPainter::RasterOp_SourceOrDestination; break;
    default: break;
    }
    painter_.save();
    // Edge pixels mixed twice would not be what the operation gives.
    painter_.setRenderHint(QPainter::Antialiasing, false);
    painter_.setCompositionMode(mode);
    painter_.setPen(pen);
    painter_.setBrush(brush);
    painter_.drawPath(figure);
    painter_.restore();
}

QRawFont QPainterCanvas::rawFont(const FontSpec& spec, double pixelSize)
{
    if (spec.embedded) {
        auto [entry, added] = embeddedFonts_.try_emplace(spec.embedded);
        if (added)
            entry->second.loadFromData(
                QByteArray(spec.embedded->data(), static_cast<qsizetype>(spec.embedded->size())), pixelSize,
                QFont::PreferNoHinting);
        if (entry->second.isValid())
            return entry->second;
    }
    if (!spec.systemFile.empty()) {
        auto [entry, added] = systemFonts_.try_emplace(spec.systemFile);
        if (added)
            entry->second.loadFromFile(QString::fromStdString(spec.systemFile), pixelSize, QFont::PreferNoHinting);
        if (entry->second.isValid())
            return entry->second;
    }
    QFont font(QString::fromUtf16(spec.face.data(), static_cast<qsizetype>(spec.face.size())));
    font.setWeight(static_cast<QFont::Weight>(std::clamp(static_cast<int>(spec.weight), 1, 1000)));
    font.setItalic(spec.italic);
    font.setPixelSize(static_cast<int>(pixelSize));
    font.setHintingPreference(QFont::PreferNoHinting);
    return QRawFont::fromFont(font);
}

void QPainterCanvas::drawText(const TextRun& run)
{
    if (run.text.empty())
        return;
    // The face is shaped at a fixed size and scaled: sizes on a page are fractional, and a
    // glyph run drawn at one size keeps its outlines exact under the painter's scale.
    constexpr double shapedSize = 100;
    const QRawFont raw = rawFont(run.font, shapedSize);
    if (!raw.isValid())
        return;
    double em = std::fabs(run.font.height);
    if (em == 0)
        em = 12;
    if (run.font.height > 0) {
        // A positive height is the cell: ascent plus descent.
        const double cell = raw.ascent() + raw.descent();
        if (cell > 0)
            em = em * shapedSize / cell;
    }
    const double k = em / shapedSize;

    QList<quint32> glyphs;
    if (run.glyphIndices) {
        // Indices past the font's glyphs draw its missing-glyph box.
        const quint32 count = glyphCount(raw);
        for (char16_t g : run.text)
            glyphs.push_back(g < count ? g : 0);
    } else {
        glyphs = raw.glyphIndexesForString(
            QString::fromUtf16(run.text.data(), static_cast<qsizetype>(run.text.size())));
    }
    const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
    // Positions along the baseline in device pixels.
    QList<QPointF> positions;
    double width = 0;
    if (run.offsets.size() >= static_cast<size_t>(glyphs.size())) {
        // Offsets are on the page; the run is drawn turned, so they are taken back along the baseline.
        const double a = run.angleDegrees * M_PI / 180;
        const double c = std::cos(a), s = std::sin(a);
        for (qsizetype i = 0; i < glyphs.size(); ++i) {
            const emf::PointD o = run.offsets[static_cast<size_t>(i)];
            positions.push_back(QPointF(o.x * c - o.y * s, o.x * s + o.y * c));
        }
        width = positions.isEmpty() ? 0 : positions.back().x() + (advances.isEmpty() ? 0 : advances.back().x() * k);
    } else {
        for (const QPointF& a : advances) {
            positions.push_back(QPointF(width, 0));
            width += a.x() * k;
        }
    }
    const double ascent = raw.ascent() * k, descent = raw.descent() * k;
    double dx = 0, dy = 0;
    const uint32_t h = run.align & 0x06, v = run.align & 0x18;
    if (h == 0x06)
        dx = -width / 2;
    else if (h == 0x02)
        dx = -width;
    if (v == 0x00)
        dy = ascent;
    else if (v == 0x08)
        dy = -descent;

    painter_.save();
    painter_.translate(run.origin.x, run.origin.y);
    painter_.rotate(-run.angleDegrees);
    if (run.background)
        painter_.fillRect(QRectF(dx, dy - ascent, width, ascent + descent), colourOf(*run.background));
    painter_.translate(dx, dy);
    painter_.scale(k, k);
    for (QPointF& p : positions)
        p /= k;
    QRectF glyphBox;
    for (quint32 g : glyphs)
        glyphBox |= raw.boundingRect(g);
    switch (glyphPath(painter_.combinedTransform(), shapedSize, glyphBox, run.font.embedded != nullptr)) {
    case GlyphPath::Cache: {
        QGlyphRun glyphRun;
        glyphRun.setRawFont(raw);
        glyphRun.setGlyphIndexes(glyphs);
        glyphRun.setPositions(positions);
        painter_.setPen(colourOf(run.colour));
        // The text box is filled above when the record asks for it; Qt's opaque mode would
        // cover the glyphs with the background.
        painter_.setBackgroundMode(Qt::TransparentMode);
        painter_.drawGlyphRun(QPointF(0, 0), glyphRun);
        break;
    }
    case GlyphPath::Outlines: painter_.fillPath(outlines(raw, glyphs, positions), colourOf(run.colour)); break;
    case GlyphPath::Nothing: break;
    }
    painter_.restore();
}


void QPainterCanvas::drawImage(const Image* image, const RectD& source, const emf::XForm& imageToDevice,
                               const Path& area, RasterOp op)
{
    // Raster operations combine pixels: only an image target has them. On a printer or a PDF
    // file every operation draws as a copy.
    const bool raster = painter_.paintEngine() && painter_.paintEngine()->type() == QPaintEngine::Raster;
    if (!raster && op != RasterOp::PatCopy && op != RasterOp::Blackness && op != RasterOp::Whiteness &&
        op != RasterOp::AlphaBlend)
        op = image ? RasterOp::SrcCopy : RasterOp::PatCopy;
    painter_.save();
    painter_.setPen(Qt::NoPen);
    const QPainterPath areaPath = toQt(area, FillRule::Winding);
    switch (op) {
    case RasterOp::Blackness: painter_.fillPath(areaPath, Qt::black); break;
    case RasterOp::Whiteness: painter_.fillPath(areaPath, Qt::white); break;
    case RasterOp::PatCopy: painter_.fillPath(areaPath, brush_); break;
    case RasterOp::PatInvert:
        painter_.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        painter_.fillPath(areaPath, brush_);
        break;
    case RasterOp::DstInvert:
        painter_.setCompositionMode(QPainter::RasterOp_NotDestination);
        painter_.fillPath(areaPath, Qt::black);
        break;
    default: {
        if (!image)
            break;
        const QImage picture = toQImage(*image);
        if (picture.isNull())
            break;
        switch (op) {
        case RasterOp::SrcPaint: painter_.setCompositionMode(QPainter::RasterOp_SourceOrDestination); break;
        case RasterOp::SrcAnd: painter_.setCompositionMode(QPainter::RasterOp_SourceAndDestination); break;
        case RasterOp::SrcInvert: painter_.setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
        case RasterOp::SrcErase: painter_.setCompositionMode(QPainter::RasterOp_SourceAndNotDestination); break;
        case RasterOp::NotSrcCopy: painter_.setCompositionMode(QPainter::RasterOp_NotSource); break;
        case RasterOp::NotSrcErase:
            painter_.setCompositionMode(QPainter::RasterOp_NotSourceAndNotDestination);
            break;
        case RasterOp::MergePaint: painter_.setCompositionMode(QPainter::RasterOp_NotSourceOrDestination); break;
        case RasterOp::AlphaBlend:
            painter_.setCompositionMode(QPainter::CompositionMode_SourceOver);
            painter_.setOpacity(image->opacity);
            break;
        default: painter_.setCompositionMode(QPainter::CompositionMode_Source); break;
        }
        const QTransform map(imageToDevice.m11, imageToDevice.m12, imageToDevice.m21, imageToDevice.m22,
                             imageToDevice.dx, imageToDevice.dy);
        const QTransform toTarget = map * painter_.transform();
        // A blend keeps its smooth scaling: its coverage is an average already.
        const bool smooth = stretch_ == StretchMode::Halftone || op == RasterOp::AlphaBlend;
        painter_.setRenderHint(QPainter::SmoothPixmapTransform, smooth);
        const QRectF srcF(source.left, source.top, source.width(), source.height());
        const QRect src = srcF.toAlignedRect().intersected(picture.rect());
        const bool keepDark = stretch_ == StretchMode::BlackOnWhite, keepLight = stretch_ == StretchMode::WhiteOnBlack;
        const bool halftone = stretch_ == StretchMode::Halftone && op != RasterOp::AlphaBlend;
        const QSize shrunk = src.isEmpty() ? src.size() : shrunkSize(src.size(), toTarget);
        if ((keepDark || keepLight || halftone) && src == srcF && shrunk != src.size()) {
            // Each target pixel gets the pixels it covers folded together, so that thin
            // dark (or light) lines survive the reduction, or averaged (the painter's smooth
            // scaling samples a few pixels only).
            const QImage folded =
                halftone ? picture.copy(src).scaled(shrunk, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
                         : foldPixels(picture.copy(src), shrunk, keepDark);
            painter_.setTransform(QTransform::fromScale(double(src.width()) / shrunk.width(),
                                                        double(src.height()) / shrunk.height()) *
                                  QTransform::fromTranslate(src.left(), src.top()) * toTarget);
            painter_.drawImage(QPointF(0, 0), folded);
        } else {
            painter_.setTransform(toTarget);
            painter_.drawImage(srcF, picture, srcF);
        }
    }
    }
    painter_.restore();
}

} // namespace vlmeta
