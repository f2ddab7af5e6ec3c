#include "printer/platform/pdf/EngineOutputDev.h"

#include "printer/platform/WideText.h"

#include <GfxFont.h>
#include <GfxState.h>
#include <Stream.h>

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

// The stretch mode that keeps whole source pixels rather than blending them.
constexpr ULONG kColorOnColor = 3;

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
// ("ABCDEF+DejaVuSans").
std::u16string familyOf(const GfxFont& font)
{
    std::string name;
    if (font.getFamily())
        name = font.getFamily()->toStr();
    else if (font.getName())
        name = *font.getName();
    if (name.size() > 7 && name[6] == '+')
        name = name.substr(7);
    return prn::toUtf16(name.empty() ? "DejaVu Sans" : name);
}

} // namespace

EngineOutputDev::EngineOutputDev(const gdi::LoadedDriver& driver, gdi::DeviceSession& device)
    : driver_(driver), device_(device)
{
}

void EngineOutputDev::startPage(int, GfxState* state, XRef*)
{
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
    std::vector<gdi::Path::Figure> figures;
    ULONG curves = 0;
    for (int s = 0; s < path->getNumSubpaths(); ++s) {
        const GfxSubpath* sub = path->getSubpath(s);
        const int n = sub->getNumPoints();
        if (n < 2)
            continue;
        auto device = [&](int i) {
            double x, y;
            state->transform(sub->getX(i), sub->getY(i), &x, &y);
            return std::pair{x, y};
        };
        bool anyCurve = false, anyLine = false;
        for (int i = 1; i < n; ++i) {
            if (sub->getCurve(i))
                anyCurve = true;
            else if (!sub->getCurve(i - 1))
                anyLine = true;
        }
        gdi::Path::Figure figure;
        figure.closed = sub->isClosed();
        const auto [x0, y0] = device(0);
        figure.points.push_back(fixPoint(x0, y0));
        if (anyCurve && !anyLine) {
            // Only curves: the figure goes to the driver as Béziers, as an application drew it.
            figure.beziers = true;
            for (int i = 1; i < n; ++i) {
                const auto [x, y] = device(i);
                figure.points.push_back(fixPoint(x, y));
            }
            curves += static_cast<ULONG>((n - 1) / 3);
        } else {
            // A figure that mixes lines and curves is handed over as lines.
            for (int i = 1; i < n;) {
                if (sub->getCurve(i) && i + 2 < n) {
                    const auto [x1, y1] = device(i);
                    const auto [x2, y2] = device(i + 1);
                    const auto [x3, y3] = device(i + 2);
                    Polygon line;
                    flattenCurve({figure.points.back().x / 16.0, figure.points.back().y / 16.0}, {x1, y1}, {x2, y2},
                                 {x3, y3}, line);
                    for (const Point& p : line)
                        figure.points.push_back(fixPoint(p.x, p.y));
                    i += 3;
                } else {
                    const auto [x, y] = device(i);
                    figure.points.push_back(fixPoint(x, y));
                    ++i;
                }
            }
            curves += static_cast<ULONG>(figure.points.size() - 1);
        }
        figures.push_back(std::move(figure));
    }
    if (figures.empty())
        return std::nullopt;
    return gdi::Path::of(std::move(figures), 0, curves);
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
    const double size = state->getTransformedFontSize();
    const LONG baseline = static_cast<LONG>(std::lround(py));

    PendingText key;
    key.family = familyOf(*font);
    key.bold = font->isBold() || font->getWeight() >= GfxFont::W600;
    key.italic = font->isItalic();
    key.size = size;
    key.colour = fillColour(state);
    key.baseline = baseline;
    if (!text_ || text_->family != key.family || text_->bold != key.bold || text_->italic != key.italic ||
        std::abs(text_->size - key.size) > 0.01 || text_->colour != key.colour || text_->baseline != key.baseline) {
        flushText();
        text_ = std::move(key);
    }

    const char16_t ch = uLen > 0 && u[0] <= 0xFFFF ? static_cast<char16_t>(u[0]) : u'\uFFFD';
    const POINTL at{static_cast<LONG>(std::lround(px)), baseline};
    text_->glyphs.push_back({uLen > 0 ? static_cast<HGLYPH>(u[0]) : static_cast<HGLYPH>(code), at,
                             {static_cast<LONG>(std::lround(ax * 16)), static_cast<LONG>(std::lround(ay * 16))}});
    text_->source.push_back(ch);
    const LONG right = static_cast<LONG>(std::lround(px + ax));
    const LONG top = baseline - static_cast<LONG>(std::lround(size));
    const LONG bottom = baseline + static_cast<LONG>(std::lround(size / 4));
    if (text_->glyphs.size() == 1)
        text_->box = {at.x, top, std::max(right, at.x + 1), bottom};
    else
        text_->box = {std::min(text_->box.left, at.x), text_->box.top, std::max(text_->box.right, right),
                      text_->box.bottom};
    if (!textClip_ || text_->glyphs.size() == 1)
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
    const float scale = static_cast<float>(run.size / description.unitsPerEm);
    description.transform = XFORML{scale, 0, 0, scale, 0, 0};
    // One realisation per face and size, as the engine keeps them.
    description.uniq = static_cast<ULONG>(std::hash<std::u16string>{}(description.face) ^
                                          std::hash<double>{}(run.size) ^ (run.bold ? 2u : 0u) ^
                                          (run.italic ? 4u : 0u)) | 1u;
    gdi::Font font(description);
    gdi::Text glyphs(std::move(run.glyphs), std::move(run.source), run.box);
    auto brush = gdi::Brush::solid(run.colour);
    POINTL origin{0, 0};
    check(driver_.fn<PFN_DrvTextOut>(INDEX_DrvTextOut)(device_.surface(), &glyphs, &font, clip ? &*clip : nullptr,
                                                        nullptr, nullptr, &brush, nullptr, &origin, 0x0D0D),
          "DrvTextOut");
}

