// The page compressor over whole documents: references to earlier pages, private records
// of the input, markers, page layout and the reader's rebuild as the oracle.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <functional>

#include "platform/emf/RecordTypes.h"
#include "platform/emf/tests/RawPage.h"
#include "printer/common/compress/tests/CompressFixture.h"

namespace {

using namespace compresstest;
using emf::CommentKind;
using vlprn::CVLCompressSess;

// The kinds of private records as these tests meet them: K0 refers to a record of an earlier page,
// K1 wraps a private record found in the input, and K2 is the page check.
constexpr uint16_t K0 = 0, K1 = 1, K2 = 2;

uint32_t u32At(const std::string& s, size_t at) { return emf::ByteView(s).u32(at); }

// Overwrites four bytes in place, low byte first, without changing the length. The index is not
// checked, so at + 4 must not exceed the size of the string.
void putU32At(std::string& s, size_t at, uint32_t v)
{
    for (int i = 0; i < 4; ++i)
        s[at + static_cast<size_t>(i)] = static_cast<char>(v >> (8 * i));
}

std::vector<std::string> repeated(const std::string& p, size_t n) { return std::vector<std::string>(n, p); }

struct RepeatCase {
    const char* name;
    std::string record;  // drawn on every page, between two small state records
};

class RepeatedRecord : public testing::TestWithParam<RepeatCase> {};

// The same large record on every page: page 1 keeps it, later pages refer to it and end
// with their page check; the reader gets every page back byte for byte.
TEST_P(RepeatedRecord, LaterPagesReferToTheFirst)
{
    // The small records on both sides must survive as they are, which shows that the reference
    // takes the place of the large record alone.
    const std::string input = page("{\"op\": \"mapmode\", \"mode\": 1}, " + GetParam().record +
                                   ", {\"op\": \"moveto\", \"x\": 5, \"y\": 6}");
    CVLCompressSess session;
    const std::vector<std::string> pages = repeated(input, 4);
    const Compressed out = compressAll(session, pages);

    // The first page has nothing to refer to and its image is not drawn smaller than its bitmap,
    // so it comes out unchanged and without a page check.
    EXPECT_EQ(out.pages[0], input);
    EXPECT_TRUE(kinds(view(out.pages[0])).empty());
    for (size_t i = 1; i < pages.size(); ++i) {
        SCOPED_TRACE("page " + std::to_string(i + 1));
        EXPECT_EQ(kinds(view(out.pages[i])), (std::vector<uint16_t>{K0, K2}));
        const emf::CustomComment ref = comments(view(out.pages[i]))[0];
        // The reference names page 1 and the first stored record on it; both numbers count from 1.
        EXPECT_EQ(ref.first, 1u);
        EXPECT_EQ(ref.second, 1u);
        EXPECT_LT(out.pages[i].size(), input.size());
        // The header: record count of everything written (the check included), byte count kept.
        EXPECT_EQ(u32At(out.pages[i], 52), u32At(input, 52) + 1);
        // Byte 48 of the header still gives the length of the original page although the page
        // written is shorter, so it cannot be used as the size of the output.
        EXPECT_EQ(u32At(out.pages[i], 48), u32At(input, 48));
        expectUemfAccepts(out.pages[i]);
        // The rebuild gets all output pages because the referenced record has to be fetched from
        // page 1; its page number counts from 1.
        const vlmeta::RebuiltPage rebuilt = rebuild(out.pages, static_cast<uint32_t>(i + 1));
        EXPECT_TRUE(rebuilt.checked);
        EXPECT_EQ(rebuilt.bytes, input);
    }
    const uint32_t* referenced = session.pdwzReferencedPages();
    EXPECT_EQ(referenced[0], 1u);
    EXPECT_EQ(referenced[1], 0u);
}

// None of the images is drawn smaller than its bitmap, so no reduction interferes and page 1 can
// be compared byte for byte. The escape shows that records without a bitmap are cached too.
INSTANTIATE_TEST_SUITE_P(
    Records, RepeatedRecord,
    testing::Values(RepeatCase{"stretch", image(64, 48, 32, 64, 48)},
                    RepeatCase{"stretch_top_down", image(64, -48, 24, 100, 80)},
                    RepeatCase{"setdibits", image(40, 30, 24, 40, 30, ", \"record\": \"setdibits\"")},
                    RepeatCase{"escape", escape(200)}),
    [](const testing::TestParamInfo<RepeatCase>& info) { return std::string(info.param.name); });

TEST(PageCompress, RebuiltPageDrawsAsTheOriginal)
{
    const std::string input = page(image(64, 48, 24, 640, 480, ", \"at\": [100, 200]"));
    CVLCompressSess session;
    const Compressed out = compressAll(session, repeated(input, 2));
    ASSERT_EQ(kinds(view(out.pages[1])), (std::vector<uint16_t>{K0, K2}));
    const std::string rebuilt = rebuild(out.pages, 2).bytes;
    // Comparing the drawing as well as the bytes would catch a rebuilt page that places or scales
    // the image differently.
    EXPECT_EQ(svgOf(rebuilt), svgOf(input));
}

TEST(PageCompress, PartOfABitmapIsNeverCached)
{
    // The record uses the left 32 of 64 columns. It is drawn at the size of that part, so neither
    // a reference nor a reduction may change the page.
    const std::string input = page(image(64, 48, 24, 32, 48, ", \"src\": [0, 0, 32, 48]"));
    CVLCompressSess session;
    for (int i = 0; i < 3; ++i) {
        const vlprn::CompressedPage r = session.compressPage(reinterpret_cast<const uint8_t*>(input.data()), input.size());
        // Equal pointers show that an unchanged page is handed back as the caller's own buffer,
        // which therefore has to stay alive while the result is used.
        EXPECT_EQ(r.data, reinterpret_cast<const uint8_t*>(input.data())) << "page " << i + 1;
        EXPECT_EQ(r.size, static_cast<int64_t>(input.size()));
    }
    EXPECT_EQ(session.pdwzReferencedPages()[0], 0u);
}

TEST(PageCompress, PrivateRecordsOfTheInputAreWrapped)
{
    // A private record from elsewhere, and a pass-through marker after the first page:
    // both are content of the page, not instructions to the compressor.
    const std::string foreign = emf::writeCustomComment(CommentKind::CachedRecord, 7, 3, emf::ByteView("abcdefgh"));
    const std::string marker = emf::writeCustomComment(CommentKind::PassThrough, 0, 0);
    const std::string first = page(raw(foreign));
    CVLCompressSess session;
    const Compressed out = compressAll(session, {first, marker});
    ASSERT_EQ(kinds(view(out.pages[0])), (std::vector<uint16_t>{K1, K2}));
    // The wrapper's payload is the foreign record in full, with its own type and size fields, so
    // the reader can restore it byte for byte.
    EXPECT_EQ(comments(view(out.pages[0]))[0].payload.size(), foreign.size());
    EXPECT_EQ(rebuild(out.pages, 1).bytes, first);
    expectUemfAccepts(out.pages[0]);
    // The marker on page 2 is not a page: it fails to parse (its "header" is 28 bytes).
    EXPECT_EQ(out.sizes[1], 0);
    // A marker switches the mode when it is the first thing a session receives; as the second
    // input it is treated as a damaged page.
    EXPECT_FALSE(session.passThrough());
}

TEST(PageCompress, MarkerInsideALaterPageIsWrapped)
{
    const std::string marker = emf::writeCustomComment(CommentKind::PassThrough, 0, 0);
    const std::string plain = page("{\"op\": \"moveto\", \"x\": 1, \"y\": 2}");
    // Here the marker is a record inside a valid page, so it is wrapped as content and the rebuild
    // gives it back.
    const std::string withMarker = page(raw(marker));
    CVLCompressSess session;
    const Compressed out = compressAll(session, {plain, withMarker});
    EXPECT_EQ(out.pages[0], plain);
    EXPECT_EQ(kinds(view(out.pages[1])), (std::vector<uint16_t>{K1, K2}));
    EXPECT_EQ(rebuild(out.pages, 2).bytes, withMarker);
}

TEST(PageCompress, PassThroughModeHandsPagesOnAndTakesTheList)
{
    const std::string marker = emf::writeCustomComment(CommentKind::PassThrough, 0, 0);
    const std::string logo = page(image(64, 48, 24, 64, 48));
    const std::string list = emf::writeReferencedPages({1, 4});
    CVLCompressSess session;
    const Compressed out = compressAll(session, {marker, logo, logo});
    // A size of -1 means the input was taken as an instruction and there is no page to print; 0 is
    // a failure.
    EXPECT_EQ(out.sizes[0], -1);
    EXPECT_TRUE(session.passThrough());
    EXPECT_EQ(out.pages[1], logo);
    EXPECT_EQ(out.pages[2], logo);  // already compressed by the driver: no reference made
    // In this mode the list of referenced pages arrives as an input of its own and is what the
    // session reports, since it makes no references itself.
    const vlprn::CompressedPage r = session.compressPage(reinterpret_cast<const uint8_t*>(list.data()), list.size());
    EXPECT_EQ(r.size, -1);
    const uint32_t* pages = session.pdwzReferencedPages();
    // Three values are read for two pages, so that the closing zero is checked as well.
    EXPECT_EQ(std::vector<uint32_t>(pages, pages + 3), (std::vector<uint32_t>{1, 4, 0}));
}

TEST(PageCompress, DamagedPageListGivesNoList)
{
    const std::string marker = emf::writeCustomComment(CommentKind::PassThrough, 0, 0);
    std::string list = emf::writeReferencedPages({2, 3});
    putU32At(list, 20, 1000);  // a count that does not fit
    CVLCompressSess session;
    const Compressed out = compressAll(session, {marker, list});
    // The damaged list is still consumed as an instruction and not reported as a failed page; the
    // session then reports an empty list.
    EXPECT_EQ(out.sizes[1], -1);
    EXPECT_EQ(session.pdwzReferencedPages()[0], 0u);
}

TEST(PageCompress, HeaderRecordCountsZeroAndOneWalkNothing)
{
    const std::string logo = page(image(64, 48, 24, 64, 48));
    // The header counts itself, so both values leave no record to walk. The logo is never cached,
    // and the second copy comes back unchanged instead of as a reference.
    for (uint32_t count : {0u, 1u}) {
        SCOPED_TRACE(count);
        std::string p = logo;
        putU32At(p, 52, count);
        CVLCompressSess session;
        for (int i = 0; i < 2; ++i) {
            const vlprn::CompressedPage r = session.compressPage(reinterpret_cast<const uint8_t*>(p.data()), p.size());
            EXPECT_EQ(r.data, reinterpret_cast<const uint8_t*>(p.data()));
            EXPECT_EQ(r.size, static_cast<int64_t>(p.size()));
        }
    }
}

TEST(PageCompress, TrailingBytesFollowThePageCheck)
{
    // A count that leaves out EMR_EOF: the bytes after the records walked are kept after
    // the check, where the reader looks for it.
    std::string p = page(escape(100));
    // The count now stops before the final record, which the compressor therefore sees as plain
    // bytes behind the last record it walks.
    putU32At(p, 52, u32At(p, 52) - 1);
    CVLCompressSess session;
    const Compressed out = compressAll(session, {p, p});
    const std::vector<emf::Record> records = allRecords(view(out.pages[1]));
    // Guards the two index calculations below, which would wrap around on a shorter list.
    ASSERT_GE(records.size(), 3u);
    EXPECT_EQ(records[records.size() - 1].type, emf::rec::EOF_);
    EXPECT_TRUE(emf::readCustomComment(records[records.size() - 2]));
    EXPECT_EQ(rebuild(out.pages, 2).bytes, p);
}

struct BadPage {
    const char* name;
    // The page is built when the test calls this, not when the cases are registered.
    std::function<std::string()> make;
    bool failure;  // size 0; else the page comes back unchanged
};

std::string withRecord(uint32_t type, const std::string& body)
{
    emftest::RawPage p;
    p.record(type, body).eof();
    // The count is set by hand to match the three records: header, the given record and the end
    // record.
    putU32At(p.data(), 52, 3);
    return p.data();
}

// Record 0 is the header, so on a page made of one image the record at index 1 is that image. The
// offset counts from the start of the page.
size_t stretchAt(const std::string& p) { return allRecords(view(p))[1].offset; }

class BadInput : public testing::TestWithParam<BadPage> {};

TEST_P(BadInput, FailsOrPassesUnchangedWithoutReadingOutside)
{
    const std::string p = GetParam().make();
    CVLCompressSess session;
    // Twice, so that a record cached from the first copy would be referenced by the second.
    for (int i = 0; i < 2; ++i) {
        const vlprn::CompressedPage r =
            session.compressPage(reinterpret_cast<const uint8_t*>(p.data()), p.size());
        if (GetParam().failure) {
            EXPECT_EQ(r.size, 0);
        } else {
            ASSERT_GT(r.size, 0);
            const std::string out(reinterpret_cast<const char*>(r.data), static_cast<size_t>(r.size));
            // The second copy may come back as a reference to the first, so it has to succeed but
            // is not compared with the input.
            if (i == 0) {
                EXPECT_EQ(out, p);
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pages, BadInput,
    testing::Values(
        BadPage{"under_88_bytes", [] { return std::string(80, '\0'); }, true},
        BadPage{"header_size_under_88",
                [] {
                    std::string p = page("");
                    // Byte 4 of a record holds its size; 84 is a multiple of 4 and lies within the
                    // data, so the minimum of 88 is the rule that rejects it.
                    putU32At(p, 4, 84);
                    return p;
                },
                true},
        BadPage{"header_past_the_data",
                [] {
                    std::string p = page("");
                    putU32At(p, 4, static_cast<uint32_t>(p.size() + 4));
                    return p;
                },
                true},
        BadPage{"record_size_4",
                [] {
                    std::string p = withRecord(27, emftest::u32s({1, 2}));
                    // The header made here is 108 bytes long, so this is the size field of the
                    // record behind it. A size of 4 does not even cover the type and size fields,
                    // which take 8.
                    putU32At(p, 108 + 4, 4);
                    return p;
                },
                true},
        BadPage{"record_not_multiple_of_4",
                [] {
                    std::string p = withRecord(27, emftest::u32s({1, 2}));
                    // 14 bytes would fit within the data, so the alignment rule has to reject this
                    // size.
                    putU32At(p, 108 + 4, 14);
                    return p;
                },
                true},
        BadPage{"record_past_the_data",
                [] {
                    std::string p = withRecord(27, emftest::u32s({1, 2}));
                    // This size is a multiple of 4 and positive even as a signed number, so the
                    // comparison with the data left has to reject it.
                    putU32At(p, 108 + 4, 0x7FFFFFF0);
                    return p;
                },
                true},
        BadPage{"huge_record_count",
                [] {
                    std::string p = page(escape(100));
                    putU32At(p, 52, 0xFFFFFFFF);
                    return p;
                },
                true},
        BadPage{"bitmap_header_outside_the_record",
                [] {
                    // A 30 x 30 image drawn at 10 x 10 would normally be reduced. Coming back
                    // unchanged therefore shows that the damaged field stopped the reduction
                    // without failing the page.
                    std::string p = page(image(30, 30, 24, 10, 10));
                    putU32At(p, stretchAt(p) + 48, 0xFFFFFF00);
                    return p;
                },
                false},
        BadPage{"bits_outside_the_record",
                [] {
                    std::string p = page(image(30, 30, 24, 10, 10));
                    // The bits take 30 rows of 92 bytes, 2,760 in all. Added to this offset in 32
                    // bits, the end would wrap to 2,504 and seem to lie inside the record.
                    putU32At(p, stretchAt(p) + 56, 0xFFFFFF00);
                    return p;
                },
                false},
        BadPage{"bits_size_past_the_record",
                [] {
                    std::string p = page(image(30, 30, 24, 10, 10));
                    putU32At(p, stretchAt(p) + 60, 0x7FFFFFFF);
                    return p;
                },
                false},
        BadPage{"zero_drawn_width",
                [] {
                    std::string p = page(image(30, 30, 24, 10, 10));
                    putU32At(p, stretchAt(p) + 72, 0);
                    return p;
                },
                false},
        BadPage{"negative_drawn_height",
                [] {
                    std::string p = page(image(30, 30, 24, 10, 10));
                    putU32At(p, stretchAt(p) + 76, static_cast<uint32_t>(-10));
                    return p;
                },
                false},
        BadPage{"height_int_min",
                [] {
                    std::string p = page(image(30, 30, 24, 10, 10));
                    const size_t at = stretchAt(p);
                    // The height in the bitmap header and the source height of the record are both
                    // set, so they agree and a mismatch between them cannot hide the case.
                    // Negating INT_MIN overflows, so it must be handled before taking the absolute
                    // value.
                    putU32At(p, at + u32At(p, at + 48) + 8, static_cast<uint32_t>(INT_MIN));
                    putU32At(p, at + 44, static_cast<uint32_t>(INT_MIN));
                    return p;
                },
                false}),
    [](const testing::TestParamInfo<BadPage>& info) { return std::string(info.param.name); });

TEST(PageCompress, NoDataIsAFailure)
{
    CVLCompressSess session;
    // The size claims 100 bytes, so the null pointer itself has to be checked before the header is
    // read.
    EXPECT_EQ(session.compressPage(nullptr, 100).size, 0);
}

} // namespace
