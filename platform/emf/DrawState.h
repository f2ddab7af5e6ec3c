#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "platform/emf/DcState.h"
#include "platform/emf/DrawObjects.h"
#include "platform/emf/RecordWalker.h"

namespace emf {

// The drawing state of a device context beside DcState: the object table (pens, brushes,
// the embedded files of fonts), the selected pen, brush and font file, background mode and
// colour, mix, fill mode, arc direction, stretch mode, brush origin, the clip and the
// path bracket; all
// but the bracket saved and restored with SAVEDC/RESTOREDC. Whoever draws reads it and
// shows what a record changed.
class DrawState {
public:
    struct State {
        Pen pen;
        Brush brush;
        bool opaqueBackground = true;
        Rgb background{255, 255, 255};
        FillRule fillRule = FillRule::Alternate;
        bool clockwiseArcs = false;
        uint32_t mix = 13;  // R2_COPYPEN
        StretchMode stretchMode = StretchMode::BlackOnWhite;
        PointD brushOrigin;  // device pixels
        std::vector<ClipStep> clip;
        std::shared_ptr<const std::string> fontFile;  // of the selected font, when embedded
    };
    // A created font: only its embedded file is kept here (DcState has the rest).
    struct FontObject {
        std::shared_ptr<const std::string> embedded;
    };
    using Object = std::variant<Pen, Brush, FontObject>;

    // What a record changed of what is shown while drawing.
    enum Change : unsigned {
        NOTHING = 0, PEN = 1, BRUSH = 2, BACKGROUND = 4, MIX = 8, CLIP = 16, STRETCH = 32, ALL = 63
    };

    explicit DrawState(Diagnostics diagnostics = {});

    // Applies a record of this state: SAVEDC, RESTOREDC, SELECTOBJECT, DELETEOBJECT,
    // CREATEPEN, EXTCREATEPEN, CREATEBRUSHINDIRECT and the background, brush origin, mix,
    // fill mode, arc direction and stretch mode records. Pen widths take the scale of `dc` (its state
    // before the record). Answers what changed, or nothing for a record of another kind.
    // Throws EmfError when the record is too short for its fields.
    std::optional<unsigned> apply(const Record& record, const DcState& dc);

    // Stores an object made elsewhere (pattern brushes, fonts) under its handle.
    void define(uint32_t handle, Object object);
    // The brush of a handle (stock or created); nothing for any other handle.
    std::optional<Brush> brushOf(uint32_t handle) const;

    const State& current() const { return state_; }
    // The clip is changed in place by the clip records' readers.
    std::vector<ClipStep>& clip() { return state_.clip; }

    // The open path bracket (BEGINPATH .. ENDPATH), if any.
    std::optional<Path>& bracket() { return bracket_; }
    // The closed bracket waiting for fill, stroke or clip.
    Path takeLastPath();
    void setLastPath(Path path) { lastPath_ = std::move(path); }

private:
    unsigned select(uint32_t handle);
    void note(const std::string& line) const;

    Diagnostics diagnostics_;
    State state_;
    std::vector<State> saved_;
    std::map<uint32_t, Object> objects_;
    std::optional<Path> bracket_;
    Path lastPath_;
};

// The stock objects' pens and brushes (index without the stock flag).
std::optional<Brush> stockBrush(uint32_t index);
std::optional<Pen> stockPen(uint32_t index);
// Style, end cap and join of a PS_* style word.
Pen penFromStyle(uint32_t style, Rgb colour);

} // namespace emf
