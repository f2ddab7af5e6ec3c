#pragma once

// The render driver as an engine drives it, for tests: the driver loaded from its module,
// one device on a printer of a temporary spool folder, documents as jobs of that printer,
// and the pages the driver sent read back from the job's spool data.

#include "printer/platform/PrinterHandle.h"
#include "printer/platform/engine/EngineObjects.h"
#include "printer/platform/engine/LoadedDriver.h"
#include "printer/platform/engine/TextObjects.h"

#include "platform/emf/RecordWalker.h"

#include "printer/platform/tests/ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace rndtest {

// A public device mode (220 bytes) with the fields the driver reads.
std::string deviceMode(std::int16_t printQuality = 600, std::int16_t yResolution = 0, std::int16_t orientation = 1,
                       std::uint16_t driverVersion = 0x0500);
// A device mode with its paper fields set: `fields` the dmFields bits, the paper number and
// the paper's width and length in tenths of a millimetre.
std::string withPaper(std::string mode, std::uint32_t fields, std::int16_t paperSize, std::int16_t width = 0,
                      std::int16_t length = 0);

// The printer's paper data (VLPaperSize): form name, paper number, width and height in tenths
// of a millimetre, cut to `bytes`.
prn::PrinterValue paperValue(std::u16string form, std::int16_t code, std::int16_t width, std::int16_t height,
                             std::size_t bytes = 70);

// One spool-stream record of a job's data.
struct SpoolRecord {
    std::uint32_t type = 0;
    std::string body;
};
// The records of spool data: the 8-byte header record first (its body empty), then type/size
// records. Fails the test on a cut stream.
std::vector<SpoolRecord> spoolRecords(const std::string& data);

// The records of a page, each as (type, bytes).
std::vector<emf::Record> recordsOf(const std::string& page);
std::vector<std::uint32_t> typesOf(const std::string& page);
// The records of one type in a page.
std::vector<emf::Record> ofType(const std::string& page, std::uint32_t type);
// Record types of a page between the header and EOF.
std::vector<std::uint32_t> drawnTypes(const std::string& page);

class DriverHarness : public ::testing::Test {
protected:
    DriverHarness();
    ~DriverHarness() override;

    // Installs the test printer "Letters" (spool road unless `attributes` say direct).
    void installPrinter(std::uint32_t attributes = 0, std::map<std::u16string, prn::PrinterValue> values = {});
    // Enables a device on the printer; `mode` is the public device mode or none.
    void openDevice(std::optional<std::string> mode = deviceMode());
    gdi::DeviceSession& device() { return *device_; }
    SURFOBJ* surface() { return device_->surface(); }
    gdi::LoadedDriver& driver() { return *driver_; }
    prn::PrinterHandle& printerHandle() { return *handle_; }

    // Starts a document as an application does: a new job, then DrvStartDoc.
    bool startDoc(const std::u16string& name = u"Invoice 7");
    bool endDoc(FLONG flags = 0) { return device_->endDoc(flags); }
    bool startPage() { return device_->startPage(); }
    bool sendPage() { return device_->sendPage(); }
    std::uint32_t jobId() const { return jobId_; }

    // The job's spool data so far.
    std::string jobData();
    // The pages the driver sent in the job so far, rebuilt to what the driver wrote.
    std::vector<std::string> pages();
    // The pages as the page compression stored them in the spool data.
    std::vector<std::string> storedPages();

    // Drawing calls with the engine's objects; the brush is realised through the driver.
    BOOL fillPath(gdi::Path* path, gdi::Brush& brush, CLIPOBJ* clip = nullptr, MIX mix = 0x0D0D,
                  FLONG options = FP_ALTERNATEMODE, POINTL* origin = nullptr);
    BOOL strokePath(gdi::Path* path, gdi::Brush* brush, LINEATTRS* attrs, XFORMOBJ* xform = nullptr,
                    CLIPOBJ* clip = nullptr, MIX mix = 0x0D0D);
    BOOL strokeAndFillPath(gdi::Path* path, gdi::Brush& pen, LINEATTRS* attrs, gdi::Brush& fill,
                           CLIPOBJ* clip = nullptr);
    BOOL lineTo(gdi::Brush& brush, POINTL from, POINTL to, CLIPOBJ* clip = nullptr, MIX mix = 0x0D0D);
    // Block transfers onto the device surface.
    struct Transfer {
        SURFOBJ* source = nullptr;
        SURFOBJ* mask = nullptr;
        XLATEOBJ* xlate = nullptr;
        RECTL* dest = nullptr;
        POINTL* sourcePoint = nullptr;
        RECTL* sourceRect = nullptr;
        gdi::Brush* brush = nullptr;
        COLORADJUSTMENT* adjustment = nullptr;
        CLIPOBJ* clip = nullptr;
    };
    BOOL bitBlt(const Transfer& t, ROP4 rop4);
    BOOL textOut(gdi::Text* text, gdi::Font* font, gdi::Brush& foreground, RECTL* opaque = nullptr,
                 MIX mix = 0x0D0D);
    BOOL copyBits(const Transfer& t, SURFOBJ* dest = nullptr);
    BOOL stretchBlt(const Transfer& t, ULONG mode);
    BOOL stretchBltRop(const Transfer& t, ULONG mode, ROP4 rop4);

    // One document of one page with `draw` run on it; the page as the driver wrote it.
    template <class Draw>
    std::string onePage(Draw draw)
    {
        EXPECT_TRUE(startDoc());
        EXPECT_TRUE(startPage());
        draw();
        EXPECT_TRUE(sendPage());
        EXPECT_TRUE(endDoc());
        auto all = pages();
        return all.empty() ? std::string() : all.back();
    }

    testfs::TempDir dir;
    prntest::ScopedEnv spoolRoot{"VL_SPOOL_ROOT", (dir.path() / "spool").string()};
    std::u16string printerName = u"Letters";

private:
    void bind(gdi::Brush& brush);

    std::unique_ptr<gdi::LoadedDriver> driver_;
    std::optional<prn::PrinterHandle> handle_;
    std::unique_ptr<gdi::DeviceSession> device_;
    std::uint32_t jobId_ = 0;
};

// A document with its first page open, for drawing tests.
class PageDrawing : public DriverHarness {
protected:
    void SetUp() override
    {
        openDevice();
        ASSERT_TRUE(startDoc());
        ASSERT_TRUE(startPage());
    }
    // Ends the page (and document) and gives the pages.
    std::vector<std::string> finish()
    {
        EXPECT_TRUE(sendPage());
        EXPECT_TRUE(endDoc());
        return pages();
    }
};

} // namespace rndtest
