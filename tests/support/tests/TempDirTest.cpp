// The tests' temporary folders: gone with their object, and gone later when the process
// that made them died without removing them.
#include "tests/support/TempDir.h"

#include <boost/filesystem/path.hpp>

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// The id of a process that has ended and been reaped.
pid_t endedPid()
{
    const pid_t pid = ::fork();
    if (pid == 0)
        ::_exit(0);
    ::waitpid(pid, nullptr, 0);
    return pid;
}

TEST(TempDir, TheFolderGoesWithItsContents)
{
    fs::path made;
    {
        testfs::TempDir dir;
        made = dir.path();
        fs::create_directories(dir / "a" / "b");
        std::ofstream(dir / "a" / "b" / "file") << "x";
        ASSERT_TRUE(fs::is_directory(made));
    }
    EXPECT_FALSE(fs::exists(made));

    std::string boostMade;
    {
        testfs::BasicTempDir<boost::filesystem::path> dir(made.parent_path());
        boostMade = dir.path().string();
        std::ofstream((dir / "file").string()) << "x";
    }
    EXPECT_FALSE(fs::exists(boostMade));
}

// Folders of processes that are gone are removed when the next folder is made in the
// same place; everything else there stays.
TEST(TempDir, FoldersOfEndedProcessesAreRemovedByTheNext)
{
    testfs::TempDir parent;
    const std::string ended = std::to_string(endedPid());
    const std::string self = std::to_string(::getpid());
    struct Case {
        std::string name;
        bool removed;
    };
    const std::vector<Case> cases = {
        {"vl-test-" + ended + "-Ab12Cd", true},  {"vl-test-" + self + "-Ab12Cd", false},
        {"vl-test-" + ended, false},             {"vl-test-Ab12Cd", false},
        {"vl-test--" + ended + "-Ab12Cd", false}, {"other-" + ended + "-Ab12Cd", false},
    };
    for (const Case& c : cases) {
        fs::create_directories(parent.path() / c.name / "Vellomar");
        std::ofstream(parent.path() / c.name / "VLService.json") << "{}";
    }
    testfs::TempDir next(parent.path());
    for (const Case& c : cases)
        EXPECT_EQ(fs::exists(parent.path() / c.name), !c.removed) << c.name;
    EXPECT_TRUE(fs::is_directory(next.path()));
    EXPECT_EQ(next.path().filename().string().rfind("vl-test-" + self + "-", 0), 0u) << next.path();
}

} // namespace
