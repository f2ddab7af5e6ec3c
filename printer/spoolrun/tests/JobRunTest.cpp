// A job run through the print processor while its data is still written into a pipe, as the
// print queue's backend runs its jobs: the processor takes the pages as they come, the end of
// the data closes the capture, and a cancel before that end aborts it.
#include "printer/spoolrun/JobRun.h"

#include "printer/common/SpoolStream.h"
#include "printer/platform/LastError.h"
#include "printer/platform/PrinterHandle.h"
#include "printer/procdll/tests/ProcFixture.h"

#include "platform/emf/tests/PageFixture.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace spool = vlprn::spool;

std::string page(int n)
{
    return emftest::pageBytes(R"({"records":[{"op":"text","advance":20,"x":100,"y":)" + std::to_string(100 * n) +
                              R"(,"text":"Page )" + std::to_string(n) + R"("}]})");
}

struct SpooledJobRun : proctest::ProcFixture {
    std::filesystem::path calls = dir.path() / "calls.txt";
    prntest::ScopedEnv callsEnv{"VL_STUB_CALLS", calls.string()};
    std::optional<prn::PrinterHandle> application;
    std::uint32_t job = 0;

    void SetUp() override
    {
        installPrinter({{u"VLDLLName", prn::PrinterValue::text(prn::toUtf16(VL_STUB_CAPTURE_PATH))},
                        {u"VLDocumentNamePrefix", prn::PrinterValue::text(u"<<PRINTER_NAME>>: ")}});
        auto info = *printer().info2();
        info.printProcessorFile = prn::toUtf16(VL_PRINTPROC_PATH);
        ASSERT_TRUE(printer().setInfo2(info));
        auto opened = prn::PrinterHandle::open(printerName);
        ASSERT_TRUE(opened);
        application.emplace(std::move(*opened));
        job = application->startJob({u"ann", u"Invoice 7", u"NT EMF 1.008", {}, true}).value_or(0);
        ASSERT_NE(job, 0u);
    }
    void TearDown() override
    {
        if (application)
            application->endJob();
    }
    void write(const std::string& bytes)
    {
        std::uint32_t written = 0;
        ASSERT_TRUE(application->write(bytes.data(), static_cast<std::uint32_t>(bytes.size()), written));
    }
    std::string stubCalls() const { return prntest::readAll(calls); }
    bool stubCalled(const std::string& line) const
    {
        for (int i = 0; i < 1000; ++i) {
            if (stubCalls().find(line) != std::string::npos)
                return true;
            std::this_thread::sleep_for(10ms);
        }
        return false;
    }
    // finish() on a thread of its own, so that a run that does not end fails the test (the
    // end of the job's data, and a writer that comes and goes, then let it go).
    std::optional<spoolrun::RunResult> finishWithin(spoolrun::JobRun& run, std::chrono::seconds limit)
    {
        auto finished = std::async(std::launch::async, [&] { return run.finish(); });
        if (finished.wait_for(limit) == std::future_status::ready)
            return finished.get();
        application->endJob();
        const int writer = ::open(printer().jobDataPath(job).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
        if (writer >= 0)
            ::close(writer);
        return std::nullopt;
    }
};

TEST_F(SpooledJobRun, PagesAreCapturedAsTheyComeAndACancelBeforeTheDataEndsAbortsTheMailing)
{
    const std::string p1 = page(1), p2 = page(2);
    const std::string created = "create Letters: Invoice 7|\npage " + std::to_string(p1.size()) + "\n";
    for (bool cancelled : {false, true}) {
        SCOPED_TRACE(cancelled ? "cancelled before the data ended" : "data ended");
        std::filesystem::remove(calls);
        job = application->startJob({u"ann", u"Invoice 7", u"NT EMF 1.008", {}, true}).value_or(0);
        spoolrun::JobRun run(printer(), job);
        ASSERT_TRUE(run.running());
        write(spool::headerRecord() + spool::record(12, p1));
        // The first page is in the capture while the job is still being written.
        ASSERT_TRUE(stubCalled("page " + std::to_string(p1.size()))) << stubCalls();
        if (cancelled) {
            ASSERT_TRUE(application->waitUntilRead(5s));
            run.cancel();
        } else {
            write(spool::record(12, p2));
            ASSERT_TRUE(stubCalled("page " + std::to_string(p2.size()))) << stubCalls();
            std::this_thread::sleep_for(100ms);
            EXPECT_TRUE(run.running()) << "the processor waits for the rest of the job";
            ASSERT_TRUE(application->endJob());
        }
        const auto result = finishWithin(run, 20s);
        ASSERT_TRUE(result);
        EXPECT_TRUE(result->opened);
        EXPECT_EQ(result->printed, !cancelled);
        if (cancelled)
            EXPECT_EQ(stubCalls(), created + "abort\n");
        else
            EXPECT_EQ(stubCalls().rfind(created + "page " + std::to_string(p2.size()) + "\nclose stub-1 2", 0), 0u)
                << stubCalls();
        application->endJob();
    }
}

// The processor waits in the open of data nobody has begun to write; a cancel still ends the
// run, as an empty job.
TEST_F(SpooledJobRun, ACancelEndsARunWhoseDataWasNeverWritten)
{
    spoolrun::JobRun run(printer(), job);
    run.cancel();
    const auto result = finishWithin(run, 20s);
    ASSERT_TRUE(result) << "the run ends without its data";
    EXPECT_EQ(stubCalls(), "") << "no capture document";
}

// Once the processor has ended, nothing reads the job's data: the application's next write
// fails at once instead of waiting for a reader.
TEST_F(SpooledJobRun, WritesAfterTheProcessorEndedFailAsNotRead)
{
    struct sigaction ignoring {};
    struct sigaction previous {};
    ignoring.sa_handler = SIG_IGN;
    ::sigaction(SIGPIPE, &ignoring, &previous);
    {
        spoolrun::JobRun run(printer(), job);
        write(spool::headerRecord() + spool::record(12, page(1)));
        ASSERT_TRUE(stubCalled("page "));
        run.cancel();
        ASSERT_TRUE(finishWithin(run, 20s));
    }
    std::uint32_t written = 0;
    const std::string more = spool::record(12, page(2));
    EXPECT_FALSE(application->write(more.data(), static_cast<std::uint32_t>(more.size()), written));
    EXPECT_EQ(prn::getLastError(), prn::ERROR_NO_DATA);
    EXPECT_TRUE(application->dataReaderGone());
    ::sigaction(SIGPIPE, &previous, nullptr);
}

} // namespace
