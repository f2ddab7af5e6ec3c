#include "platform/emf/TextCollector.h"

#include <cmath>

#include "platform/emf/RecordTypes.h"
#include "platform/emf/TextRecords.h"

namespace emf {
namespace {

constexpr double PI = 3.14159265358979323846;
constexpr char32_t REPLACEMENT = 0xFFFD;

// Not hypot: this runs for every character, and the vectors measured here are far from
// the range where the plain form would overflow.
double length(PointD v)
{
    return std::sqrt(v.x * v.x + v.y * v.y);
}

PointD scaled(PointD v, double f)
{
    return {v.x * f, v.y * f};
}

PointD plus(PointD a, PointD b)
{
    return {a.x + b.x, a.y + b.y};
}

// The character that starts at unit `i` of a string, with `i` moved past its units: two
// where a UTF-16 pair joins, so that the spacing of both goes to one character; else one.
char32_t nextChar(const TextString& s, const LogFont& font, GlyphMap* glyphs, size_t& i)
{
    const uint16_t u = s.units[i++];
    if (s.options & eto::GLYPH_INDEX)
        return glyphs ? glyphs->character(font, u) : REPLACEMENT;
    if (!s.wide)
        return fromWindows1252(static_cast<uint8_t>(u));
    if (u < 0xD800 || u >= 0xE000)
        return u;
    if (u < 0xDC00 && i < s.units.size() && s.units[i] >= 0xDC00 && s.units[i] < 0xE000)
        return 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (s.units[i++] - 0xDC00);
    return REPLACEMENT;
}

// Logical units along the baseline per em of the face's own advances: the face drawn at
// the font's height (a positive height is the cell's, not the em's), or stretched to the
// average width the font asks for, as the glyphs were drawn.
double ownAdvanceScale(const GlyphAdvances& face, const LogFont& font, double emLogical)
{
    const double average = face.averageWidthEm();
    if (font.width > 0 && average > 0)
        return font.width / average;
    const double cell = face.cellHeightEm();
    if (font.height > 0 && cell > 0)
        return font.height / cell;
    return emLogical;
}

} // namespace

std::u32string TextRun::text() const
{
    std::u32string out;
    out.reserve(chars.size());
    for (const TextChar& c : chars)
        out.push_back(c.ch);
    return out;
}

TextCollector::TextCollector(const Header& header, TextOptions options)
    : header_(header), options_(std::move(options)), dc_(header, options_.diagnostics)
{
}

void TextCollector::play(const Record& record)
{
    if (dc_.apply(record))
        return;
    if (!isTextRecord(record.type))
        return;
    readTextRecord(record, strings_);
    for (const TextString& s : strings_)
        layout(s);
}

void TextCollector::layout(const TextString& s)
{
    const LogFont& font = dc_.font();
    const XForm toDevice = dc_.logicalToDevice();
    const PointD xAxis = toDevice.applyLinear({1, 0});
    const PointD yAxis = toDevice.applyLinear({0, 1});
    const double xUnit = length(xAxis), yUnit = length(yAxis);
    if (!(xUnit > 0) || !(yUnit > 0) || !std::isfinite(xUnit) || !std::isfinite(yUnit))
        return;

    // Font size in device pixels, and the same in logical units along the baseline.
    double emDevice = std::fabs(static_cast<double>(font.height)) * yUnit;
    if (font.height == 0)
        emDevice = DEFAULT_POINTS / 72.0 * 25.4 * header_.device.cy * 1000.0 / header_.micrometers.cy;
    const double emLogical = emDevice / yUnit;

    // Baseline direction on the device (y downwards), turned by the font's escapement,
    // and the "up" direction a quarter turn counter-clockwise from it.
    const double escapement = font.escapement / 10.0 * PI / 180.0;
    const PointD base = scaled(xAxis, 1.0 / xUnit);
    const PointD dir{base.x * std::cos(escapement) + base.y * std::sin(escapement),
                     -base.x * std::sin(escapement) + base.y * std::cos(escapement)};
    const PointD up{dir.y, -dir.x};

    const double defaultAdvance = font.width > 0 ? font.width : 0.5 * emLogical;

    // A character's step is linear in its spacing entries: (dx, dy) moves the pen by
    // dx units along the baseline and dy units up the glyphs. So positions need only the
    // running sums of the entries; the whole string's advance comes first when right or
    // centred text starts from it or the current position moves by it.
    const PointD* const spacing = s.spacing.empty() ? nullptr : s.spacing.data();
    const PointD fallback{defaultAdvance, 0};
    const auto entry = [spacing, fallback](size_t unit) { return spacing ? spacing[unit] : fallback; };
    const uint32_t align = dc_.textAlign();
    const bool updateCp = align & ta::UPDATECP;
    const uint32_t horizontal = align & ta::HORIZONTAL_MASK;
    PointD total;
    if (updateCp || horizontal == ta::RIGHT || horizontal == ta::CENTER) {
        const size_t units = s.units.size();
        for (size_t u = 0; u < units; ++u)
            total = plus(total, entry(u));
    }
    const double logicalAdvance = total.x;
    // A positive vertical step moves the pen up the glyphs.
    const PointD pen = plus(scaled(dir, total.x * xUnit), scaled(up, total.y * yUnit));

    const PointD refLogical = updateCp ? dc_.currentPosition() : s.reference;
    const PointD refDevice = toDevice.apply(refLogical);

    PointD shift;
    switch (horizontal) {
    case ta::RIGHT: shift = scaled(pen, -1); break;
    case ta::CENTER: shift = scaled(pen, -0.5); break;
    default: break;
    }
    switch (align & ta::VERTICAL_MASK) {
    case ta::BASELINE: break;
    case ta::BOTTOM: shift = plus(shift, scaled(up, DESCENT * emDevice)); break;
    default: shift = plus(shift, scaled(up, -ASCENT * emDevice)); break;  // top
    }

    if (updateCp) {
        // The current position moves to the end of the text (back to its start for
        // right-aligned text; centred text leaves it), along the logical baseline.
        const double sign = horizontal == ta::RIGHT ? -1 : horizontal == ta::CENTER ? 0 : 1;
        const double inX = std::cos(escapement), inY = -std::sin(escapement) * (yAxis.y < 0 ? -1 : 1);
        dc_.setCurrentPosition({refLogical.x + sign * logicalAdvance * inX, refLogical.y + sign * logicalAdvance * inY});
    }

    const double px = header_.hundredthsMmPerPixelX(), py = header_.hundredthsMmPerPixelY();
    auto toPage = [&](PointD d) { return PointD{d.x * px - header_.frame.left, d.y * py - header_.frame.top}; };
    auto toPageVector = [&](PointD d) { return PointD{d.x * px, d.y * py}; };

    TextRun run;
    run.reference = toPage(refDevice);
    run.emHeight = length(toPageVector(scaled(up, emDevice)));
    const PointD pageDir = toPageVector(dir);
    run.angle = std::atan2(-pageDir.y, pageDir.x) * 180.0 / PI;
    run.textAlign = align;
    run.color = dc_.textColor();
    run.font = font;

    const double frameWidth = static_cast<double>(header_.frame.right) - header_.frame.left;
    const double frameHeight = static_cast<double>(header_.frame.bottom) - header_.frame.top;
    const bool clipToFrame = frameWidth > 0 && frameHeight > 0;
    const PointD start = plus(refDevice, shift);
    // The same on the page: a character's origin is origin + alongX * x + alongY * y for
    // the sums (x, y) of the entries before it.
    const PointD origin0 = toPage(start);
    const PointD alongX = toPageVector(scaled(dir, xUnit));
    const PointD alongY = toPageVector(scaled(up, yUnit));
    const PointD centreLift = toPageVector(scaled(up, 0.35 * emDevice));
    // Most strings move the pen along the baseline only: their advances need no root.
    const double alongXLength = length(alongX);
    // The glyphs' own advances in page units per em of the face, when the face is known.
    const std::shared_ptr<const GlyphAdvances> faceAdvances =
        options_.glyphs ? options_.glyphs->advances(font) : nullptr;
    const double glyphScale = faceAdvances ? ownAdvanceScale(*faceAdvances, font, emLogical) * alongXLength : 0;
    // Written in place and cut to the characters kept: this runs for every character.
    const size_t unitCount = s.units.size();
    run.chars.resize(unitCount);
    TextChar* const placed = run.chars.data();
    size_t kept = 0;
    PointD sum;
    for (size_t unit = 0; unit < unitCount;) {
        const size_t first = unit;
        const char32_t ch = nextChar(s, font, options_.glyphs, unit);
        PointD own = entry(first);
        if (unit - first > 1)
            own = plus(own, entry(first + 1));
        const PointD origin = plus(origin0, plus(scaled(alongX, sum.x), scaled(alongY, sum.y)));
        const PointD step = plus(scaled(alongX, own.x), scaled(alongY, own.y));
        sum = plus(sum, own);
        if (ch == 0)
            continue;
        const PointD centre = plus(origin, plus(scaled(step, 0.5), centreLift));
        if (clipToFrame) {
            // Written so that a NaN fails it too; an origin that is not finite gives a centre
            // that is not either.
            if (!(centre.x >= 0 && centre.y >= 0 && centre.x <= frameWidth && centre.y <= frameHeight))
                continue;
        } else if (!std::isfinite(origin.x) || !std::isfinite(origin.y) || !std::isfinite(centre.x) ||
                   !std::isfinite(centre.y)) {
            continue;
        }
        placed[kept++] = TextChar{ch, origin, own.y == 0 ? alongXLength * std::fabs(own.x) : length(step),
                                  glyphScale > 0 ? glyphScale * faceAdvances->advanceEm(ch) : 0};
    }
    run.chars.resize(kept);
    if (!run.chars.empty())
        runs_.push_back(std::move(run));
}

PageText collectText(ByteView page, const TextOptions& options)
{
    PageText out;
    out.header = readHeader(page);
    TextCollector collector(out.header, options);
    RecordWalker walker(page);
    Record record;
    bool first = true;
    while (walker.next(record)) {
        if (first) {  // the header, read above
            first = false;
            continue;
        }
        collector.play(record);
    }
    out.runs = collector.takeRuns();
    return out;
}

} // namespace emf
