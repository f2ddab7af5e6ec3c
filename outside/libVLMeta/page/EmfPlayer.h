#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <variant>
#include <vector>

#include "outside/libVLMeta/page/Canvas.h"
#include "platform/emf/DcState.h"

namespace vlmeta {

// Plays the records of a rebuilt page onto a canvas: the device-context state through
// emf::DcState, pens, brushes, the path bracket and the clip here. A record that cannot be
// read is skipped with one diagnostic line; the page goes on.
class EmfPlayer {
public:
    EmfPlayer(Canvas& canvas, emf::Diagnostics diagnostics = {});

    // Plays a whole page. Throws emf::EmfError when the header or the record walk is damaged
    // (the canvas then holds what was drawn so far).
    void play(emf::ByteView page);

private:
    struct State {
        Pen pen;
        Brush brush;
        bool opaqueBackground = true;
        Rgb background{255, 255, 255};
        FillRule fillRule = FillRule::Alternate;
        bool clockwiseArcs = false;
        std::vector<ClipStep> clip;
    };
    using Object = std::variant<Pen, Brush>;

    void playRecord(const emf::Record& record);
    void select(uint32_t handle);
    void createPen(const emf::Record& record);
    void createExtPen(const emf::Record& record);
    void createBrush(const emf::Record& record);
    void poly(const emf::Record& record, bool shortPoints, bool closed, bool bezier, bool fromCurrent);
    void polyPoly(const emf::Record& record, bool shortPoints, bool closed);
    void shape(const emf::Record& record);
    void pathRecord(const emf::Record& record);
    void clipRecord(const emf::Record& record);
    void text(const emf::Record& record);
    void blockTransfer(const emf::Record& record);

    // Fills and strokes a figure in device pixels, or adds it to the open path bracket.
    void drawFigure(const Path& devicePath, bool fill, bool stroke);
    void appendToBracket(const Path& figure);
    void applyClip();
    emf::PointD dev(emf::PointD logical) const { return dc_->toDevice(logical); }
    double deviceScale() const;
    void note(const std::string& line);

    Canvas& canvas_;
    emf::Diagnostics diagnostics_;
    std::optional<emf::DcState> dc_;
    State state_;
    std::vector<State> saved_;
    std::map<uint32_t, Object> objects_;
    std::optional<Path> bracket_;  // open path bracket
    Path lastPath_;                // closed bracket, waiting for fill/stroke/clip
    std::set<uint32_t> reportedUnknown_;
};

} // namespace vlmeta
