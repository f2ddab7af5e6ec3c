// The page metafile writer on its own: header, record layouts, padding, sizes and limits.
#include "EmfDC.h"

#include "A4Caps.h"
#include "DriverHarness.h"

#include "printer/common/compress/tests/CompressFixture.h"

#include "platform/emf/CustomComment.h"
#include "platform/emf/Header.h"
#include "platform/emf/RecordTypes.h"
#include "platform/emf/RecordWalker.h"

#include <gtest/gtest.h>

extern "C" {
#include <uemf.h>
}

#include <functional>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using rnd::EmfDC;

// The writer uses its page buffer again after resetPage, so a test that goes on with the writer
// needs its own copy of the page.
std::string copy(emf::ByteView v) { return std::string(reinterpret_cast<const char*>(v.data()), v.size()); }

using rndtest::recordsOf;

TEST(PageWriter, AnEmptyPageHoldsHeaderAndEofWithEmptyBounds)
{
    EmfDC dc;
    dc.setPageSizes(rndtest::a4At600Dpi());
    const std::string page = copy(dc.endPage());
    // 108 bytes of header and 20 of end record.
    ASSERT_EQ(page.size(), 128u);
    const emf::Header h = emf::readHeader(emf::ByteView(page));
    EXPECT_EQ(h.size, 108u);
    // Bounds are inclusive in EMF, so right and bottom one below left and top mean that nothing
    // was drawn; four zeros would be one pixel.
    EXPECT_EQ(h.bounds.left, 0);
    EXPECT_EQ(h.bounds.top, 0);
    EXPECT_EQ(h.bounds.right, -1);
    EXPECT_EQ(h.bounds.bottom, -1);
    EXPECT_EQ(h.declaredBytes, 128u);
    EXPECT_EQ(h.declaredRecords, 2u);
    const auto records = recordsOf(page);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[1].type, emf::rec::EOF_);
    // The end record holds no palette entries, the offset where they would start, and its own size
    // repeated in its last word.
    EXPECT_EQ(records[1].bytes.u32(8), 0u);
    EXPECT_EQ(records[1].bytes.u32(12), 16u);
    EXPECT_EQ(records[1].bytes.u32(16), 20u);
    compresstest::expectUemfAccepts(page);
}

// A negative size in GDIINFO is in micrometres, a positive one in millimetres, and both must give
// the same header: -210000 and 210 end as 210 mm and 210000 micrometres. Whole millimetres are
// cut, not rounded, so 215900 gives 215. The frame is in hundredths of a millimetre, hence
// micrometres / 10.
TEST(PageWriter, PageSizesInMillimetresOrMicrometres)
{
    struct Case {
        LONG horz, vert;
        LONG mmX, mmY, umX, umY;
    };
    for (const Case& c : {Case{-210000, -297000, 210, 297, 210000, 297000}, Case{210, 297, 210, 297, 210000, 297000},
                          Case{-215900, -279400, 215, 279, 215900, 279400}}) {
        EmfDC dc;
        GDIINFO g = rndtest::a4At600Dpi();
        g.ulHorzSize = static_cast<ULONG>(c.horz);
        g.ulVertSize = static_cast<ULONG>(c.vert);
        dc.setPageSizes(g);
        const emf::Header h = emf::readHeader(dc.endPage());
        EXPECT_EQ(h.device.cx, 4961);
        EXPECT_EQ(h.device.cy, 7016);
        EXPECT_EQ(h.millimeters.cx, c.mmX) << c.horz;
        EXPECT_EQ(h.millimeters.cy, c.mmY);
        EXPECT_EQ(h.micrometers.cx, c.umX);
        EXPECT_EQ(h.micrometers.cy, c.umY);
        EXPECT_EQ(h.frame.right, c.umX / 10);
        EXPECT_EQ(h.frame.bottom, c.umY / 10);
    }
}

