// The walk of a page's records and the reading of its text records, on pages damaged in
// every way a size or offset can be wrong.
#include <gtest/gtest.h>

#include <functional>

#include "platform/emf/RecordTypes.h"
#include "platform/emf/TextCollector.h"
#include "platform/emf/tests/RawPage.h"

namespace {

using namespace emftest;
using emf::EmfError;

// Offsets inside an EXTTEXTOUTW record built by RawPage::extTextOutW with a rectangle.
constexpr size_t N_CHARS = 44, OFF_STRING = 48, OFF_DX = 72;

// Overwrites four bytes in place, so the length and the offsets of later fields do not change.
// Works on a single record or on a whole page, with the offset counted from the start of the
// string passed in.
void setU32(std::string& record, size_t offset, uint32_t value)
{
    std::string v = u32s({value});
    record.replace(offset, 4, v);
}

// One damaged page and the reason expected for its refusal. The name also becomes part of the
// test's name, so it must be unique and made of letters and digits.
struct BadPage {
    const char* name;
    std::function<std::string()> page;
    const char* message;  // part of the error text
};

// Damages a sound record before it goes into a page, so the offsets the callback uses count from
// the start of the record and the header stays intact. The record is 108 bytes long: text at 76,
// spacing at 88.
std::string withText(const std::function<void(std::string&)>& damage)
{
    std::string text = RawPage::extTextOutW(100, 100, u"Hello", {20, 20, 20, 20, 20});
    damage(text);
    RawPage page;
    page.bytes(text).eof();
    return page.data();
}

// GoogleTest finds this by argument type and prints the case's name instead of the raw bytes of
// the struct.
void PrintTo(const BadPage& c, std::ostream* os) { *os << c.name; }

class DamagedPage : public ::testing::TestWithParam<BadPage> {};

TEST_P(DamagedPage, IsRefusedWithItsReason)
{
    const std::string bytes = GetParam().page();
    try {
        emf::collectText(emf::ByteView(bytes));
        // FAIL returns from the test and does not throw, so the handler below never sees it. An
        // exception of another type escapes the handler and fails the test too.
        FAIL() << "page was accepted";
    } catch (const EmfError& e) {
        EXPECT_NE(std::string(e.what()).find(GetParam().message), std::string::npos) << e.what();
    }
}

// Matching part of the message proves that a page is refused for its own defect and not for some
// other one. The overflow case needs wide arithmetic in the reader: in 32 bits, text offset 76
// plus 2 * 0xFFFFFFFF wraps to 74, which lies inside the 108-byte record and would pass a bounds
// check.
INSTANTIATE_TEST_SUITE_P(
    Reader, DamagedPage,
    ::testing::Values(
        BadPage{"RecordSizeZero", [] { RawPage p; p.bytes(u32s({emf::rec::SETTEXTALIGN, 0, 0})); return p.data(); },
                "invalid size 0"},
        BadPage{"RecordSizeNotMultipleOfFour",
                [] { RawPage p; p.bytes(u32s({emf::rec::SETTEXTALIGN, 10, 0})); return p.data(); }, "invalid size 10"},
        BadPage{"RecordPastTheData",
                [] { RawPage p; p.bytes(u32s({emf::rec::SETTEXTALIGN, 64, 0})); return p.data(); },
                "reaches past the end"},
        BadPage{"RecordHeadCutOff", [] { RawPage p; p.bytes(u32s({emf::rec::SETTEXTALIGN})); return p.data(); },
                "cut off"},
        BadPage{"HeaderLargerThanData",
                [] { RawPage p; p.eof(); setU32(p.data(), 4, 4096); return p.data(); }, "larger than the page"},
        BadPage{"HeaderTooShort", [] { return RawPage().data().substr(0, 60); }, "too short for a header"},
        BadPage{"NotAHeader", [] { RawPage p; setU32(p.data(), 0, emf::rec::EOF_); return p.data(); },
                "does not start with a header"},
        BadPage{"NoDeviceSize", [] { RawPage p; setU32(p.data(), 72, 0); return p.data(); }, "no reference device"},
        BadPage{"CharCountPastTheRecord", [] { return withText([](std::string& r) { setU32(r, N_CHARS, 5000); }); },
                "reaches past its record"},
        BadPage{"CharCountOverflowing",
                [] { return withText([](std::string& r) { setU32(r, N_CHARS, 0xFFFFFFFF); }); },
                "reaches past its record"},
        BadPage{"StringOffsetPastTheRecord",
                [] { return withText([](std::string& r) { setU32(r, OFF_STRING, 0xFFFFFFF0); }); },
                "reaches past its record"},
        BadPage{"SpacingArrayShort", [] {
                    // Five characters need 20 bytes of spacing, but the record ends after 8.
                    std::string text = RawPage::extTextOutW(100, 100, u"Hello", {20, 20});
                    setU32(text, N_CHARS, 5);
                    RawPage page;
                    page.bytes(text).eof();
                    return page.data();
                }, "spacing array"},
        BadPage{"SpacingPairsShort", [] {
                    // ETO_PDY doubles the array; five single entries are half of it.
                    return withText([](std::string& r) { setU32(r, 52, emf::eto::PDY); });
                }, "spacing array"},
        BadPage{"SpacingOffsetPastTheRecord",
                [] { return withText([](std::string& r) { setU32(r, OFF_DX, 0x7FFFFFFC); }); }, "spacing array"},
        BadPage{"TextRecordTooShort", [] {
                    // The record ends after the graphics mode, 28 bytes in, before the scales and
                    // the text fields.
                    RawPage p;
                    p.record(emf::rec::EXTTEXTOUTW, u32s({0, 0, 0, 0, 1}));
                    return p.data();
                }, "outside a block"},
        BadPage{"PolyTextCountTooLarge", [] {
                    RawPage p;
                    // The record itself is whole; the count is what is wrong, as no string entry
                    // follows it.
                    p.record(emf::rec::POLYTEXTOUTW, u32s({0, 0, 0, 0, 1, 0, 0, 100000000}));
                    return p.data();
                }, "claims 100000000 strings"},
        BadPage{"FontRecordTooShort", [] {
                    RawPage p;
                    // Holds the handle and the font height, then ends where the rest of the
                    // LOGFONT should be.
                    p.record(emf::rec::EXTCREATEFONTINDIRECTW, u32s({1, 0xFFFFFFF0}));
                    return p.data();
                }, "too short"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(Reader, WalksByRecordSizesNotByTheDeclaredByteCount)
{
    // A compressed page keeps its input's byte count and record count after rewriting:
    // neither may cut the walk short or lead it past the data.
    for (uint32_t declared : {0u, 120u, 0x7FFFFFFFu}) {
        RawPage page;
        page.bytes(RawPage::extTextOutW(100, 200, u"first", {20, 20, 20, 20, 20}))
            .bytes(RawPage::extTextOutW(100, 300, u"second", {20, 20, 20, 20, 20, 20}))
            .eof();
        // Offsets 48 and 52 hold the header's byte count and record count. 120 ends twelve bytes
        // into the first text record, 0x7FFFFFFF lies far past the data, and a count of 2 is less
        // than the four records present.
        setU32(page.data(), 48, declared);
        setU32(page.data(), 52, declared == 0 ? 0 : 2);
        const emf::PageText text = emf::collectText(page.view());
        ASSERT_EQ(text.runs.size(), 2u) << declared;
        EXPECT_EQ(text.runs[1].text(), U"second");
    }
}

TEST(Reader, StopsAtEndOfFileAndIgnoresTrailingBytes)
{
    RawPage page;
    page.bytes(RawPage::extTextOutW(100, 200, u"kept", {20, 20, 20, 20})).eof();
    // Read as a record, this would have size 0 and the page would be refused, so a walk that goes
    // on past the end record cannot pass unnoticed.
    page.bytes(u32s({0xDEADBEEF, 0, 1}));  // not a record: must not be read as one
    const emf::PageText text = emf::collectText(page.view());
    ASSERT_EQ(text.runs.size(), 1u);

    // Without EMR_EOF the page simply ends with its last whole record.
    RawPage open;
    open.bytes(RawPage::extTextOutW(100, 200, u"open", {20, 20, 20, 20}));
    EXPECT_EQ(emf::collectText(open.view()).runs.size(), 1u);
}

TEST(Reader, OldHeaderWithoutMicrometresUsesMillimetres)
{
    RawPage page;
    std::string& d = page.data();
    // Cuts the header after the millimetres, which end at byte 88. The size field at offset 4 has
    // to follow, or the first 20 bytes of the text record would count as header.
    d.resize(88);
    setU32(d, 4, 88);
    page.bytes(RawPage::extTextOutW(1240, 1754, u"middle", {20, 20, 20, 20, 20, 20}));
    const emf::PageText text = emf::collectText(page.view());
    EXPECT_FALSE(text.header.hasMicrometers);
    ASSERT_EQ(text.runs.size(), 1u);
    // The point is the middle of the device, 1240 of 2480 and 1754 of 3508 pixels, so it lands at
    // half of 210 by 297 mm.
    EXPECT_NEAR(text.runs[0].reference.x, 10500, 10);
    EXPECT_NEAR(text.runs[0].reference.y, 14850, 10);
}

TEST(Reader, HalfAMillionOneCharacterRunsAreAllRead)
{
    constexpr int RUNS = 500000;
    RawPage page;
    const std::string one = RawPage::extTextOutW(0, 0, u"x", {20});
    page.data().reserve(page.data().size() + one.size() * RUNS + 32);
    for (int i = 0; i < RUNS; ++i) {
        std::string r = one;
        // Offsets 36 and 40 hold the reference point. Rows of 2000 runs keep x between 100 and
        // 2099 and y between 100 and 3088, inside the 2480 x 3508 device; characters outside the
        // frame would be dropped and spoil the count.
        setU32(r, 36, static_cast<uint32_t>(100 + i % 2000));
        setU32(r, 40, static_cast<uint32_t>(100 + i / 2000 * 12));
        page.bytes(r);
    }
    page.eof();
    const emf::PageText text = emf::collectText(page.view());
    ASSERT_EQ(text.runs.size(), static_cast<size_t>(RUNS));
    EXPECT_EQ(text.runs.back().text(), U"x");
}

TEST(Reader, RecordCountLimitStopsAnEndlessPage)
{
    // Eight-byte records are the cheapest way to many records; past the limit the page
    // is refused instead of being walked on.
    RawPage page;
    const std::string tiny = u32s({0x7777, 8});
    page.data().reserve(page.data().size() + tiny.size() * (emf::MAX_RECORDS + 1));
    // Appends one record more than the limit, so the page exceeds it whether or not the header is
    // counted.
    for (uint32_t i = 0; i <= emf::MAX_RECORDS; ++i)
        page.bytes(tiny);
    EXPECT_THROW(emf::collectText(page.view()), EmfError);
}

} // namespace
