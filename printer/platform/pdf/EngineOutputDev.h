#pragma once
// Poppler's output device that draws a PDF page as the graphics engine draws an
// application's page on a printer driver: paths become DrvFillPath / DrvStrokePath /
// DrvStrokeAndFillPath, runs of glyphs DrvTextOut with their Unicode text and advances,
// images DrvStretchBlt, each under the page's clip as the engine's clip object, in device
// pixels of the driver's surface (y downwards, as poppler lays the page out with
// upsideDown()). Poppler's interface changes between releases: everything that touches it
// stays in this folder.

#include "printer/platform/pdf/ClipRegion.h"
#include "printer/platform/pdf/ImagePlacement.h"

#include "printer/platform/engine/EngineObjects.h"
#include "printer/platform/engine/LoadedDriver.h"
#include "printer/platform/engine/TextObjects.h"

#include <OutputDev.h>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class GfxFont;
class GfxPath;

namespace pdf {

class EngineOutputDev : public OutputDev {
public:
    EngineOutputDev(const gdi::LoadedDriver& driver, gdi::DeviceSession& device);

    bool upsideDown() override { return true; }
    bool useDrawChar() override { return true; }
    bool interpretType3Chars() override { return false; }

    void startPage(int pageNum, GfxState* state, XRef* xref) override;
    void endPage() override;
    void saveState(GfxState* state) override;
    void restoreState(GfxState* state) override;

    void clip(GfxState* state) override;
    void eoClip(GfxState* state) override;
    void clipToStrokePath(GfxState* state) override;

    void stroke(GfxState* state) override;
    void fill(GfxState* state) override;
    void eoFill(GfxState* state) override;

    // Text (EngineText.cpp).
    void drawChar(GfxState* state, double x, double y, double dx, double dy, double originX, double originY,
                  CharCode code, int nBytes, const Unicode* u, int uLen) override;
    void endString(GfxState* state) override;

    // Images (EngineImages.cpp). Masks go as a driver without a masked blit receives them:
    // the mask ANDed onto the page, then the image, black where masked, ORed over it. A soft
    // mask counts as opaque from one half up.
    void drawImage(GfxState* state, Object* ref, Stream* str, int width, int height, GfxImageColorMap* colorMap,
                   bool interpolate, const int* maskColors, bool inlineImg) override;
    void drawImageMask(GfxState* state, Object* ref, Stream* str, int width, int height, bool invert,
                       bool interpolate, bool inlineImg) override;
    void drawMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                         GfxImageColorMap* colorMap, bool interpolate, Stream* maskStr, int maskWidth, int maskHeight,
                         bool maskInvert, bool maskInterpolate) override;
    void drawSoftMaskedImage(GfxState* state, Object* ref, Stream* str, int width, int height,
                             GfxImageColorMap* colorMap, bool interpolate, Stream* maskStr, int maskWidth,
                             int maskHeight, GfxImageColorMap* maskColorMap, bool maskInterpolate) override;

    // False once a drawing call of the driver failed on the current page.
    bool pageOk() const { return failures_ == 0; }
    // What the driver refused, for the job's log.
    const std::vector<std::string>& failures() const { return failureTexts_; }

private:
    // A run of glyphs waiting to go out in one text call: same font, size, direction and
    // colour, one baseline, and glyphs that follow each other along it (a writer may place
    // every glyph with its own string).
    struct FontProgram;
    struct PendingText {
        // The font's family and the PDF's own TrueType program of it, if any (programs_
        // holds it for the page).
        const FontProgram* font = nullptr;
        bool bold = false, italic = false;
        // An em of the font in device pixels: along the baseline (m11, m12) and upwards (m21, m22).
        double m11 = 0, m12 = 0, m21 = 0, m22 = 0;
        ULONG colour = 0;
        Point origin{0, 0};  // the first glyph's
        // Where the last glyph's advance ends, whether it is a space, and whether its PDF
        // string has ended: a later string carries the run on only from there.
        Point end{0, 0};
        bool endsWithSpace = false;
        bool stringEnded = false;
        bool startsWithSpace = false;  // of a glyph still to be placed
        std::vector<gdi::Text::Glyph> glyphs;
        std::u16string source;
        RECTL box{};

        bool continues(const PendingText& next) const;
    };

    struct FontProgram {
        std::shared_ptr<const std::string> bytes;
        std::uint16_t fsType = 0;
        std::u16string family;  // the name the driver gets for the font
    };
    // The font program the PDF embeds for `font` when the driver can carry it (TrueType
    // outlines), else nothing and the engine finds the installed face; and the font's
    // family name. Worked out once per font of the page.
    const FontProgram& programOf(GfxFont& font);

    // Draws pixels into the unit square of the current transform with the raster operation.
    void blitImage(GfxState* state, const ImagePixels& pixels, ROP4 rop);
    // An image through a mask of as many 1-bit pixels (1: painted); a 1-bit image is a
    // stencil of its second colour.
    void blitMasked(GfxState* state, ImagePixels image, const ImagePixels& painted);

    // A fill waits for the drawing after it: a stroke of the same path makes both one
    // DrvStrokeAndFillPath, as the engine draws a filled and outlined shape.
    struct PendingFill {
        gdi::Path path;
        FLONG mode;
        ULONG colour;
    };

    void fillPath(GfxState* state, FLONG mode);
    void flushFill();
    // Sends what waits (a run of glyphs or a fill) before anything else is drawn.
    void flushDrawing();
    std::optional<gdi::Path> devicePath(GfxState* state, const GfxPath* path) const;
    // The path in device pixels with its curves flattened, one polygon per subpath.
    std::vector<Polygon> devicePolygons(GfxState* state, const GfxPath* path) const;
    void narrowClip(std::vector<Polygon> outline);
    // The clip the engine hands the driver: none when nothing is clipped away.
    std::optional<gdi::Clip> currentClip() const;
    void flushText();
    void bind(gdi::Brush& brush);
    void check(BOOL ok, const char* call);

    const gdi::LoadedDriver& driver_;
    gdi::DeviceSession& device_;
    RECTL page_{};
    XRef* xref_ = nullptr;
    std::map<const GfxFont*, FontProgram> programs_;
    std::optional<PendingText> text_;
    std::optional<PendingFill> fill_;
    std::optional<gdi::Clip> textClip_;
    ClipRegion clip_;
    std::vector<ClipRegion> savedClips_;
    std::uint32_t clipIds_ = 0;
    int failures_ = 0;
    std::vector<std::string> failureTexts_;
};

} // namespace pdf
