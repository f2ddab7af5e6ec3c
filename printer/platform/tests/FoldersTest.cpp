/*
 * Checks which folder printerFilesFolder returns and what it leaves on disk. VL_PROGRAMDATA points
 * into a fresh temporary folder for each test, first with bases that can or cannot be created,
 * then under a strict umask to see the resulting permissions.
 */
#include "printer/platform/Folders.h"

#include "ScopedEnv.h"
#include "tests/support/TempDir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>
#include <optional>
#include <string>

namespace {

using prntest::ScopedEnv;

TEST(PrinterFilesFolder, MadeUnderProgramDataElseTheTemporaryFolderUncreated)
{
    testfs::TempDir dir;
    // Not created here, so the last check can tell whether the function made it.
    const auto tmp = dir.path() / "tmp";
    ScopedEnv tmpdir("TMPDIR", tmp.string());
    // A regular file where a folder is needed makes creation fail even for root, whom permission
    // bits would not stop.
    std::ofstream(dir.path() / "plainfile") << "x";
    struct Case {
        std::optional<std::string> programData;
        std::string sub;
        // The trailing empty component stands for a final slash, which path comparison takes into
        // account.
        std::filesystem::path expected;
    } cases[] = {
        {(dir.path() / "pd").string(), "", dir.path() / "pd" / "Vellomar" / ""},
        {(dir.path() / "pd2" / "deeper").string(), "Log", dir.path() / "pd2" / "deeper" / "Vellomar" / "Log" / ""},
        {(dir.path() / "plainfile" / "below").string(), "Log", tmp / ""},
        {(dir.path() / "plainfile").string(), "Log", tmp / ""},
    };
    for (const auto& c : cases) {
        ScopedEnv programData("VL_PROGRAMDATA", c.programData);
        EXPECT_EQ(prn::printerFilesFolder(c.sub), c.expected) << c.programData.value_or("-");
    }
    EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "pd2" / "deeper" / "Vellomar" / "Log"));
    EXPECT_FALSE(std::filesystem::exists(tmp)) << "the fallback folder is not created";
}

TEST(PrinterFilesFolder, SharedLogFolderIsWorldWritableAndStickyWhateverTheUmask)
{
    testfs::TempDir dir;
    ScopedEnv programData("VL_PROGRAMDATA", dir.path().string());
    // This umask would strip the group and other bits from a newly made folder. It applies to the
    // whole process, so it is put back before an assertion can leave the test.
    mode_t old = ::umask(077);
    auto log = prn::printerFilesFolder("Log");
    auto systemLog = prn::printerFilesFolder("log");
    auto other = prn::printerFilesFolder("Other");
    ::umask(old);
    struct stat st {};
    for (const auto& shared : {log, systemLog}) {
        ASSERT_EQ(::stat(shared.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, 01777u) << shared;
    }
    ASSERT_EQ(::stat(other.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0700u);
    // The folder above them is passed through by every user.
    ASSERT_EQ(::stat((dir.path() / "Vellomar").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0755u);
}

} // namespace
