// The capture road through the real programs: vl_spool_host runs a job of printer "Letters"
// through VLPrnProc, which compresses the pages and hands them to the real capture library
// (VLBIDLL against VLDBServer and a service stand-in); vl_docevent's VLStarter then starts
// the desktop program on the new mailing.
#include "printer/common/PrinterSettings.h"
#include "printer/common/SpoolStream.h"
#include "printer/platform/Spooler.h"
#include "printer/platform/WideText.h"
#include "printer/platform/tests/ScopedEnv.h"
#include "platform/emf/tests/PageFixture.h"
#include "shared/foundation/tests/ChildRun.h"
#include "tests/support/capture/CaptureWorld.h"

#include "capture/include/vl_capture_abi.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/page/PageRebuild.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;

// The stored pages of a mailing, for rebuilding one from the others.
class StoredPages : public vlmeta::PageSource {
public:
    explicit StoredPages(std::vector<std::string> pages) : pages_(std::move(pages)) {}
    emf::ByteView page(uint32_t number) override
    {
        if (number == 0 || number > pages_.size())
            return {};
        return emf::ByteView(pages_[number - 1]);
    }

private:
    std::vector<std::string> pages_;
};

// Three pages drawing the same logo, each with its own line of text.
std::string logoPage(int n)
{
    return emftest::pageBytes(
        R"({"records":[{"op":"image","width":300,"height":200,"bits":24,"seed":7,"size":[300,200],"at":[100,100]},)"
        R"({"op":"font","height":-40,"face":"DejaVu Sans"},{"op":"text","x":100,"y":)"
        + std::to_string(400 + 100 * n) + R"(,"text":"Page )" + std::to_string(n) + R"("}]})");
}

TEST(CaptureRoad, ThreePagesOfALetterBecomeANewMailing)
{
    capturetest::useTemporaryFolders();
    capturetest::CaptureWorld world;
    testfs::TempDir dir;
    const std::string spoolRoot = (dir.path() / "spool").string();
    prntest::ScopedEnv spool("VL_SPOOL_ROOT", spoolRoot);
    const std::map<std::string, std::optional<std::string>> env{{"VL_SPOOL_ROOT", spoolRoot},
                                                                {"VL_LIB_DIR", VL_PRINTPROC_LIB_DIR}};
    const std::string library = std::string(VL_LIB_DIR) + "/" + VL_CAPTURE_DEFAULT_FILE_NAME;

    testchild::ChildRun add({VL_SPOOL_HOST_PATH, "add-printer", "--name", "Letters", "--set", "VLDLLName=sz:" + library,
                             "--set", "VLDocumentNamePrefix=sz:<<PRINTER_NAME>>: "},
                            env, dir.path());
    ASSERT_EQ(add.wait(), 0) << add.err();
    const std::string cfg = capturetest::CaptureWorld::userNode();
    ASSERT_TRUE(vlprn::PrinterSettings::setCfgId(u"Letters", prn::toUtf16(cfg)));

    std::string stream = vlprn::spool::headerRecord();
    for (int n = 1; n <= 3; ++n)
        stream += vlprn::spool::record(vlprn::spool::PAGE_RECORD_TYPE, logoPage(n));
    std::ofstream(dir.path() / "letter.spl", std::ios::binary) << stream;
    testchild::ChildRun submit({VL_SPOOL_HOST_PATH, "submit", "--printer", "Letters", "--data",
                                (dir.path() / "letter.spl").string(), "--title", "Invoice 7"},
                               env, dir.path());
    ASSERT_EQ(submit.wait(), 0) << submit.err();
    const std::string job = submit.out().substr(0, submit.out().find('\n'));

    const auto previewOut = dir.path() / "preview.jsonl";
    testchild::ChildRun docEvent({VL_DOCEVENT_PATH, "--job", job, "--printer", "Letters", "--starter", VL_STARTER_PATH,
                                  "--gui", VL_FAKE_PREVIEW_PATH, "--cfg", cfg},
                                 {{"VL_FAKE_PREVIEW_OUT", previewOut.string()}}, dir.path());
    ASSERT_TRUE(docEvent.waitForOutput("announced")) << docEvent.err();

    testchild::ChildRun run({VL_SPOOL_HOST_PATH, "run", job}, env, dir.path());
    EXPECT_EQ(run.wait(60s), 0) << run.out() << run.err();
    EXPECT_NE(run.out().find("result: TRUE"), std::string::npos) << run.out();
    EXPECT_EQ(docEvent.wait(60s), 0) << docEvent.err();

    std::string line;
    const std::string id = capturetest::previewPackId(previewOut, cfg, line);
    ASSERT_FALSE(id.empty()) << line;
    auto stored = world.packInfo(capturetest::CaptureWorld::DB_NAME, id);
    ASSERT_TRUE(stored) << id;
    EXPECT_EQ(stored->folder, "new");
    EXPECT_EQ(stored->status, 100);
    EXPECT_EQ(stored->title, "Letters: Invoice 7");
    EXPECT_EQ(stored->pageCount, 3);
    std::vector<std::string> pages;
    for (int n = 1; n <= 3; ++n) {
        auto stored = world.page(capturetest::CaptureWorld::DB_NAME, id, "DDT32000" + std::to_string(n) + ".TDD");
        ASSERT_TRUE(stored) << n;
        pages.push_back(*stored);
    }
    StoredPages source(pages);
    for (std::uint32_t n = 1; n <= 3; ++n) {
        if (n > 1) {
            EXPECT_EQ(vlmeta::referencedPages(emf::ByteView(pages[n - 1]), n), std::set<uint32_t>{1}) << n;
            EXPECT_LT(pages[n - 1].size(), logoPage(static_cast<int>(n)).size() / 2) << "the logo is stored once";
        }
        EXPECT_TRUE(vlmeta::rebuildPage(emf::ByteView(pages[n - 1]), n, source).bytes == logoPage(static_cast<int>(n)))
            << n;
    }
    const auto meta = world.metadata(capturetest::CaptureWorld::DB_NAME, id);
    ASSERT_TRUE(meta);
    const CVLJob mailing(*meta, nullptr, false);
    ASSERT_EQ(mailing.docCount(), 1u);
    EXPECT_EQ(mailing.doc(0)->sharedPages(), std::vector<std::string>{"DDT320001.TDD"});
    EXPECT_FALSE(prn::Printer::open(u"Letters")->job(static_cast<std::uint32_t>(std::stoul(job))))
        << "the spooler removed the job";
}

} // namespace
