// The paper a device is enabled for: the device mode's paper fields over the printer's paper,
// reported in the device capabilities and written into every page's header.
#include "DriverHarness.h"

#include "platform/emf/Header.h"

namespace rndtest {
namespace {

// Field bits and paper numbers as in the Windows device mode.
constexpr std::uint32_t DM_PAPERSIZE = 0x2, DM_PAPERLENGTH = 0x4, DM_PAPERWIDTH = 0x8;
constexpr std::int16_t LETTER = 1, A4 = 9;

// The page's paper as its header gives it: frame in hundredths of a millimetre, and the
// reference device in pixels.
struct PageSize {
    LONG frameX, frameY, pixelsX, pixelsY;
    bool operator==(const PageSize&) const = default;
};

PageSize pageSizeOf(const std::string& page)
{
    // Left and top are checked to be 0, so right and bottom are the paper's full width and height.
    const emf::Header h = emf::readHeader(emf::ByteView(page));
    EXPECT_EQ(h.frame.left, 0);
    EXPECT_EQ(h.frame.top, 0);
    return {h.frame.right, h.frame.bottom, h.device.cx, h.device.cy};
}

// Lives in the namespace of PageSize so that GoogleTest finds it and prints sizes instead of raw
// bytes on a failure.
std::ostream& operator<<(std::ostream& out, const PageSize& s)
{
    return out << s.frameX << "x" << s.frameY << " (0.01 mm), " << s.pixelsX << "x" << s.pixelsY << " px";
}

// Pixels follow from the size at 600 dpi, rounded: 210 mm / 25.4 x 600 = 4960.6, so 4961; Letter's
// 215.9 mm is 8.5 inches, so 5100.
const PageSize A4_PAGE{21000, 29700, 4961, 7016}, LETTER_PAGE{21590, 27940, 5100, 6600};

using PaperTest = DriverHarness;

TEST_F(PaperTest, TheDeviceModesPaperOverridesThePrintersInCapabilitiesAndPageHeaders)
{
    struct Case {
        const char* name;
        std::string mode;
        bool letterPrinter;  // the printer's paper data says Letter (else none: A4)
        PageSize page;
    };
    const std::string plain = deviceMode(600, 600), landscape = deviceMode(600, 600, 2);
    // Sides go in as tenths of a millimetre and come out as hundredths: a width of 1000 is 100 mm,
    // a frame of 10000 and 2362 pixels. A value counts only with its field bit, a side given by
    // length or width overrides the paper number for that side alone, and landscape swaps the two.
    const Case cases[] = {
        {"no paper fields: the printer's A4", plain, false, A4_PAGE},
        {"no paper fields: the printer's Letter", plain, true, LETTER_PAGE},
        {"paper number without its field bit", withPaper(plain, 0, LETTER), false, A4_PAGE},
        {"Letter by number", withPaper(plain, DM_PAPERSIZE, LETTER), false, LETTER_PAGE},
        {"A4 by number on a Letter printer", withPaper(plain, DM_PAPERSIZE, A4), true, A4_PAGE},
        {"A5 by number", withPaper(plain, DM_PAPERSIZE, 11), false, {14800, 21000, 3496, 4961}},
        {"unknown number keeps the printer's", withPaper(plain, DM_PAPERSIZE, 999), true, LETTER_PAGE},
        {"Letter by width and length", withPaper(plain, DM_PAPERWIDTH | DM_PAPERLENGTH, 0, 2159, 2794), false,
         LETTER_PAGE},
        {"width and length win over the number", withPaper(plain, DM_PAPERSIZE | DM_PAPERWIDTH | DM_PAPERLENGTH, A4,
                                                           1000, 1500),
         false, {10000, 15000, 2362, 3543}},
        {"length alone changes only the length", withPaper(plain, DM_PAPERSIZE | DM_PAPERLENGTH, A4, 0, 2000), false,
         {21000, 20000, 4961, 4724}},
        {"width and length without their bits", withPaper(plain, 0, 0, 1000, 1500), false, A4_PAGE},
        {"landscape Letter", withPaper(landscape, DM_PAPERSIZE, LETTER), false, {27940, 21590, 6600, 5100}},
        {"smallest sides", withPaper(plain, DM_PAPERWIDTH | DM_PAPERLENGTH, 0, 100, 100), false, {1000, 1000, 236, 236}},
        {"largest sides", withPaper(plain, DM_PAPERWIDTH | DM_PAPERLENGTH, 0, 12000, 12000), false,
         {120000, 120000, 28346, 28346}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::u16string, prn::PrinterValue> values;
        if (c.letterPrinter)
            values[u"VLPaperSize"] = paperValue(u"Letter", LETTER, 2159, 2794);
        installPrinter(0, values);
        openDevice(c.mode);
        const GDIINFO& g = device().gdiInfo();
        // The capabilities hold negative micrometres in an unsigned field, and the cast restores
        // the sign: a frame of 21000 is 210 mm, so -210000.
        EXPECT_EQ(static_cast<LONG>(g.ulHorzSize), -c.page.frameX * 10);
        EXPECT_EQ(static_cast<LONG>(g.ulVertSize), -c.page.frameY * 10);
        EXPECT_EQ(g.szlPhysSize.cx, c.page.pixelsX);
        EXPECT_EQ(g.szlPhysSize.cy, c.page.pixelsY);
        // Nothing is drawn, as only the header matters. onePage starts a new job, so pages of
        // earlier cases aren't read.
        EXPECT_EQ(pageSizeOf(onePage([] {})), c.page);
    }
}

TEST_F(PaperTest, AResetBetweenPagesGivesTheNextPageTheNewPaper)
{
    installPrinter();
    openDevice(withPaper(deviceMode(), DM_PAPERSIZE, A4));
    ASSERT_TRUE(startDoc());
    ASSERT_TRUE(startPage());
    ASSERT_TRUE(sendPage());

    // A second device on the same printer handle; its paper comes by width and length, where the
    // first used a number.
    gdi::DeviceSession letter(driver(), withPaper(deviceMode(), DM_PAPERWIDTH | DM_PAPERLENGTH, 0, 2159, 2794),
                              &printerHandle());
    // DrvResetPDEV lets the driver carry the open document over from the old device to the new
    // one, so no second startDoc follows: the next page and the end of the document go through
    // `letter`.
    ASSERT_TRUE(driver().fn<PFN_DrvResetPDEV>(INDEX_DrvResetPDEV)(device().pdev(), letter.pdev()));
    ASSERT_NE(letter.enableSurfaceAgain(), 0u);
    ASSERT_TRUE(letter.startPage());
    ASSERT_TRUE(letter.sendPage());
    ASSERT_TRUE(letter.endDoc());

    // Both pages are read from the one job that startDoc began.
    const auto sent = pages();
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(pageSizeOf(sent[0]), A4_PAGE);
    EXPECT_EQ(pageSizeOf(sent[1]), LETTER_PAGE);
}

} // namespace
} // namespace rndtest
