// As root, vl_spool_host runs a job of another user in a child switched to that user. The
// user is the system's existing unprivileged account "nobody": no account is made for the
// test. The capture library is the recording stub, whose call file the child creates.
#include "printer/common/SpoolStream.h"
#include "printer/platform/Spooler.h"
#include "printer/platform/WideText.h"
#include "printer/platform/tests/ScopedEnv.h"
#include "platform/emf/tests/PageFixture.h"
#include "shared/foundation/tests/ChildRun.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace {

namespace fs = std::filesystem;

TEST(SpoolHostUser, AJobOfAnotherUserRunsAsThatUserOnItsOwnFolder)
{
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody)
        GTEST_SKIP() << "needs root and the account nobody";
    const uid_t uid = nobody->pw_uid;
    testfs::TempDir dir;
    // The switched child walks through the test's folder and makes its files in `shared`.
    fs::permissions(dir.path(), fs::perms(0755));
    const fs::path shared = dir.path() / "shared";
    fs::create_directories(shared);
    fs::permissions(shared, fs::perms(0777));
    const std::string spoolRoot = (dir.path() / "spool").string();
    prntest::ScopedEnv spool("VL_SPOOL_ROOT", spoolRoot);
    const std::map<std::string, std::optional<std::string>> env{
        {"VL_SPOOL_ROOT", spoolRoot},
        {"VL_LIB_DIR", VL_PRINTPROC_LIB_DIR},
        {"VL_PROGRAMDATA", (shared / "programdata").string()},
        {"VL_LOCALAPPDATA", (shared / "localappdata").string()},
        {"VL_STUB_CALLS", (shared / "calls.txt").string()}};

    testchild::ChildRun add({VL_SPOOL_HOST_PATH, "add-printer", "--name", "Shared", "--set",
                             std::string("VLDLLName=sz:") + VL_STUB_CAPTURE_PATH},
                            env, dir.path());
    ASSERT_EQ(add.wait(), 0) << add.err();
    auto printer = prn::Printer::open(u"Shared");
    ASSERT_TRUE(printer);
    const auto job = printer->addJob({u"nobody", u"Invoice 12", u"NT EMF 1.008", {}});
    ASSERT_TRUE(job);
    const std::string page = emftest::pageBytes(R"({"records":[{"op":"text","x":100,"y":100,"text":"Page 1"}]})");
    std::ofstream(printer->jobDataPath(*job), std::ios::binary | std::ios::trunc)
        << vlprn::spool::headerRecord() + vlprn::spool::record(vlprn::spool::PAGE_RECORD_TYPE, page);

    testchild::ChildRun run({VL_SPOOL_HOST_PATH, "run", std::to_string(*job)}, env, dir.path());
    EXPECT_EQ(run.wait(), 0) << run.out() << run.err();
    EXPECT_NE(run.out().find("result: TRUE"), std::string::npos) << run.out();

    struct stat calls {};
    ASSERT_EQ(::stat((shared / "calls.txt").c_str(), &calls), 0) << "the capture library was not called";
    EXPECT_EQ(calls.st_uid, uid) << "the print processor ran as root";
    const std::string called = testchild::readFile(shared / "calls.txt");
    EXPECT_TRUE(called.starts_with("create Invoice 12|")) << called;
    EXPECT_NE(called.find("close stub-1 1"), std::string::npos) << called;
    EXPECT_NE(testchild::readFile(printer->folder() / "documents.log").find("StartDoc\tInvoice 12\tRAW\nEndDoc\n"),
              std::string::npos);
    EXPECT_FALSE(printer->job(*job)) << "root removes the job once its process ended";
}

} // namespace
