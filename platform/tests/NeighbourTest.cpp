/*
 * Checks the choice between installed file and build path on a small tree in a temporary folder,
 * then checks programFolder() on the running test program.
 */
#include "platform/process/Neighbour.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

// An installed tree: programs in bin/ and lib/vellomar/, the backend in CUPS's folder.
TEST(Neighbour, FindsTheInstalledCopyBesideTheProgramElseTheBuildPath)
{
    testfs::TempDir root;
    const fs::path prefix = root.path() / "usr";
    for (const char* file : {"bin/VLPreview", "lib/vellomar/VLStarter", "lib/cups/backend/vellomar"}) {
        fs::create_directories((prefix / file).parent_path());
        // Only the existence of the files counts; the content is filler.
        std::ofstream(prefix / file) << "x";
    }
    const fs::path libFolder = prefix / "lib/vellomar";
    // The expected paths hold no "..", and paths compare by their parts rather than by the file
    // they reach, so the rows also check that the result is normalised.
    const struct {
        fs::path folder;
        const char* relative;
        fs::path expected;
    } cases[] = {
        {libFolder, "VLStarter", libFolder / "VLStarter"},
        {libFolder, "../cups/backend/vellomar", prefix / "lib/cups/backend/vellomar"},
        {libFolder, "../../bin/VLPreview", prefix / "bin/VLPreview"},
        {libFolder, "vl_docevent", "/build/vl_docevent"},   // not installed: the build tree's
        {libFolder, "", "/build/vl_docevent"},
        {libFolder, "/usr/bin/env", "/build/vl_docevent"},  // only relative names count
        {fs::path(), "VLStarter", "/build/vl_docevent"},    // the program's folder is unknown
    };
    for (const auto& c : cases)
        EXPECT_EQ(platform::neighbourOf(c.folder, c.relative, "/build/vl_docevent"), c.expected) << c.relative;
}

TEST(Neighbour, TheProgramFolderIsTheRunningTestsOwn)
{
    const fs::path folder = platform::programFolder();
    ASSERT_FALSE(folder.empty());
    // The test program must be built under this name, or have a file of this name beside it.
    EXPECT_TRUE(fs::exists(folder / "platform_service_tests"));
}
