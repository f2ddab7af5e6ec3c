// The capture road through the real programs: vl_spool_host runs a job through VLPrnProc,
// which compresses the pages and hands them to the real capture library (VLBIDLL against
// VLDBServer and VLService, enrolled and seeded by vldemo); vl_docevent's VLStarter then
// starts the desktop program on the new mailing.
#include "printer/common/PrinterLog.h"
#include "printer/common/PrinterSettings.h"
#include "printer/common/SpoolStream.h"
#include "printer/platform/Spooler.h"
#include "printer/platform/WideText.h"
#include "printer/platform/tests/ScopedEnv.h"
#include "platform/emf/tests/PageFixture.h"
#include "shared/foundation/tests/ChildRun.h"
#include "tests/support/capture/CaptureWorld.h"
#include "tests/support/svcstub/TestWait.h"

#include "capture/include/vl_capture_abi.h"
#include "outside/libVLMeta/model/CVLJob.h"
#include "outside/libVLMeta/page/PageRebuild.h"
#include "outside/libVLMeta/page/tests/PageList.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <thread>

namespace {

using namespace std::chrono_literals;
using capturetest::CaptureWorld;
using capturetest::Nodes;
using capturetest::WorldSetup;

// Page n of a letter: the same logo on every page, each with its own line of text.
std::string logoPage(int n)
{
    // The image record is the same for each n, so the pages share identical logo data; the text
    // moves down by 100 per page, to y 500 on page 1 and 700 on page 3.
    return emftest::pageBytes(
        R"({"records":[{"op":"image","width":300,"height":200,"bits":24,"seed":7,"size":[300,200],"at":[100,100]},)"
        R"({"op":"font","height":-40,"face":"DejaVu Sans"},{"op":"text","advance":20,"x":100,"y":)"
        + std::to_string(400 + 100 * n) + R"(,"text":"Page )" + std::to_string(n) + R"("}]})");
}

std::string pageRecord(int n) { return vlprn::spool::record(vlprn::spool::PAGE_RECORD_TYPE, logoPage(n)); }

std::string letter(int pages)
{
    // A stream is one header record followed by the page records in order; with 0 pages it is the
    // header alone.
    std::string stream = vlprn::spool::headerRecord();
    for (int n = 1; n <= pages; ++n)
        stream += pageRecord(n);
    return stream;
}

// The semaphores and shared memory of the printing side left for a printer's jobs.
std::vector<std::string> leftoverObjects(const std::string& printer)
{
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator("/dev/shm")) {
        const std::string name = entry.path().filename().string();
        // Matches on the end of the name, so objects of other printers do not count: for "Held-42"
        // a name must start with "vl." and end in "567Held-42" or "567Held-42.MEM".
        if (name.starts_with("vl.") && (name.ends_with("567" + printer) || name.ends_with("567" + printer + ".MEM")))
            left.push_back(name);
    }
    return left;
}

// The writing end of a job's data FIFO: opened once the print processor opened the
// reading end, so the test decides when the processor sees each byte.
class FifoWriter {
public:
    explicit FifoWriter(const std::filesystem::path& path)
    {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        // Opening a FIFO for writing without blocking fails with ENXIO as long as nobody has it
        // open for reading, so this tries again every 10 ms for up to 30 seconds. Other errors end
        // the loop at once, and opened() then tells false. O_CLOEXEC keeps the writing end out of
        // child processes, where a copy would hold back the end of data after close().
        while ((fd_ = ::open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 && errno == ENXIO &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(10ms);
        // Clears O_NONBLOCK, so that later writes wait for the reader when the pipe is full
        // instead of failing.
        if (fd_ >= 0)
            ::fcntl(fd_, F_SETFL, 0);
    }
    ~FifoWriter() { close(); }
    FifoWriter(const FifoWriter&) = delete;
    FifoWriter& operator=(const FifoWriter&) = delete;

    bool opened() const { return fd_ >= 0; }
    bool write(const std::string& bytes)
    {
        std::size_t done = 0;
        // A pipe may take part of a large page in one call, so the rest is offered again until all
        // bytes are gone; a failed call gives false with some bytes possibly already sent.
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
            if (n <= 0)
                return false;
            done += static_cast<std::size_t>(n);
        }
        return true;
    }
    void close()
    {
        if (fd_ >= 0)
            ::close(fd_);
        // Marks the descriptor as gone, so the destructor does nothing after an explicit close.
        // Closing the last writing end is what gives the reader its end of data.
        fd_ = -1;
    }

private:
    int fd_ = -1;
};

// For example "Held" becomes "Held-4321" in process 4321.
std::string uniquePrinter(const std::string& base) { return base + "-" + std::to_string(::getpid()); }

// Each test runs the same chain: startWorld, addPrinter, submit or submitFifo, docEvent, then
// runJob. addPrinter stores the name in printer_, which the later helpers use, so it has to come
// before them. The helpers that use ASSERT return early from themselves alone; the test that
// called them goes on.
class CaptureRoad : public ::testing::Test {
protected:
    void SetUp() override
    {
        capturetest::useTemporaryFolders();
        // The printing side's objects are named by printer and job id, machine-wide: other
        // tests print on a "Letters" of their own spool folder from job 1 on.
        std::filesystem::create_directories(spoolRoot_);
        // The sum is formed before it is written, giving a number from 100000 to 899999: process
        // 1234567 writes 534567.
        std::ofstream(std::filesystem::path(spoolRoot_) / "jobs.counter") << 100000 + ::getpid() % 800000 << "\n";
    }