void EngineOutputDev::drawImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                                GfxImageColorMap* colorMap, bool interpolate, const int* maskColors, bool inlineImg)
{
    flushText();
    // An image that draws nothing: the base device still reads an inline image's data past,
    // or the rest of the content stream would be read from inside it.
    auto skip = [&] {
        OutputDev::drawImage(state, ref, str, width, height, colorMap, interpolate, maskColors, inlineImg);
    };
    if (width <= 0 || height <= 0 || !colorMap || !colorMap->isOk() || clip_.empty())
        return skip();
    // The image fills the unit square of its space: (0,1) is its first row's left end.
    double x[4], y[4];
    state->transform(0, 1, &x[0], &y[0]);
    state->transform(1, 1, &x[1], &y[1]);
    state->transform(0, 0, &x[2], &y[2]);
    state->transform(1, 0, &x[3], &y[3]);
    const RECTL dest{static_cast<LONG>(std::lround(*std::min_element(x, x + 4))),
                     static_cast<LONG>(std::lround(*std::min_element(y, y + 4))),
                     static_cast<LONG>(std::lround(*std::max_element(x, x + 4))),
                     static_cast<LONG>(std::lround(*std::max_element(y, y + 4)))};
    if (dest.right <= dest.left || dest.bottom <= dest.top)
        return skip();
    // Rows and columns in the order they land on the page (a rotated or skewed image is
    // drawn into its bounding box).
    const bool flipRows = y[0] > y[2];
    const bool flipColumns = x[0] > x[1];

    gdi::Bitmap bitmap(BMF_24BPP, width, height, true);
    const std::size_t stride = static_cast<std::size_t>(bitmap.lDelta);
    ImageStream image(str, width, colorMap->getNumPixelComps(), colorMap->getBits());
    image.reset();
    for (int row = 0; row < height; ++row) {
        const unsigned char* line = image.getLine();
        if (!line)
            break;
        std::uint8_t* out = bitmap.bits().data() + stride * static_cast<std::size_t>(flipRows ? height - 1 - row : row);
        for (int column = 0; column < width; ++column) {
            GfxRGB rgb;
            colorMap->getRGB(line + static_cast<std::size_t>(column) * colorMap->getNumPixelComps(), &rgb);
            std::uint8_t* pixel = out + 3 * static_cast<std::size_t>(flipColumns ? width - 1 - column : column);
            pixel[0] = colToByte(rgb.b);
            pixel[1] = colToByte(rgb.g);
            pixel[2] = colToByte(rgb.r);
        }
    }
    image.close();

    auto clip = currentClip();
    RECTL target = dest;
    RECTL source{0, 0, width, height};
    check(driver_.fn<PFN_DrvStretchBlt>(INDEX_DrvStretchBlt)(device_.surface(), &bitmap, nullptr,
                                                              clip ? &*clip : nullptr, nullptr, nullptr, nullptr,
                                                              &target, &source, nullptr, kColorOnColor),
          "DrvStretchBlt");
}

} // namespace pdf
