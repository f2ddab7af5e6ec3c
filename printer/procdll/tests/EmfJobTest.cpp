/*
 * Runs whole spool streams through the print processor with a stub capture library and checks the
 * result, the log and the stub's record of calls. Each test submits a job, opens a handle, prints
 * and closes, mostly through printJob. The streams cover normal ends, broken records, driver
 * comments, failing libraries, a refused document start, and restart and cancel during a job. The
 * calls file is the main evidence: it shows which documents were created, which pages arrived and
 * whether the document was closed or aborted.
 */
#include "ProcFixture.h"

#include "printer/common/PrinterLog.h"
#include "printer/common/SpoolStream.h"

#include "platform/emf/CustomComment.h"
#include "platform/emf/tests/PageFixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <future>
#include <optional>
#include <thread>

namespace {

using namespace std::chrono_literals;
namespace spool = vlprn::spool;

// The number goes into both the text and its height on the page (y = 100 for page 1, 200 for page
// 2), so the pages differ in content.
std::string page(int n)
{
    return emftest::pageBytes(R"({"records":[{"op":"font","height":-40,"face":"DejaVu Sans"},{"op":"text","advance":20,"x":100,"y":)"
                              + std::to_string(100 * n) + R"(,"text":"Page )" + std::to_string(n) + R"("}]})");
}

// The pipe a loading program names in VL_CAPTURE_FAILURE_FD for the reasons of failed captures.
class FailureReasons {
public:
    FailureReasons()
    {
        // Non-blocking, so that take can empty the pipe and return instead of waiting for a line
        // that never comes.
        EXPECT_EQ(::pipe2(fds_, O_CLOEXEC | O_NONBLOCK), 0);
        variable_.emplace("VL_CAPTURE_FAILURE_FD", std::to_string(fds_[1]));
    }
    ~FailureReasons()
    {
        // The variable goes first, so the environment never names a descriptor that is already
        // closed.
        variable_.reset();
        ::close(fds_[0]);
        ::close(fds_[1]);
    }
    // A copy would close the same two descriptors a second time.
    FailureReasons(const FailureReasons&) = delete;
    FailureReasons& operator=(const FailureReasons&) = delete;
    // Every line written since the last call.
    std::string take()
    {
        std::string lines;
        char buffer[4096];
        // Ends when the empty pipe makes read return -1. End of file cannot occur here, since this
        // object keeps the write end open.
        for (ssize_t got; (got = ::read(fds_[0], buffer, sizeof buffer)) > 0;)
            lines.append(buffer, static_cast<std::size_t>(got));
        return lines;
    }

private:
    int fds_[2] = {-1, -1};
    std::optional<prntest::ScopedEnv> variable_;
};

struct EmfJobs : proctest::ProcFixture {
    // Declared before callsEnv, whose initializer uses it: members are initialized in the order of
    // declaration.
    std::filesystem::path calls = dir.path() / "calls.txt";
    prntest::ScopedEnv callsEnv{"VL_STUB_CALLS", calls.string()};