    void startWorld(WorldSetup setup = {})
    {
        // emplace destroys a world that is still there before it builds the new one.
        world_.emplace(setup.throughService({VL_SERVICE_PATH, VL_VLDEMO_PATH}));
    }

    // A printer of this process's own (object names of concurrent runs never meet),
    // with the capture library and the given values on top.
    void addPrinter(const std::string& name, const std::vector<std::string>& values = {})
    {
        printer_ = name;
        const std::string library = std::string(VL_LIB_DIR) + "/" + VL_CAPTURE_DEFAULT_FILE_NAME;
        // Each setting is passed as name=type:value, with the library first and the caller's
        // values after it, each behind its own "--set".
        std::vector<std::string> argv{VL_SPOOL_HOST_PATH, "add-printer", "--name", name, "--set", "VLDLLName=sz:" + library};
        for (const std::string& value : values) {
            argv.push_back("--set");
            argv.push_back(value);
        }
        testchild::ChildRun add(argv, env(), dir_.path());
        ASSERT_EQ(add.wait(), 0) << add.err();
    }
    void setCfgId(const std::string& cfg)
    {
        ASSERT_TRUE(vlprn::PrinterSettings::setCfgId(prn::toUtf16(printer_), prn::toUtf16(cfg)));
    }

    std::uint32_t submit(const std::string& data, const std::string& title)
    {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the child process reads it. Every submit overwrites the same file.
        std::ofstream(dir_.path() / "job.spl", std::ios::binary | std::ios::trunc) << data;
        testchild::ChildRun submit({VL_SPOOL_HOST_PATH, "submit", "--printer", printer_, "--data",
                                    (dir_.path() / "job.spl").string(), "--title", title},
                                   env(), dir_.path());
        EXPECT_EQ(submit.wait(), 0) << submit.err();
        // The host prints the id of the new job, and this number is what ties together the data
        // path, the starter and the run.
        return static_cast<std::uint32_t>(std::stoul(submit.out()));
    }
    // A job whose data is a FIFO the test writes.
    std::uint32_t submitFifo(const std::string& title)
    {
        // Submits an empty job first so that the spooler assigns an id and a data path, then puts
        // a FIFO in place of the data file. This has to be finished before runJob, or the host
        // would read the empty file.
        const std::uint32_t job = submit("", title);
        const auto path = jobData(job);
        std::filesystem::remove(path);
        EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0);
        return job;
    }
    std::filesystem::path jobData(std::uint32_t job) const { return spooler().jobDataPath(job); }
    // Opens the printer anew on each call and dereferences the result unchecked, so addPrinter
    // must have succeeded before.
    prn::Printer spooler() const { return *prn::Printer::open(prn::toUtf16(printer_)); }

