// The vellomar backend run as cupsd runs it: without arguments it names its device; a job it
// cannot print ends with CUPS_BACKEND_FAILED (never "stop the queue") and an "ERROR:" line for
// cupsd's log, and leaves no job in the spool folder.

#include "printer/common/PrinterSettings.h"
#include "printer/platform/Spooler.h"
#include "printer/platform/WideText.h"
#include "printer/platform/tests/ScopedEnv.h"
#include "shared/foundation/tests/ChildRun.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <fstream>

namespace {

namespace fs = std::filesystem;

constexpr int CUPS_BACKEND_FAILED = 1;

TEST(BackendProgram, WithoutArgumentsItNamesItsDevice)
{
    // Its output files go into a folder of the test's own, not loose into the temporary folder.
    testfs::TempDir dir;
    testchild::ChildRun run({VL_BACKEND_PATH}, {}, dir.path());
    EXPECT_EQ(run.wait(), 0);
    EXPECT_EQ(run.out(), "direct vellomar \"Vellomar\" \"Vellomar mailing printer\"\n");
}

TEST(BackendProgram, AJobItCannotPrintFailsWithItsReasonAndLeavesNoSpoolJob)
{
    testfs::TempDir dir;
    const std::string spoolRoot = (dir.path() / "spool").string();
    prntest::ScopedEnv spool("VL_SPOOL_ROOT", spoolRoot);
    // A printer that captures into a capture library with scripted answers: a job that gets as
    // far as its document runs the print processor.
    prn::PrinterInfo2 info;
    info.printerName = u"Vellomar";
    info.driverName = std::u16string(vlprn::DEFAULT_DRIVER_NAME);
    info.printProcessor = std::u16string(vlprn::DEFAULT_PRINT_PROCESSOR);
    info.printProcessorFile = u"VLPrnProc.so";
    ASSERT_TRUE(prn::Printer::install(
        info, {{u"VLDLLName", prn::PrinterValue::text(prn::toUtf16(VL_STUB_CAPTURE_PATH))},
               {u"VLDocumentNamePrefix", prn::PrinterValue::text(u"<<PRINTER_NAME>>: ")}}));
    const fs::path document = dir.path() / "letter.pdf";
    std::ofstream(document) << "not a PDF\n";
    // The job's user as cupsd confirms it; the job runs as that user.
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody || !testchild::buildReachableByOthers())
        GTEST_SKIP() << "needs root, the account nobody and a build folder other users can reach";
    fs::permissions(dir.path(), fs::perms(0755));
    const std::string me = "nobody";

    struct Case {
        const char* what;
        std::vector<std::string> args;
        const char* printer;
        const char* error;
    } const cases[] = {
        {"too few arguments", {"1", me, "Invoice 7"}, "Vellomar", "ERROR: usage: vellomar"},
        {"no job id", {"x", me, "Invoice 7", "1", ""}, "Vellomar", "ERROR: the job id is not a positive number"},
        {"a user unknown here", {"1", "no-such-user-here", "Invoice 7", "1", "", document.string()}, "Vellomar",
         "ERROR: the job names the user \"no-such-user-here\", but the print server authenticated \"nobody\""},
        {"root", {"1", "root", "Invoice 7", "1", "", document.string()}, "Vellomar",
         "ERROR: the job names the user \"root\", but the print server authenticated \"nobody\""},
        {"no printer record", {"1", me, "Invoice 7", "1", "", document.string()}, "Elsewhere",
         "ERROR: the spool folder has no printer \"Elsewhere\""},
        {"not a PDF", {"1", me, "Invoice 7", "1", "", document.string()}, "Vellomar",
         "ERROR: job 1: the PDF is damaged or cut short"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> argv{VL_BACKEND_PATH};
        argv.insert(argv.end(), c.args.begin(), c.args.end());
        testchild::ChildRun run(argv,
                                {{"VL_SPOOL_ROOT", spoolRoot}, {"VL_LIB_DIR", VL_PRINTPROC_LIB_DIR},
                                 {"PRINTER", std::string(c.printer)},
                                 {"VL_PROGRAMDATA", (dir.path() / "programdata").string()},
                                 {"VL_USER_DATA_ROOT", (dir.path() / "users").string()},
                                 {"AUTH_USERNAME", me},
                                 {"AUTH_UID", std::to_string(nobody->pw_uid)}},
                                dir.path());
        EXPECT_EQ(run.wait(), CUPS_BACKEND_FAILED) << c.what;
        EXPECT_NE(run.err().find(c.error), std::string::npos) << c.what << ": " << run.err();
        EXPECT_TRUE(fs::is_empty(prn::Printer::open(u"Vellomar")->folder() / "jobs")) << c.what;
    }
}

} // namespace
