#pragma once

// The text objects of the graphics-engine stand-in: a realised font (FONTOBJ with its
// metrics, transform and TrueType file) and the glyphs of one text call (STROBJ with its
// positions, handed out in batches, and advances).

#include "EngineObjects.h"

#include "printer/platform/ddi.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace gdi {

class Font : public FONTOBJ {
public:
    struct Description {
        std::u16string family = u"DejaVu Sans", style = u"Book", face = u"DejaVu Sans";
        std::uint16_t weight = 400;
        std::uint16_t selection = FM_SEL_REGULAR;
        std::uint16_t fsType = 0;
        std::uint8_t charSet = 0, pitchAndFamily = 0x22;
        std::int16_t unitsPerEm = 2048, aveCharWidth = 1038;
        char vendor[4] = {'P', 'f', 'E', 'd'};
        ULONG panoseCulture = 0;
        PANOSE panose{2, 11, 6, 3, 3, 8, 4, 2, 2, 4};
        FLONG type = FO_TYPE_TRUETYPE;
        ULONG styleSize = 12;
        ULONG uniq = 1;
        std::optional<XFORML> transform;
        bool metrics = true;  // false: FONTOBJ_pifi gives nothing
        // The file FONTOBJ_pvTrueTypeFontFile gives: the installed file of the family
        // (fontconfig), a file of the test's own, or none.
        std::optional<std::string> filePath;
        bool installedFile = true;
        // The font program itself (one a document carries), before any file.
        std::shared_ptr<const std::string> program;
    };

    explicit Font(Description d);
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    // Engine side.
    IFIMETRICS* metrics();
    XFORMOBJ* transform() { return xform_ ? &*xform_ : nullptr; }
    // The font file's bytes, read on first use; empty when there is none.
    const std::string& file();

private:
    Description d_;
    std::vector<std::uint64_t> ifi_;  // IFIMETRICS and its names, aligned
    std::optional<Xform> xform_;
    std::optional<std::string> file_;
};

class Text : public STROBJ {
public:
    struct Glyph {
        HGLYPH handle;
        POINTL position;
        POINTQF advance{0, 0};  // 28.4
    };
    // `source`: the application's text, one character per glyph, or none.
    Text(std::vector<Glyph> glyphs, std::optional<std::u16string> source, RECTL background, FLONG flags = 0,
         ULONG charInc = 0);
    Text(const Text& other);
    Text& operator=(const Text&) = delete;

    // Positions go out in batches of this many.
    void setBatchSize(std::size_t n) { batch_ = n ? n : 1; }
    // The enumeration reports DDI_ERROR at the batch that starts at `glyph`.
    void failEnumerationAt(std::size_t glyph) { failAt_ = glyph; }
    // STROBJ_bGetAdvanceWidths fails.
    void withoutAdvances() { advances_ = false; }

    // Engine side.
    void enumStart() { next_ = 0; }
    BOOL enumNext(ULONG& count, GLYPHPOS*& positions);
    bool advances(ULONG first, ULONG count, POINTQF* out) const;

private:
    std::vector<Glyph> glyphs_;
    std::vector<GLYPHPOS> positions_;
    std::optional<std::u16string> source_;
    std::size_t batch_ = 1000;
    std::size_t next_ = 0;
    std::optional<std::size_t> failAt_;
    bool advances_ = true;
};

} // namespace gdi