    // vl_docevent with VLStarter for the job, once the starter announced itself.
    std::unique_ptr<testchild::ChildRun> docEvent(std::uint32_t job, const std::string& cfg)
    {
        std::vector<std::string> argv{VL_DOCEVENT_PATH, "--job", std::to_string(job), "--printer", printer_,
                                      "--starter", VL_STARTER_PATH, "--gui", VL_FAKE_PREVIEW_PATH};
        // With an empty cfg the option is left out altogether.
        if (!cfg.empty()) {
            argv.push_back("--cfg");
            argv.push_back(cfg);
        }
        auto run = std::make_unique<testchild::ChildRun>(
            argv,
            std::map<std::string, std::optional<std::string>>{{"VL_FAKE_PREVIEW_OUT", previewOut().string()},
                                                              {"VL_STARTER_SLICE_MS", "200"}},
            dir_.path());
        // Waiting here settles the order for the callers: when they start the host, the starter
        // has already announced itself. A failure is noted but the process is still returned, so
        // the test can go on to report its exit code.
        EXPECT_TRUE(run->waitForOutput("announced")) << run->err();
        return run;
    }
    std::unique_ptr<testchild::ChildRun> runJob(std::uint32_t job)
    {
        // Hands the process back without waiting for it. holdJob needs this, since its host cannot
        // finish before the test has written the data.
        return std::make_unique<testchild::ChildRun>(std::vector<std::string>{VL_SPOOL_HOST_PATH, "run", std::to_string(job)},
                                                     env(), dir_.path());
    }
    static void expectHostResult(testchild::ChildRun& host, bool ok)
    {
        // The exit code and the printed result must agree: 0 with "result: TRUE", or 1 with
        // "result: FALSE".
        EXPECT_EQ(host.wait(60s), ok ? 0 : 1) << host.out() << host.err();
        EXPECT_NE(host.out().find(ok ? "result: TRUE" : "result: FALSE"), std::string::npos) << host.out();
    }

    // A job whose data the test writes through a FIFO on a printer of its own, with the
    // starter waiting and the spool host running it; the header and the first `pages` pages
    // are written.
    struct HeldJob {
        // Members are destroyed in reverse order, so the FIFO is closed first and the host sees
        // its end of data before the host and starter objects go. That also holds when a failed
        // ASSERT ends the test early.
        std::uint32_t id = 0;
        std::unique_ptr<testchild::ChildRun> starter;
        std::unique_ptr<testchild::ChildRun> host;
        std::unique_ptr<FifoWriter> data;
    };
    HeldJob holdJob(const std::string& printer, const std::string& title, int pages)
    {
        startWorld();
        addPrinter(uniquePrinter(printer));
        setCfgId(CaptureWorld::userNode());
        HeldJob held;
        held.id = submitFifo(title);
        // The starter has to be announced before the host runs, and the host has to run before the
        // FifoWriter is built, because its constructor waits for the host to open the reading end.
        held.starter = docEvent(held.id, CaptureWorld::userNode());
        held.host = runJob(held.id);
        held.data = std::make_unique<FifoWriter>(jobData(held.id));
        std::string first = vlprn::spool::headerRecord();
        for (int n = 1; n <= pages; ++n)
            first += pageRecord(n);
        // The FIFO stays open after this write, so the print processor sees a job whose data has
        // not ended.
        EXPECT_TRUE(held.data->opened() && held.data->write(first));
        return held;
    }

    std::filesystem::path previewOut() const { return dir_.path() / "preview.jsonl"; }
    // The one mailing of the database, once there is one for which `ready` holds.
    std::optional<Ipc::PackInfo> onlyMailing(const std::string& db,
                                             const std::function<bool(const Ipc::PackInfo&)>& ready)
    {
        std::optional<Ipc::PackInfo> found;
        vltest::eventually([&] {
            const auto infos = world_->packInfos(db);
            // Cleared on each try, so a match from an earlier look cannot outlast one that no
            // longer holds. If the condition is never met the result is empty, which callers check
            // with ASSERT_TRUE.
            found.reset();
            if (infos.size() == 1 && ready(infos.front()))
                found = infos.front();
            return found.has_value();
        });
        return found;
    }

    std::map<std::string, std::optional<std::string>> env() const
    {
        return {{"VL_SPOOL_ROOT", spoolRoot_}, {"VL_LIB_DIR", VL_PRINTPROC_LIB_DIR}};
    }

    // The order of the members matters: spoolRoot_ is built from dir_ and spool_ from spoolRoot_.
    // The world is declared after them and so is destroyed while the folder still exists.
    testfs::TempDir dir_;
    std::string spoolRoot_ = (dir_.path() / "spool").string();
    prntest::ScopedEnv spool_{"VL_SPOOL_ROOT", spoolRoot_};
    std::optional<CaptureWorld> world_;
    std::string printer_;
};

