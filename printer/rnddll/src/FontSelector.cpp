/*
 * Turns the engine's font objects into metafile font records and keeps the right one selected in
 * the device context. `select` looks the font up by `iUniq`, has `Font::create` build and write a
 * record on a miss, then selects the resulting index. Indexes last for one page, so `pageEnd`
 * drops them, while the set of embedding keys lasts until `documentEnd`. Metrics come from
 * `IFIMETRICS`, and size and rotation from the font's transform.
 */
#include "FontSelector.h"

#include "printer/common/PrinterLog.h"

#include <cmath>
#include <cstring>
#include <numbers>

namespace rnd {
namespace {

using vlprn::printerLog;
using vlprn::printerTrace;

constexpr std::uint8_t OUT_TT_PRECIS = 4, OUT_RASTER_PRECIS = 6, CLIP_DFA_DISABLE = 64;
constexpr std::uint16_t FS_TYPE_RESTRICTED = 2;

// Reads a zero-terminated UTF-16 name stored `offset` bytes into the metrics block. Offset 0 or
// one past `cjThis` gives an empty string, and an unterminated name ends at the block's edge.
std::u16string nameAt(const IFIMETRICS& ifi, ULONG offset)
{
    std::u16string out;
    if (!offset || offset >= ifi.cjThis)
        return out;
    const auto* base = reinterpret_cast<const std::uint8_t*>(&ifi);
    for (ULONG at = offset; at + 1 < ifi.cjThis; at += 2) {
        const char16_t c = static_cast<char16_t>(base[at] | (base[at + 1] << 8));
        if (!c)
            break;
        out.push_back(c);
    }
    return out;
}

// Equal to three decimals.
bool same(float a, float b) { return static_cast<long>(a * 1000) == static_cast<long>(b * 1000); }

// Transforms `v` and returns its length rounded to the nearest unit, so a result of (3, 4) gives
// 5. Taking the length keeps the size independent of rotation. A failed transform gives 0.
LONG lengthOf(XFORMOBJ* xform, POINTL v)
{
    POINTL out{};
    if (!XFORMOBJ_bApplyXform(xform, XF_LTOL, 1, &v, &out))
        return 0;
    return static_cast<LONG>(std::sqrt(double(out.x) * out.x + double(out.y) * out.y) + 0.5);
}

} // namespace

std::int32_t FontSelector::escapementOf(const XFORML& m)
{
    // A zero diagonal is a quarter turn: `eM12` = -1 with `eM21` = 1 gives 900, the opposite signs
    // give -900.
    if (m.eM11 == 0 && m.eM22 == 0)
        return same(-m.eM12, m.eM21) ? (m.eM12 < 0 ? 900 : -900) : 0;
    // Both ratios must agree for a plain rotation; sheared or mirrored matrices fall through to 0.
    // With 0.866 on the diagonal, `eM21` = 0.5 and `eM12` = -0.5, both are about 0.577 and the
    // angle is about 300. `atan2` keeps the quadrant, so a half turn is told from no turn.
    if (m.eM11 != 0 && m.eM22 != 0 && m.eM11 * m.eM22 >= 0 && same(m.eM21 / m.eM22, -m.eM12 / m.eM11))
        return static_cast<std::int32_t>(std::atan2(m.eM21, m.eM22) * 1800 / std::numbers::pi);
    return 0;
}

std::optional<FontSelector::Font> FontSelector::Font::create(FontSelector& selector, FONTOBJ* font)
{
    if (!font) {
        printerLog(u"FontSelector::Font::create NULL font object!");
        return std::nullopt;
    }
    const IFIMETRICS* ifi = FONTOBJ_pifi(font);
    if (!ifi) {
        printerLog(u"FontSelector::Font::create NULL pif!");
        return std::nullopt;
    }
    LONG height = ifi->fwdUnitsPerEm, width = ifi->fwdAveCharWidth;
    std::int32_t escapement = 0;
    if (XFORMOBJ* xform = FONTOBJ_pxoGetXform(font)) {
        XFORML m{};
        if (XFORMOBJ_iGetXform(xform, &m) != DDI_ERROR)
            escapement = escapementOf(m);
        // Each design-unit size is sent along its own axis, so unequal horizontal and vertical
        // scaling is kept.
        height = lengthOf(xform, {0, height});
        width = lengthOf(xform, {width, 0});
    }

    FontRecord record;
    // A negative height asks GDI for the em height rather than the cell height, which matches the
    // `fwdUnitsPerEm` it came from.
    record.height = -height;
    record.width = width;
    record.escapement = record.orientation = escapement;
    const bool bold = (ifi->fsSelection & FM_SEL_BOLD) || (font->flFontType & FO_SIM_BOLD);
    // Bold adds 300 only up to weight 600: a simulated bold of a 400 face becomes 700, while a
    // face already at 700 stays there.
    record.weight = ifi->usWinWeight + (bold && ifi->usWinWeight <= 600 ? 300 : 0);
    record.italic = (ifi->fsSelection & FM_SEL_ITALIC) || (font->flFontType & FO_SIM_ITALIC) ? 1 : 0;
    record.underline = ifi->fsSelection & FM_SEL_UNDERSCORE ? 1 : 0;
    record.strikeOut = ifi->fsSelection & FM_SEL_STRIKEOUT ? 1 : 0;
    record.charSet = ifi->jWinCharSet;
    record.pitchAndFamily = ifi->jWinPitchAndFamily;
    record.outPrecision = font->flFontType & FO_TYPE_RASTER ? OUT_RASTER_PRECIS : OUT_TT_PRECIS;
    record.clipPrecision = CLIP_DFA_DISABLE;
    record.face = nameAt(*ifi, ifi->dpwszFamilyName);
    record.fullName = nameAt(*ifi, ifi->dpwszFaceName);
    record.style = nameAt(*ifi, ifi->dpwszStyleName);
    record.styleSize = font->ulStyleSize;
    record.match = font->iUniq;
    std::memcpy(&record.vendorId, ifi->achVendId, 4);
    record.culture = ifi->ulPanoseCulture;
    std::memcpy(record.panose, &ifi->panose, sizeof record.panose);

    Font entry;
    entry.escapement = escapement;
    const std::u16string key = record.face + record.fullName;
    std::optional<std::uint32_t> index;
    // The key joins family and face name, so the regular and bold faces of one family are embedded
    // separately.
    if (selector.mustEmbed_(record.face) && !selector.embedded_.contains(key)) {
        printerTrace(u"Font::create embedding font in the driver. fontName:%s, key:%s", record.face, key);
        ULONG size = 0;
        const void* file = ifi->fsType == FS_TYPE_RESTRICTED ? nullptr : FONTOBJ_pvTrueTypeFontFile(font, &size);
        if (ifi->fsType == FS_TYPE_RESTRICTED)
            printerLog(u"EmfDC::ExtCreateFontIndirectEmbed font %s is not embeddable!", record.face);
        else if (!file || !size)
            printerLog(u"EmfDC::ExtCreateFontIndirectEmbed Font:%s. Failed to retrieve font data for embedding!",
                       record.face);
        else
            index = selector.dc_.extCreateFontIndirectEmbedded(
                record, emf::ByteView(static_cast<const std::uint8_t*>(file), size));
        // The key is recorded even when embedding failed, so the attempt and its log message are
        // not repeated for this face until `documentEnd`.
        selector.embedded_.insert(key);
    }
    // An empty `index` covers fonts that need no embedding, ones already handled in this document
    // and failed attempts; all get an ordinary record.
    entry.index = index ? *index : selector.dc_.extCreateFontIndirectW(record);
    printerTrace(u"Font::create iNewFont:%u, Cpage:%u, params:cb%d, ia:%d, ww:%d, sel:%p, pf:%p, fn:%s, "
                 u"fwdUnitsPerEm:%d, height:%d",
                 entry.index, static_cast<std::uint32_t>(record.charSet), record.width, record.italic, record.weight,
                 static_cast<std::uint32_t>(ifi->fsSelection), static_cast<std::uint32_t>(record.pitchAndFamily),
                 record.face, static_cast<std::int32_t>(ifi->fwdUnitsPerEm), height);
    return entry;
}

bool FontSelector::select(FONTOBJ* font)
{
    // Zero in `selected_` means nothing is selected, hence the extra test before comparing.
    if (font && selected_ && font->iUniq == selected_)
        return true;
    // A null font is treated as a miss; `create` logs it and returns nothing, so the function
    // leaves before `font` is dereferenced below. The previous selection then stays in force.
    auto it = font ? fonts_.find(font->iUniq) : fonts_.end();
    if (it == fonts_.end()) {
        const auto made = Font::create(*this, font);
        if (!made)
            return false;
        it = fonts_.insert_or_assign(font->iUniq, *made).first;
    }
    dc_.selectObject(it->second.index);
    selected_ = font->iUniq;
    return true;
}

std::int32_t FontSelector::escapement() const
{
    const auto it = fonts_.find(selected_);
    return selected_ && it != fonts_.end() ? it->second.escapement : 0;
}

void FontSelector::pageEnd()
{
    // The stock font replaces the page's font before its index is forgotten. `embedded_` is left
    // alone, so later pages don't embed the same file again.
    if (selected_)
        dc_.selectStockObject(DEVICE_DEFAULT_FONT);
    selected_ = 0;
    fonts_.clear();
}

} // namespace rnd
