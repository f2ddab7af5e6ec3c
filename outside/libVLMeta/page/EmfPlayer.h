#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "outside/libVLMeta/page/Canvas.h"
#include "outside/libVLMeta/page/PageRebuild.h"
#include "platform/emf/DcState.h"
#include "platform/emf/DrawState.h"

namespace vlmeta {

// Plays the records of a rebuilt page onto a canvas: the device-context state through
// emf::DcState and emf::DrawState, the figures, text and bitmaps here. A record that cannot be
// read is skipped with one diagnostic line; the page goes on.
class EmfPlayer {
public:
    EmfPlayer(Canvas& canvas, emf::Diagnostics diagnostics = {});

    // Plays a whole page with the font files it carries (from its rebuild). Throws
    // emf::EmfError when the header or the record walk is damaged (the canvas then holds
    // what was drawn so far). A font file that is not a readable sfnt or is larger than
    // MAX_FONT_FILE is left out with a line; its text is drawn with the face of its name.
    void play(emf::ByteView page, const std::vector<EmbeddedFontFile>& fonts = {});

    static constexpr size_t MAX_FONT_FILE = size_t{32} << 20;

private:
    void playRecord(const emf::Record& record);
    void createPatternBrush(const emf::Record& record);
    void poly(const emf::Record& record, bool shortPoints, bool closed, bool bezier, bool fromCurrent);
    void polyPoly(const emf::Record& record, bool shortPoints, bool closed);
    void polyDraw(const emf::Record& record, bool shortPoints);
    void shape(const emf::Record& record);
    void pathRecord(const emf::Record& record);
    void clipRecord(const emf::Record& record);
    void regionRecord(const emf::Record& record);
    void selectClipRegion(const emf::Record& record);
    void offsetClip(const emf::Record& record);
    void text(const emf::Record& record);
    // The installed file of the selected font's face, for glyph indices; nothing when the
    // face is not installed.
    std::optional<std::string> systemFontFile(const emf::LogFont& font);
    void blockTransfer(const emf::Record& record);

    // Fills and strokes a figure in device pixels, or adds it to the open path bracket.
    void drawFigure(const Path& devicePath, bool fill, bool stroke);
    void appendToBracket(const Path& figure);
    void applyClip();
    // Hands the canvas what a record changed (DrawState::Change bits).
    void show(unsigned changed);
    // Hands the canvas `brush` with the current brush origin.
    void applyBrush(const Brush& brush);
    emf::PointD dev(emf::PointD logical) const { return dc_->toDevice(logical); }
    void note(const std::string& line);

    Canvas& canvas_;
    emf::Diagnostics diagnostics_;
    std::optional<emf::DcState> dc_;
    std::optional<emf::DrawState> draw_;
    std::set<uint32_t> reportedUnknown_;
    std::map<size_t, std::shared_ptr<const std::string>> embeddedFonts_;  // by font record offset
    std::map<std::tuple<std::u16string, int32_t, bool>, std::optional<std::string>> systemFonts_;
};

} // namespace vlmeta
