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
        cairo_pdf_surface_set_size(surface, pages[i].width, pages[i].height);
        cairo_save(cr);
        draw(cr, static_cast<int>(i));
        cairo_restore(cr);
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error(std::string("cairo could not write the PDF: ") + cairo_status_to_string(status));
}

void showText(cairo_t* cr, double x, double y, double size, const char* text)
{
    cairo_select_font_face(cr, "DejaVu Sans", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, size);
    cairo_move_to(cr, x, y);
    cairo_show_text(cr, text);
}

} // namespace pdftest
