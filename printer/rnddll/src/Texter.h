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

private:
    void setTextColor(std::uint32_t color);

    EmfDC& dc_;
    SharedContext& shared_;
    bool alignmentWritten_ = false;
    std::uint32_t textColor_ = 0xFFFFFFFF;
    // The call in progress; the buffers grow to the largest call seen and stay.
    std::vector<std::int32_t> spacing_;
    std::vector<char16_t> chars_;
};

} // namespace rnd