// Follows one complete job: the mailing's title, state and page count, then how its pages are
// stored, then what remains on the printing side.
TEST_F(CaptureRoad, ThreePagesOfALetterBecomeANewMailing)
{
    startWorld();
    // The plain name is kept here because it shows up in the result: the prefix becomes "Letters:
    // ", and the title "Letters: Invoice 7".
    addPrinter("Letters", {"VLDocumentNamePrefix=sz:<<PRINTER_NAME>>: "});
    const std::string cfg = CaptureWorld::userNode();
    setCfgId(cfg);
    const std::uint32_t job = submit(letter(3), "Invoice 7");
    auto starter = docEvent(job, cfg);
    auto host = runJob(job);
    expectHostResult(*host, true);
    // The starter has ended by here, so the preview file can be read without polling.
    EXPECT_EQ(starter->wait(60s), 0) << starter->err();

    std::string line;
    const std::string id = capturetest::previewPackId(previewOut(), cfg, line);
    ASSERT_FALSE(id.empty()) << line;
    auto stored = world_->packInfo(CaptureWorld::DB_NAME, id);
    ASSERT_TRUE(stored) << id;
    EXPECT_EQ(stored->folder, "new");
    EXPECT_EQ(stored->status, 100);
    EXPECT_EQ(stored->title, "Letters: Invoice 7");
    EXPECT_EQ(stored->pageCount, 3);
    std::vector<std::string> pages;
    for (int n = 1; n <= 3; ++n) {
        // The pages are stored as DDT320001.TDD to DDT320003.TDD; putting the number together this
        // way works for single digits.
        auto stored = world_->page(CaptureWorld::DB_NAME, id, "DDT32000" + std::to_string(n) + ".TDD");
        ASSERT_TRUE(stored) << n;
        pages.push_back(*stored);
    }
    vlmetatest::PageList source(pages);
    for (std::uint32_t n = 1; n <= 3; ++n) {
        // Page 1 holds the logo, and pages 2 and 3 must refer to page 1 and to no other page. The
        // logo's raw pixels alone come to 300 x 200 x 3 = 180000 bytes, so a page with its own
        // copy would not be expected under half the size of the printed page.
        if (n > 1) {
            EXPECT_EQ(vlmeta::referencedPages(emf::ByteView(pages[n - 1]), n), std::set<uint32_t>{1}) << n;
            EXPECT_LT(pages[n - 1].size(), logoPage(static_cast<int>(n)).size() / 2) << "the logo is stored once";
        }
        // Rebuilding has to give back the printed page byte for byte. Comparing inside EXPECT_TRUE
        // keeps a failure from printing whole pages.
        EXPECT_TRUE(vlmeta::rebuildPage(emf::ByteView(pages[n - 1]), n, source).bytes == logoPage(static_cast<int>(n)))
            << n;
    }
    const auto meta = world_->metadata(CaptureWorld::DB_NAME, id);
    ASSERT_TRUE(meta);
    const CVLJob mailing(*meta, nullptr, false);
    ASSERT_EQ(mailing.docCount(), 1u);
    // The metadata must name the same shared page that the references above point to.
    EXPECT_EQ(mailing.doc(0)->sharedPages(), std::vector<std::string>{"DDT320001.TDD"});
    EXPECT_FALSE(spooler().job(job)) << "the spooler removed the job";
    EXPECT_TRUE(leftoverObjects(printer_).empty());
}

// Stops the job after its first page to look at the unfinished mailing, then lets it run to its
// end.
TEST_F(CaptureRoad, TheStarterWaitsWhileTheJobIsHeldAndOpensTheFinishedMailing)
{
    auto job = holdJob("Held", "Invoice 8", 1);
    const auto held = onlyMailing(CaptureWorld::DB_NAME, [](const Ipc::PackInfo& info) { return info.pageCount == 1; });
    ASSERT_TRUE(held);
    // An unfinished mailing has status 120, and the same mailing has 100 once the job is done.
    EXPECT_EQ(held->status, 120);
    EXPECT_EQ(held->folder, "new");
    // Longer than the starter's slice of 200 ms, so a starter that gave up waiting after one slice
    // would be caught.
    std::this_thread::sleep_for(300ms);
    EXPECT_FALSE(std::filesystem::exists(previewOut())) << "the desktop program started on an unfinished mailing";

    ASSERT_TRUE(job.data->write(pageRecord(2) + pageRecord(3)));
    // Without this close the processor would go on waiting for data and the host would not end.
    job.data->close();
    expectHostResult(*job.host, true);
    EXPECT_EQ(job.starter->wait(60s), 0) << job.starter->err();
    std::string line;
    // The id must be the one seen while the job was held, so the later pages went into the same
    // mailing.
    EXPECT_EQ(capturetest::previewPackId(previewOut(), CaptureWorld::userNode(), line), held->id) << line;
    const auto finished = world_->packInfo(CaptureWorld::DB_NAME, held->id);
    ASSERT_TRUE(finished);
    EXPECT_EQ(finished->status, 100);
    EXPECT_EQ(finished->pageCount, 3);
    EXPECT_TRUE(leftoverObjects(printer_).empty());
}

