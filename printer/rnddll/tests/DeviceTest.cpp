// The driver's entry points, device capabilities, surface and document events.
#include "DriverHarness.h"

#include "printer/platform/LastError.h"
#include "platform/emf/RecordTypes.h"
#include "printer/platform/engine/EngineState.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <set>

namespace rndtest {
namespace {

// Calls the driver through its function table, as the engine would, and checks the numbers,
// handles and error codes that come back. Cases open a device with a device mode, and some with a
// paper value too, then read the capability structures or use the PDEV and surface handles. Much
// of the file is about refusals, so the engine's last error and its counts of live palettes and
// surfaces are compared around the calls. Those two are shared state: the last error is cleared
// before each call whose code is checked, and the counts are taken just before the step under
// test.
constexpr ULONG ERROR_NOT_READY = 21, ERROR_PRINT_CANCELLED = 63, ERROR_BAD_DRIVER_LEVEL = 119;

using DeviceTest = DriverHarness;

// The table is judged by its set of indices, so the order of its entries is free. Its length must
// be 23 and the expected set also holds 23 numbers, so an index that appeared twice would leave
// the set one short and fail.
TEST_F(DeviceTest, EnableDriverHandsOutTheTableOrRefusesWithItsLastError)
{
    struct Case {
        ULONG version;
        // Size of the structure the caller offers, in bytes; 12 is the smallest accepted here and
        // 11 gives error 87.
        ULONG size;
        bool accepted;
        ULONG lastError;
    };
    for (const Case& c : {Case{0x1FFFF, 16, false, ERROR_BAD_DRIVER_LEVEL}, Case{0x20000, 11, false, 87},
                          Case{0x20000, 12, true, 0}, Case{0x30000, 16, true, 0}}) {
        DRVENABLEDATA data{};
        // Cleared for each case, because an accepted call must leave 0 and a code left by the
        // refused case before it would look like a failure.
        prn::setLastError(0);
        EXPECT_EQ(driver().enableDriver()(c.version, c.size, &data) != 0, c.accepted) << std::hex << c.version;
        EXPECT_EQ(prn::getLastError(), c.lastError) << std::hex << c.version << " size " << c.size;
        // After a refusal the structure holds no table to walk.
        if (!c.accepted)
            continue;
        EXPECT_EQ(data.iDriverVersion, c.version);
        ASSERT_EQ(data.c, 23u);
        std::set<ULONG> indices;
        for (ULONG i = 0; i < data.c; ++i) {
            indices.insert(data.pdrvfn[i].iFunc);
            EXPECT_NE(data.pdrvfn[i].pfn, nullptr);
        }
        EXPECT_EQ(indices, (std::set<ULONG>{8, 0, 7, 1, 2, 3, 4, 32, 33, 35, 34, 24, 37, 23, 31, 14, 16, 15, 12, 18,
                                             20, 69, 19}));
    }
}

// Only DRVQUERY_USERMODE has an answer, the value 1 in a ULONG. With a buffer of 3 bytes the call
// fails with 122 but still reports the 4 bytes it needs, so a caller can ask for the size first;
// the other modes fail with 87 whatever the buffer.
TEST_F(DeviceTest, QueryDriverInfoAnswersOnlyTheUserModeQuestion)
{
    struct Case {
        ULONG mode;
        ULONG bufferSize;
        bool accepted;
        ULONG lastError;
    };
    for (const Case& c : {Case{DRVQUERY_USERMODE, 4, true, 0}, Case{DRVQUERY_USERMODE, 3, false, 122},
                          Case{2, 4, false, 87}, Case{0, 4, false, 87}}) {
        ULONG buffer = 0xAAAAAAAA, needed = 0;
        prn::setLastError(0);
        EXPECT_EQ(driver().queryDriverInfo()(c.mode, &buffer, c.bufferSize, &needed) != 0, c.accepted);
        EXPECT_EQ(prn::getLastError(), c.lastError) << "mode " << c.mode << " buffer " << c.bufferSize;
        if (c.accepted) {
            EXPECT_EQ(buffer, 1u);
        }
        // The refused short buffer is included here on purpose: the needed size is owed there as
        // well.
        if (c.mode == DRVQUERY_USERMODE) {
            EXPECT_EQ(needed, 4u);
        }
    }
}

// Pixel counts are the paper size at the chosen resolution, rounded to the nearest pixel: 210 mm /
// 25.4 * 600 = 4960.6, so 4961, and at 300 dpi 2480.3 gives 2480. The diagonal aspect is rounded
// up instead: the root of 300² + 300² is 424.3 and 425 is expected.
TEST_F(DeviceTest, DeviceCapabilitiesFollowDeviceModeAndPaper)
{
    struct Case {
        const char* name;
        std::optional<std::string> mode;
        // The printer's VLPaperSize value; without one the case expects A4.
        std::optional<prn::PrinterValue> paper;
        ULONG dpiX, dpiY;
        // Negative sizes are in micrometres, so -210000 is 210 mm.
        LONG horzSize, vertSize;
        ULONG horzRes, vertRes;
        // At 1200 x 600 a pixel is half as wide as it is high, hence 300 and 600, with a diagonal
        // of 671.
        ULONG aspectX, aspectY, aspectXY;
        LONG denStyleStep;
    };
    // A vertical quality of 0 takes the horizontal one, and the negative quality constant gives
    // 600 x 600 although 300 stands beside it. Letter paper of 2159 tenths of a millimetre is 8.5
    // inches, or 5100 pixels at 600 dpi; the same value cut to 69 bytes is ignored and the page
    // stays A4.
    const Case cases[] = {
        {"no device mode", std::nullopt, std::nullopt, 600, 600, -210000, -297000, 4961, 7016, 600, 600, 849, 8},
        {"landscape", deviceMode(600, 600, 2), std::nullopt, 600, 600, -297000, -210000, 7016, 4961, 600, 600, 849, 8},
        {"quality 300, y 0", deviceMode(300, 0), std::nullopt, 300, 300, -210000, -297000, 2480, 3508, 300, 300, 425,
         4},
        {"quality constant -4", deviceMode(-4, 300), std::nullopt, 600, 600, -210000, -297000, 4961, 7016, 600, 600,
         849, 8},
        {"1200 x 600", deviceMode(1200, 600), std::nullopt, 1200, 600, -210000, -297000, 9921, 7016, 300, 600, 671, 13},
        {"letter paper", deviceMode(600, 600), paperValue(u"Letter", 1, 2159, 2794), 600, 600, -215900, -279400, 5100,
         6600, 600, 600, 849, 8},
        {"paper value of 69 bytes", deviceMode(600, 600), paperValue(u"Letter", 1, 2159, 2794, 69), 600, 600, -210000,
         -297000, 4961, 7016, 600, 600, 849, 8},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::map<std::u16string, prn::PrinterValue> values;
        if (c.paper)
            values[u"VLPaperSize"] = *c.paper;
        installPrinter(0, values);
        openDevice(c.mode);
        const GDIINFO& g = device().gdiInfo();
        EXPECT_EQ(g.ulLogPixelsX, c.dpiX);
        EXPECT_EQ(g.ulLogPixelsY, c.dpiY);
        // The structure declares these fields unsigned, so they are cast back to see the negative
        // micrometres.
        EXPECT_EQ(static_cast<LONG>(g.ulHorzSize), c.horzSize);
        EXPECT_EQ(static_cast<LONG>(g.ulVertSize), c.vertSize);
        EXPECT_EQ(g.ulHorzRes, c.horzRes);
        EXPECT_EQ(g.ulVertRes, c.vertRes);
        EXPECT_EQ(g.szlPhysSize.cx, static_cast<LONG>(c.horzRes));
        EXPECT_EQ(g.szlPhysSize.cy, static_cast<LONG>(c.vertRes));
        EXPECT_EQ(g.ulAspectX, c.aspectX);
        EXPECT_EQ(g.ulAspectY, c.aspectY);
        EXPECT_EQ(g.ulAspectXY, c.aspectXY);
        EXPECT_EQ(g.denStyleStep, c.denStyleStep);
    }
}

TEST_F(DeviceTest, FixedCapabilitiesAndTheSurfaceHooks)
{
    openDevice();
    const GDIINFO& g = device().gdiInfo();
    EXPECT_EQ(g.ulVersion, 0x4000u);
    EXPECT_EQ(g.ulTechnology, DT_RASPRINTER);
    for (ULONG v : g.ciDevice)
        EXPECT_EQ(v, 0xFFFFFFFFu);
    EXPECT_EQ(g.flHTFlags, 2u);
    EXPECT_EQ(g.ulHTPatternSize, 17u);
    EXPECT_EQ(g.ulPrimaryOrder, 4u);
    EXPECT_EQ(g.ulHTOutputFormat, 6u);
    EXPECT_EQ(g.ulNumColors, 0xFFFFFFFFu);
    EXPECT_EQ(g.cBitsPixel, 24u);
    EXPECT_EQ(g.cPlanes, 1u);
    EXPECT_EQ(g.flTextCaps, 0x7FFFu);
    EXPECT_EQ(g.xStyleStep, 1);
    EXPECT_EQ(g.yStyleStep, 1);

    const DEVINFO& d = device().devInfo();
    EXPECT_EQ(d.flGraphicsCaps, 0x41A0061Fu);
    EXPECT_EQ(d.iDitherFormat, static_cast<ULONG>(BMF_24BPP));
    EXPECT_NE(d.hpalDefault, 0u);

    auto record = gdi::surface(device().surfaceHandle());
    ASSERT_TRUE(record);
    EXPECT_TRUE(record->associated);
    EXPECT_EQ(record->hooks, 0x25EBu);
    EXPECT_EQ(record->device, device().device());
    EXPECT_EQ(record->surface->sizlBitmap.cx, 4961);
    EXPECT_EQ(record->surface->iBitmapFormat, static_cast<ULONG>(BMF_24BPP));

    // Counted while the device is still open; closing it must give back exactly one palette and
    // one surface.
    const std::size_t palettes = gdi::livePalettes(), surfaces = gdi::liveSurfaces();
    device().close();
    EXPECT_EQ(gdi::livePalettes(), palettes - 1);
    EXPECT_EQ(gdi::liveSurfaces(), surfaces - 1);
}

// Each case spoils one thing, with 304 and 300 bytes as the structure sizes that are otherwise
// passed. A refusal is a null handle and an unchanged number of live palettes, so a palette made
// before the failing check would have to be released again.
TEST_F(DeviceTest, EnablePDEVRefusesBadArgumentsAndLeavesNothingBehind)
{
    installPrinter();
    struct Case {
        const char* name;
        std::optional<std::string> mode;
        ULONG capsSize, devInfoSize;
        bool paletteFails;
    };
    // The paper cases set the DEVMODE field bits 0x4 for length and 0x8 for width, with sides in
    // tenths of a millimetre: 99 is 9.9 mm and 12001 is just over 1.2 m, each one step outside the
    // limit.
    const Case cases[] = {
        {"device mode version 0x0400", deviceMode(600, 600, 1, 0x0400), 304, 300, false},
        {"GDIINFO of 303 bytes", deviceMode(), 303, 300, false},
        {"DEVINFO of 299 bytes", deviceMode(), 304, 299, false},
        {"no palette", deviceMode(), 304, 300, true},
        // A paper side that is no length, or one this device cannot print, refuses the device
        // instead of printing the page on another paper.
        {"paper width 0", withPaper(deviceMode(), 0xC, 0, 0, 2970), 304, 300, false},
        {"paper length -2970", withPaper(deviceMode(), 0xC, 0, 2100, -2970), 304, 300, false},
        {"paper length below 1 cm", withPaper(deviceMode(), 0x4, 9, 0, 99), 304, 300, false},
        {"paper width above 1.2 m", withPaper(deviceMode(), 0x8, 9, 12001), 304, 300, false},
        {"paper width 32767", withPaper(deviceMode(), 0xC, 0, 32767, 32767), 304, 300, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t palettes = gdi::livePalettes();
        if (c.paletteFails)
            gdi::failNextPalette();
        // The device mode is passed as a pointer to non-const, so the call gets a private copy of
        // the bytes.
        std::string mode = c.mode.value_or("");
        GDIINFO caps{};
        DEVINFO info{};
        HSURF patterns[3] = {7, 7, 7};
        DHPDEV pdev = driver().fn<PFN_DrvEnablePDEV>(INDEX_DrvEnablePDEV)(
            c.mode ? reinterpret_cast<DEVMODEW*>(mode.data()) : nullptr, nullptr, 3, patterns, c.capsSize,
            reinterpret_cast<ULONG*>(&caps), c.devInfoSize, &info, 0x99, nullptr, &printerHandle());
        EXPECT_EQ(pdev, nullptr);
        EXPECT_EQ(gdi::livePalettes(), palettes);
    }
}

// A handle is refused both when the driver never gave it out and when its device has since been
// closed.
TEST_F(DeviceTest, ForeignAndDestroyedDevicesAndSurfacesAreRefused)
{
    openDevice();
    int notAPdev = 0;
    auto enableSurface = driver().fn<PFN_DrvEnableSurface>(INDEX_DrvEnableSurface);
    auto resetPdev = driver().fn<PFN_DrvResetPDEV>(INDEX_DrvResetPDEV);
    auto startDoc = driver().fn<PFN_DrvStartDoc>(INDEX_DrvStartDoc);
    auto endDoc = driver().fn<PFN_DrvEndDoc>(INDEX_DrvEndDoc);

    EXPECT_EQ(enableSurface(&notAPdev), 0u);
    EXPECT_FALSE(resetPdev(&notAPdev, device().pdev()));
    EXPECT_FALSE(resetPdev(device().pdev(), &notAPdev));
    // These two entry points return nothing, so the check is that they come back and the device
    // still serves the steps below.
    driver().fn<PFN_DrvCompletePDEV>(INDEX_DrvCompletePDEV)(&notAPdev, 5);
    driver().fn<PFN_DrvDisablePDEV>(INDEX_DrvDisablePDEV)(&notAPdev);

    // Each copy of the real surface differs from it in one field, so a refusal can be traced to
    // the type, the driver's own handle or the engine's handle.
    SURFOBJ bitmapType = *surface();
    bitmapType.iType = STYPE_BITMAP;
    SURFOBJ foreignContext = *surface();
    foreignContext.dhsurf = &notAPdev;
    SURFOBJ otherHandle = *surface();
    otherHandle.hsurf += 1000;
    std::u16string name = u"x";
    for (SURFOBJ* so : {static_cast<SURFOBJ*>(nullptr), &bitmapType, &foreignContext, &otherHandle}) {
        EXPECT_FALSE(startDoc(so, name.data(), 3));
        EXPECT_FALSE(driver().fn<PFN_DrvStartPage>(INDEX_DrvStartPage)(so));
        prn::setLastError(0);
        EXPECT_FALSE(endDoc(so, 0));
        EXPECT_EQ(prn::getLastError(), ERROR_PRINT_CANCELLED);
    }

    // The surface of a destroyed drawing context.
    SURFOBJ stale = *surface();
    const DHPDEV pdev = device().pdev();
    device().close();
    EXPECT_FALSE(startDoc(&stale, name.data(), 3));
    EXPECT_EQ(enableSurface(pdev), 0u);
}

// A page begun on one PDEV is finished on another: one fill before the reset and one after must
// arrive on the same single page, still sharing one brush object.
TEST_F(DeviceTest, ResetPDEVMovesTheDrawingContextWithItsOpenPage)
{
    openDevice();
    gdi::DeviceSession second(driver(), deviceMode(), &printerHandle());
    ASSERT_TRUE(startDoc());
    ASSERT_TRUE(startPage());
    auto red = gdi::Brush::solid(0x0000FF);
    auto before = gdi::Path::polyline({{10, 10}, {100, 10}, {100, 100}}, true);
    ASSERT_TRUE(fillPath(&before, red));

    const HSURF oldSurface = device().surfaceHandle();
    ASSERT_TRUE(driver().fn<PFN_DrvResetPDEV>(INDEX_DrvResetPDEV)(device().pdev(), second.pdev()));
    EXPECT_FALSE(gdi::surface(oldSurface)) << "the moved context's surface is released";
    // The reset released the old surface, so the new PDEV needs its own before anything can be
    // drawn.
    const HSURF newSurface = second.enableSurfaceAgain();
    ASSERT_NE(newSurface, 0u);
    // The old PDEV has no drawing context left.
    EXPECT_FALSE(device().sendPage());

    auto after = gdi::Path::polyline({{200, 200}, {300, 200}, {300, 300}}, true);
    // The brush was realised against the first surface and is tied to the second one before it is
    // used there; the call then goes straight to the driver with that surface.
    red.bindRealization(nullptr, second.surface());
    EXPECT_TRUE(driver().fn<PFN_DrvFillPath>(INDEX_DrvFillPath)(second.surface(), &after, nullptr, &red, nullptr,
                                                                0x0D0D, FP_ALTERNATEMODE));
    ASSERT_TRUE(second.sendPage());
    ASSERT_TRUE(second.endDoc());
    const auto sent = pages();
    ASSERT_EQ(sent.size(), 1u);
    const auto types = drawnTypes(sent[0]);
    EXPECT_EQ(std::count(types.begin(), types.end(), emf::rec::FILLPATH), 2);
    EXPECT_EQ(std::count(types.begin(), types.end(), emf::rec::CREATEBRUSHINDIRECT), 1)
        << "the brush made before the reset is still selected";
}

// A missing name and a job number of 0 are tried separately, and either one is enough. All three
// calls succeed, so the job's data file is what tells whether a document began.
TEST_F(DeviceTest, ADocumentWithoutNameOrJobIsAResetAndWritesNothing)
{
    openDevice();
    auto id = printerHandle().startJob({u"ann", u"x", u"NT EMF 1.008", {}});
    ASSERT_TRUE(id);
    std::u16string name = u"Invoice 7";
    EXPECT_TRUE(device().startDoc(nullptr, *id));
    EXPECT_TRUE(device().startDoc(&name, 0));
    EXPECT_TRUE(device().endDoc());
    std::ifstream in(printerHandle().printer().jobDataPath(*id), std::ios::binary);
    // End of file is the result for an empty file and also for one that was never created.
    EXPECT_EQ(in.peek(), std::ifstream::traits_type::eof()) << "no document was started";
}

TEST_F(DeviceTest, NoEscapeIsSupportedAndGlyphsComeAsHandles)
{
    openDevice();
    std::int32_t in = 4107;
    char out[16];
    // Escape 8 asks whether the escape number in the input is supported; 0 means it is not.
    EXPECT_EQ(driver().fn<PFN_DrvEscape>(INDEX_DrvEscape)(surface(), 8, sizeof in, &in, sizeof out, out), 0u);
    EXPECT_EQ(driver().fn<PFN_DrvGetGlyphMode>(INDEX_DrvGetGlyphMode)(device().pdev(), nullptr), 0u);
}

// Reads the symbol table of the built library. If the nm tool can't run, the set stays empty and
// the comparison fails rather than passing unnoticed.
TEST_F(DeviceTest, OnlyTheEntryPointsAreExported)
{
    FILE* nm = ::popen("nm -D --defined-only " VL_RNDDRV_PATH, "r");
    ASSERT_NE(nm, nullptr);
    std::set<std::string> names;
    char line[512];
    while (std::fgets(line, sizeof line, nm)) {
        std::string text(line);
        // The symbol name is what follows the last space, less the line end that fgets keeps.
        const auto space = text.rfind(' ');
        std::string name = text.substr(space + 1);
        name.erase(name.find_last_not_of("\r\n") + 1);
        // T, D and B are global code, data and zeroed data; weak symbols carry other letters and
        // are not counted.
        if (text.find(" T ") != std::string::npos || text.find(" D ") != std::string::npos ||
            text.find(" B ") != std::string::npos)
            names.insert(name);
    }
    ::pclose(nm);
    EXPECT_EQ(names, (std::set<std::string>{"DrvEnableDriver", "DrvQueryDriverInfo"}));
}

} // namespace
} // namespace rndtest
