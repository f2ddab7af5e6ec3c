// Failures between the library and its servers: a connection cut in the middle of a
// job, the database server killed, and a log folder that cannot exist.
#include "capture/tests/CaptureTestBase.h"

#include "outside/libVLDB/DBCmds.h"
#include "shared/foundation/tests/ChildRun.h"

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <fstream>

namespace capturetest {
namespace {

using TransitTest = CaptureTest;

TEST_F(TransitTest, CutDuringAPageClosesTheMailing)
{
    start(WorldSetup().withDbRelay());
    world_->dbRelay().cutAt(Ipc::DB::SetData::TAG, 3);
    const Created created = create(u"Invoice cut");
    ASSERT_EQ(created.result, 2) << logged();
    EXPECT_EQ(add(pageBytes(1)), 1);
    EXPECT_EQ(add(pageBytes(2)), 1);
    EXPECT_EQ(add(pageBytes(3)), 0) << "the page never reached the server";
    EXPECT_EQ(world_->dbRelay().cuts(), 1);
    EXPECT_EQ(add(pageBytes(4)), 0);
    EXPECT_EQ(close(4), 0);
    EXPECT_NE(logged().find("Communication error in session processor. "), std::string::npos);
    const auto info = stored(created);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->folder, "deleted") << logged();
    EXPECT_FALSE(world_->page(CaptureWorld::DB_NAME, created.id, "DDT320003.TDD"));
}

TEST_F(TransitTest, KilledDatabaseServerFailsTheNextCallWithinTheTimeouts)
{
    start();
    const Created created = create(u"Invoice killed");
    ASSERT_EQ(created.result, 2) << logged();
    ASSERT_EQ(add(pageBytes(1)), 1);
    ASSERT_EQ(add(pageBytes(2)), 1);
    ::kill(world_->dbServer().pid(), SIGKILL);
    world_->dbServer().reap();

    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(add(pageBytes(3)), 0);
    EXPECT_EQ(close(3), 0);
    // Connect 2 s and file transfers 8 s at most, with room for a loaded machine.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(12));
}

// Run in a child process whose program-data folder lies below a plain file, so that no
// log folder can be made: the capture must work and the process live on.
TEST_F(TransitTest, NoLogFolderLosesTheLinesNotTheProcess)
{
    if (isChildRun()) {
        lib_.emplace();
        const Created created = create(u"Invoice without log");
        ASSERT_EQ(created.result, 2);
        ASSERT_EQ(add(pageBytes(1)), 1);
        ASSERT_EQ(close(1), 1);
        std::printf("captured %s\n", created.id.c_str());
        return;
    }
    start();
    testfs::TempDir dir;
    const std::filesystem::path plainFile = dir.path() / "plain";
    std::ofstream(plainFile) << "not a folder";
    const std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
    testchild::ChildRun run({self, "--gtest_filter=TransitTest.NoLogFolderLosesTheLinesNotTheProcess"},
                            {{CHILD_RUN_VARIABLE, "1"},
                             {"VL_PROGRAMDATA", (plainFile / "programdata").string()},
                             {"VL_LOCALAPPDATA", std::string(std::getenv("VL_LOCALAPPDATA"))}},
                            dir.path());
    EXPECT_EQ(run.wait(std::chrono::seconds(60)), 0) << run.out() << run.err();
    const std::string out = run.out();
    const auto at = out.find("captured ");
    ASSERT_NE(at, std::string::npos) << out;
    const std::string id = out.substr(at + 9, 20);
    const auto info = world_->packInfo(CaptureWorld::DB_NAME, id);
    ASSERT_TRUE(info);
    EXPECT_EQ(info->status, 100);
}

} // namespace
} // namespace capturetest
