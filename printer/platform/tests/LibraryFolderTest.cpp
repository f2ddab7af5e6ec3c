#include "printer/platform/Library.h"

#include "tests/support/TempDir.h"

#include <gtest/gtest.h>

#include <fstream>

namespace fs = std::filesystem;

// Without VL_LIB_DIR the libraries of an installed copy are found in lib/vellomar from every
// place a loading program or library is installed in.
TEST(LibraryFolder, TheInstalledLibraryFolderIsFoundFromEveryInstalledPlace)
{
    testfs::TempDir root;
    const fs::path prefix = root.path() / "usr";
    const fs::path library = prefix / "lib/vellomar/VLPrnRndDrv.so";
    for (const char* folder : {"bin", "lib/vellomar", "lib/cups/backend", "share/vellomar"})
        fs::create_directories(prefix / folder);
    std::ofstream(library) << "x";
    fs::create_directories(prefix / "lib/vellomar/sub.so");
    const struct {
        const char* moduleFolder;
        const char* name;
        std::optional<fs::path> expected;
    } cases[] = {
        {"lib/vellomar", "VLPrnRndDrv.so", library},
        {"bin", "VLPrnRndDrv.so", library},
        {"lib/cups/backend", "VLPrnRndDrv.so", library},
        {"share/vellomar", "VLPrnRndDrv.so", std::nullopt},
        {"lib/vellomar", "VLPrnProc.so", std::nullopt},
        {"lib/vellomar", "sub.so", std::nullopt},  // a folder is no library
    };
    for (const auto& c : cases)
        EXPECT_EQ(prn::Library::installedLibrary(prefix / c.moduleFolder, c.name), c.expected)
            << c.moduleFolder << " " << c.name;
    EXPECT_EQ(prn::Library::installedLibrary(fs::path(), "VLPrnRndDrv.so"), std::nullopt);
}
