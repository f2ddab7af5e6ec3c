#pragma once

// What the graphics-engine stand-in keeps for the program that loads a driver: the device
// surfaces and palettes the driver made through the engine callbacks, and failures a test
// can ask for.

#include "printer/platform/ddi.h"

#include <cstddef>
#include <optional>

namespace gdi {

struct SurfaceRecord {
    SURFOBJ* surface = nullptr;  // valid until EngDeleteSurface
    HDEV device = 0;
    FLONG hooks = 0;
    bool associated = false;
};

// The device surface of a handle; nothing once deleted or never made.
std::optional<SurfaceRecord> surface(HSURF handle);
std::size_t liveSurfaces();
std::size_t livePalettes();
// Paths handed out by CLIPOBJ_ppoGetPath and not yet given back with EngDeletePath.
std::size_t livePaths();
// The next EngCreatePalette fails.
void failNextPalette();
// The next CLIPOBJ_ppoGetPath gives no path.
void failNextClipPath();

} // namespace gdi