// What the presets and nodes make of a finished job: the mailing's place and what the
// starter hands to the desktop program.
TEST_F(CaptureRoad, PresetsAndNodesDecideWhatTheDesktopProgramGets)
{
    struct Case {
        const char* what;
        Nodes nodes;
        const char* title;
        bool printed;            // the print processor reports the job done
        const char* db;          // where the mailing is; nullptr: nowhere
        const char* folder;      // where it ends: the service files an automatic one away
        long status;
        const char* toStarter;   // what the processor hands the starter ("<id>": the mailing's); nullptr: nothing
        bool started;            // the desktop program gets it
    };
    // The first case gives the starter "." and nothing opens. The second finds no preset, so the
    // host reports failure, no mailing is made and nothing is handed over. The third lands in the
    // temporary database, and the desktop program gets the id with "_" in front.
    const Case cases[] = {
        {"processed by the service", Nodes::One, "Auto 5", true, CaptureWorld::DB_NAME, "upload", -4, ".", false},
        {"no preset", Nodes::One, "Holiday photos", false, nullptr, nullptr, 0, nullptr, false},
        {"two nodes", Nodes::TwoInAccount, "Invoice 9", true, CaptureWorld::TEMP_DB_NAME, "new", 100, "_<id>", true},
    };
    // The printing side traces what it hands over.
    const std::filesystem::path programData = std::getenv("VL_PROGRAMDATA");
    // Written before the first job, because the checks below read the handover from the trace.
    std::filesystem::create_directories(programData / "Vellomar");
    std::ofstream(programData / "Vellomar" / vlprn::SETTINGS_FILE_NAME) << R"({"trace": true})";
    const auto printingLog = [&] {
        return testchild::readFile(programData / "Vellomar" / "Log" / vlprn::LOG_FILE_NAME);
    };
    int round = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The old world is taken down and the old preview file removed first, so nothing from an
        // earlier case can satisfy or spoil the checks of this one.
        world_.reset();
        std::filesystem::remove(previewOut());
        startWorld(WorldSetup().withNodes(c.nodes));
        // The counter gives each case a fresh printer, such as "Presets2-4321", so settings and
        // objects do not carry over.
        addPrinter(uniquePrinter("Presets" + std::to_string(++round)));
        const std::uint32_t job = submit(letter(2), c.title);
        // The log grows across the cases; its size before the run marks where this case's part
        // begins, and the substr below cuts there.
        const std::size_t logged = printingLog().size();
        // No cfg is passed and setCfgId is not called, so the title and the nodes are what differ
        // between the cases.
        auto starter = docEvent(job, "");
        auto host = runJob(job);
        expectHostResult(*host, c.printed);
        // The starter ends with 0 in all three cases, even where the host reports failure.
        EXPECT_EQ(starter->wait(60s), 0) << starter->err();

        std::string id;
        if (c.db) {
            // The capture leaves it in "new"; an automatic preset has the service file it
            // away right after.
            auto infos = world_->packInfos(c.db);
            // Looks up to 300 times, 100 ms apart, so about 30 seconds at most. When the time runs
            // out the checks below report the state that was last seen.
            for (int i = 0; i < 300 && !(infos.size() == 1 && infos.front().folder == c.folder); ++i) {
                std::this_thread::sleep_for(100ms);
                infos = world_->packInfos(c.db);
            }
            ASSERT_EQ(infos.size(), 1u);
            EXPECT_EQ(infos.front().folder, c.folder);
            EXPECT_EQ(infos.front().status, c.status);
            EXPECT_EQ(infos.front().pageCount, 2);
            id = infos.front().id;
        } else {
            EXPECT_TRUE(world_->packInfos(CaptureWorld::DB_NAME).empty());
        }
        std::string handed = c.toStarter ? c.toStarter : "";
        // The mark is 4 characters long: with the id "abc", "_<id>" turns into "_abc", while "."
        // has no mark and stays as it is.
        if (const auto at = handed.find("<id>"); at != std::string::npos)
            handed.replace(at, 4, id);
        const std::string traced = printingLog().substr(logged);
        const bool handedOver = traced.find("setPackId szMemName:") != std::string::npos;
        EXPECT_EQ(handedOver, c.toStarter != nullptr) << traced;
        if (c.toStarter) {
            // The trace carries the text and its length, so "_abc" must appear as "packId:_abc,
            // len:4".
            EXPECT_NE(traced.find("packId:" + handed + ", len:" + std::to_string(handed.size())), std::string::npos)
                << traced;
        }
        // Gives a desktop program that should not have started some time to write its file before
        // its absence is checked.
        std::this_thread::sleep_for(200ms);
        if (c.started) {
            // Comparing the whole file also proves that the program was started once and with a
            // single argument.
            EXPECT_EQ(testchild::readFile(previewOut()), "[\"" + handed + "\"]\n");
        } else {
            EXPECT_FALSE(std::filesystem::exists(previewOut()));
        }
        EXPECT_TRUE(leftoverObjects(printer_).empty());
    }
}

