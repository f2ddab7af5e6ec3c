// vellomar-texttopdf: the "Vellomar" queue's filter for plain text. cupsd runs it as any filter
// (job, user, title, copies, options, and the file or standard input); it lays the text out on
// A4 pages in DejaVu Sans Mono through cairo, whose PDF maps every glyph back to its character,
// so that the captured mailing holds the text's letters, and hands that PDF to CUPS's own
// pdftopdf with the same arguments, which applies page ranges, number-up and the rest of the
// job's options as for a PDF. Errors go to cupsd's log as "ERROR:" lines, with exit code 1.

#include "printer/cups/textfilter/TextPages.h"

#include <cairo-pdf.h>
#include <cairo.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// A4 in points, the margins, and the font: 80 columns and 61 lines a page.
constexpr double PAGE_WIDTH = 595.276, PAGE_HEIGHT = 841.89, MARGIN = 54, FONT_SIZE = 10, LINE_HEIGHT = 12;
constexpr std::size_t COLUMNS = 80, LINES = 61;
constexpr const char* FONT = "DejaVu Sans Mono";

std::string readInput(int argc, char** argv)
{
    std::ostringstream bytes;
    if (argc == 7) {
        std::ifstream file(argv[6], std::ios::binary);
        if (!file)
            throw std::runtime_error(std::string("cannot read ") + argv[6]);
        bytes << file.rdbuf();
    } else {
        bytes << std::cin.rdbuf();
    }
    return bytes.str();
}

cairo_status_t writeToFd(void* closure, const unsigned char* data, unsigned int length)
{
    const int fd = *static_cast<int*>(closure);
    while (length > 0) {
        const ssize_t written = ::write(fd, data, length);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return CAIRO_STATUS_WRITE_ERROR;
        data += written;
        length -= static_cast<unsigned int>(written);
    }
    return CAIRO_STATUS_SUCCESS;
}

// The pages as a PDF into `fd`.
void writePdf(const std::vector<std::vector<std::string>>& pages, const std::string& title, int fd)
{
    cairo_surface_t* surface = cairo_pdf_surface_create_for_stream(writeToFd, &fd, PAGE_WIDTH, PAGE_HEIGHT);
    cairo_pdf_surface_set_metadata(surface, CAIRO_PDF_METADATA_TITLE, title.c_str());
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, FONT, CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, FONT_SIZE);
    cairo_set_source_rgb(cr, 0, 0, 0);
    for (const auto& page : pages) {
        double baseline = MARGIN + FONT_SIZE;
        for (const std::string& line : page) {
            cairo_move_to(cr, MARGIN, baseline);
            cairo_show_text(cr, line.c_str());
            baseline += LINE_HEIGHT;
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    const cairo_status_t status = cairo_surface_status(surface);
    cairo_surface_destroy(surface);
    if (status != CAIRO_STATUS_SUCCESS)
        throw std::runtime_error(std::string("cannot write the PDF: ") + cairo_status_to_string(status));
}

// An unnamed file for the PDF: nothing is left behind however the filter ends.
int anonymousFile()
{
    const char* tmp = std::getenv("TMPDIR");
    std::string path = std::string(tmp && *tmp ? tmp : "/tmp") + "/vellomar-text-XXXXXX";
    const int fd = ::mkstemp(path.data());
    if (fd < 0)
        throw std::runtime_error("cannot make a temporary file in " + path + ": " + std::strerror(errno));
    ::unlink(path.c_str());
    return fd;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 6 || argc > 7) {
        std::cerr << "ERROR: usage: vellomar-texttopdf job user title copies options [file]\n";
        return 1;
    }
    try {
        const int pdf = anonymousFile();
        writePdf(vlcups::layOutText(readInput(argc, argv), COLUMNS, LINES), argv[3], pdf);
        if (::lseek(pdf, 0, SEEK_SET) != 0 || ::dup2(pdf, STDIN_FILENO) < 0)
            throw std::runtime_error(std::string("cannot hand the PDF on: ") + std::strerror(errno));
        ::close(pdf);
        const char* serverBin = std::getenv("CUPS_SERVERBIN");
        const std::string pdftopdf = std::string(serverBin && *serverBin ? serverBin : "/usr/lib/cups") +
                                     "/filter/pdftopdf";
        std::vector<char*> args{const_cast<char*>("pdftopdf")};
        for (int i = 1; i <= 5; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        ::execv(pdftopdf.c_str(), args.data());
        throw std::runtime_error("cannot run " + pdftopdf + ": " + std::strerror(errno));
    } catch (const std::exception& e) {
        std::cerr << "ERROR: vellomar-texttopdf: " << e.what() << "\n";
        return 1;
    }
}
