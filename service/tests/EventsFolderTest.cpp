// The install step's events folder and its boot-time entry.
#include "service/EventsFolderStep.h"

#include "tests/support/TempDir.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace {

namespace fs = std::filesystem;

std::string readFile(const fs::path& path)
{
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

TEST(ServiceEventsFolder, InstallWritesTheEntryAndTheFolderUninstallRemovesTheEntry)
{
    testfs::TempDir root;
    const fs::path conf = root.path() / "etc" / "tmpfiles.d" / "vellomar.conf";
    const fs::path events = root.path() / "run" / "vellomar" / "events";
    for (int round = 0; round < 2; ++round) { // a second install replaces the entry
        VLSvc::installEventsFolder(conf, events);
        // The leading newline in the searched text makes the entry start a line of its own, so a
        // match inside a longer line does not count.
        EXPECT_NE(readFile(conf).find("\nd " + events.string() + " 0755 root root -\n"), std::string::npos)
            << readFile(conf);
        struct stat st {};
        ASSERT_EQ(::stat(events.c_str(), &st), 0);
        // The mask 07777 keeps the setuid, setgid and sticky bits, so a folder with mode 01755
        // fails too.
        EXPECT_EQ(st.st_mode & 07777, 0755u);
    }
    // One file after two installs shows that the second left neither a duplicate nor a temporary
    // file beside the entry.
    EXPECT_EQ(std::distance(fs::directory_iterator(conf.parent_path()), fs::directory_iterator()), 1);
    VLSvc::uninstallEventsFolder(conf);
    // The entry is already gone here; a repeated uninstall must not throw.
    VLSvc::uninstallEventsFolder(conf);
    EXPECT_FALSE(fs::exists(conf));
    EXPECT_TRUE(fs::exists(events));
}

TEST(ServiceEventsFolder, AFolderThatCannotBeMadeIsAnError)
{
    testfs::TempDir root;
    // A regular file cannot have children, so paths below it fail whatever rights the test runs
    // with.
    std::ofstream(root.path() / "file") << "x";
    EXPECT_THROW(VLSvc::installEventsFolder(root.path() / "tmpfiles.d" / "vellomar.conf", root.path() / "file" / "events"),
                 std::runtime_error);
    EXPECT_THROW(VLSvc::installEventsFolder(root.path() / "file" / "vellomar.conf", root.path() / "events"),
                 std::runtime_error);
}

} // namespace