    void SetUp() override
    {
        // The prefix is what puts "Letters: " in front of the document name in the calls the tests
        // expect.
        installPrinter({{u"VLDLLName", prn::PrinterValue::text(prn::toUtf16(VL_STUB_CAPTURE_PATH))},
                        {u"VLDocumentNamePrefix", prn::PrinterValue::text(u"<<PRINTER_NAME>>: ")}});
    }
    std::string stubCalls() const { return prntest::readAll(calls); }
    std::string logged() const { return prntest::readAll(vlprn::logFolder("Log") / "LettrovePrinter.log"); }
    // Closes the handle whether or not printing succeeded, and returns the result of printing
    // alone.
    bool printJob(std::uint32_t job)
    {
        void* handle = open(job);
        EXPECT_NE(handle, nullptr);
        const bool printed = lib.print(handle, dataName(job).c_str());
        EXPECT_TRUE(lib.close(handle));
        return printed;
    }
};

TEST_F(EmfJobs, StreamsEndAsTheirRecordsSay)
{
    const std::string p1 = page(1);
    const std::string p2 = page(2);
    // The expected outcomes rest on two rules: a stream without a page succeeds without touching
    // the capture library, and a missing or incomplete head after the header is a normal end, not
    // an error.
    struct Case {
        const char* what;
        std::string stream;
        bool printed;
        bool captured;
    } cases[] = {
        {"no data", "", true, false},
        {"header only", spool::headerRecord(), true, false},
        {"header with a body, other records", spool::headerRecord(0x12345678, "abcdefgh")
             + spool::record(3, std::string(40, 'd')) + spool::record(12, p1) + spool::record(7, "fonts"), true, true},
        {"size 0 ends", spool::headerRecord() + spool::record(12, p1) + spool::record(12, "") + spool::record(12, p2), true, true},
        {"cut head ends", spool::headerRecord() + spool::record(12, p1) + "\x0c\0\0", true, true},
    };
    for (const auto& c : cases) {
        // Each case starts without a calls file, so the text read later belongs to this job alone.
        std::filesystem::remove(calls);
        const std::uint32_t job = submit(c.stream);
        EXPECT_EQ(printJob(job), c.printed) << c.what;
        if (c.captured) {
            // 26 is the length of the expected text, up to and including the '|' after the
            // document name.
            EXPECT_EQ(stubCalls().substr(0, 26), "create Letters: Invoice 7|") << c.what;
        } else {
            EXPECT_EQ(stubCalls(), "") << c.what << ": no capture document, no starter";
        }
        // The 1 after the stub's name is the page count, so in the "size 0 ends" case it shows
        // that the second page was not read. Without a capture the text is empty and find gives
        // npos, which differs from 0 as well.
        EXPECT_NE(stubCalls().find("close stub-1 1"), c.captured ? std::string::npos : 0) << c.what;
    }
    EXPECT_FALSE(std::filesystem::exists(printer().folder() / "documents.log")) << "no record of every user's titles";
}

TEST_F(EmfJobs, BrokenStreamsFailTheJobAndAbortTheDocument)
{
    const std::string p1 = page(1);
    // Just a head, with no body behind it: the parser has to refuse the announced size before it
    // tries to read that much.
    std::string huge;
    spool::putU32(huge, 12);
    spool::putU32(huge, spool::MAX_RECORD_SIZE + 1);
    // Type 3 is not a page, so the reason must speak of a record of the job and give no page
    // number.
    std::string hugeOther;
    spool::putU32(hugeOther, 3);
    spool::putU32(hugeOther, spool::MAX_RECORD_SIZE + 7);
    const std::string limit = std::to_string(spool::MAX_RECORD_SIZE);
    // Broken headers fail before a page is sent, so no document is started. The later cases fail
    // on the first page or after it, when the document exists and must be aborted. "short header
    // body" keeps 10 of 12 bytes, two short of the body; "cut body" keeps the 8-byte head and 92
    // bytes of the second page.
    struct Case {
        const char* what;
        std::string stream;
        const char* logLine;
        bool documentStarted;
        std::string reason;  // what the loading program is told; empty: not checked
    } cases[] = {
        {"header size 7", std::string("\0\0\0\0\x07\0\0\0", 8), "ProcSpoolFile read header failure", false, ""},
        {"header size 4 GiB - 1", std::string("\0\0\0\0\xff\xff\xff\xff", 8), "ProcSpoolFile read header failure", false, ""},
        {"short header body", spool::headerRecord(0, "abcd").substr(0, 10), "ProcSpoolFile read header failure", false, ""},
        {"cut body", spool::headerRecord() + spool::record(12, p1) + spool::record(12, p1).substr(0, 100),
         "Parser::get1Page read page failure", true, ""},
        {"page over the limit", spool::headerRecord() + spool::record(12, p1) + huge, "Parser::get1Page read page failure",
         true, "page 2 is too large: " + std::to_string(spool::MAX_RECORD_SIZE + 1) + " bytes, more than the " + limit
                   + " a page may take"},
        {"other record over the limit", spool::headerRecord() + spool::record(12, p1) + hugeOther, "Parser::get1Page read page failure", true,
         "a record of the job is too large: " + std::to_string(spool::MAX_RECORD_SIZE + 7) + " bytes, more than the "
             + limit + " a record may take"},
        {"not a page metafile", spool::headerRecord() + spool::record(12, "not a metafile at all..."),
         "SenderToVL::sendPage compressPage failed.", true, ""},
    };
    FailureReasons reasons;
    for (const auto& c : cases) {
        std::filesystem::remove(calls);
        const std::uint32_t job = submit(c.stream);
        EXPECT_FALSE(printJob(job)) << c.what;
        EXPECT_NE(logged().find(c.logLine), std::string::npos) << c.what;
        // Taken in each round, checked or not, so that a reason from one case cannot be read as
        // that of the next.
        const std::string told = reasons.take();
        if (!c.reason.empty()) {
            // Compares the first line only; what may follow it is not checked.
            EXPECT_EQ(told.substr(0, told.find('\n')), c.reason) << c.what;
        }
        if (c.documentStarted) {
            // The newline in front requires an earlier call in the list, so the abort follows
            // something the stub was asked to do.
            EXPECT_NE(stubCalls().find("\nabort\n"), std::string::npos) << c.what << ": " << stubCalls();
        } else {
            EXPECT_EQ(stubCalls(), "") << c.what;
        }
        EXPECT_TRUE(printer().job(job)) << "a failed job stays in the queue";
    }
}

TEST_F(EmfJobs, ADriverStreamIsStoredUnchangedWithItsReferencedPages)
{
    const std::string p1 = page(1);
    const std::string p2 = page(2);
    // Four records of the page type, yet only two are pages. The first and last are comments that
    // must not reach the stub as pages.
    const std::string stream = spool::headerRecord()
        + spool::record(12, emf::writeCustomComment(emf::CommentKind::PassThrough, 0, 0))
        + spool::record(12, p1) + spool::record(12, p2) + spool::record(12, emf::writeReferencedPages({1}));
    ASSERT_TRUE(printJob(submit(stream)));
    // The sizes equal those of the submitted pages, which shows they were passed on without
    // recompression, and "shared 1" carries the page list of the last record.
    EXPECT_EQ(stubCalls(), "create Letters: Invoice 7|\npage " + std::to_string(p1.size()) + "\npage "
                               + std::to_string(p2.size()) + "\nclose stub-1 2 shared 1\n");
}

TEST_F(EmfJobs, ACaptureLibraryThatFailsFailsTheJob)
{
    // The first two libraries fail before the stub records a call. The third is loaded but answers
    // the create call with 0, and the expected text pins the two aborts that follow it.
    struct Case {
        const char* what;
        std::u16string library;
        const char* createAnswer;
        const char* expectedCalls;
    } cases[] = {
        {"missing", u"/nonexistent/lib.so", "1", ""},
        {"unbindable", prn::toUtf16(VL_STUB_CAPTURE_NOCLOSE_PATH), "1", ""},
        {"refusing", prn::toUtf16(VL_STUB_CAPTURE_PATH), "0", "create Letters: Invoice 7|\nabort\nabort\n"},
    };
    for (const auto& c : cases) {
        std::filesystem::remove(calls);
        // Lives for one round of the loop, so the answer of one case does not carry over to the
        // next.
        prntest::ScopedEnv answer("VL_STUB_CREATE", c.createAnswer);
        // Overrides the working stub that SetUp installed; it must happen before the job is opened
        // and printed.
        printer().setValue(u"VLDLLName", prn::PrinterValue::text(c.library));
        EXPECT_FALSE(printJob(submit(spool::headerRecord() + spool::record(12, page(1))))) << c.what;
        EXPECT_EQ(stubCalls(), c.expectedCalls) << c.what;
    }
}

// The spooler refusing StartDocPrinter (the printer's record is gone, a folder in its place)
// fails the job before any capture.
TEST_F(EmfJobs, AStartDocThatFailsFailsTheJobBeforeTheCapture)
{
    const auto folder = printer().folder();
    const std::uint32_t job = submit(spool::headerRecord() + spool::record(12, page(1)));
    // Opened while the printer's record is still in place, so that the failure falls on the start
    // of the document and not on opening the handle.
    void* handle = open(job);
    ASSERT_NE(handle, nullptr);
    std::filesystem::rename(folder / "printer.json", folder / "printer.json.gone");
    // A folder under the record's name keeps it from being read, or simply written anew, as a
    // file.
    std::filesystem::create_directories(folder / "printer.json");
    EXPECT_FALSE(lib.print(handle, dataName(job).c_str()));
    EXPECT_TRUE(lib.close(handle));
    EXPECT_EQ(stubCalls(), "");
    // Shows that the job failed at the document start and not at some earlier step, which would
    // leave the calls empty too.
    EXPECT_NE(logged().find("SenderToVL::init failed. GLE:"), std::string::npos) << logged();
}

// Restart mid-job aborts the first document and reads the job again from its start.
TEST_F(EmfJobs, RestartReadsTheJobAgainAndCancelAfterItEndsTheJob)
{
    const std::string p1 = page(1);
    const std::string p2 = page(2);
    // Ends with a size-0 head, so the writer can keep the FIFO open until the job is done.
    const std::string stream = spool::headerRecord() + spool::record(12, p1) + spool::record(12, p2) + spool::record(0, "");
    // Both rounds begin alike. The first lets the restarted job finish; the second cancels it, so
    // no second document may appear.
    for (bool cancelAfter : {false, true}) {
        std::filesystem::remove(calls);
        // A FIFO in place of a data file lets the test hold the processor inside a read for as
        // long as it likes.
        const std::uint32_t job = submitFifo();
        void* handle = open(job);
        ASSERT_NE(handle, nullptr);
        // Printing blocks until the job is over, so it runs on its own thread while this one
        // writes data and sends controls.
        auto printed = std::async(std::launch::async, [&] { return lib.print(handle, dataName(job).c_str()); });
        // Read and write at once: the pipe stays while the job lives, as a spooled job's data
        // does, so the second attempt finds it whenever it opens.
        const int fd = ::open(printer().jobDataPath(job).c_str(), O_RDWR | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // The 8-byte header, the 8-byte head of the first page and its body. After that the parser
        // waits for the next head.
        const std::string first = stream.substr(0, 8 + 8 + p1.size());
        ASSERT_EQ(::write(fd, first.data(), first.size()), static_cast<ssize_t>(first.size()));
        // Waits up to 5 seconds (500 times 10 ms) for the page to reach the stub, so that the
        // restart really comes in mid-document.
        for (int i = 0; i < 500 && stubCalls().find("page") == std::string::npos; ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(lib.control(handle, prn::JOB_CONTROL_RESTART));
        if (cancelAfter) {
            // Sent right after the restart: the cancel has to win, whether or not the first
            // attempt has ended by then.
            EXPECT_TRUE(lib.control(handle, prn::JOB_CONTROL_CANCEL));
        }
        // The read held for the next head ends at once: the attempt is aborted without
        // waiting for data the application may never send.
        for (int i = 0; i < 1000 && stubCalls().find("abort") == std::string::npos; ++i)
            std::this_thread::sleep_for(10ms);
        // What was read from a FIFO is gone, so the second attempt needs the whole stream again.
        // Writing it before the abort was seen could feed it to the first attempt.
        if (!cancelAfter) {
            ASSERT_EQ(::write(fd, stream.data(), stream.size()), static_cast<ssize_t>(stream.size()));
        }
        // Stored before the descriptor is closed, since closing could itself end a stuck job and
        // hide that it was stuck.
        const bool ended = printed.wait_for(20s) == std::future_status::ready;
        ::close(fd);  // the end of the data frees a reader still waiting, so a failure cannot hang
        ASSERT_TRUE(ended);
        // The restarted job succeeds as a whole although its first attempt was aborted; the
        // cancelled one reports failure.
        EXPECT_EQ(printed.get(), !cancelAfter);
        EXPECT_TRUE(lib.close(handle));
        const std::string firstAttempt = "create Letters: Invoice 7|\npage " + std::to_string(p1.size()) + "\nabort\n";
        // A cancelled job leaves just the aborted first document. Otherwise a complete second one
        // follows, beginning again with page 1, and "shared" has no numbers after it because this
        // stream names no referenced pages.
        EXPECT_EQ(stubCalls(), cancelAfter ? firstAttempt
                                           : firstAttempt + "create Letters: Invoice 7|\npage " + std::to_string(p1.size())
                                                 + "\npage " + std::to_string(p2.size()) + "\nclose stub-1 2 shared\n");
    }
}

} // namespace
