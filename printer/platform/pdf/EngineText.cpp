// The text calls of the output device: glyphs gathered into runs of one font, size, direction
// and baseline, each run one text call with the font as the engine realises it.
#include "printer/platform/pdf/EngineOutputDev.h"

#include "printer/platform/pdf/DeviceColour.h"

#include "printer/platform/WideText.h"

#include "platform/fonts/EmbeddingRights.h"

#include <GfxFont.h>
#include <GfxState.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <string_view>

namespace pdf {
namespace {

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

// White space as poppler's own text reading counts it (its predicate is not exported).
bool isWhiteSpace(Unicode c)
{
    return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
           (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// A character as the reader of the page should see it: a control character that the PDF's
// map gives a glyph and that reads as white space (a tab for the space glyph, as some writers
// map it) is a space, as poppler's own text reading takes it; anything else as the PDF has it.
Unicode readable(Unicode c)
{
    return c < 0x20 && isWhiteSpace(c) ? Unicode{0x20} : c;
}

// The letters of a ligature character of the alphabetic presentation forms (the "ffi" a
// glyph name without a map gives), which a reader searches for as letters; nothing for any
// other character.
std::u32string_view ligatureLetters(Unicode c)
{
    static constexpr std::u32string_view letters[] = {U"ff", U"fi", U"fl", U"ffi", U"ffl", U"st", U"st"};
    return c >= 0xFB00 && c <= 0xFB06 ? letters[c - 0xFB00] : std::u32string_view();
}

// Every character the PDF gives a glyph, in order: a ligature's letters each, an unmapped
// glyph none.
std::u32string glyphCharacters(const Unicode* u, int uLen)
{
    std::u32string out;
    for (int i = 0; i < uLen; ++i) {
        const Unicode c = readable(u[i]);
        const std::u32string_view letters = ligatureLetters(c);
        if (!letters.empty())
            out += letters;
        else if (c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF))
            out += static_cast<char32_t>(c);
        else
            out += U'\uFFFD';
    }
    return out;
}

bool hasTrueTypeOutlines(GfxFontType type)
{
    return type == fontTrueType || type == fontTrueTypeOT || type == fontCIDType2 || type == fontCIDType2OT;
}

} // namespace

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
    program.family = familyOf(font, program.bytes != nullptr);
    return programs_.emplace(&font, std::move(program)).first->second;
}

bool EngineOutputDev::PendingText::continues(const PendingText& next) const
{
    const auto near = [](double a, double b) { return std::abs(a - b) <= 0.01; };
    const bool sameFont = font == next.font || (font && next.font && font->family == next.font->family &&
                                                 font->bytes == next.font->bytes);
    if (!sameFont || bold != next.bold || italic != next.italic ||
        colour != next.colour ||
        !near(m11, next.m11) || !near(m12, next.m12) || !near(m21, next.m21) || !near(m22, next.m22))
        return false;
    // On this run's baseline: no further than half a pixel across it.
    const double length = std::hypot(m11, m12);
    if (length == 0)
        return false;
    const double across = (m11 * (next.origin.y - origin.y) - m12 * (next.origin.x - origin.x)) / length;
    if (std::abs(across) > 0.5)
        return false;
    // Measured from where the last glyph's own advance ends (character and word spacing
    // left out): a word's gap that no space glyph fills ends the run, within a string too, as
    // a writer that spaces its words by character spacing makes them. Beside a space glyph a
    // gap up to half an em is the space's own. The length of (m11, m12) is an em.
    const double gap = (m11 * (next.origin.x - end.x) + m12 * (next.origin.y - end.y)) / length;
    const double em = length;
    if (gap > 0.1 * em && !(gap <= 0.5 * em && (endsWithSpace || next.startsWithSpace)))
        return false;
    // Inside one string glyphs may overlap (kerning, negative spacing); a later string carries
    // the run on only from about where the last glyph ended, within a writer's rounding.
    return !stringEnded || gap >= -0.15 * em;
}

void EngineOutputDev::drawChar(GfxState* state, double x, double y, double dx, double dy, double originX,
                               double originY, CharCode code, int nBytes, const Unicode* u, int uLen)
{
    flushFill();
    const std::shared_ptr<GfxFont>& font = state->getFont();
    if (!font)
        return;
    const int render = state->getRender();
    if (render == 3 || render == 7 || clip_.empty())  // invisible text (e.g. a scan's text layer), or clipped away
        return;

    double px, py, ax, ay;
    state->transform(x - originX, y - originY, &px, &py);
    state->transformDelta(dx, dy, &ax, &ay);
    // The glyph's own advance: the pen's step without the character and word spacing the
    // text state adds to it (horizontal writing; vertical fonts keep the whole step).
    double ownX = ax, ownY = ay;
    if (!font->getWMode()) {
        double spacing = state->getCharSpace();
        if (nBytes == 1 && code == 0x20)
            spacing += state->getWordSpace();
        double tx, ty, sx, sy;
        state->textTransformDelta(spacing * state->getHorizScaling(), 0, &tx, &ty);
        state->transformDelta(tx, ty, &sx, &sy);
        ownX -= sx;
        ownY -= sy;
    }

    PendingText key;
    const FontProgram& program = programOf(*font);
    key.font = &program;
    key.bold = font->isBold() || font->getWeight() >= GfxFont::W600;
    key.italic = font->isItalic();
    state->getFontTransMat(&key.m11, &key.m12, &key.m21, &key.m22);
    key.colour = fillColour(state);
    key.origin = {px, py};
    const std::u32string characters = glyphCharacters(u, uLen);
    const bool space = !characters.empty() && isWhiteSpace(characters.front());
    key.startsWithSpace = space;
    if (!text_ || !text_->continues(key)) {
        flushText();
        text_ = std::move(key);
    }
    const bool first = text_->glyphs.empty();

    // One glyph per character, the characters sharing the glyph's advance: a ligature's
    // letters each read as themselves. A character beyond 16 bits goes as its two UTF-16
    // units, the second where the first is, so that the pair takes one advance.
    const auto place = [&](char16_t unit, HGLYPH handle, double x, double y, double advanceX, double advanceY) {
        const POINTL at{static_cast<LONG>(std::lround(x)), static_cast<LONG>(std::lround(y))};
        text_->glyphs.push_back({handle, at,
                                 {static_cast<LONG>(std::lround(advanceX * 16)),
                                  static_cast<LONG>(std::lround(advanceY * 16))}});
        text_->source.push_back(unit);
    };
    if (characters.empty()) {
        place(u'\uFFFD', static_cast<HGLYPH>(code), px, py, ownX, ownY);
    } else {
        const double shareX = ownX / static_cast<double>(characters.size());
        const double shareY = ownY / static_cast<double>(characters.size());
        for (std::size_t i = 0; i < characters.size(); ++i) {
            const char32_t c = characters[i];
            const double x = px + shareX * static_cast<double>(i), y = py + shareY * static_cast<double>(i);
            if (c <= 0xFFFF) {
                place(static_cast<char16_t>(c), c, x, y, shareX, shareY);
            } else {
                place(static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10)), c, x, y, 0, 0);
                place(static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF)), c, x, y, shareX, shareY);
            }
        }
    }
    text_->end = {px + ownX, py + ownY};
    text_->endsWithSpace = !characters.empty() && isWhiteSpace(characters.back());
    text_->stringEnded = false;
    // The glyph's cell: from a quarter em below the baseline to an em above it, over its advance.
    RECTL& box = text_->box;
    for (const double along : {0.0, 1.0})
        for (const double up : {-0.25, 1.0}) {
            const LONG cx = static_cast<LONG>(std::lround(px + along * ownX + up * text_->m21));
            const LONG cy = static_cast<LONG>(std::lround(py + along * ownY + up * text_->m22));
            box = first && along == 0 && up < 0 ? RECTL{cx, cy, cx + 1, cy + 1}
                                                : RECTL{std::min(box.left, cx), std::min(box.top, cy),
                                                        std::max(box.right, cx), std::max(box.bottom, cy)};
        }
    // A change of the clip sends the run first: the run's clip is the one at its start.
    if (first)
        textClip_ = currentClip();
}

void EngineOutputDev::endString(GfxState*)
{
    // The run waits: the next string may carry it on (see PendingText::continues).
    if (text_)
        text_->stringEnded = true;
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
    description.family = description.face = run.font->family;
    description.style = run.bold ? (run.italic ? u"Bold Italic" : u"Bold") : (run.italic ? u"Italic" : u"Book");
    description.weight = run.bold ? 700 : 400;
    description.selection = static_cast<std::uint16_t>((run.bold ? FM_SEL_BOLD : 0) | (run.italic ? FM_SEL_ITALIC : 0));
    if (!description.selection)
        description.selection = FM_SEL_REGULAR;
    description.program = run.font->bytes;
    description.fsType = run.font->fsType;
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