TEST(PageWriter, ObjectIndicesStartAtOneOnEveryPageAndTheHeaderCountsThem)
{
    EmfDC dc;
    // Pens and brushes share one index sequence. Index 0 is reserved in EMF, so two objects make a
    // handle count of 3, and the single object after resetPage makes 2.
    EXPECT_EQ(dc.createPen(0, 0, 0x112233), 1u);
    EXPECT_EQ(dc.createBrushIndirect(0, 0x00FF00, 0), 2u);
    std::string page = copy(dc.endPage());
    EXPECT_EQ(emf::ByteView(page).u16(56), 3u) << "nHandles";
    dc.resetPage();
    EXPECT_EQ(dc.createBrushIndirect(0, 0x00FF00, 0), 1u);
    page = copy(dc.endPage());
    EXPECT_EQ(emf::ByteView(page).u16(56), 2u);
}

TEST(PageWriter, OddRecordsArePaddedWithTheirLastWordCleared)
{
    EmfDC dc;
    // Fill the buffer with a large record first, so that a later page reuses dirty memory.
    std::string bits(400, '\xEE');
    // These bytes are no real bitmap header. The page they go into is never read; it only leaves
    // 0xEE where the next page's record will lie.
    std::string info(40, '\xEE');
    dc.createDibPatternBrushPt(emf::ByteView(info), emf::ByteView(bits));
    dc.endPage();
    dc.resetPage();
    const rnd::Point16 points[] = {{1, 2}, {3, 4}, {5, 6}};
    const std::uint8_t types[] = {6, 2, 3};
    // Three points take 12 bytes after the 28 fixed ones, so the types lie at 40 to 42 and the
    // padding byte at 43, which would keep its old value if the writer left it alone.
    dc.polyDraw16({1, 2, 5, 6}, points, types);
    const std::string page = copy(dc.endPage());
    const auto records = recordsOf(page);
    ASSERT_EQ(records.size(), 3u);
    const emf::Record& poly = records[1];
    EXPECT_EQ(poly.size(), 44u) << "28 + 5 x 3 = 43, padded";
    EXPECT_EQ(poly.bytes.u8(40), 6u);
    EXPECT_EQ(poly.bytes.u8(42), 3u);
    EXPECT_EQ(poly.bytes.u8(43), 0u);
    compresstest::expectUemfAccepts(page);
}

// One writer of each record kind, with the size its record must have.
struct RecordCase {
    const char* name;
    std::uint32_t type;
    std::size_t size;
    std::function<void(EmfDC&)> write;
};

