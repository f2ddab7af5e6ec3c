// Our drawing of a page against an independent one: each fixture is written by emfgen (an
// EMF writer that is not ours), converted to SVG by emf2svg-conv and rasterised by
// rsvg-convert at 96 dpi, and compared with the player's 96-dpi image of the same page.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>
#include <QRawFont>

#include <array>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "PagePainting.h"
#include "outside/libVLMeta/page/EmfPlayer.h"
#include "outside/libVLMeta/page/PageDrawing.h"
#include "outside/libVLMeta/render_qt/QPainterCanvas.h"
#include "shared/foundation/tests/ChildRun.h"
#include "tests/tools/emfgen/EmfGen.h"

namespace drawtest {
namespace {

constexpr int WIDTH = 794, HEIGHT = 1123;  // A4 at 96 dpi

struct OracleCase {
    const char* name;
    std::string records;      // emfgen's "records" array
    double allowedDiffering;  // share of pixels that may differ by more than 64 in a channel
    // The same picture in records the oracle draws faithfully, where it misdraws the
    // fixture's own (it takes excluded clips for intersections, fills pattern brushes
    // black and copies sources whatever the raster operation); empty: the fixture's.
    std::string oracleRecords = {};
    // Makes the records when the test runs (fonts need the application); then `records`
    // is empty.
    std::string (*make)() = nullptr;
};

// A pattern brush of 100-pixel red and blue squares (tiled from the device origin) filling
// (300, 300)-(1500, 1500), or, for the oracle, the squares as rectangles.
std::string checkerPage(bool asRectangles)
{
    constexpr int cell = 100, red = 0xFF0000, blue = 0x0000FF;
    std::string out = R"([{"op": "stock", "index": 8}, )";
    if (asRectangles) {
        for (int y = 300; y < 1500; y += cell)
            for (int x = 300; x < 1500; x += cell)
                out += R"({"op": "brush", "color": )" + std::to_string((x / cell + y / cell) % 2 ? blue : red) +
                       R"(}, {"op": "rectangle", "box": [)" + std::to_string(x) + ", " + std::to_string(y) + ", " +
                       std::to_string(x + cell + 1) + ", " + std::to_string(y + cell + 1) + "]}, ";
        out.resize(out.size() - 2);
        return out + "]";
    }
    std::string pixels;
    for (int y = 0; y < 2 * cell; ++y)
        for (int x = 0; x < 2 * cell; ++x)
            pixels += std::to_string((x / cell + y / cell) % 2 ? blue : red) + ",";
    pixels.pop_back();
    return out + R"({"op": "pattern_brush", "image": {"width": 200, "height": 200, "pixels": [)" + pixels +
           R"(]}}, {"op": "rectangle", "box": [300, 300, 1500, 1500]}])";
}

// A 4 x 4 image of four coloured quadrants, top-down.
#define QUADRANTS \
    R"("image": {"width": 4, "height": 4, "pixels": [16711680, 16711680, 65280, 65280, 16711680, 16711680, 65280, 65280, 255, 255, 16777215, 16777215, 255, 255, 16777215, 16777215]})"

// A square image of four coloured quadrants (top left, top right, bottom left, bottom
// right) for emfgen.
std::string quadrantImage(int side, const std::array<int, 4>& colours)
{
    std::string pixels;
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            pixels += std::to_string(colours[(y < side / 2 ? 0 : 2) + (x < side / 2 ? 0 : 1)]) + ",";
    pixels.pop_back();
    return R"("image": {"width": )" + std::to_string(side) + R"(, "height": )" + std::to_string(side) +
           R"(, "pixels": [)" + pixels + "]}";
}

// A red square, and a block transfer of 240 x 240 pixels whose top-left quadrant covers
// the square's corner, inverting what is there; for the oracle, a copy of the outcome.
std::string invertedQuadrantsPage(bool outcome)
{
    constexpr int red = 0xFF0000, green = 0x00FF00, blue = 0x0000FF, white = 0xFFFFFF, black = 0,
                  magenta = 0xFF00FF, yellow = 0xFFFF00;
    const std::string image = outcome ? quadrantImage(240, {black, magenta, yellow, black})
                                      : quadrantImage(240, {red, green, blue, white});
    return R"([{"op": "stock", "index": 8}, {"op": "brush", "color": 16711680},
               {"op": "rectangle", "box": [300, 300, 1021, 1021]},
               {"op": "bitblt", "box": [900, 900, 240, 240], "rop": )" +
           std::to_string(outcome ? 0xCC0020 : 0x660046) + ", " + image + "}]";
}

// Two lines of text whose spacing arrays give each character the advance the face gives it
// (rounded to device pixels, as a printer driver writes them), at the escapement.
std::string spacedTextPage(int escapement)
{
    const QRawFont face = QRawFont::fromFont([] {
        QFont f("Liberation Sans");
        f.setPixelSize(120);
        f.setHintingPreference(QFont::PreferNoHinting);
        return f;
    }());
    const auto line = [&](int x, int y, const QString& text) {
        std::string dx;
        for (const QPointF& a : face.advancesForGlyphIndexes(face.glyphIndexesForString(text)))
            dx += std::to_string(std::lround(a.x())) + ",";
        dx.pop_back();
        return R"({"op": "text", "x": )" + std::to_string(x) + R"(, "y": )" + std::to_string(y) + R"(, "text": ")" +
               text.toStdString() + R"(", "dx": [)" + dx + "]}";
    };
    return R"([{"op": "font", "height": -120, "escapement": )" + std::to_string(escapement) +
           R"(, "face": "Liberation Sans"}, {"op": "bk_mode", "mode": 1}, {"op": "align", "mode": 24}, )" +
           (escapement == 0 ? line(300, 1500, "Spaced letters of a line") + ", " + line(300, 1700, "Another line, with commas.")
                            : line(800, 2500, "Spaced letters of a line") + ", " + line(1100, 2500, "Another line, with commas.")) +
           "]";
}

