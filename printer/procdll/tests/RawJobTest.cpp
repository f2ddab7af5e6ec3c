/*
 * Prints RAW jobs end to end and checks the output files, the queue entry and the log. lib.print
 * blocks until its job ends, so tests that pause, cancel or resume run it on another thread and
 * act through lib.control on the same handle. Jobs from submit() have all their data at once; jobs
 * from startSpooling() read from a pipe, which keeps the print waiting for as long as the writing
 * end is open. A failed attempt puts the job in status 3 until a command arrives.
 */
#include "ProcFixture.h"

#include "printer/common/PrinterLog.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <future>
#include <random>
#include <set>
#include <thread>
#include <utility>

namespace {

using namespace std::chrono_literals;

struct RawJobs : proctest::ProcFixture {
    std::filesystem::path out = dir.path() / "out";

    void SetUp() override
    {
        std::filesystem::create_directories(out);
        // With this template the title "Invoice 7" and counter 0 give "ce 7_000.prn", the name
        // that the tests below look for.
        installPrinter({{u"VLPrinterPurpose", prn::PrinterValue::text(u"RAW")},
                        {u"VLOutFileFolder", prn::PrinterValue::text(prn::toUtf16(out.string()))},
                        {u"VLOutFileTemplate", prn::PrinterValue::text(u"#D4#_#I3#.prn")}});
    }
    std::vector<std::filesystem::path> outputFiles() const
    {
        std::vector<std::filesystem::path> files;
        for (const auto& entry : std::filesystem::directory_iterator(out))
            files.push_back(entry.path());
        // A directory iterator has no fixed order, and callers compare the list as a whole.
        std::sort(files.begin(), files.end());
        return files;
    }
    std::string logged() const { return prntest::readAll(vlprn::logFolder("Log") / "LettrovePrinter.log"); }
    // The writing end of a job's data pipe; closed at the latest when the test ends, which
    // frees a print thread still waiting for data, so a failed test cannot hang.
    struct PipeEnd {
        int fd = -1;
        PipeEnd() = default;
        // The source is left at -1, so only one object ever closes the descriptor.
        PipeEnd(PipeEnd&& other) noexcept : fd(std::exchange(other.fd, -1)) {}
        // Declaring this deleted also rules out copies, which would close the same descriptor
        // twice.
        PipeEnd& operator=(PipeEnd&&) = delete;
        ~PipeEnd() { close(); }
        void close()
        {
            // Sets fd to -1 as it closes, so an explicit close() followed by the destructor closes
            // once.
            if (fd >= 0)
                ::close(std::exchange(fd, -1));
        }
    };
    // A RAW job printing on another thread while its data is still being spooled.
    struct SpoolingJob {
        void* handle = nullptr;
        std::future<bool> printed;
        PipeEnd writer;  // after `printed`: closed before the print is waited for
    };
    // Starts printing a RAW job whose data comes through a pipe and spools the first chunk.
    SpoolingJob startSpooling(const std::string& firstChunk)
    {
        SpoolingJob spooling;
        const std::uint32_t job = submitFifo();
        spooling.handle = open(job, u"RAW");
        if (!spooling.handle)
            return spooling;  // nobody would open the pipe's other end
        // The print has to start before the open below: opening a FIFO for writing blocks until
        // someone opens it for reading. The handle is captured by value because the local spooling
        // object is returned to the caller.
        spooling.printed = std::async(std::launch::async,
                                      [this, handle = spooling.handle, job] { return lib.print(handle, dataName(job).c_str()) != 0; });
        spooling.writer.fd = ::open(printer().jobDataPath(job).c_str(), O_WRONLY | O_CLOEXEC);
        if (spooling.writer.fd >= 0) {
            EXPECT_EQ(::write(spooling.writer.fd, firstChunk.data(), firstChunk.size()),
                      static_cast<ssize_t>(firstChunk.size()));
        }
        return spooling;
    }
    // Opens, prints and closes one job on the calling thread.
    bool printJob(std::uint32_t job)
    {
        void* handle = open(job, u"RAW");
        // Not an ASSERT, since those need a function that returns void.
        EXPECT_NE(handle, nullptr);
        const bool printed = lib.print(handle, dataName(job).c_str());
        EXPECT_TRUE(lib.close(handle));
        return printed;
    }
};

std::string randomBytes(std::size_t size)
{
    // Seeding with the size makes the bytes repeatable: equal sizes give equal data.
    std::mt19937 random(static_cast<unsigned>(size));
    std::string bytes(size, '\0');
    for (auto& b : bytes)
        b = static_cast<char>(random());
    return bytes;
}

TEST_F(RawJobs, TheFileHoldsTheJobUnchangedAndTheJobLeavesTheQueue)
{
    std::uint32_t counter = 0;
    // An empty job, one byte more than the 16384-byte chunks used in the pipe tests, and 10 MiB.
    for (std::size_t size : {std::size_t{0}, std::size_t{16385}, std::size_t{10} << 20}) {
        const std::string data = randomBytes(size);
        const std::uint32_t job = submit(data);
        ASSERT_TRUE(printJob(job)) << size;
        // The counter goes up by one per job, so the three files end in 000, 001 and 002.
        const auto expectedName = out / ("ce 7_00" + std::to_string(counter++) + ".prn");
        ASSERT_TRUE(std::filesystem::exists(expectedName)) << size;
        // Comparing inside EXPECT_TRUE keeps megabytes of binary data out of a failure message.
        EXPECT_TRUE(prntest::readAll(expectedName) == data) << size;
        EXPECT_EQ(std::filesystem::status(expectedName).permissions() & std::filesystem::perms::all,
                  std::filesystem::perms(0640));
        EXPECT_FALSE(printer().job(job)) << "a printed job is removed";
    }
}

TEST_F(RawJobs, AnAttemptThatCannotMakeItsFileFails)
{
    struct Case {
        const char* what;
        std::function<void()> setUp;
        const char* logLine;
    } cases[] = {
        {"existing file", [&] { std::ofstream(out / "ce 7_000.prn") << "keep"; }, "SenderToFile::init CreateFile("},
        {"no folder", [&] { std::filesystem::remove_all(out); }, "SenderToFile::init CreateFile("},
        {"template that gives no name",
         [&] { printer().setValue(u"VLOutFileTemplate", prn::PrinterValue::text(u"#D999999999#")); },
         "SenderToFile::init createFilename(Invoice 7) failed"},
    };
    // The cases share one printer and run in order. The changed template comes last because
    // nothing sets it back.
    for (const auto& c : cases) {
        c.setUp();
        const std::uint32_t job = submit("data");
        void* handle = open(job, u"RAW");
        ASSERT_NE(handle, nullptr);
        auto printed = std::async(std::launch::async, [&] { return lib.print(handle, dataName(job).c_str()); });
        // The failed attempt waits in the queue's error state until the user acts.
        for (int i = 0; i < 500 && printer().job(job)->status != 3; ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_EQ(printer().job(job)->status, 3u) << c.what;
        // Without a command the print would go on waiting; the Cancel makes it return with
        // failure.
        EXPECT_TRUE(lib.control(handle, prn::JOB_CONTROL_CANCEL));
        ASSERT_EQ(printed.wait_for(10s), std::future_status::ready) << c.what;
        EXPECT_FALSE(printed.get()) << c.what;
        EXPECT_TRUE(lib.close(handle));
        EXPECT_NE(logged().find(c.logLine), std::string::npos) << c.what;
        // True only in the first case, as the second removes the folder with the file in it. The
        // old content shows that an existing file is neither overwritten nor deleted.
        if (std::filesystem::exists(out / "ce 7_000.prn")) {
            EXPECT_EQ(prntest::readAll(out / "ce 7_000.prn"), "keep") << c.what;
        }
        // Puts back the folder that the second case removed.
        std::filesystem::create_directories(out);
    }
}

// A write that fails (the file size limit here) deletes the partial file and leaves the job
// in the error state; Resume tries again with a new file and the next counter.
TEST_F(RawJobs, AWriteFailureWaitsForResumeAndRetriesWithTheNextCounter)
{
    const std::string data = randomBytes(200000);
    const std::uint32_t job = submit(data);
    void* handle = open(job, u"RAW");
    ASSERT_NE(handle, nullptr);
    // By default this signal ends the process. Ignored, it lets the write that exceeds the limit
    // return an error.
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ::getrlimit(RLIMIT_FSIZE, &old);
    rlimit limit = old;
    // Only the soft limit drops, so the old value can be set again without privileges. The limit
    // holds for the whole process, and with 200000 bytes to write the file fails about halfway.
    limit.rlim_cur = 100000;
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limit), 0);
    auto printed = std::async(std::launch::async, [&] { return lib.print(handle, dataName(job).c_str()); });
    // Polls for at most 500 * 10 ms = 5 s. The old limit is put back before the Resume, or the
    // second attempt would fail in the same way.
    for (int i = 0; i < 500 && printer().job(job)->status != 3; ++i)
        std::this_thread::sleep_for(10ms);
    ::setrlimit(RLIMIT_FSIZE, &old);
    auto waiting = printer().job(job);
    ASSERT_EQ(waiting->status, 3u);
    EXPECT_EQ(waiting->statusText,
              u"CHECK LOG! and \"Resume\" to retry current document, \"Restart\" should not be used!");
    EXPECT_TRUE(outputFiles().empty()) << "the partial file is deleted";
    EXPECT_NE(logged().find("SenderToFile::sendPage writing to file failed!"), std::string::npos);

