#include "printer/platform/pdf/EngineOutputDev.h"


#include "printer/platform/WideText.h"

#include "platform/fonts/EmbeddingRights.h"

#include <GfxFont.h>
#include <GfxState.h>

#include <algorithm>
#include <cmath>
#include <functional>

namespace pdf {

namespace {

// A solid colour as the engine hands it to a driver: 0x00BBGGRR.
ULONG colourRef(const GfxRGB& rgb)
{
    return static_cast<ULONG>(colToByte(rgb.r)) | static_cast<ULONG>(colToByte(rgb.g)) << 8 |
           static_cast<ULONG>(colToByte(rgb.b)) << 16;
}

ULONG fillColour(GfxState* state)
{
    GfxRGB rgb;
    state->getFillRGB(&rgb);
    return colourRef(rgb);
}

ULONG strokeColour(GfxState* state)
{
    GfxRGB rgb;
    state->getStrokeRGB(&rgb);
    return colourRef(rgb);
}

POINTFIX fixPoint(double x, double y)
{
    return {gdi::toFix(x), gdi::toFix(y)};
}

// A cubic Bézier as line points (the end point included, the start not).
void flattenCurve(Point p0, Point p1, Point p2, Point p3, Polygon& out)
{
    constexpr int kSteps = 16;
    for (int i = 1; i <= kSteps; ++i) {
        const double t = static_cast<double>(i) / kSteps, u = 1 - t;
        const double a = u * u * u, b = 3 * u * u * t, c = 3 * u * t * t, d = t * t * t;
        out.push_back({a * p0.x + b * p1.x + c * p2.x + d * p3.x, a * p0.y + b * p1.y + c * p2.y + d * p3.y});
    }
}

ULONG joinOf(int pdfJoin)
{
    switch (pdfJoin) {
    case 1:
        return JOIN_ROUND;
    case 2:
        return JOIN_BEVEL;
    default:
        return JOIN_MITER;
    }
}

ULONG capOf(int pdfCap)
{
    switch (pdfCap) {
    case 1:
        return ENDCAP_ROUND;
    case 2:
        return ENDCAP_SQUARE;
    default:
        return ENDCAP_BUTT;
    }
}

// The family a font names: its own family entry, else its name without a subset prefix
// ("ABCDEF+DejaVuSans"). A font that travels with its own program keeps the PDF's name,
// subset prefix included: two subsets of one face are two fonts to the reader.
std::u16string familyOf(const GfxFont& font, bool ownProgram)
{
    std::string name;
    if (ownProgram && font.getName())
        return prn::toUtf16(*font.getName());
    if (font.getFamily())
        name = font.getFamily()->toStr();
    else if (font.getName())
        name = *font.getName();
    if (name.size() > 7 && name[6] == '+')
        name = name.substr(7);
    return prn::toUtf16(name.empty() ? "DejaVu Sans" : name);
}

bool hasTrueTypeOutlines(GfxFontType type)
{
    return type == fontTrueType || type == fontTrueTypeOT || type == fontCIDType2 || type == fontCIDType2OT;
}

} // namespace

EngineOutputDev::EngineOutputDev(const gdi::LoadedDriver& driver, gdi::DeviceSession& device)
    : driver_(driver), device_(device)
{
}

void EngineOutputDev::startPage(int, GfxState* state, XRef* xref)
{
    xref_ = xref;
    page_ = {0, 0, static_cast<LONG>(std::lround(state->getPageWidth())),
             static_cast<LONG>(std::lround(state->getPageHeight()))};
    text_.reset();
    clip_ = ClipRegion();
    savedClips_.clear();
    failures_ = 0;
    failureTexts_.clear();
}

void EngineOutputDev::endPage()
{
    flushText();
}

void EngineOutputDev::saveState(GfxState*)
{
    flushText();
    savedClips_.push_back(clip_);
}

void EngineOutputDev::restoreState(GfxState*)
{
    flushText();
    if (savedClips_.empty())
        return;
    clip_ = std::move(savedClips_.back());
    savedClips_.pop_back();
}

void EngineOutputDev::check(BOOL ok, const char* call)
{
    if (ok)
        return;
    ++failures_;
    failureTexts_.push_back(std::string(call) + " failed");
}

void EngineOutputDev::bind(gdi::Brush& brush)
{
    brush.bindRealization(driver_.fn<PFN_DrvRealizeBrush>(INDEX_DrvRealizeBrush), device_.surface());
}

std::optional<gdi::Path> EngineOutputDev::devicePath(GfxState* state, const GfxPath* path) const
{
    // Each subpath as the engine enumerates it: a record per stretch of lines or of Béziers.
    std::vector<gdi::Path::Figure> records;
    ULONG segments = 0;
    bool anyCurve = false;
    for (int s = 0; s < path->getNumSubpaths(); ++s) {
        const GfxSubpath* sub = path->getSubpath(s);
        const int n = sub->getNumPoints();
        if (n < 2)
            continue;
        auto device = [&](int i) {
            double x, y;
            state->transform(sub->getX(i), sub->getY(i), &x, &y);
            return fixPoint(x, y);
        };
        gdi::Path::Figure record;
        record.points.push_back(device(0));
        for (int i = 1; i < n;) {
            const bool curve = sub->getCurve(i) && i + 2 < n;
            const bool hasSegments = record.points.size() > (record.continues ? 0u : 1u);
            if (hasSegments && record.beziers != curve) {
                records.push_back(std::move(record));
                record = gdi::Path::Figure{};
                record.continues = true;
            }
            record.beziers = curve;
            for (int k = 0; k < (curve ? 3 : 1); ++k)
                record.points.push_back(device(i + k));
            i += curve ? 3 : 1;
            anyCurve = anyCurve || curve;
            ++segments;
        }
        record.closed = sub->isClosed();
        records.push_back(std::move(record));
    }
    if (records.empty())
        return std::nullopt;
    return gdi::Path::of(std::move(records), anyCurve ? PO_BEZIERS : 0, segments);
}

std::vector<Polygon> EngineOutputDev::devicePolygons(GfxState* state, const GfxPath* path) const
{
    std::vector<Polygon> polygons;
    for (int s = 0; s < path->getNumSubpaths(); ++s) {
        const GfxSubpath* sub = path->getSubpath(s);
        const int n = sub->getNumPoints();
        auto device = [&](int i) {
            Point p;
            state->transform(sub->getX(i), sub->getY(i), &p.x, &p.y);
            return p;
        };
        Polygon polygon{device(0)};
        for (int i = 1; i < n;) {
            if (sub->getCurve(i) && i + 2 < n) {
                flattenCurve(polygon.back(), device(i), device(i + 1), device(i + 2), polygon);
                i += 3;
            } else {
                polygon.push_back(device(i++));
            }
        }
        polygons.push_back(std::move(polygon));
    }
    return polygons;
}

void EngineOutputDev::narrowClip(std::vector<Polygon> outline)
{
    flushText();
    clip_.intersect(std::move(outline), ++clipIds_);
}

void EngineOutputDev::clip(GfxState* state)
{
    narrowClip(devicePolygons(state, state->getPath()));
}

void EngineOutputDev::eoClip(GfxState* state)
{
    narrowClip(devicePolygons(state, state->getPath()));
}

void EngineOutputDev::clipToStrokePath(GfxState* state)
{
    // The stroke's outline is not at hand: its box (poppler's clip box, already narrowed).
    double xMin, yMin, xMax, yMax;
    state->getClipBBox(&xMin, &yMin, &xMax, &yMax);
    narrowClip({{{xMin, yMin}, {xMax, yMin}, {xMax, yMax}, {xMin, yMax}}});
}

std::optional<gdi::Clip> EngineOutputDev::currentClip() const
{
    if (clip_.unlimited())
        return std::nullopt;
    if (const auto box = clip_.asRectangle()) {
        const RECTL r{static_cast<LONG>(std::floor(box->left)), static_cast<LONG>(std::floor(box->top)),
                      static_cast<LONG>(std::ceil(box->right)), static_cast<LONG>(std::ceil(box->bottom))};
        if (r.left <= page_.left && r.top <= page_.top && r.right >= page_.right && r.bottom >= page_.bottom)
            return std::nullopt;
        return gdi::Clip::rect(r);
    }
    // Any other region goes as the engine gives a complex one: its outline, as lines.
    std::vector<gdi::Path::Figure> figures;
    ULONG lines = 0;
    for (const Polygon& polygon : clip_.outline()) {
        gdi::Path::Figure figure;
        figure.closed = true;
        for (const Point& p : polygon)
            figure.points.push_back(fixPoint(p.x, p.y));
        lines += static_cast<ULONG>(polygon.size());
        figures.push_back(std::move(figure));
    }
    return gdi::Clip::complex(gdi::Path::of(std::move(figures), 0, lines), clip_.id());
}

void EngineOutputDev::fill(GfxState* state)
{
    fillPath(state, FP_WINDINGMODE);
}

void EngineOutputDev::eoFill(GfxState* state)
{
    fillPath(state, FP_ALTERNATEMODE);
}

void EngineOutputDev::fillPath(GfxState* state, FLONG mode)
{
    flushText();
    if (clip_.empty())
        return;
    auto path = devicePath(state, state->getPath());
    if (!path)
        return;
    auto clip = currentClip();
    auto brush = gdi::Brush::solid(fillColour(state));
    bind(brush);
    POINTL origin{0, 0};
    check(driver_.fn<PFN_DrvFillPath>(INDEX_DrvFillPath)(device_.surface(), &*path, clip ? &*clip : nullptr, &brush,
                                                          &origin, 0x0D0D, mode),
          "DrvFillPath");
}

void EngineOutputDev::stroke(GfxState* state)
{
    flushText();
    if (clip_.empty())
        return;
    auto path = devicePath(state, state->getPath());
    if (!path)
        return;
    auto clip = currentClip();
    auto brush = gdi::Brush::solid(strokeColour(state));
    bind(brush);
    const double width = state->getTransformedLineWidth();
    // Hairlines and lines of one device pixel are cosmetic pens, as the engine makes them.
    auto attrs = width <= 1.0 ? gdi::LineAttrs::cosmetic(1)
                              : gdi::LineAttrs::geometric(static_cast<float>(width));
    if (width > 1.0)
        attrs.with(0, joinOf(state->getLineJoin()), capOf(state->getLineCap()));
    auto transform = gdi::Xform::identity();
    POINTL origin{0, 0};
    check(driver_.fn<PFN_DrvStrokePath>(INDEX_DrvStrokePath)(device_.surface(), &*path, clip ? &*clip : nullptr,
                                                              &transform, &brush, &origin, &attrs, 0x0D0D),
          "DrvStrokePath");
}

const EngineOutputDev::FontProgram& EngineOutputDev::programOf(GfxFont& font)
{
    const auto known = programs_.find(&font);
    if (known != programs_.end())
        return known->second;
    FontProgram program;
    Ref id;
    if (xref_ && hasTrueTypeOutlines(font.getType()) && font.getEmbeddedFontID(&id)) {
        if (auto bytes = font.readEmbFontFile(xref_)) {
            auto file = std::make_shared<const std::string>(bytes->begin(), bytes->end());
            try {
                const fonts::Sfnt face(fonts::ByteView(reinterpret_cast<const std::uint8_t*>(file->data()),
                                                       file->size()));
                program.fsType = fonts::embeddingType(face).value_or(0);
                program.bytes = std::move(file);
            } catch (const std::exception&) {
                // Not a font file the driver can carry: the installed face stands in.
            }
        }
    }
    return programs_.emplace(&font, std::move(program)).first->second;
}

bool EngineOutputDev::PendingText::continues(const PendingText& next) const
{
    const auto near = [](double a, double b) { return std::abs(a - b) <= 0.01; };
    if (family != next.family || program != next.program || bold != next.bold || italic != next.italic ||
        colour != next.colour ||
        !near(m11, next.m11) || !near(m12, next.m12) || !near(m21, next.m21) || !near(m22, next.m22))
        return false;
    // On this run's baseline: no further than half a pixel across it.
    const double length = std::hypot(m11, m12);
    if (length == 0)
        return false;
    const double across = (m11 * (next.origin.y - origin.y) - m12 * (next.origin.x - origin.x)) / length;
    return std::abs(across) <= 0.5;
}

void EngineOutputDev::drawChar(GfxState* state, double x, double y, double dx, double dy, double originX,
                               double originY, CharCode code, int, const Unicode* u, int uLen)
{
    const std::shared_ptr<GfxFont>& font = state->getFont();
    if (!font)
        return;
    const int render = state->getRender();
    if (render == 3 || render == 7 || clip_.empty())  // invisible text (e.g. a scan's text layer), or clipped away
        return;

    double px, py, ax, ay;
    state->transform(x - originX, y - originY, &px, &py);
    state->transformDelta(dx, dy, &ax, &ay);

    PendingText key;
    const FontProgram& program = programOf(*font);
    key.program = program.bytes;
    key.fsType = program.fsType;
    key.family = familyOf(*font, program.bytes != nullptr);
    key.bold = font->isBold() || font->getWeight() >= GfxFont::W600;
    key.italic = font->isItalic();
    state->getFontTransMat(&key.m11, &key.m12, &key.m21, &key.m22);
    key.colour = fillColour(state);
    key.origin = {px, py};
    if (!text_ || !text_->continues(key)) {
        flushText();
        text_ = std::move(key);
    }

    const char16_t ch = uLen > 0 && u[0] <= 0xFFFF ? static_cast<char16_t>(u[0]) : u'\uFFFD';
    const POINTL at{static_cast<LONG>(std::lround(px)), static_cast<LONG>(std::lround(py))};
    text_->glyphs.push_back({uLen > 0 ? static_cast<HGLYPH>(u[0]) : static_cast<HGLYPH>(code), at,
                             {static_cast<LONG>(std::lround(ax * 16)), static_cast<LONG>(std::lround(ay * 16))}});
    text_->source.push_back(ch);
    // The glyph's cell: from a quarter em below the baseline to an em above it, over its advance.
    RECTL& box = text_->box;
    const bool first = text_->glyphs.size() == 1;
    for (const double along : {0.0, 1.0})
        for (const double up : {-0.25, 1.0}) {
            const LONG cx = static_cast<LONG>(std::lround(px + along * ax + up * text_->m21));
            const LONG cy = static_cast<LONG>(std::lround(py + along * ay + up * text_->m22));
            box = first && along == 0 && up < 0 ? RECTL{cx, cy, cx + 1, cy + 1}
                                                : RECTL{std::min(box.left, cx), std::min(box.top, cy),
                                                        std::max(box.right, cx), std::max(box.bottom, cy)};
        }
    if (!textClip_ || first)
        textClip_ = currentClip();
}

void EngineOutputDev::endString(GfxState*)
{
    flushText();
}

void EngineOutputDev::flushText()
{
    if (!text_)
        return;
    PendingText run = std::move(*text_);
    text_.reset();
    std::optional<gdi::Clip> clip = std::move(textClip_);
    textClip_.reset();
    if (run.glyphs.empty())
        return;

    gdi::Font::Description description;
    description.family = description.face = run.family;
    description.style = run.bold ? (run.italic ? u"Bold Italic" : u"Bold") : (run.italic ? u"Italic" : u"Book");
    description.weight = run.bold ? 700 : 400;
    description.selection = static_cast<std::uint16_t>((run.bold ? FM_SEL_BOLD : 0) | (run.italic ? FM_SEL_ITALIC : 0));
    if (!description.selection)
        description.selection = FM_SEL_REGULAR;
    description.program = run.program;
    description.fsType = run.fsType;
    // Font units to device pixels, y downwards in both: the engine's notional-to-device
    // transform, whose angle the driver keeps as the font's escapement.
    const double perUnit = 1.0 / description.unitsPerEm;
    description.transform = XFORML{static_cast<float>(run.m11 * perUnit), static_cast<float>(run.m12 * perUnit),
                                   static_cast<float>(-run.m21 * perUnit), static_cast<float>(-run.m22 * perUnit), 0,
                                   0};
    // One realisation per face, size and direction, as the engine keeps them.
    std::size_t uniq = std::hash<std::u16string>{}(description.face) ^ (run.bold ? 2u : 0u) ^ (run.italic ? 4u : 0u);
    for (const double m : {run.m11, run.m12, run.m21, run.m22})
        uniq = uniq * 31 + std::hash<long>{}(std::lround(m * 100));
    description.uniq = static_cast<ULONG>(uniq) | 1u;
    gdi::Font font(description);
    gdi::Text glyphs(std::move(run.glyphs), std::move(run.source), run.box);
    auto brush = gdi::Brush::solid(run.colour);
    POINTL origin{0, 0};
    check(driver_.fn<PFN_DrvTextOut>(INDEX_DrvTextOut)(device_.surface(), &glyphs, &font, clip ? &*clip : nullptr,
                                                        nullptr, nullptr, &brush, nullptr, &origin, 0x0D0D),
          "DrvTextOut");
}

} // namespace pdf
