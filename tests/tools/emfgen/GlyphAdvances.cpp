/*
 * Works out how far the pen moves for each UTF-16 unit of a text, using the metrics of a real font
 * file. Fontconfig turns the requested font into a file path and face index, and FreeType opens
 * that face for the length of one call. The requested height then becomes an em height, which sets
 * the factor from font units to logical units. Nothing is cached, so each call matches and opens
 * the font again.
 */
#include "tests/tools/emfgen/GlyphAdvances.h"

#include "tests/tools/emfgen/EmfGen.h"

#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H
#include FT_ADVANCES_H

#include <cmath>
#include <memory>

namespace emfgen {
namespace {

struct FontFile {
    std::string path;
    int index = 0;
};

// Fontconfig answers with its nearest match, so a family that is not installed normally yields a
// substitute font; the error is for when no file comes back.
FontFile matchFont(const FontChoice& font)
{
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> pattern(FcPatternCreate(), &FcPatternDestroy);
    if (!pattern)
        throw GenError("emfgen: fontconfig is out of memory");
    FcPatternAddString(pattern.get(), FC_FAMILY, reinterpret_cast<const FcChar8*>(font.face.c_str()));
    // A weight of 0 or less counts as 400, and the call converts it to fontconfig's own scale,
    // where regular is 80.
    FcPatternAddInteger(pattern.get(), FC_WEIGHT, FcWeightFromOpenType(font.weight > 0 ? font.weight : 400));
    FcPatternAddInteger(pattern.get(), FC_SLANT, font.italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
    FcConfigSubstitute(nullptr, pattern.get(), FcMatchPattern);
    FcDefaultSubstitute(pattern.get());
    FcResult result = FcResultNoMatch;
    std::unique_ptr<FcPattern, decltype(&FcPatternDestroy)> match(FcFontMatch(nullptr, pattern.get(), &result),
                                                                  &FcPatternDestroy);
    FcChar8* file = nullptr;
    if (!match || FcPatternGetString(match.get(), FC_FILE, 0, &file) != FcResultMatch || !file)
        throw GenError("emfgen: no font file for \"" + font.face + "\"");
    // The path is copied because `file` points into the match pattern, which is destroyed on
    // return.
    FontFile found{reinterpret_cast<const char*>(file), 0};
    FcPatternGetInteger(match.get(), FC_INDEX, 0, &found.index);
    return found;
}

class Face {
public:
    explicit Face(const FontFile& file)
    {
        if (FT_Init_FreeType(&library_) != 0)
            throw GenError("emfgen: FreeType cannot start");
        if (FT_New_Face(library_, file.path.c_str(), file.index, &face_) != 0)
            throw GenError("emfgen: cannot read the font " + file.path);
    }
    ~Face()
    {
        // The face goes before its library, since closing the library frees the faces still open
        // in it.
        if (face_)
            FT_Done_Face(face_);
        FT_Done_FreeType(library_);
    }
    Face(const Face&) = delete;
    Face& operator=(const Face&) = delete;
    FT_Face get() const { return face_; }

private:
    FT_Library library_ = nullptr;
    FT_Face face_ = nullptr;
};

// The em height in logical units: a cell height is taken as the Windows ascent and
// descent of the font together.
double emHeight(FT_Face face, const FontChoice& font, double unitsPerPoint12)
{
    if (font.height < 0)
        return -static_cast<double>(font.height);
    if (font.height == 0)
        return unitsPerPoint12;
    // With 2048 units per em, Windows ascent plus descent of 2400 and a height of 1200, the em is
    // 1200 * 2048 / 2400 = 1024.
    const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
    const double cell = os2 && os2->usWinAscent + os2->usWinDescent > 0
                            ? static_cast<double>(os2->usWinAscent + os2->usWinDescent)
                            : static_cast<double>(face->ascender - face->descender);
    return cell > 0 ? font.height * static_cast<double>(face->units_per_EM) / cell : font.height;
}

} // namespace

std::vector<std::uint32_t> glyphAdvances(const FontChoice& font, const std::u16string& units, bool glyphIndices,
                                         double unitsPerPoint12)
{
    const Face face(matchFont(font));
    FT_Face f = face.get();
    const double em = emHeight(f, font, unitsPerPoint12);
    // Advances in font units, scaled here: no hinting, so the step is the design's.
    double scale = em / static_cast<double>(f->units_per_EM);
    // A requested width replaces the horizontal scale: width 10 over an average of 1000 units
    // gives 0.01, so a 1200-unit glyph advances 12.
    if (font.width > 0) {
        const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(f, FT_SFNT_OS2));
        if (os2 && os2->xAvgCharWidth > 0)
            scale = static_cast<double>(font.width) / os2->xAvgCharWidth;
    }
    std::vector<std::uint32_t> advances;
    advances.reserve(units.size());
    for (std::size_t i = 0; i < units.size(); ++i) {
        char32_t code = units[i];
        bool pair = false;
        if (!glyphIndices && code >= 0xD800 && code < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (units[i + 1] - 0xDC00);
            pair = true;
        }
        const FT_UInt glyph = glyphIndices ? static_cast<FT_UInt>(code) : FT_Get_Char_Index(f, code);
        FT_Fixed advance = 0;
        // A glyph without an advance counts 0, which keeps one entry per unit.
        if (FT_Get_Advance(f, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING, &advance) != 0)
            advance = 0;
        advances.push_back(static_cast<std::uint32_t>(std::lround(static_cast<double>(advance) * scale)));
        if (pair) {
            advances.push_back(0);
            ++i;
        }
    }
    return advances;
}

} // namespace emfgen