std::vector<RecordCase> recordCases()
{
    // A 2 x 2 bitmap of 24 bits per pixel: rows of 8 bytes.
    std::string info;
    // The 40 bytes of a BITMAPINFOHEADER, with 16 as its image size. A row of 2 x 3 = 6 bytes is
    // padded to 8, and 40 + 2 x 8 = 56 is what the bitmap adds to the record sizes below.
    for (std::uint32_t v : {40u, 2u, 2u})
        emf::putU32(info, v);
    emf::putU16(info, 1);
    emf::putU16(info, 24);
    for (std::uint32_t v : {0u, 16u, 0u, 0u, 0u, 0u})
        emf::putU32(info, v);
    const std::string bits(16, '\x7F');
    const std::uint32_t dashes[] = {30, 10};
    // Each `write` has to append exactly one record, as the tests look for it between the header
    // and the end record. Those that use `info`, `bits` or `dashes` capture by value, because
    // these locals are gone when the table is used.
    return {
        {"CREATEPEN", emf::rec::CREATEPEN, sizeof(U_EMRCREATEPEN), [](EmfDC& dc) { dc.createPen(0, 3, 0xFF); }},
        {"CREATEBRUSHINDIRECT", emf::rec::CREATEBRUSHINDIRECT, sizeof(U_EMRCREATEBRUSHINDIRECT),
         [](EmfDC& dc) { dc.createBrushIndirect(2, 0xFF, 3); }},
        {"EXTCREATEPEN", emf::rec::EXTCREATEPEN, sizeof(U_EMREXTCREATEPEN),
         [](EmfDC& dc) { dc.extCreatePen(0x10000, 5, 0xFF, {}); }},
        {"EXTCREATEPEN with two entries", emf::rec::EXTCREATEPEN, sizeof(U_EMREXTCREATEPEN) + 8,
         [=](EmfDC& dc) { dc.extCreatePen(0x10207, 5, 0xFF, dashes); }},
        {"CREATEDIBPATTERNBRUSHPT", emf::rec::CREATEDIBPATTERNBRUSHPT, sizeof(U_EMRCREATEDIBPATTERNBRUSHPT) + 56,
         [=](EmfDC& dc) { dc.createDibPatternBrushPt(emf::ByteView(info), emf::ByteView(bits)); }},
        {"SETCOLORADJUSTMENT", emf::rec::SETCOLORADJUSTMENT, sizeof(U_EMRSETCOLORADJUSTMENT),
         [](EmfDC& dc) { dc.setColorAdjustment({24, 0, 0, 10000, 10000, 10000, 0, 10000, 0, 0, 0, 0}); }},
        {"SETBRUSHORGEX", emf::rec::SETBRUSHORGEX, sizeof(U_EMRSETBRUSHORGEX), [](EmfDC& dc) { dc.setBrushOrgEx({1, 2}); }},
        {"INTERSECTCLIPRECT", emf::rec::INTERSECTCLIPRECT, sizeof(U_EMRINTERSECTCLIPRECT),
         [](EmfDC& dc) { dc.intersectClipRect({1, 2, 3, 4}); }},
        {"EXTSELECTCLIPRGN", emf::rec::EXTSELECTCLIPRGN, 16, [](EmfDC& dc) { dc.removeClip(); }},
        {"ELLIPSE", emf::rec::ELLIPSE, sizeof(U_EMRELLIPSE), [](EmfDC& dc) { dc.ellipse({1, 2, 3, 4}); }},
        {"STROKEPATH", emf::rec::STROKEPATH, sizeof(U_EMRSTROKEPATH), [](EmfDC& dc) { dc.strokePath({1, 2, 3, 4}); }},
        {"SELECTCLIPPATH", emf::rec::SELECTCLIPPATH, sizeof(U_EMRSELECTCLIPPATH), [](EmfDC& dc) { dc.selectClipPath(5); }},
        {"BITBLT", emf::rec::BITBLT, sizeof(U_EMRBITBLT), [](EmfDC& dc) { dc.bitBltWithoutSource({1, 2, 3, 4}, 0x42); }},
        {"STRETCHDIBITS", emf::rec::STRETCHDIBITS, sizeof(U_EMRSTRETCHDIBITS) + 56,
         [=](EmfDC& dc) {
             dc.stretchDIBits({0, 0, 4, 4}, {0, 0, 2, 2}, emf::ByteView(info), emf::ByteView(bits), 0xCC0020);
         }},
        {"EXTCREATEFONTINDIRECTW", emf::rec::EXTCREATEFONTINDIRECTW, sizeof(U_EMREXTCREATEFONTINDIRECTW),
         [](EmfDC& dc) {
             rnd::FontRecord font;
             font.face = u"DejaVu Sans";
             dc.extCreateFontIndirectW(font);
         }},
        // 76 fixed bytes (libuemf's structure leaves the optional rectangle and spacing
        // offset out of its size), three characters and their terminator, three spacings.
        {"EXTTEXTOUTW", emf::rec::EXTTEXTOUTW, 76 + 8 + 12,
         [](EmfDC& dc) {
             const std::int32_t dx[] = {10, 10, 12};
             dc.extTextOutW({0, 0, 40, 20}, {0, 15}, std::u16string_view(u"abc"), 0, dx);
         }},
        {"EXTTEXTOUTW without spacing", emf::rec::EXTTEXTOUTW, 76 + 12,
         [](EmfDC& dc) { dc.extTextOutW({0, 0, 40, 20}, {0, 15}, std::u16string_view(u"abcd"), 0x10, {}); }},
        {"EXTTEXTOUTW padded after its spacing", emf::rec::EXTTEXTOUTW, 76 + 6 + 8 + 2,
         [](EmfDC& dc) {
             // Two characters and a terminator take 6 bytes, so the spacing starts at 82, off a
             // 4-byte boundary, and the 2 padding bytes come only after it, at 90: 92 in all. One
             // value is negative because spacings are signed.
             const std::int32_t dx[] = {-7, 9};
             dc.extTextOutW({0, 0, 40, 20}, {0, 15}, std::u16string_view(u"ab"), 0, dx);
         }},
    };
}