const std::vector<OracleCase> oracleCases = {
    {"shapes",
     R"([{"op": "pen", "width": 1, "color": 0},
         {"op": "brush", "color": 255},
         {"op": "rectangle", "box": [300, 300, 1200, 900]},
         {"op": "brush", "color": 65280},
         {"op": "ellipse", "box": [1300, 300, 2200, 900]},
         {"op": "brush", "color": 16711680},
         {"op": "polygon", "points": [[300, 1100], [1200, 1100], [750, 1900]]}])",
     0.02},
    {"alternate fill",
     R"([{"op": "stock", "index": 8}, {"op": "brush", "color": 16711680}, {"op": "fill_mode", "mode": 1},
         {"op": "polypolygon", "polys": [[[300, 300], [1200, 300], [1200, 1200], [300, 1200]],
                                         [[800, 800], [1700, 800], [1700, 1700], [800, 1700]]]}])",
     0.02},
    {"winding fill",
     R"([{"op": "stock", "index": 8}, {"op": "brush", "color": 16711680}, {"op": "fill_mode", "mode": 2},
         {"op": "polypolygon", "polys": [[[300, 300], [1200, 300], [1200, 1200], [300, 1200]],
                                         [[800, 800], [1700, 800], [1700, 1700], [800, 1700]]]}])",
     0.02},
    {"clip rectangle",
     R"([{"op": "stock", "index": 8}, {"op": "brush", "color": 255},
         {"op": "clip_rect", "box": [500, 500, 1500, 1500]},
         {"op": "rectangle", "box": [0, 0, 2000, 2000]}])",
     0.02},
    {"excluded clip",
     R"([{"op": "stock", "index": 8}, {"op": "brush", "color": 255},
         {"op": "clip_rect", "box": [500, 500, 1500, 1500], "exclude": true},
         {"op": "rectangle", "box": [0, 0, 2000, 2000]}])",
     0.02,
     R"([{"op": "stock", "index": 8}, {"op": "brush", "color": 255},
         {"op": "rectangle", "box": [0, 0, 2001, 501]}, {"op": "rectangle", "box": [0, 1500, 2001, 2001]},
         {"op": "rectangle", "box": [0, 500, 501, 1501]}, {"op": "rectangle", "box": [1500, 500, 2001, 1501]}])"},
    {"clip path",
     R"([{"op": "begin_path"}, {"op": "moveto", "x": 300, "y": 300}, {"op": "lineto", "x": 1800, "y": 300},
         {"op": "lineto", "x": 300, "y": 1800}, {"op": "close_figure"}, {"op": "end_path"},
         {"op": "clip_path", "mode": 5},
         {"op": "stock", "index": 8}, {"op": "brush", "color": 32768},
         {"op": "rectangle", "box": [0, 0, 2000, 2000]}])",
     0.02},
    {"path filled and stroked",
     R"([{"op": "pen", "width": 1, "color": 0}, {"op": "brush", "color": 16776960},
         {"op": "begin_path"}, {"op": "moveto", "x": 400, "y": 400}, {"op": "lineto", "x": 1600, "y": 500},
         {"op": "lineto", "x": 1000, "y": 1500}, {"op": "close_figure"}, {"op": "end_path"},
         {"op": "stroke_fill_path"}])",
     0.02},
    {"world transform",
     R"([{"op": "stock", "index": 8}, {"op": "brush", "color": 255},
         {"op": "world", "m": [0.866, 0.5, -0.5, 0.866, 1200, 300]},
         {"op": "rectangle", "box": [0, 0, 1000, 600]}])",
     0.02},
    {"pattern brush", checkerPage(false), 0.02, checkerPage(true)},
    // The oracle smooths every enlarged image: the pages ask for the halftone stretch mode,
    // the one that smooths too.
    {"24-bit bitmap",
     R"([{"op": "stretch_mode"}, {"op": "stretchdibits", "box": [300, 300, 1200, 1200], )" QUADRANTS R"(}])", 0.02},
    {"8-bit bitmap",
     R"([{"op": "stretch_mode"}, {"op": "stretchdibits", "box": [300, 300, 1200, 1200], "bpp": 8, )" QUADRANTS
     R"(}])",
     0.02},
    {"block transfer of the brush",
     R"([{"op": "brush", "color": 16711935}, {"op": "bitblt", "box": [300, 300, 1200, 900], "rop": 15728673}])",
     0.02},
    // The red square lies under the source's red quadrant: red on red gives black; the
    // other quadrants lie on white and turn into their complements.
    {"block transfer inverting the source", invertedQuadrantsPage(false), 0.02, invertedQuadrantsPage(true)},
    // The oracle ignores spacing arrays and rotates the top-aligned reference point in the
    // page's axes: the runs carry the face's own advances and sit on their baseline.
    {"text with spacing", "", 0.06, "", [] { return spacedTextPage(0); }},
    {"text at escapement 900", "", 0.06, "", [] { return spacedTextPage(900); }},
};

