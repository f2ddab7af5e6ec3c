#pragma once

#include "EmfDC.h"

#include <cstdint>
#include <optional>

namespace rnd {

class PathDrawer;

// The metafile state every drawing part shares: background mode and colour, the mix, and the
// clip. A record is written only when the value changes.
class SharedContext {
public:
    explicit SharedContext(EmfDC& dc) : dc_(dc) {}

    void setBkMode(std::uint32_t mode);
    // Colours of 0xFFFFFFFF and above are not written.
    void setBkColor(std::uint32_t color);
    // Mix (ROP2) 0 is not written.
    void setMix(std::uint32_t mix);

    // Turns the engine's clip into metafile clipping for a drawing with `bounds` (may be
    // null). False when a complex clip has no usable outline.
    bool setClipObj(CLIPOBJ* clip, const RECTL* bounds, PathDrawer& paths);

    // The page is over: the next page starts without clip, with the default colour.
    void pageEnd();

private:
    struct ClipState {
        std::uint8_t complexity = DC_TRIVIAL;
        RECTL rect{};
        ULONG id = 0;
        bool operator==(const ClipState& o) const;
    };
    void removeClip();

    EmfDC& dc_;
    std::optional<std::uint32_t> bkMode_;
    std::optional<std::uint32_t> bkColor_;
    std::optional<std::uint32_t> mix_;
    ClipState clip_;
};

} // namespace rnd