TEST(PageWriter, RecordSizesMatchThePublishedStructures)
{
    // A new writer for each case keeps the record at index 1. A wrong number of records ends the
    // whole test, since records[1] would then be another record or absent.
    for (const RecordCase& c : recordCases()) {
        EmfDC dc;
        c.write(dc);
        const std::string page = copy(dc.endPage());
        EXPECT_EQ(emf::ByteView(page).u32(4), sizeof(U_EMRHEADER));
        const auto records = recordsOf(page);
        ASSERT_EQ(records.size(), 3u) << c.name;
        EXPECT_EQ(records[1].type, c.type) << c.name;
        EXPECT_EQ(records[1].size(), c.size) << c.name;
        compresstest::expectUemfAccepts(page);
    }
}

// The page buffer is reused from page to page without being cleared: every byte a record
// does not set must still come out 0, as on a writer that never held a page.
TEST(PageWriter, ARecordOverAReusedBufferEqualsTheSameRecordOnAFreshWriter)
{
    // A complete comment record of 4096 bytes: type and size first, 0xEE after them. It is longer
    // than any record in the table, so each of those lands fully on used bytes.
    std::string dirt;
    emf::putU32(dirt, emf::rec::GDICOMMENT);
    emf::putU32(dirt, 4096);
    dirt.resize(4096, '\xEE');
    for (const RecordCase& c : recordCases()) {
        EmfDC fresh;
        fresh.setPageSizes(rndtest::a4At600Dpi());
        c.write(fresh);
        EmfDC reused;
        reused.setPageSizes(rndtest::a4At600Dpi());
        reused.gdiComment(emf::ByteView(dirt));
        // Ending and resetting the first page makes the record under test start where the comment
        // was. The page sizes are given again so that both headers come from the same input. Whole
        // pages are compared, so counts, handles or bounds left from the first page would show
        // too.
        reused.endPage();
        reused.resetPage();
        reused.setPageSizes(rndtest::a4At600Dpi());
        c.write(reused);
        EXPECT_EQ(copy(reused.endPage()), copy(fresh.endPage())) << c.name;
    }
}

TEST(PageWriter, HeaderCountsAndBoundsFollowEveryRecord)
{
    EmfDC dc;
    dc.setPageSizes(rndtest::a4At600Dpi());
    // setBkMode, beginPath and endPath draw nothing yet count as records. The bounds are the union
    // of the rest: the fill gives 10, 10, the line's end gives 700 and its start, set by moveToEx,
    // gives 900. With the end point alone the bottom would be 400.
    dc.setBkMode(1);
    dc.rectangle({100, 200, 300, 400});
    dc.moveToEx({50, 900});
    dc.lineTo({700, 250});
    dc.beginPath();
    dc.endPath();
    dc.fillPath({10, 10, 20, 20});
    const std::string page = copy(dc.endPage());
    const emf::Header h = emf::readHeader(emf::ByteView(page));
    EXPECT_EQ(h.declaredBytes, page.size());
    EXPECT_EQ(h.declaredRecords, recordsOf(page).size());
    EXPECT_EQ(h.bounds.left, 10);
    EXPECT_EQ(h.bounds.top, 10);
    EXPECT_EQ(h.bounds.right, 700);
    EXPECT_EQ(h.bounds.bottom, 900);
    compresstest::expectUemfAccepts(page);
}

