// vl_spool_host around the print processor: as root, a job of another user runs in a child
// switched to that user (the system's existing unprivileged account "nobody": no account is
// made for the test; the capture library is the recording stub, whose call file the child
// creates), and the processor's unload at the host's exit is traced cleanly.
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
#include <regex>

namespace {

namespace fs = std::filesystem;

TEST(SpoolHostUser, AJobOfAnotherUserRunsAsThatUserOnItsOwnFolder)
{
    const passwd* nobody = ::getpwnam("nobody");
    if (::geteuid() != 0 || !nobody || !testchild::buildReachableByOthers())
        GTEST_SKIP() << "needs root, the account nobody and a build folder other users can reach";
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
    const std::string page = emftest::pageBytes(R"({"records":[{"op":"text","x":100,"y":100,"text":"Page 1","advance":20}]})");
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
    EXPECT_FALSE(fs::exists(printer->folder() / "documents.log")) << "no record of every user's titles";
    EXPECT_FALSE(printer->job(*job)) << "root removes the job once its process ended";
}

} // namespace

namespace {

// The print processor traces its unload as the host process ends, when the process's own
// statics are already going: the line must still reach the log, whole.
TEST(SpoolHost, TheProcessorsUnloadAtExitIsTracedIntoTheLog)
{
    testfs::TempDir dir;
    const fs::path programData = dir.path() / "programdata";
    fs::create_directories(programData / "Vellomar");
    std::ofstream(programData / "Vellomar" / "LettroveConfig.json") << R"({"trace": true})";
    // The host's working folder: an unload that lost its log path writes beside it.
    const fs::path work = dir.path() / "work";
    fs::create_directories(work);
    const fs::path before = fs::current_path();
    fs::current_path(work);
    const std::string spoolRoot = (dir.path() / "spool").string();
    const std::map<std::string, std::optional<std::string>> env{{"VL_SPOOL_ROOT", spoolRoot},
                                                                {"VL_LIB_DIR", VL_PRINTPROC_LIB_DIR},
                                                                {"VL_PROGRAMDATA", programData.string()},
                                                                {"VL_STUB_CALLS", (dir.path() / "calls.txt").string()}};
    testchild::ChildRun add({VL_SPOOL_HOST_PATH, "add-printer", "--name", "Traced", "--set",
                             std::string("VLDLLName=sz:") + VL_STUB_CAPTURE_PATH},
                            env, dir.path());
    ASSERT_EQ(add.wait(), 0) << add.err();
    std::ofstream(dir.path() / "job.spl", std::ios::binary) << vlprn::spool::headerRecord();
    testchild::ChildRun submit({VL_SPOOL_HOST_PATH, "submit", "--printer", "Traced", "--data",
                                (dir.path() / "job.spl").string()},
                               env, dir.path());
    ASSERT_EQ(submit.wait(), 0) << submit.err();
    testchild::ChildRun run({VL_SPOOL_HOST_PATH, "run", submit.out().substr(0, submit.out().find('\n'))}, env,
                            dir.path());
    EXPECT_EQ(run.wait(), 0) << run.out() << run.err();
    fs::current_path(before);

    std::vector<std::string> strays;
    for (const auto& entry : fs::directory_iterator(work))
        strays.push_back(entry.path().filename().string());
    EXPECT_TRUE(strays.empty()) << strays.front();
    const std::string log = testchild::readFile(programData / "Vellomar" / "Log" / "LettrovePrinter.log");
    const auto detach = log.rfind("DllMain reason:DLL_PROCESS_DETACH");
    ASSERT_NE(detach, std::string::npos) << log;
    const std::size_t start = log.rfind('\n', detach) + 1;
    const std::string line = log.substr(start, detach - start);
    EXPECT_TRUE(std::regex_search(line, std::regex("^[A-Z][a-z]+day, [A-Z][a-z]+ [0-9]+, [0-9]{4} [0-9:]{8} ")))
        << line;
    EXPECT_NE(line.find(" [PROCDLL:"), std::string::npos) << line;
}

} // namespace
