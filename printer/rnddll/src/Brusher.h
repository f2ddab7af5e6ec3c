#pragma once

#include "EmfDC.h"
#include "SharedContext.h"

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace rnd {

// The engine's brushes as metafile brushes: each brush object is created in a page at most
// once and then selected by its index.
class Brusher {
public:
    enum class Kind { Solid, Hatch, Pattern };
    struct BrushObject {
        std::uint32_t id = 0;
        std::uint32_t index = 0;  // in this page; 0 = not yet created
        Kind kind = Kind::Solid;
        std::uint32_t color = 0;  // solid
        std::uint32_t background = 0, hatchColor = 0, hatchStyle = 0;
        std::string bitmapInfo, bits;  // pattern
    };

    Brusher(EmfDC& dc, SharedContext& shared) : dc_(dc), shared_(shared) {}

    // DrvRealizeBrush: the realisation of a hatch or pattern brush.
    bool realiseBrush(BRUSHOBJ* brush, SURFOBJ* pattern, XLATEOBJ* xlate, ULONG hatch);
    // Selects the brush into the metafile, creating it first in this page when needed.
    bool selectBrush(BRUSHOBJ* brush, const POINTL* origin);
    void pageEnd();

    std::size_t objectCount() const { return objects_.size(); }

private:
    BrushObject* getBrushFor(BRUSHOBJ* brush);
    BrushObject& add(BrushObject object);
    void select(BrushObject& object, bool forced);

    EmfDC& dc_;
    SharedContext& shared_;
    POINTL origin_{0, 0};
    std::int64_t selected_ = -1;
    std::unordered_map<std::uint32_t, BrushObject*> solidByColor_;
    std::unordered_map<std::uint32_t, BrushObject*> byId_;
    std::vector<std::unique_ptr<BrushObject>> objects_;
    std::uint32_t counter_ = 0;
};

} // namespace rnd