TEST(PageWriter, AnotherConverterDrawsTheRectanglesPathsAndEllipses)
{
    EmfDC dc;
    dc.setPageSizes(rndtest::a4At600Dpi());
    const std::uint32_t brush = dc.createBrushIndirect(0, 0x0000FF, 0);
    dc.selectObject(brush);
    dc.rectangle({100, 100, 900, 500});
    dc.ellipse({1000, 1000, 1600, 1400});
    const rnd::Point16 points[] = {{100, 2000}, {500, 2300}, {900, 2000}, {100, 2000}};
    // Move, line, line, and a line that closes the figure (2 | 1): a triangle.
    const std::uint8_t types[] = {6, 2, 2, 3};
    dc.beginPath();
    dc.polyDraw16({100, 2000, 900, 2300}, points, types);
    dc.endPath();
    dc.fillPath({100, 2000, 900, 2300});
    const std::string svg = compresstest::svgOf(copy(dc.endPage()));
    EXPECT_NE(svg.find("<rect"), std::string::npos) << svg;
    EXPECT_NE(svg.find("<ellipse"), std::string::npos) << svg;
    EXPECT_NE(svg.find("<path"), std::string::npos) << svg;
}

TEST(PageWriter, ARecordThatWouldPassThePageLimitFailsAndTheRestStaysWhole)
{
    // Room for exactly the header, one 24-byte rectangle and the 20-byte end record: 152. A page
    // may fill the limit, but a second rectangle would make 176. The refused record must leave no
    // bytes or counts behind, and the end record must still fit.
    EmfDC dc(108 + 24 + 20);
    dc.setPageSizes(rndtest::a4At600Dpi());
    dc.rectangle({0, 0, 5, 5});
    EXPECT_THROW(dc.rectangle({0, 0, 6, 6}), std::length_error);
    const std::string page = copy(dc.endPage());
    EXPECT_EQ(recordsOf(page).size(), 3u);
    EXPECT_EQ(emf::readHeader(emf::ByteView(page)).declaredBytes, page.size());
}

// The embedded font travels inside a private comment that the page compression takes
// apart; the header counts only the font record it stands for.
TEST(PageWriter, AnEmbeddedFontIsCountedAsItsFontRecord)
{
    EmfDC dc;
    dc.setPageSizes(rndtest::a4At600Dpi());
    // The odd length makes padding necessary: 360 + 1001 = 1361, rounded up to 1364.
    const std::string file(1001, '\x5A');
    rnd::FontRecord font;
    font.face = u"Vellomar Letters";
    EXPECT_EQ(dc.extCreateFontIndirectEmbedded(font, emf::ByteView(file)), 1u);
    EXPECT_EQ(dc.extCreateFontIndirectW(font), 2u);
    const std::string page = copy(dc.endPage());
    const auto records = recordsOf(page);
    ASSERT_EQ(records.size(), 4u);
    const emf::Record& comment = records[1];
    EXPECT_EQ(comment.size(), (360u + 1001u + 3u) & ~3u);
    const auto c = emf::readCustomComment(comment);
    ASSERT_TRUE(c);
    EXPECT_EQ(c->kind, 4u);
    EXPECT_EQ(c->first, 0u);
    // A comment's data size leaves out the 12 bytes of type, record size and the data size itself.
    EXPECT_EQ(comment.bytes.u32(8), comment.size() - 12);
    const emf::FontPayload payload = emf::readFontPayload(*c);
    EXPECT_EQ(payload.fontRecord.size(), 332u);
    EXPECT_EQ(payload.fontRecord.bytes.u32(8), 1u) << "the font's index";
    // The font description starts at offset 12 and its clip precision lies 25 bytes in, hence 37.
    EXPECT_EQ(payload.fontRecord.bytes.data()[37], 0x80) << "CLIP_EMBEDDED";
    EXPECT_EQ(payload.fontFile.size() >= 1001u, true);
    // The page counts as if the comment were the 332-byte font record: 1824 - 1364 + 332 = 792,
    // which is 108 + 332 + 332 + 20. The record count stays 4, since one record stands for one.
    EXPECT_EQ(emf::ByteView(page).u32(48), page.size() - comment.size() + 332) << "header byte count";
    EXPECT_EQ(emf::ByteView(page).u32(52), 4u) << "header record count";
}

} // namespace
