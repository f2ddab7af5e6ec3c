#pragma once

#include "EmfDC.h"
#include "SharedContext.h"

#include <cstdint>
#include <vector>

namespace rnd {

// The engine's line attributes as metafile pens, and its paths as metafile paths, lines and
// ellipses.
class PathDrawer {
public:
    struct Pen {
        std::uint32_t style = 0;
        std::uint32_t width = 1;
        std::uint32_t color = 0;
        std::vector<std::uint32_t> entries;
        std::uint32_t index = 0;  // in this page; 0 = not yet created
        bool sameAs(const Pen& o) const
        {
            return style == o.style && width == o.width && color == o.color && entries == o.entries;
        }
    };
    enum Outline { Failed = 0, AsPath = 1, AsLine = 2 };

    PathDrawer(EmfDC& dc, SharedContext& shared) : dc_(dc), shared_(shared) {}

    // The pen for a brush and line attributes; denStyleStep scales cosmetic style lengths.
    bool setPen(BRUSHOBJ* brush, const LINEATTRS* attrs, XFORMOBJ* xform, const POINTL* origin,
                std::int32_t denStyleStep);
    // A line from `from` to `to`; the mix is written first unless it is 0.
    void line(POINTL from, POINTL to, std::uint32_t mix);
    bool stroke(PATHOBJ* path, std::uint32_t mix);
    bool fill(PATHOBJ* path, std::uint32_t mix, FLONG options);
    bool strokeAndFill(PATHOBJ* path, std::uint32_t mix, FLONG options);
    // The outline of a complex clip as the metafile's clip path.
    bool clip(PATHOBJ* path);
    // The drawing bounds of a path, as outlining rounds them.
    static RECTL boundsOf(PATHOBJ* path);

    // Stock NULL_PEN, selected unless it is already.
    void selectNullPen();
    void pageEnd();
    std::size_t penCount() const { return pens_.size(); }

private:
    Outline outlinePath(PATHOBJ* path);
    bool drawEllipse();
    void setPolyFillMode(std::uint32_t mode);
    void selectPen(std::size_t index);

    EmfDC& dc_;
    SharedContext& shared_;
    POINTL current_{-1, -1};
    std::uint32_t fillMode_ = 0;
    RECTL bounds_{};
    std::vector<Point16> points_;
    std::vector<std::uint8_t> types_;
    std::vector<Pen> pens_;
    // The selected pen: an index into pens_, or one of the markers below.
    static constexpr std::size_t NO_PEN = SIZE_MAX, STOCK_NULL_PEN = SIZE_MAX - 1;
    std::size_t selected_ = NO_PEN;
};

} // namespace rnd