void PrintTo(const OracleCase& c, std::ostream* os)
{
    *os << c.name;
}

class Oracle : public ::testing::TestWithParam<OracleCase> {
protected:
    void run(const std::vector<std::string>& argv)
    {
        testchild::ChildRun child(argv, {}, dir_.path());
        ASSERT_EQ(child.wait(), 0) << argv[0] << ": " << child.err();
    }

    testfs::TempDir dir_;
};

QImage ours(const std::string& emfPath)
{
    const std::string bytes = testchild::readFile(emfPath);
    const emf::ByteView page(bytes);
    QImage image(WIDTH, HEIGHT, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    vlmeta::QPainterCanvas canvas(painter);
    canvas.setTransform(vlmeta::deviceToTarget(emf::readHeader(page), vlmeta::RectD{0, 0, WIDTH, HEIGHT}));
    vlmeta::EmfPlayer(canvas).play(page);
    return image;
}

TEST_P(Oracle, OurImageMatchesTheIndependentRasterisation)
{
    const OracleCase& c = GetParam();
    const std::filesystem::path emf = dir_.path() / "page.emf", svg = dir_.path() / "page.svg",
                                png = dir_.path() / "page.png";
    const std::filesystem::path oracleEmf = dir_.path() / "oracle.emf";
    const std::string records = c.make ? c.make() : c.records;
    emfgen::writePage(R"({"records": )" + records + "}", emf.string());
    emfgen::writePage(R"({"records": )" + (c.oracleRecords.empty() ? records : c.oracleRecords) + "}",
                      oracleEmf.string());
    ASSERT_NO_FATAL_FAILURE(run({"emf2svg-conv", "-i", oracleEmf.string(), "-o", svg.string()}));
    ASSERT_NO_FATAL_FAILURE(run({"rsvg-convert", "-w", std::to_string(WIDTH), "-h", std::to_string(HEIGHT), "-b",
                                 "white", "-o", png.string(), svg.string()}));
    const QImage oracle = QImage(QString::fromStdString(png.string())).convertToFormat(QImage::Format_RGB32);
    ASSERT_EQ(oracle.size(), QSize(WIDTH, HEIGHT));
    const QImage mine = ours(emf.string());

    int differing = 0, inked = 0;
    for (int y = 0; y < HEIGHT; ++y) {
        for (int x = 0; x < WIDTH; ++x) {
            const QRgb a = mine.pixel(x, y), b = oracle.pixel(x, y);
            inked += a != qRgb(255, 255, 255);
            differing += !near(mine, x, y, b);
        }
    }
    ASSERT_GT(inked, 0) << "nothing drawn";
    const double share = double(differing) / (WIDTH * HEIGHT);
    EXPECT_LE(share, c.allowedDiffering) << differing << " pixels differ";
    if (std::getenv("VL_ORACLE_KEEP")) {
        mine.save(QString::fromStdString(std::string(std::getenv("VL_ORACLE_KEEP")) + "/" + c.name + "-ours.png"));
        oracle.save(QString::fromStdString(std::string(std::getenv("VL_ORACLE_KEEP")) + "/" + c.name + "-oracle.png"));
    }
}

INSTANTIATE_TEST_SUITE_P(Fixtures, Oracle, ::testing::ValuesIn(oracleCases), CaseName());

} // namespace
} // namespace drawtest
