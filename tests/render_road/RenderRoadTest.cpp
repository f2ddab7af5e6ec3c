// The render driver on its two roads through the real programs: vl_render_host draws a
// letter through VLPrnRndDrv into a new job; on the spool road vl_spool_host then runs the
// job through VLPrnProc into the real capture library (VLBIDLL against VLDBServer and the
// service stand-in), on the direct road the driver loads VLBIDLL in the drawing process
// itself. vl_docevent's VLStarter starts the desktop program's stand-in on the mailing.
#include "printer/common/PrinterSettings.h"
#include "printer/platform/Spooler.h"
#include "printer/platform/WideText.h"
#include "printer/platform/tests/ScopedEnv.h"
#include "shared/foundation/tests/ChildRun.h"
#include "tests/support/capture/CaptureWorld.h"

#include "capture/include/vl_capture_abi.h"
#include "outside/libVLMeta/model/CVLJob.h"

#include "outside/libVLMeta/page/PageRebuild.h"
#include "outside/libVLMeta/page/tests/PageList.h"

#include "platform/emf/ByteView.h"
#include "platform/emf/CustomComment.h"
#include "platform/emf/Header.h"
#include "platform/emf/RecordWalker.h"
#include "platform/emf/TextCollector.h"

#include "PdfLetter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <optional>
#include <fstream>
#include <sstream>

namespace {

using namespace std::chrono_literals;


const char* const LETTER = R"({"title": "Invoice 7", "pages": [
  [{"op": "fill", "points": [[100, 100], [900, 100], [900, 600]], "color": 255},
   {"op": "ellipse", "box": [1000, 1000, 1600, 1400], "color": 16711680},
   {"op": "stroke", "points": [[100, 2000], [500, 2300], [900, 2000]], "color": 32768, "width": 3, "dash": [4, 2]}],
  [{"op": "hatch", "points": [[2000, 100], [2600, 100], [2600, 700], [2000, 700]], "style": 3,
    "colors": [16777215, 128]}],
  [{"op": "line", "from": [100, 3000], "to": [3000, 3000]}]]})";

// A letter in DejaVu Sans with a logo and a hatched box; the address at 45 mm across, 62 and
// 65 mm down (600 dpi).
const char* const TEXT_LETTER = R"({"title": "Invoice 7", "pages": [
  [{"op": "image", "box": [1063, 300, 1463, 500], "width": 40, "height": 20, "fill": 96},
   {"op": "text", "text": "Anna Lee", "at": [1063, 1465], "step": 30, "size": 50},
   {"op": "text", "text": "1 Main Street", "at": [1063, 1535], "step": 28, "size": 50},
   {"op": "hatch", "points": [[2000, 100], [2600, 100], [2600, 700], [2000, 700]], "style": 3,
    "colors": [16777215, 128]}],
  [{"op": "text", "text": "Dear Anna,", "at": [500, 2000], "step": 30, "size": 50},
   {"op": "blt", "box": [500, 2100, 1500, 2110], "rop": 61680, "color": 8421504}],
  [{"op": "text", "text": "Yours sincerely", "at": [500, 3000], "step": 30, "size": 50}]]})";

std::vector<emf::CustomComment> commentsOf(const std::string& page, emf::CommentKind kind)
{
    std::vector<emf::CustomComment> out;
    emf::RecordWalker walker{emf::ByteView(page)};
    emf::Record r;
    while (walker.next(r))
        if (const auto c = emf::readCustomComment(r); c && c->kind == static_cast<std::uint16_t>(kind))
            out.push_back(*c);
    return out;
}