    EXPECT_TRUE(lib.control(handle, prn::JOB_CONTROL_RESUME));
    ASSERT_EQ(printed.wait_for(10s), std::future_status::ready);
    EXPECT_TRUE(printed.get());
    EXPECT_TRUE(lib.close(handle));
    // The failed attempt used up counter 0, so the retry writes 001.
    ASSERT_EQ(outputFiles(), std::vector<std::filesystem::path>{out / "ce 7_001.prn"});
    EXPECT_TRUE(prntest::readAll(out / "ce 7_001.prn") == data);
    EXPECT_FALSE(printer().job(job));
}

TEST_F(RawJobs, PauseHoldsAReadAndCancelEndsTheJob)
{
    const std::string chunk(16384, 'a');
    SpoolingJob spooling = startSpooling(chunk);
    ASSERT_NE(spooling.handle, nullptr);
    ASSERT_GE(spooling.writer.fd, 0);
    void* handle = spooling.handle;
    EXPECT_TRUE(lib.control(handle, prn::JOB_CONTROL_PAUSE));
    // A pipe holds 64 KiB by default on Linux, so both chunks fit and this write returns although
    // the reader is paused.
    ASSERT_EQ(::write(spooling.writer.fd, chunk.data(), chunk.size()), 16384);
    EXPECT_EQ(spooling.printed.wait_for(200ms), std::future_status::timeout);
    EXPECT_TRUE(lib.control(handle, prn::JOB_CONTROL_RESUME)) << "resumed";
    EXPECT_TRUE(lib.control(handle, prn::JOB_CONTROL_RESUME)) << "resume of a running job";
    EXPECT_TRUE(lib.control(handle, prn::JOB_CONTROL_PAUSE));
    // Sent while the job is paused, so the Cancel also has to wake the reader.
    EXPECT_TRUE(lib.control(handle, prn::JOB_CONTROL_CANCEL));
    // The writing end is still open here, so it is the Cancel and not the end of the data that
    // finishes the print.
    ASSERT_EQ(spooling.printed.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(spooling.printed.get());
    spooling.writer.close();
    EXPECT_TRUE(outputFiles().empty());
    EXPECT_TRUE(lib.control(handle, prn::JOB_CONTROL_PAUSE)) << "after the end commands do nothing";
    EXPECT_TRUE(lib.control(handle, 9)) << "after the end commands do nothing";
    EXPECT_TRUE(lib.close(handle));
}

// A job still being spooled: the reader waits for data the application has not written yet.
// A Cancel must end that wait, not only the next read.
TEST_F(RawJobs, CancelEndsAReadThatWaitsForDataStillBeingSpooled)
{
    const std::string chunk(16384, 'a');
    SpoolingJob spooling = startSpooling(chunk);
    ASSERT_NE(spooling.handle, nullptr);
    ASSERT_GE(spooling.writer.fd, 0);
    // The size on disk is the sign that the print thread has taken the first chunk out of the
    // pipe.
    const auto written = [&] {
        std::uintmax_t size = 0;
        for (const auto& file : outputFiles())
            size += std::filesystem::file_size(file);
        return size;
    };
    for (int i = 0; i < 1000 && written() < chunk.size(); ++i)
        std::this_thread::sleep_for(10ms);
    ASSERT_EQ(written(), chunk.size()) << "the first chunk reached the file";
    std::this_thread::sleep_for(100ms);  // the reader is back in the read that waits for more

    EXPECT_TRUE(lib.control(spooling.handle, prn::JOB_CONTROL_CANCEL));
    // Stored before the pipe is closed: a missed Cancel then shows up as a failed check, while the
    // close still lets the print end and get() return.
    const bool ended = spooling.printed.wait_for(10s) == std::future_status::ready;
    spooling.writer.close();  // frees a reader that missed the Cancel
    EXPECT_TRUE(ended) << "the Cancel ended the waiting read";
    EXPECT_FALSE(spooling.printed.get());
    EXPECT_TRUE(outputFiles().empty());
    EXPECT_TRUE(lib.close(spooling.handle));
}

TEST_F(RawJobs, TwoJobsAtOnceTakeDifferentCounters)
{
    // The titles give the name parts "irst" and "cond", so the files would differ even with equal
    // counters. That is why the counters are compared by themselves.
    const std::uint32_t first = submit(randomBytes(1 << 20), u"First");
    const std::uint32_t second = submit(randomBytes(1 << 20), u"Second");
    auto a = std::async(std::launch::async, [&] { return printJob(first); });
    auto b = std::async(std::launch::async, [&] { return printJob(second); });
    EXPECT_TRUE(a.get());
    EXPECT_TRUE(b.get());
    const auto files = outputFiles();
    ASSERT_EQ(files.size(), 2u);
    std::set<std::string> counters;
    for (const auto& f : files)
        counters.insert(f.filename().string().substr(5, 3));
    EXPECT_EQ(counters, (std::set<std::string>{"000", "001"}));
}

} // namespace