// Takes the database server away in the middle of a job: the print must fail, yet the starter has
// to end normally with the id of the mailing that was begun.
TEST_F(CaptureRoad, ALostDatabaseServerAbortsTheMailingAndTheStarterStillGetsItsId)
{
    auto job = holdJob("Lost", "Invoice 10", 2);
    // Waiting until both pages are stored makes sure the server is lost between pages 2 and 3.
    const auto mailing = onlyMailing(CaptureWorld::DB_NAME, [](const Ipc::PackInfo& info) { return info.pageCount == 2; });
    ASSERT_TRUE(mailing);

    ::kill(world_->dbServer().pid(), SIGKILL);
    // Collects the killed process before the next page is sent, so page 3 cannot still reach a
    // running server.
    world_->dbServer().reap();
    ASSERT_TRUE(job.data->write(pageRecord(3)));
    job.data->close();
    expectHostResult(*job.host, false);
    // The message is looked for in the logs under both data folders, joined into one text.
    const std::string logged = testchild::loggedText(*job.host, std::getenv("VL_PROGRAMDATA")) +
                               testchild::loggedText(*job.host, std::getenv("VL_LOCALAPPDATA"));
    EXPECT_NE(logged.find("Session aborted for pack " + mailing->id), std::string::npos) << logged;
    EXPECT_EQ(job.starter->wait(60s), 0) << job.starter->err();
    std::string line;
    // The id handed over is that of the aborted mailing.
    EXPECT_EQ(capturetest::previewPackId(previewOut(), CaptureWorld::userNode(), line), mailing->id) << line;
    EXPECT_TRUE(leftoverObjects(printer_).empty());
}

// Kills the host while it waits for more data, so no print processor is left to finish the job or
// hand over an id.
TEST_F(CaptureRoad, AKilledSpoolHostEndsTheStarterAtItsNextSlice)
{
    auto job = holdJob("Killed", "Invoice 11", 1);
    ASSERT_TRUE(onlyMailing(CaptureWorld::DB_NAME, [](const Ipc::PackInfo& info) { return info.pageCount == 1; }));

    // SIGKILL cannot be caught, so the host runs no cleanup of its own; the wait makes sure it is
    // gone before the job is deleted.
    job.host->kill(SIGKILL);
    job.host->wait();
    // The spooler drops the job of a print processor that died.
    ASSERT_TRUE(spooler().setJob(job.id, nullptr, prn::JOB_CONTROL_DELETE));
    // The starter must end by itself with 1, which tells this apart from the 0 of the other tests.
    EXPECT_EQ(job.starter->wait(10s), 1) << job.starter->err();
    EXPECT_FALSE(std::filesystem::exists(previewOut()));
    // Nothing may be left even though the host was killed while its job was open.
    EXPECT_TRUE(leftoverObjects(printer_).empty());
}

} // namespace
