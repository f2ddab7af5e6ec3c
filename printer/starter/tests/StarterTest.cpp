/*
 * Tests the starter both as a function and as a real process. The argument test calls
 * desktopArguments() directly; the others run the programs in a temporary spool folder and judge
 * them by exit code, log text and what a fake desktop program writes. In a full run docEvent()
 * launches the document-event program, the test waits for its "announced" output, and handOver()
 * then plays the print processor. Tests of bad starts run the starter alone, so its exit code is
 * seen directly.
 */
#include "printer/starter/Starter.h"

#include "printer/common/ModuleSync.h"
#include "printer/platform/ObjectName.h"
#include "printer/platform/Spooler.h"
#include "printer/platform/WideText.h"
#include "printer/platform/tests/ScopedEnv.h"
#include "shared/foundation/tests/ChildRun.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

using namespace std::chrono_literals;
using vlprn::ModuleSync;

TEST(StarterArguments, TheDesktopProgramGetsAPlainArgumentVector)
{
    // The third path has only an opening quote, which is dropped. The fourth ends in a quote but
    // does not begin with one, so it stays as it is. The spaces in the second path and in "cfg 7"
    // need no quoting, since each is an element of its own.
    struct Case {
        std::string gui, cfg, id;
        std::vector<std::string> expected;
    } cases[] = {
        {"/opt/v/VLPreview", "", "p1", {"/opt/v/VLPreview", "p1"}},
        {"\"/opt/my v/VLPreview\"", "cfg 7", "p1", {"/opt/my v/VLPreview", "-cfg", "cfg 7", "p1"}},
        {"\"/opt/v/VLPreview", "c", "p1", {"/opt/v/VLPreview", "-cfg", "c", "p1"}},
        {"/opt/v/VL\"Preview\"", "", "p1", {"/opt/v/VL\"Preview\"", "p1"}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(vlprn::desktopArguments(c.gui, c.cfg, c.id), c.expected) << c.gui;
}

// A job of a printer in a spool folder of the test's own, played through vl_docevent and
// VLStarter, with this test as the print processor.
class StarterRun : public ::testing::Test {
protected:
    void SetUp() override
    {
        prn::PrinterInfo2 info;
        info.printerName = printer;
        ASSERT_TRUE(prn::Printer::install(info, {}));
        // The job is just this file, put where the spool folder keeps it; no data is ever printed.
        // The starter's check for the job depends on it, and deleting it is how a test removes the
        // job.
        std::filesystem::path jobFile = jobPath();
        std::filesystem::create_directories(jobFile.parent_path());
        std::ofstream(jobFile) << R"({"user":"ann","document":"Letter","datatype":"NT EMF 1.008","status":0})";
    }
    void TearDown() override
    {
        // Named objects outlive the processes that made them, so a test that failed halfway would
        // leave them behind. Results are ignored because an object may be gone already. The last
        // name swaps the first seven characters of the sync name for "Local\".
        const std::u16string name = ModuleSync::syncName(printer, JOB);
        for (auto object : {name, name + u".MEM", u"Local\\" + name.substr(7) + u".MEM"})
            ::shm_unlink(prn::posixObjectName(object).c_str());
    }
    std::filesystem::path jobPath() const
    {
        return dir.path() / "spool" / "printers" / prn::escapePrinterName(printer) / "jobs" / std::to_string(JOB) / "job.json";
    }
    std::map<std::string, std::optional<std::string>> env() const
    {
        // The slice of 100 ms replaces the starter's usual minute, so a removed job is noticed
        // well within the 10 s the tests allow.
        return {{"VL_SPOOL_ROOT", (dir.path() / "spool").string()},
                {"VL_PROGRAMDATA", (dir.path() / "programdata").string()},
                {"VL_FAKE_PREVIEW_OUT", previewOut().string()},
                {"VL_STARTER_SLICE_MS", "100"}};
    }
    std::filesystem::path previewOut() const { return dir.path() / "preview.jsonl"; }
    std::string logged() const
    {
        return testchild::readFile(dir.path() / "programdata" / "Vellomar" / "Log" / "LettrovePrinter.log");
    }
    std::unique_ptr<testchild::ChildRun> docEvent(std::vector<std::string> extra = {}) const
    {
        std::vector<std::string> argv{VL_DOCEVENT_PATH, "--job", std::to_string(JOB), "--printer", prn::toUtf8(printer),
                                      "--starter", VL_STARTER_PATH, "--gui", VL_FAKE_PREVIEW_PATH};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return std::make_unique<testchild::ChildRun>(argv, env(), dir.path());
    }
    // The print processor's part: the id into the memory, two units, wait for the reader.
    void handOver(const std::u16string& id) const
    {
        ModuleSync sync(printer);
        auto writer = sync.open(JOB, ModuleSync::KIND_WRITER);
        ASSERT_TRUE(writer);
        // The id has to be in place before the signal, because the starter reads it as soon as its
        // wait succeeds.
        writer->setPackId(id, false);
        writer->signal();
        writer->waitForGetPackId();
    }

    static constexpr std::uint32_t JOB = 17;
    testfs::TempDir dir;
    // The process id keeps test runs going on at the same time from sharing named objects, whose
    // names derive from the printer and the job.
    std::u16string printer = prn::toUtf16("\\\\server\\Letters-" + std::to_string(::getpid()));
};

TEST_F(StarterRun, TheDesktopProgramOpensTheHandedOverMailing)
{
    // An empty --cfg value has to act like none at all, so "-cfg" is missing from that line. The
    // last four ids are refused: an empty expected line means that the desktop program must not
    // start.
    struct Case {
        std::vector<std::string> extra;
        std::u16string id;
        std::string expectedLine;
    } cases[] = {
        {{"--cfg", "cfg-1"}, u"pack-0042", "[\"-cfg\",\"cfg-1\",\"pack-0042\"]\n"},
        {{}, u"pack-0043", "[\"pack-0043\"]\n"},
        {{"--cfg", ""}, u"pack-0044", "[\"pack-0044\"]\n"},
        {{"--cfg", "cfg-1"}, u".", ""},
        {{"--cfg", "cfg-1"}, u"-x", ""},
        {{"--cfg", "cfg-1"}, u"a/b", ""},
        {{"--cfg", "cfg-1"}, std::u16string(30, u'x'), ""},
    };
    for (const auto& c : cases) {
        // A file left by the case before would end the wait below at once and be compared with the
        // wrong line.
        std::filesystem::remove(previewOut());
        auto run = docEvent(c.extra);
        // handOver() opens the job's object and fails if it does not exist yet, so it must not run
        // before the announcement.
        ASSERT_TRUE(run->waitForOutput("announced")) << run->err();
        handOver(c.id);
        // A refused id ends with 0 as well, since the starter only logs it; the output file tells
        // the two outcomes apart.
        EXPECT_EQ(run->wait(), 0) << prn::toUtf8(c.id);
        // The desktop program runs detached: give it a moment to write.
        for (int i = 0; i < 100 && !c.expectedLine.empty() && !std::filesystem::exists(previewOut()); ++i)
            std::this_thread::sleep_for(20ms);
        // Nothing can be waited for when no start is expected, so a program started by mistake
        // gets 200 ms to show itself.
        std::this_thread::sleep_for(c.expectedLine.empty() ? 200ms : 0ms);
        EXPECT_EQ(testchild::readFile(previewOut()), c.expectedLine) << prn::toUtf8(c.id);
        EXPECT_FALSE(prn::NamedSemaphore::open(ModuleSync::syncName(printer, JOB))) << "no object is left";
    }
}

TEST_F(StarterRun, ARemovedJobEndsTheWait)
{
    auto run = docEvent();
    ASSERT_TRUE(run->waitForOutput("announced")) << run->err();
    // Removed only after the announcement, so the starter is past its argument and object checks
    // and finds the job missing after a slice. The 1 expected below is STARTER_JOB_GONE.
    std::filesystem::remove(jobPath());
    EXPECT_EQ(run->wait(10s), 1);
    EXPECT_NE(logged().find("_tmain waitForPrintProcessor failure"), std::string::npos) << logged();
    EXPECT_FALSE(std::filesystem::exists(previewOut()));
}

TEST_F(StarterRun, BadStartsEndWithTheirCodesAndStartNothing)
{
    const std::string job = std::to_string(JOB);
    const std::string name = prn::toUtf8(printer);
    // Negative codes arrive as 256 plus the code: -11 becomes 245 and -1 becomes 255. The last
    // case has good arguments, but nobody has created the job's object, so opening it fails. Each
    // expected log line differs from the others, so an entry from an earlier case cannot satisfy a
    // later one.
    struct Case {
        std::vector<std::string> args;
        int code;
        std::string line;
    } cases[] = {
        {{}, 2, "_tmain argc failure, argc:1!"},
        {{job, name}, 2, "_tmain argc failure, argc:3!"},
        {{job, name, VL_FAKE_PREVIEW_PATH, "cfg", "extra"}, 245, "_tmain argc failure, argc:6!"},
        {{job, name, VL_FAKE_PREVIEW_PATH}, 255, "_tmain openSyncObj failure, GLE:2!"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{VL_STARTER_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        testchild::ChildRun run(argv, env(), dir.path());
        EXPECT_EQ(run.wait(10s), c.code) << c.line;
        EXPECT_NE(logged().find(c.line), std::string::npos) << c.line;
    }
    EXPECT_FALSE(std::filesystem::exists(previewOut()));
}

// The starter announces itself but cannot open the job's semaphore a second time to wait
// on it; here because no file descriptor is left after the first open (standard input,
// output, error and that one). The announcement still reaches the document-event side;
// the starter ends with 254 and starts nothing.
TEST_F(StarterRun, ASecondOpenThatFailsEndsWith254)
{
    ModuleSync sync(printer);
    // The test takes the document-event side here: without this object the starter would end
    // earlier, at its first open, with 255.
    auto docEventSide = sync.create(JOB, ModuleSync::KIND_WAIT);
    ASSERT_TRUE(docEventSide);
    std::vector<std::string> argv{"/usr/bin/prlimit", "--nofile=4", "--", VL_STARTER_PATH, std::to_string(JOB),
                                  prn::toUtf8(printer), VL_FAKE_PREVIEW_PATH};
    testchild::ChildRun run(argv, env(), dir.path());
    EXPECT_EQ(run.wait(10s), 254) << run.err() << logged();
    EXPECT_NE(logged().find("_tmain createSyncObj failure"), std::string::npos) << logged();
    // The starter has already ended, so its signal is either there or will not come; a wait of
    // zero is enough.
    EXPECT_TRUE(docEventSide->wait(0ms)) << "the announcement came";
    EXPECT_FALSE(std::filesystem::exists(previewOut()));
}

} // namespace
