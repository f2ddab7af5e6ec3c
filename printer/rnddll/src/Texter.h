#pragma once

#include "EmfDC.h"
#include "SharedContext.h"

#include <cstdint>
#include <vector>

namespace rnd {

// Text into the page metafile: one EXTTEXTOUTW per text call, its spacing taken from the
// engine's glyph positions so that the page keeps the layout exactly.
class Texter {
public:
    Texter(EmfDC& dc, SharedContext& shared) : dc_(dc), shared_(shared) {}

    // The text of `text` in the brush's colour; `escapement` of the selected font decides
    // how the spacing is measured.
    bool render(STROBJ* text, BRUSHOBJ* foreground, std::int32_t escapement);
    void pageEnd();

    // How the step from one glyph to the next is measured: along the run's axis and direction,
    // or as the distance between the two (a turned font).
    enum class Measure { Right, Left, Down, Up, Distance };

private:
    void setTextColor(std::uint32_t color);
    static Measure measureFor(FLONG flags, std::int32_t escapement);
    std::int32_t spacing(POINTL from, POINTL to) const;
    // The steps between the `n` positions, n - 1 of them, into `out`.
    void spacingWithin(const GLYPHPOS* positions, std::size_t n, std::int32_t* out) const;

    EmfDC& dc_;
    SharedContext& shared_;
    bool alignmentWritten_ = false;
    std::uint32_t textColor_ = 0xFFFFFFFF;
    // The call in progress; the buffers grow to the largest call seen and stay.
    Measure measure_ = Measure::Right;
    std::vector<std::int32_t> spacing_;
    std::vector<char16_t> chars_;
};

} // namespace rnd
