#include "platform/fonts/FontLocator.h"

#include <memory>
#include <string>

#include <fontconfig/fontconfig.h>

namespace fonts {
namespace {

struct PatternDeleter {
    void operator()(FcPattern* p) const { FcPatternDestroy(p); }
};
using Pattern = std::unique_ptr<FcPattern, PatternDeleter>;

bool sameFamily(const char* a, const std::string& b)
{
    return FcStrCmpIgnoreCase(reinterpret_cast<const FcChar8*>(a), reinterpret_cast<const FcChar8*>(b.c_str())) == 0;
}

// Whether the face carries the family name asked for: fontconfig offers a stand-in
// otherwise.
bool named(FcPattern* face, const std::string& familyUtf8)
{
    FcChar8* family = nullptr;
    for (int i = 0; FcPatternGetString(face, FC_FAMILY, i, &family) == FcResultMatch; ++i) {
        if (sameFamily(reinterpret_cast<const char*>(family), familyUtf8))
            return true;
    }
    return false;
}

// Whether the face's file is an sfnt (TrueType or OpenType), the only kind read here.
bool readable(FcPattern* face)
{
    FcChar8* format = nullptr;
    if (FcPatternGetString(face, FC_FONTFORMAT, 0, &format) != FcResultMatch)
        return true;  // unknown: let the reader decide
    const std::string f = reinterpret_cast<const char*>(format);
    return f == "TrueType" || f == "CFF";
}

std::optional<FontLocation> locationOf(FcPattern* face)
{
    FcChar8* file = nullptr;
    if (FcPatternGetString(face, FC_FILE, 0, &file) != FcResultMatch)
        return std::nullopt;
    int index = 0;
    FcPatternGetInteger(face, FC_INDEX, 0, &index);
    return FontLocation{reinterpret_cast<const char*>(file), static_cast<uint32_t>(index < 0 ? 0 : index)};
}

} // namespace

std::optional<FontLocation> findFont(const std::string& familyUtf8, int weight, bool italic)
{
    if (familyUtf8.empty() || !FcInit())
        return std::nullopt;
    Pattern pattern(FcPatternCreate());
    if (!pattern)
        return std::nullopt;
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(familyUtf8.c_str()));
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, FcWeightFromOpenType(weight > 0 ? weight : 400));
    FcPatternAddInteger(pattern.get(), FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    Pattern match(FcFontMatch(nullptr, pattern.get(), &result));
    if (!match || result != FcResultMatch)
        return std::nullopt;
    if (named(match.get(), familyUtf8) && readable(match.get()))
        return locationOf(match.get());
    // The best face of the family is in a format we cannot read (Type 1 beside the same
    // family's OpenType files): the next best of the family that we can.
    FcFontSet* sorted = FcFontSort(nullptr, pattern.get(), FcFalse, nullptr, &result);
    if (!sorted)
        return std::nullopt;
    std::optional<FontLocation> found;
    for (int i = 0; i < sorted->nfont && !found; ++i) {
        if (named(sorted->fonts[i], familyUtf8) && readable(sorted->fonts[i]))
            found = locationOf(sorted->fonts[i]);
    }
    FcFontSetDestroy(sorted);
    return found;
}

} // namespace fonts
