/*
 * Aligns the right edges; with parent.bottom 600 and height 100, the second dialog gets y 400, a
 * lone one 500.
 */
#include "preview/shell/ProgressPlacement.h"

WinPos cornerPlacement(const WinRect& dialog, const WinRect& parent, std::size_t dialogCount)
{
    const int h = dialog.height();
    const int n = static_cast<int>(dialogCount);
    int bottom = dialog.bottom;
    if (n > 1 && h + (n * h) / 2 < parent.height())
        bottom += (n * h) / 2;
    return {parent.right - dialog.width(), parent.bottom - (bottom - dialog.top)};
}
