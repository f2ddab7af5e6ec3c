#pragma once

#include <cstddef>

// A window rectangle in screen coordinates, edges as the window system reports them.
struct WinRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int width() const noexcept { return right - left; }
    int height() const noexcept { return bottom - top; }
};

struct WinPos {
    int x = 0;
    int y = 0;
    bool operator==(const WinPos&) const = default;
};

// Where a progress dialog goes at the lower-right corner of its parent when
// dialogCount progress dialogs exist (this one included): flush with the parent's right
// and bottom edges, and, when several exist and the parent is tall enough, raised by
// half the dialog's height per dialog so that they stack instead of covering each other.
WinPos cornerPlacement(const WinRect& dialog, const WinRect& parent, std::size_t dialogCount);
