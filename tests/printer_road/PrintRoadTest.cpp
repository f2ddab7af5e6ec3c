// A print job's road on the printing side with the real capture library: the document-event
// stand-in starts VLStarter, this test plays the print processor through SendToVLDB, and the
// fake desktop program is started on the new mailing.
#include "printer/common/ModuleSync.h"
#include "printer/common/PrinterLog.h"
#include "printer/common/PrinterSettings.h"
#include "printer/common/SendToVLDB.h"
#include "printer/platform/Spooler.h"
#include "printer/platform/WideText.h"
#include "printer/platform/tests/ScopedEnv.h"
#include "shared/foundation/tests/ChildRun.h"
#include "tests/support/capture/CaptureWorld.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// One print job is driven from installed printer to stored mailing, with two processes meeting on
// the same printer name, job number and configuration node. The child process has to announce the
// job before the sender here opens it, and the sender is destroyed before the child's exit is
// awaited. The mailing id read from the preview output then leads to the stored pages. Page
// content depends on the number alone, so it can be recomputed for the comparison: page 1 is "page
// 1" followed by 4000 times 'b', 4006 bytes.
std::string pageBytes(int n) { return "page " + std::to_string(n) + std::string(4000, static_cast<char>('a' + n)); }

// Matches on the marker as well as the "vl." prefix, so objects of other printers on the same
// machine are not counted.
std::vector<std::string> leftoverObjects(const std::string& marker)
{
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) {
        const std::string name = entry.path().filename().string();
        if (name.starts_with("vl.") && name.find(marker) != std::string::npos)
            left.push_back(name);
    }
    return left;
}

TEST(PrintRoad, ThreeCapturedPagesOpenInTheDesktopProgram)
{
    capturetest::useTemporaryFolders();
    capturetest::CaptureWorld world;
    testfs::TempDir dir;
    prntest::ScopedEnv spool("VL_SPOOL_ROOT", (dir.path() / "spool").string());
    // The process id keeps runs at the same time apart, and the leftover check at the end relies
    // on it.
    const std::string printerName = "Letters-" + std::to_string(::getpid());
    const std::u16string printer = prn::toUtf16(printerName);
    const std::uint32_t job = 17;

    prn::PrinterInfo2 info;
    info.printerName = printer;
    const std::string library = std::string(VL_LIB_DIR) + "/" + VL_CAPTURE_DEFAULT_FILE_NAME;
    ASSERT_TRUE(prn::Printer::install(info, {{u"VLDLLName", prn::PrinterValue::text(prn::toUtf16(library))}}));
    // The job's folder is made by hand, so the literal 17 here and below has to match job.
    std::filesystem::create_directories(dir.path() / "spool" / "printers" / prn::escapePrinterName(printer) / "jobs" / "17");
    std::ofstream(dir.path() / "spool" / "printers" / prn::escapePrinterName(printer) / "jobs" / "17" / "job.json")
        << R"({"user":"ann","document":"Invoice 12","status":0})";
    const std::string cfg = capturetest::CaptureWorld::userNode();
    ASSERT_TRUE(vlprn::PrinterSettings::setCfgId(printer, prn::toUtf16(cfg)));
    vlprn::startPrinterLog(vlprn::TAG_PRINT_PROCESSOR);

    const auto previewOut = dir.path() / "preview.jsonl";
    testchild::ChildRun docEvent({VL_DOCEVENT_PATH, "--job", std::to_string(job), "--printer", printerName, "--starter",
                                  VL_STARTER_PATH, "--gui", VL_FAKE_PREVIEW_PATH, "--cfg", cfg},
                                 {{"VL_FAKE_PREVIEW_OUT", previewOut.string()}}, dir.path());
    // Without this wait the sender would race the child's start.
    ASSERT_TRUE(docEvent.waitForOutput("announced")) << docEvent.err();

    vlprn::PrnHandleOrName holder{std::u16string_view(printer)};
    std::u16string packId;
    {
        // The inner scope ends the sender before the leftover check, while holder outlives it.
        vlprn::SendToVLDB sender(holder, job, u"Invoice 12", nullptr);
        ASSERT_TRUE(sender.init());
        for (int n = 1; n <= 3; ++n) {
            const std::string page = pageBytes(n);
            ASSERT_TRUE(sender.sendPage(page.data(), static_cast<std::uint32_t>(page.size())));
        }
        EXPECT_TRUE(sender.finalize(true, true, nullptr));
    }
    EXPECT_EQ(docEvent.wait(60s), 0) << docEvent.err();

    std::string line;
    const std::string id = capturetest::previewPackId(previewOut, cfg, line);
    ASSERT_FALSE(id.empty()) << line;
    auto stored = world.packInfo(capturetest::CaptureWorld::DB_NAME, id);
    ASSERT_TRUE(stored) << id;
    EXPECT_EQ(stored->folder, "new");
    // Page 2 is looked up as DDT320002.TDD; the fixed zeros suit single-digit page numbers only.
    for (int n = 1; n <= 3; ++n)
        EXPECT_EQ(world.page(capturetest::CaptureWorld::DB_NAME, id, "DDT32000" + std::to_string(n) + ".TDD"),
                  pageBytes(n));
    EXPECT_TRUE(leftoverObjects(printerName).empty());
}

} // namespace
