// An image reaches the driver at the size its page shows it, whatever size it declares: never
// more pixels than the device shows of it nor than it has, never more than MOST_IMAGE_BYTES,
// and a bilevel image at one bit a pixel, its pixels where the page puts them.

#include "HandWrittenPdf.h"
#include "PdfPageFixture.h"

#include "printer/platform/pdf/ImagePlacement.h"

#include "platform/emf/RecordTypes.h"

namespace {

namespace fs = std::filesystem;
using pdftest::blitPixel;
using pdftest::i32;
using pdftest::PdfPage;
using pdftest::u32;

// A page that draws one image XObject with `cm` (the image's unit square on the page).
void writeImagePage(const fs::path& file, const std::string& cm, const std::string& image, const std::string& data)
{
    pdftest::writePdfObjects(
        file, {"<< /Type /Catalog /Pages 2 0 R >>", "<< /Type /Pages /Kids [3 0 R] /Count 1 >>",
               "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im1 5 0 R >> >> "
               "/Contents 4 0 R >>",
               pdftest::streamObject("q " + cm + " cm /Im1 Do Q\n"),
               "<< /Type /XObject /Subtype /Image " + image + " /Length " + std::to_string(data.size()) +
                   " >>\nstream\n" + data + "\nendstream"});
}

struct Blit {
    std::int32_t width, height;
    unsigned bitCount;
};

Blit blitOf(const emf::Record& record)
{
    const std::size_t info = u32(record.bytes, 48);
    return {i32(record.bytes, info + 4), std::abs(i32(record.bytes, info + 8)), record.bytes.data()[info + 14]};
}

TEST_F(PdfPage, AnImageArrivesAtTheSizeItsPageShowsIt)
{
    const std::string rgb = "/ColorSpace /DeviceRGB /BitsPerComponent 8",
                      gray1 = "/ColorSpace /DeviceGray /BitsPerComponent 1";
    const struct {
        const char* name;
        std::string cm;
        int width, height;
        std::string kind;
        Blit expected;
    } cases[] = {
        // One inch is 600 device pixels.
        {"larger than shown: the device's pixels", "72 0 0 72 100 100", 2000, 1500, rgb, {600, 600, 24}},
        {"smaller than shown: its own pixels", "72 0 0 72 100 100", 100, 50, rgb, {100, 50, 24}},
        // Capped: the page's shape, as many pixels as the cap holds (0 × 0 below).
        {"a whole page declared 8000 square: capped", "595 0 0 842 0 0", 8000, 8000, rgb, {0, 0, 24}},
        {"a bilevel scan of the page: a bit a pixel, the device's pixels", "595 0 0 842 0 0", 9920, 14032, gray1,
         {4958, 7017, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir.path() / "image.pdf";
        writeImagePage(file, c.cm, "/Width " + std::to_string(c.width) + " /Height " + std::to_string(c.height) + " " + c.kind,
                       std::string(300, '\x5A'));
        const std::vector<std::string> pages = print(file);
        ASSERT_EQ(pages.size(), 1u);
        const auto blits = rndtest::ofType(pages[0], emf::rec::STRETCHDIBITS);
        ASSERT_EQ(blits.size(), 1u);
        const Blit blit = blitOf(blits[0]);
        const double bytes = static_cast<double>(blit.width) * blit.height * blit.bitCount / 8;
        EXPECT_EQ(blit.bitCount, c.expected.bitCount);
        EXPECT_LE(bytes, static_cast<double>(pdf::MOST_IMAGE_BYTES));
        if (c.expected.width == 0) {
            EXPECT_GT(bytes, 0.99 * static_cast<double>(pdf::MOST_IMAGE_BYTES));
            EXPECT_NEAR(static_cast<double>(blit.width) / blit.height, 595.0 / 842, 0.005);
            continue;
        }
        EXPECT_NEAR(blit.width, c.expected.width, 1);
        EXPECT_NEAR(blit.height, c.expected.height, 1);
    }
}

// A bilevel image turned over on the page (its rows and columns run against the device's)
// keeps each pixel where the page puts it.
TEST_F(PdfPage, ABilevelImageTurnedOverKeepsItsPixelsInPlace)
{
    // 2 × 2: white, black / black, black (a sample of 1 is white in DeviceGray).
    const std::string data("\x80\x00", 2);
    const struct {
        const char* name;
        std::string cm;
        std::size_t whiteX, whiteY;  // where the white pixel lands, from the top-left
    } cases[] = {
        {"upright", "100 0 0 100 100 100", 0, 0},
        {"columns reversed", "-100 0 0 100 200 100", 1, 0},
        {"rows reversed", "100 0 0 -100 100 200", 0, 1},
        {"both", "-100 0 0 -100 200 200", 1, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dir.path() / "bilevel.pdf";
        writeImagePage(file, c.cm, "/Width 2 /Height 2 /ColorSpace /DeviceGray /BitsPerComponent 1", data);
        const std::vector<std::string> pages = print(file);
        ASSERT_EQ(pages.size(), 1u);
        const auto blits = rndtest::ofType(pages[0], emf::rec::STRETCHDIBITS);
        ASSERT_EQ(blits.size(), 1u);
        ASSERT_EQ(blitOf(blits[0]).bitCount, 1u);
        for (std::size_t y = 0; y < 2; ++y)
            for (std::size_t x = 0; x < 2; ++x)
                EXPECT_EQ(blitPixel(blits[0].bytes, x, y), x == c.whiteX && y == c.whiteY ? 0xFFFFFFu : 0u)
                    << x << "," << y;
    }
}

} // namespace
