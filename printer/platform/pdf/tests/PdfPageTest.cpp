// A PDF page drawn through the interpreter, the engine objects and the render driver, then
// read back from the job's spool data: its text where the PDF put it, and its shapes as
// filled paths in their colours.

#include "printer/platform/pdf/PdfJob.h"

#include "CairoPdf.h"
#include "printer/rnddll/tests/DriverHarness.h"

#include "platform/emf/RecordTypes.h"
#include "platform/emf/TextCollector.h"

#include <cairo.h>

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;

// One device pixel at 600 dpi in page units (0.01 mm).
constexpr double kDeviceUnit = 2540.0 / 600;
// Points to page units.
constexpr double pageUnits(double points) { return points * 2540.0 / 72; }

std::uint32_t u32(const emf::ByteView& bytes, std::size_t at)
{
    if (at + 4 > bytes.size())
        throw std::out_of_range("record too short");
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = v << 8 | bytes.data()[at + i];
    return v;
}

class PdfPage : public rndtest::DriverHarness {
protected:
    void SetUp() override
    {
        installPrinter();
        openDevice();
    }

    // The PDF's pages drawn as one document; the pages the driver wrote.
    std::vector<std::string> print(const fs::path& file)
    {
        pdf::PdfJob job(file);
        EXPECT_TRUE(startDoc());
        for (int page = 1; page <= job.pageCount(); ++page)
            job.renderPage(page, driver(), device(), 600);
        EXPECT_TRUE(endDoc());
        return pages();
    }
};

TEST_F(PdfPage, TextAndAFilledShapeArriveWhereThePdfDrewThem)
{
    const fs::path file = dir.path() / "letter.pdf";
    pdftest::writePdf(file, {pdftest::A4}, [](cairo_t* cr, int) {
        cairo_set_source_rgb(cr, 0, 0, 0);
        pdftest::showText(cr, 72, 100, 24, "Invoice 7");
        cairo_set_source_rgb(cr, 1, 0, 0);
        cairo_rectangle(cr, 72, 200, 200, 100);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0, 0, 1);
        cairo_arc(cr, 400, 400, 50, 0, 2 * 3.14159265358979);
        cairo_fill(cr);
    });

    const std::vector<std::string> pages = print(file);
    ASSERT_EQ(pages.size(), 1u);
    const std::string& page = pages[0];

    const emf::PageText text = emf::collectText(emf::ByteView(page));
    std::u32string all;
    for (const auto& run : text.runs)
        all += run.text();
    EXPECT_EQ(all, U"Invoice 7");
    ASSERT_FALSE(text.runs.empty());
    EXPECT_NEAR(text.runs[0].reference.x, pageUnits(72), 2 * kDeviceUnit);
    EXPECT_NEAR(text.runs[0].reference.y, pageUnits(100), 2 * kDeviceUnit);
    EXPECT_NEAR(text.runs[0].emHeight, pageUnits(24), 2 * kDeviceUnit);
    EXPECT_EQ(text.runs[0].color, 0x000000u);

    // Both shapes become filled paths in their own brushes: red, then blue.
    std::vector<std::uint32_t> brushColours;
    for (const auto& record : rndtest::ofType(page, emf::rec::CREATEBRUSHINDIRECT))
        brushColours.push_back(u32(record.bytes, 16));
    EXPECT_EQ(brushColours, (std::vector<std::uint32_t>{0x0000FF, 0xFF0000}));
    // Their bounds in device pixels: points × 600 / 72.
    const auto fills = rndtest::ofType(page, emf::rec::FILLPATH);
    ASSERT_EQ(fills.size(), 2u);
    const double expected[2][4] = {{600, 1666.7, 2266.7, 2500}, {2916.7, 2916.7, 3750, 3750}};
    for (int shape = 0; shape < 2; ++shape)
        for (int side = 0; side < 4; ++side)
            EXPECT_NEAR(static_cast<std::int32_t>(u32(fills[shape].bytes, 8 + 4 * side)), expected[shape][side], 2)
                << "shape " << shape << " side " << side;
    EXPECT_EQ(rndtest::ofType(page, emf::rec::BEGINPATH).size(), 2u);
}

TEST_F(PdfPage, DocumentsThatCannotBePrintedAreRefusedWithTheirReason)
{
    const fs::path good = dir.path() / "good.pdf";
    pdftest::writePdf(good, {pdftest::A4}, [](cairo_t* cr, int) { pdftest::showText(cr, 72, 72, 12, "x"); });
    std::ifstream in(good, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    struct Case {
        const char* name;
        std::string content;
    };
    const Case cases[] = {
        {"text.pdf", "Dear Anna,\nthis is not a PDF.\n"},
        {"empty.pdf", ""},
        {"cut.pdf", bytes.substr(0, bytes.size() / 3)},
    };
    for (const Case& c : cases) {
        const fs::path file = dir.path() / c.name;
        std::ofstream(file, std::ios::binary) << c.content;
        try {
            pdf::PdfJob job(file);
            ADD_FAILURE() << c.name << " was accepted";
        } catch (const pdf::PdfError& e) {
            EXPECT_NE(std::string(e.what()).find(c.name), std::string::npos) << e.what();
        }
    }
}

} // namespace
