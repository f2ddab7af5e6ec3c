// vl_cups_queue on a private print server: the queue it adds is listed and enabled, with its
// backend in the server's program folder (root-only, so that cupsd runs it as root) and the
// spool folder's printer record beside it; remove takes all three away again.

#include "printer/platform/Spooler.h"
#include "printer/platform/tests/ScopedEnv.h"
#include "tests/support/cups/PrivateCupsd.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

TEST(QueueInstall, AddAndRemoveTheQueueOnTheServerCupsServerNames)
{
    if (!testcups::cupsInstalled())
        GTEST_SKIP() << "cupsd is not installed";
    testcups::PrivateCupsd server;
    testfs::TempDir spool;
    prntest::ScopedEnv spoolRoot("VL_SPOOL_ROOT", spool.path().string());
    auto env = server.environment();
    env["VL_SPOOL_ROOT"] = spool.path().string();
    const fs::path backend = server.backendDir() / "vellomar";

    testchild::ChildRun help({VL_CUPS_QUEUE_PATH, "--help"}, env, spool.path());
    ASSERT_EQ(help.wait(), 0);
    for (const char* variable : {"CUPS_SERVER", "CUPS_SERVERBIN"})
        EXPECT_NE(help.out().find(variable), std::string::npos) << variable;

    testchild::ChildRun add({VL_CUPS_QUEUE_PATH, "add"}, env, spool.path());
    ASSERT_EQ(add.wait(60s), 0) << add.err() << server.errorLog();
    const auto listed = server.run({"/usr/bin/lpstat", "-p", "Vellomar"});
    ASSERT_EQ(listed.exitCode, 0) << listed.err;
    EXPECT_NE(listed.out.find("printer Vellomar"), std::string::npos) << listed.out;
    EXPECT_NE(listed.out.find("enabled"), std::string::npos) << listed.out;
    struct stat program {};
    ASSERT_EQ(::stat(backend.c_str(), &program), 0);
    EXPECT_EQ(program.st_mode & 07777, 0700u);
    const auto printer = prn::Printer::open(u"Vellomar");
    ASSERT_TRUE(printer);
    EXPECT_TRUE(printer->value(u"VLDLLName"));
    EXPECT_EQ(printer->value(u"VLDocumentNamePrefix")->bytes, prn::PrinterValue::text(u"<<PRINTER_NAME>>: ").bytes);

    testchild::ChildRun remove({VL_CUPS_QUEUE_PATH, "remove"}, env, spool.path());
    ASSERT_EQ(remove.wait(60s), 0) << remove.err();
    EXPECT_NE(server.run({"/usr/bin/lpstat", "-p", "Vellomar"}).exitCode, 0);
    EXPECT_FALSE(fs::exists(backend));
    EXPECT_FALSE(prn::Printer::open(u"Vellomar"));
    testchild::ChildRun again({VL_CUPS_QUEUE_PATH, "remove"}, env, spool.path());
    EXPECT_EQ(again.wait(60s), 0) << "a queue already gone is no error: " << again.err();
}

} // namespace