std::string readAll(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The page metafiles of spool data (type-12 records that are pages).
std::vector<std::string> spooledPages(const std::string& data)
{
    std::vector<std::string> pages;
    emf::ByteView v(data);
    std::size_t at = 8;
    while (v.holds(at, 8)) {
        const std::uint32_t type = v.u32(at), size = v.u32(at + 4);
        if (!v.holds(at + 8, size))
            break;
        if (type == 12 && size >= 108 && v.u32(at + 8) == 1)
            pages.push_back(data.substr(at + 8, size));
        at += 8 + size;
    }
    return pages;
}

class RenderRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        std::ofstream(dir.path() / "letter.json") << LETTER;
    }

    void addPrinter(const std::string& attributes)
    {
        const std::string library = std::string(VL_LIB_DIR) + "/" + VL_CAPTURE_DEFAULT_FILE_NAME;
        testchild::ChildRun add({VL_SPOOL_HOST_PATH, "add-printer", "--name", printer, "--attributes", attributes,
                                 "--set", "VLDLLName=sz:" + library, "--set",
                                 "VLDocumentNamePrefix=sz:<<PRINTER_NAME>>: "},
                                env, dir.path());
        ASSERT_EQ(add.wait(), 0) << add.err();
    }
    std::vector<std::string> renderHost(const std::string& program, const std::vector<std::string>& extra = {})
    {
        std::vector<std::string> argv{program, "--driver", VL_RNDDRV_PATH, "--printer", printer, "--doc",
                                      (dir.path() / "letter.json").string()};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return argv;
    }
    std::uint32_t jobOf(const testchild::ChildRun& run)
    {
        const std::string out = run.out();
        const auto at = out.find("job ");
        return at == std::string::npos ? 0 : static_cast<std::uint32_t>(std::stoul(out.substr(at + 4)));
    }
    // The capture side (database server, service stand-in) and the printer; gives the user's
    // configuration id.
    std::string captureOn(const std::string& attributes)
    {
        capturetest::useTemporaryFolders();
        world.emplace();
        addPrinter(attributes);
        const std::string cfg = capturetest::CaptureWorld::userNode();
        EXPECT_TRUE(vlprn::PrinterSettings::setCfgId(prn::toUtf16(printer), prn::toUtf16(cfg)));
        return cfg;
    }
    // The document-event component of the job, once it announced the job to the starter.
    std::unique_ptr<testchild::ChildRun> docEvent(std::uint32_t job, const std::string& cfg)
    {
        auto run = std::make_unique<testchild::ChildRun>(
            std::vector<std::string>{VL_DOCEVENT_PATH, "--job", std::to_string(job), "--printer", printer, "--starter",
                                     VL_STARTER_PATH, "--gui", VL_FAKE_PREVIEW_PATH, "--cfg", cfg},
            std::map<std::string, std::optional<std::string>>{{"VL_FAKE_PREVIEW_OUT", previewOut.string()}},
            dir.path());
        EXPECT_TRUE(run->waitForOutput("announced")) << run->err();
        return run;
    }
    // The mailing the starter showed: a finished capture of the three pages in "new".
    std::string shownMailing(const std::string& cfg)
    {
        std::string line;
        const std::string id = capturetest::previewPackId(previewOut, cfg, line);
        EXPECT_FALSE(id.empty()) << line;
        auto stored = world->packInfo(capturetest::CaptureWorld::DB_NAME, id);
        EXPECT_TRUE(stored) << id;
        if (stored) {
            EXPECT_EQ(stored->folder, "new");
            EXPECT_EQ(stored->status, 100);
            EXPECT_EQ(stored->title, printer + ": Invoice 7");
            EXPECT_EQ(stored->pageCount, 3);
        }
        return stored ? id : std::string();
    }
    // The letter drawn into a job and run through the spool road; the spooled pages.
    void printThroughSpool(const std::string& cfg, std::vector<std::string>& spooled,
                           const std::vector<std::string>& hostArgs = {})
    {
        testchild::ChildRun render(hostArgs.empty() ? renderHost(VL_RENDER_HOST_PATH) : hostArgs, env, dir.path());
        ASSERT_EQ(render.wait(), 0) << render.err();
        const std::uint32_t job = jobOf(render);
        ASSERT_NE(job, 0u) << render.out();
        spooled = spooledPages(readAll(jobData(job)));
        ASSERT_EQ(spooled.size(), 3u);

        auto event = docEvent(job, cfg);
        testchild::ChildRun run({VL_SPOOL_HOST_PATH, "run", std::to_string(job)}, env, dir.path());
        EXPECT_EQ(run.wait(60s), 0) << run.out() << run.err();
        EXPECT_EQ(event->wait(60s), 0) << event->err();
    }
    // The three pages of a stored mailing.
    void storedPages(const std::string& id, std::vector<std::string>& stored)
    {
        for (int n = 1; n <= 3; ++n) {
            auto page = world->page(capturetest::CaptureWorld::DB_NAME, id, "DDT32000" + std::to_string(n) + ".TDD");
            ASSERT_TRUE(page) << n;
            stored.push_back(*page);
        }
    }
    std::filesystem::path jobData(std::uint32_t job)
    {
        return prn::Printer::open(prn::toUtf16(printer))->jobDataPath(job);
    }

    // The rendezvous objects are named after printer and job (machine-wide): each test draws
    // on a printer of its own, and other capture tests use "Letters".
    std::string printer = "Drawn Letters";
    testfs::TempDir dir;
    std::string spoolRoot = (dir.path() / "spool").string();
    prntest::ScopedEnv spool{"VL_SPOOL_ROOT", spoolRoot};
    std::map<std::string, std::optional<std::string>> env{{"VL_SPOOL_ROOT", spoolRoot},
                                                          {"VL_LIB_DIR", VL_PRINTPROC_LIB_DIR}};
    std::filesystem::path previewOut = dir.path() / "preview.jsonl";
    std::optional<capturetest::CaptureWorld> world;
};

