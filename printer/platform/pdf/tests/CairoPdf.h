#pragma once
// PDFs for the interpreter's tests, made by cairo's PDF surface (a producer other than the
// library that reads them).

#include <cstdint>
#include <filesystem>
#include <functional>

typedef struct _cairo cairo_t;

namespace pdftest {

struct PaperPoints {
    double width, height;
};
constexpr PaperPoints A4{595.276, 841.89};
constexpr PaperPoints Letter{612, 792};

// Writes a PDF with one page per size; `draw` paints page `index` (0-based) in points,
// y downwards from the top-left corner.
void writePdf(const std::filesystem::path& file, const std::vector<PaperPoints>& pages,
              const std::function<void(cairo_t*, int index)>& draw);

// An image of `width` × `height` pixels (row after row, 0xRRGGBB, or 0xAARRGGBB with
// `alpha`) painted at the origin, one unit a pixel, without smoothing.
void paintPixels(cairo_t* cr, int width, int height, const std::uint32_t* pixels, bool alpha = false);

// Text in DejaVu Sans at a baseline origin.
void showText(cairo_t* cr, double x, double y, double size, const char* text);

} // namespace pdftest
