#pragma once
// Colours of the graphics state as the engine hands them to a driver.

#include "printer/platform/ddi.h"

#include <GfxState.h>

namespace pdf {

// A solid colour as the engine hands it to a driver: 0x00BBGGRR.
inline ULONG colourRef(const GfxRGB& rgb)
{
    return static_cast<ULONG>(colToByte(rgb.r)) | static_cast<ULONG>(colToByte(rgb.g)) << 8 |
           static_cast<ULONG>(colToByte(rgb.b)) << 16;
}

inline ULONG fillColour(GfxState* state)
{
    GfxRGB rgb;
    state->getFillRGB(&rgb);
    return colourRef(rgb);
}

inline ULONG strokeColour(GfxState* state)
{
    GfxRGB rgb;
    state->getStrokeRGB(&rgb);
    return colourRef(rgb);
}

} // namespace pdf