TEST_F(RenderRoad, ThroughTheSpoolDataTheDrawnPagesBecomeANewMailingUnchanged)
{
    const std::string cfg = captureOn("0");
    std::vector<std::string> spooled;
    ASSERT_NO_FATAL_FAILURE(printThroughSpool(cfg, spooled));

    const std::string id = shownMailing(cfg);
    ASSERT_FALSE(id.empty());
    for (int n = 1; n <= 3; ++n) {
        auto page = world->page(capturetest::CaptureWorld::DB_NAME, id, "DDT32000" + std::to_string(n) + ".TDD");
        ASSERT_TRUE(page) << n;
        EXPECT_TRUE(*page == spooled[n - 1]) << "page " << n << " is stored as the driver sent it";
    }
    // The referenced-pages list closed the document: these pages share no bitmap.
    const auto meta = world->metadata(capturetest::CaptureWorld::DB_NAME, id);
    ASSERT_TRUE(meta);
    const CVLJob mailing(*meta, nullptr, false);
    ASSERT_EQ(mailing.docCount(), 1u);
    EXPECT_TRUE(mailing.doc(0)->sharedPages().empty());
}

TEST_F(RenderRoad, ADirectPrinterCapturesInTheDrawingProcess)
{
    printer = "Direct Letters";
    const std::string cfg = captureOn("2");
    const auto go = dir.path() / "go";
    testchild::ChildRun render(renderHost(VL_RENDER_HOST_PATH, {"--wait-for", go.string()}), env, dir.path());
    ASSERT_TRUE(render.waitForOutput("job ")) << render.err();
    const std::uint32_t job = jobOf(render);
    auto event = docEvent(job, cfg);
    std::ofstream(go).put('\n');
    EXPECT_EQ(render.wait(60s), 0) << render.err();
    EXPECT_EQ(event->wait(60s), 0) << event->err();
    EXPECT_EQ(readAll(jobData(job)), "") << "nothing went into the spool data";
    EXPECT_FALSE(shownMailing(cfg).empty());
}

TEST_F(RenderRoad, TheSpoolersThirtyTwoBitHostAlwaysWritesTheSpoolData)
{
    printer = "Hosted Letters";
    addPrinter("2");
    const auto host = dir.path() / "splwow64.exe";
    std::filesystem::copy_file(VL_RENDER_HOST_PATH, host);
    testchild::ChildRun render(renderHost(host.string()), env, dir.path());
    ASSERT_EQ(render.wait(), 0) << render.err();
    EXPECT_EQ(spooledPages(readAll(jobData(jobOf(render)))).size(), 3u);
}

