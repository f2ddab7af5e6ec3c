#pragma once

// The device caps of an A4 page at 600 dpi, as the driver reports them for its default
// device mode: sizes in micrometres (negative: exact), resolution in pixels. Enough for
// the page writer to lay out a page header.

#include "printer/platform/ddi.h"

namespace rndtest {

inline GDIINFO a4At600Dpi()
{
    GDIINFO g{};
    g.ulHorzSize = static_cast<ULONG>(-210000);
    g.ulVertSize = static_cast<ULONG>(-297000);
    g.ulHorzRes = 4961;
    g.ulVertRes = 7016;
    return g;
}

} // namespace rndtest
