/*
 * Produces test documents by running typesetting programs from /usr/bin as child processes. The
 * groff functions feed the source in on standard input and store what comes out on standard
 * output, while ps2pdf and pango-view read an intermediate file beside the target and write the
 * PDF themselves. A nonzero exit code or a failed write ends in a std::runtime_error, so a caller
 * that gets control back can go on to open the file.
 */
#include "ToolDocuments.h"

#include "shared/foundation/tests/ChildRun.h"

#include <fstream>
#include <stdexcept>

namespace pdftest {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs a program; its standard output.
std::string run(const std::vector<std::string>& argv, const fs::path& workDir, const std::string& input = {})
{
    testchild::ChildRun child(argv, {}, workDir, input);
    const int code = child.wait(120s);
    if (code != 0)
        throw std::runtime_error(argv[0] + " failed (" + std::to_string(code) + "): " + child.err());
    return child.out();
}

void write(const fs::path& file, const std::string& bytes)
{
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << bytes;
    // Flushing here brings out errors such as a full disk, which the stream's destructor would
    // swallow.
    if (!out.flush())
        throw std::runtime_error("cannot write " + file.string());
}

const char* const kParagraphs[] = {
    "Thank you for your order of 12 May. Our office in Fjordby has shipped the first half of the "
    "affluent client's waffle irons; the effect of the late delivery on your effort is regrettable.",
    "The table below shows the figures of the different offices, which we find sufficient for "
    "the official audit. Please find the difference of 4,250.75 EUR, if it is efficient to settle "
    "it before the fiscal year ends.",
    "Our staff will shuffle the affairs of the fleet: the offloading of fifty flat boxes at the "
    "airfield, the filing of the affidavit and the offer for the coffee and muffin stall.",
    "Should you find any flaw in the shipment, fill in the enclosed form (reference 7/2026-B) and "
    "return it; our staff will officially confirm the refund within five working days.",
};

} // namespace

std::string groffLetter(int pages)
{
    // Two pages give 48 paragraphs, the four texts twelve times over; zero or fewer give just
    // greeting and closing.
    std::string source = ".LP\nDear Ms Lee,\n";
    // groff's ms sets about 24 of these paragraphs on a page.
    for (int n = 0; n < pages * 24; ++n)
        source += std::string(".PP\n") + kParagraphs[n % 4] + "\n";
    source += ".PP\nYours sincerely,\n.br\nAnna Office\n";
    return source;
}

void groffPostScript(const std::string& source, const fs::path& ps)
{
    // groff has finished before the file is opened, so when it fails an earlier file keeps its
    // contents.
    write(ps, run({"/usr/bin/groff", "-ms", "-Tps"}, ps.parent_path(), source));
}

void groffPdf(const std::string& source, const fs::path& pdf)
{
    write(pdf, run({"/usr/bin/groff", "-ms", "-Tpdf"}, pdf.parent_path(), source));
}

void ghostscriptPdf(const std::string& source, const fs::path& pdf)
{
    // letter.pdf gets letter.ps in the same folder, which stays there afterwards. A target already
    // ending in .ps would be input and output at once.
    const fs::path ps = fs::path(pdf).replace_extension(".ps");
    groffPostScript(source, ps);
    run({"/usr/bin/ps2pdf", ps.string(), pdf.string()}, pdf.parent_path());
}

void cairoTextPdf(const std::string& text, const fs::path& pdf)
{
    const fs::path input = fs::path(pdf).replace_extension(".txt");
    write(input, text);
    run({"/usr/bin/pango-view", "--no-display", "--font=DejaVu Sans 11", "--width=450", "--wrap=word",
         "--output=" + pdf.string(), input.string()},
        pdf.parent_path());
}

} // namespace pdftest