// Text, its font (embedded once, on the first page, and referred to from the others), an
// image and block transfers go the whole way into a mailing that reads back.
TEST_F(RenderRoad, TextAndItsFontTravelIntoTheMailing)
{
    printer = "Lettered Letters";
    std::ofstream(dir.path() / "letter.json", std::ios::trunc) << TEXT_LETTER;
    const std::string cfg = captureOn("0");
    std::vector<std::string> spooled;
    ASSERT_NO_FATAL_FAILURE(printThroughSpool(cfg, spooled));
    const std::string id = shownMailing(cfg);
    ASSERT_FALSE(id.empty());

    std::vector<std::string> stored;
    ASSERT_NO_FATAL_FAILURE(storedPages(id, stored));
    const auto embedded = commentsOf(stored[0], emf::CommentKind::EmbeddedFont);
    ASSERT_EQ(embedded.size(), 1u);
    EXPECT_EQ(embedded[0].first, 1u) << "the embedded font's own page";
    for (int n = 2; n <= 3; ++n) {
        EXPECT_TRUE(commentsOf(stored[n - 1], emf::CommentKind::EmbeddedFont).empty()) << n;
        const auto references = commentsOf(stored[n - 1], emf::CommentKind::FontReference);
        ASSERT_EQ(references.size(), 1u) << n;
        EXPECT_EQ(references[0].first, 1u) << "refers to page 1";
        EXPECT_EQ(references[0].second, embedded[0].second);
    }

    vlmetatest::PageList source(stored);
    std::vector<std::string> rebuilt;
    for (std::uint32_t n = 1; n <= 3; ++n) {
        auto page = vlmeta::rebuildPage(emf::ByteView(stored[n - 1]), n, source);
        EXPECT_TRUE(page.checked) << "page " << n << " passes its check";
        rebuilt.push_back(std::move(page.bytes));
    }
    const auto meta = world->metadata(capturetest::CaptureWorld::DB_NAME, id);
    ASSERT_TRUE(meta);
    const CVLJob mailing(*meta, nullptr, false);
    ASSERT_EQ(mailing.docCount(), 1u);
    const auto shared = mailing.doc(0)->sharedPages();
    ASSERT_EQ(shared.size(), 1u) << "page 1 is shared";
    EXPECT_EQ(shared[0], "DDT320001.TDD");

    // The address reads back where it was drawn: 45 mm across, 62 and 65 mm down.
    const emf::PageText text = emf::collectText(emf::ByteView(rebuilt[0]));
    std::map<std::u32string, emf::PointD> at;
    for (const auto& r : text.runs)
        at[r.text()] = r.reference;
    ASSERT_TRUE(at.contains(U"Anna Lee"));
    ASSERT_TRUE(at.contains(U"1 Main Street"));
    EXPECT_NEAR(at[U"Anna Lee"].x, 4500, 5);
    EXPECT_NEAR(at[U"Anna Lee"].y, 6200, 5);
    EXPECT_NEAR(at[U"1 Main Street"].y, 6500, 5);
}

} // namespace

// A PDF made by another library (three pages: A4, Letter, A4 with an image) becomes a
// mailing whose pages read back as the same words poppler's own text tool finds.
TEST_F(RenderRoad, APdfBecomesAMailingWhosePagesReadAsThePdf)
{
    printer = "Pdf Letters";
    const auto file = dir.path() / "three-pages.pdf";
    roadtest::writeThreePageLetter(file);

    const std::string cfg = captureOn("0");
    std::vector<std::string> spooled;
    ASSERT_NO_FATAL_FAILURE(printThroughSpool(cfg, spooled,
                                              {VL_RENDER_HOST_PATH, "--driver", VL_RNDDRV_PATH, "--printer", printer,
                                               "--pdf", file.string(), "--title", "Invoice 7"}));
    const std::string id = shownMailing(cfg);
    ASSERT_FALSE(id.empty());

    std::vector<std::string> stored;
    ASSERT_NO_FATAL_FAILURE(storedPages(id, stored));
    roadtest::expectPagesReadAsTheLetter(stored, file);
}
