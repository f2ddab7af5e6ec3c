/*
 * Produces small PDF files with cairo, and offers helpers that paint pixel images and text on
 * their pages. The writer owns the surface and context and lends the context to a callback once
 * per page; the helpers are meant to be called from that callback and draw with whatever
 * transformation is then in force.
 */
#include "CairoPdf.h"

#include <cairo-pdf.h>
#include <cairo.h>

#include <stdexcept>
#include <vector>

namespace pdftest {

void writePdf(const std::filesystem::path& file, const std::vector<PaperPoints>& pages,
              const std::function<void(cairo_t*, int index)>& draw)
{
    if (pages.empty())
        throw std::invalid_argument("a PDF needs a page");
    cairo_surface_t* surface = cairo_pdf_surface_create(file.c_str(), pages[0].width, pages[0].height);
    cairo_t* cr = cairo_create(surface);
    for (std::size_t i = 0; i < pages.size(); ++i) {
        // The size has to be set before anything is drawn on the page.
        cairo_pdf_surface_set_size(surface, pages[i].width, pages[i].height);
        // Keeps a page's clip, colour or transformation from reaching the next one.
        cairo_save(cr);
        draw(cr, static_cast<int>(i));
        cairo_restore(cr);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // Finishing writes out the rest of the file, so the status is read after it, and before the
    // surface is released.
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error(std::string("cairo could not write the PDF: ") + cairo_status_to_string(status));
}

// With `alpha`, cairo expects colours already multiplied by it: half-transparent red is
// 0x80800000.
void paintPixels(cairo_t* cr, int width, int height, const std::uint32_t* pixels, bool alpha)
{
    cairo_surface_t* image = cairo_image_surface_create(alpha ? CAIRO_FORMAT_ARGB32 : CAIRO_FORMAT_RGB24, width, height);
    cairo_surface_flush(image);
    unsigned char* data = cairo_image_surface_get_data(image);
    const int stride = cairo_image_surface_get_stride(image);
    // The stride counts bytes and may exceed the row's pixels, while `pixels` is packed without
    // gaps.
    for (int row = 0; row < height; ++row)
        for (int column = 0; column < width; ++column)
            reinterpret_cast<std::uint32_t*>(data + row * stride)[column] = pixels[row * width + column];
    cairo_surface_mark_dirty(image);
    cairo_set_source_surface(cr, image, 0, 0);
    // The filter belongs to the source pattern, so it is set after the source.
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint(cr);
    cairo_surface_destroy(image);
}

void showText(cairo_t* cr, double x, double y, double size, const char* text)
{
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text);
}

} // namespace pdftest
